// What a page can do after install.cmd and install-sim.cmd (or the two
// MSIs): create the installed object, see the one simulated key and pass the
// installation check; the settings hold what the installer was given
// (compared here, never printed).
var shell = new ActiveXObject("WScript.Shell");
var env = shell.Environment("PROCESS");
var failures = 0;
function check(ok, what) {
  if (!ok) {
    WScript.Echo("failed: " + what);
    failures++;
  }
}
function read(name) {
  try {
    return shell.RegRead(name);
  } catch (e) {
    return null;
  }
}

var key = null;
try {
  key = new ActiveXObject("Tarvel.ZTarvel");
} catch (e) {
  check(false, "Tarvel.ZTarvel is created (" + e.message + ")");
}
if (key !== null) {
  check(key.GetDeviceCount() === 1, "GetDeviceCount gives 1");
  // The simulator's stand-ins of the key software and its CSP pass the check.
  check(key.tarvel() === 1, "tarvel gives 1 (installed, a key present)");
}
var server = read("HKCR\\CLSID\\{C9AE6131-B124-43DD-89A4-CF9C91E0BAF4}\\InprocServer32\\");
check(server !== null && /\\Program Files\\Tarvel\\Tarvel\.dll$/i.test(server), "the installed DLL is the server");
check(read("HKLM\\SOFTWARE\\Tarvel\\InitKeySoPin") === env("TARVEL_SO_PIN"), "InitKeySoPin as given");
check(read("HKLM\\SOFTWARE\\Tarvel\\SkfAdminPin") === env("TARVEL_SKF_ADMIN_PIN"), "SkfAdminPin as given");
check(read("HKLM\\SOFTWARE\\Tarvel\\SkfUserPin") === env("TARVEL_SKF_USER_PIN"), "SkfUserPin as given");
check(read("HKLM\\SOFTWARE\\Tarvel\\KeyDriveId") === 0x5A4B, "KeyDriveId as given");
check(read("HKLM\\SOFTWARE\\Google\\Chrome\\NativeMessagingHosts\\org.tarvel.host\\") !== null, "the host is registered for Chrome");
WScript.Echo(failures === 0 ? "page: passed" : "page: " + failures + " failed");
WScript.Quit(failures === 0 ? 0 : 1);
