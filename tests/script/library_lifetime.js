// Sign and the SKF methods called again and again through the ActiveX object
// in one process: Sign acquires a context of the key's CSP for each call
// (advapi32 loads and unloads the CSP), each SKF method loads and unloads the
// SKF library. Every call must keep answering, and the process's private
// bytes must not grow with the calls. TARVEL_LIFETIME_CALLS: the calls of
// each kind (default 1200, beyond the 1088 thread slots a process has;
// scripts/soak.sh runs 5000). Reports the growth per call.
eval(new ActiveXObject("Scripting.FileSystemObject").OpenTextFile(
    WScript.ScriptFullName.replace(/[^\\]+$/, "") + "lib\\testlib.js", 1).ReadAll());

var P12_PASSWORD = "fixture-p12";
var USER_PIN = "lifE31415926";
var SERIAL = "5456A1B2C3D40077";

var key = new ActiveXObject("Tarvel.ZTarvel");
var shell = new ActiveXObject("WScript.Shell");
var files = new ActiveXObject("Scripting.FileSystemObject");
var env = shell.Environment("PROCESS");
var BIN = env("TARVEL_BIN");
var FIXTURES = files.GetParentFolderName(files.GetParentFolderName(WScript.ScriptFullName)) + "\\fixtures\\";
var CALLS = parseInt(env("TARVEL_LIFETIME_CALLS"), 10) || 1200;
var LONG_RUN = CALLS >= 5000;
var WARM_UP = 100;
var tag = Math.floor(Math.random() * 1e9);

function privateBytes() {
  var report = env("TEMP") + "\\tarvel-lifetime-mem-" + tag + ".txt";
  var code = shell.Run("\"" + BIN + "\\tarvel-procmem.exe\" \"" + report + "\"", 0, true);
  if (code !== 0) throw new Error("tarvel-procmem failed: " + code);
  var stream = files.OpenTextFile(report, 1);
  var bytes = parseInt(stream.ReadLine(), 10);
  stream.Close();
  files.DeleteFile(report);
  return bytes;
}

// Calls `call` CALLS times after a warm-up; the calls whose answer `good`
// refuses are counted. Returns { wrong, perCall } (private bytes per call).
function repeatedly(call, good) {
  var wrong = 0;
  for (var i = 0; i < WARM_UP; i++) if (!good(call(i))) wrong++;
  CollectGarbage();
  var before = privateBytes();
  for (var j = 0; j < CALLS; j++) if (!good(call(j))) wrong++;
  CollectGarbage();
  var after = privateBytes();
  return { wrong: wrong, perCall: (after - before) / CALLS, before: before, after: after };
}

function report(what, figures) {
  WScript.Echo("lifetime: " + CALLS + " " + what + ": private bytes " + figures.before + " -> " + figures.after +
               " (" + figures.perCall.toFixed(1) + " per call), " + figures.wrong + " wrong answers");
}

files.CopyFile(BIN + "\\SKFAPI58214.dll", env("SystemRoot") + "\\system32\\SKFAPI58214.dll", true);
// The key's CSP as the install registers it (a script before this one may
// have taken its registration out).
var CSP_KEY = "HKLM\\SOFTWARE\\Microsoft\\Cryptography\\Defaults\\Provider\\" +
              "Morvane Cryptographic Service Provider 41307\\";
if (Test.errorOf(function () { shell.RegRead(CSP_KEY + "Image Path"); }) !== null) {
  shell.RegWrite(CSP_KEY + "Image Path", BIN + "\\WUCSP41307.dll", "REG_SZ");
  shell.RegWrite(CSP_KEY + "Type", 1, "REG_DWORD");
}
Test.reset();
Test.sim("log off");
Test.insertKey("Reader 0", { serial: SERIAL, userPin: USER_PIN });
Test.sim("container add \"Reader 0\" c-one --p12 \"" + FIXTURES + "store-one.p12\" --password " + P12_PASSWORD +
         " --spec 2");
Test.sim("certs register \"Reader 0\"");

Test.run("Sign keeps signing call after call, and memory stays flat", function () {
  var subject = key.getCertInfo();
  Test.ok(/Store One/.test(subject), "the key's certificate: " + subject);
  Test.eq(key.ZCOMCheckUserPin(0, USER_PIN), -1, "PIN verified and cached");
  var rsa = /^[A-Za-z0-9+\/]{171}=$/;
  var figures = repeatedly(function (i) { return key.Sign(subject, "data " + (i % 7)); },
                           function (signature) { return rsa.test(signature); });
  report("Sign calls", figures);
  Test.eq(figures.wrong, 0, "every Sign signed");
  if (LONG_RUN) Test.ok(figures.perCall < 64, "under 64 private bytes a call: " + figures.perCall);
});

Test.run("the SKF methods keep answering call after call, and memory stays flat", function () {
  var figures = repeatedly(function (i) {
    if (i % 3 === 0) return key.EnumKey() === SERIAL;
    if (i % 3 === 1) return key.WriteBuffer(SERIAL, "life", "data " + (i % 10)) === 0;  // one length: the file stays
    return key.ReadBuffer(SERIAL, "life") === "data " + ((i - 1) % 10);
  }, function (right) { return right; });
  report("SKF operations", figures);
  Test.eq(figures.wrong, 0, "every SKF operation answered");
  if (LONG_RUN) Test.ok(figures.perCall < 64, "under 64 private bytes a call: " + figures.perCall);
});

Test.sim("certs unregister \"Reader 0\"");
Test.run("no PIN of this script in the store or the call log", function () {
  Test.expectNoSecrets([USER_PIN]);
});
Test.finish();
