// The demo page's script: what a web page does with the ActiveX object to
// show the keys that are plugged in. Run by scripts/demo-run.sh with cscript:
// first without arguments, then, once the key's certificate is registered
// with Windows, as `demo.js store TEXT` for the certificate-store section.
var key = new ActiveXObject("Tarvel.ZTarvel");
var env = new ActiveXObject("WScript.Shell").Environment("PROCESS");

function line(label, value) {
  WScript.Echo("  " + label + ": " + value);
}

// A failure comes back as a result: numbers carry the status (negative for the
// library's codes), texts its unsigned decimal text.
function status(value) {
  return value < 0 ? "failed, status 0x" + (value >>> 0).toString(16).toUpperCase() : String(value);
}

// The certificate in Windows' store: the key's certificate is registered in
// the user's "MY" store (linked to the key's CSP); the page picks it by its
// subject, reads its properties, and signs a text through the CSP with the
// container's key. The CSP takes the user PIN from the cache: proven first.
function storeSection(text) {
  WScript.Echo("The key's certificate in Windows' certificate store:");
  line("user PIN (ZCOMCheckUserPin)", key.ZCOMCheckUserPin(0, env("TARVEL_DEMO_PIN")) === -1 ? "accepted" : "refused");
  var subject = key.getCertInfo();
  line("picked (getCertInfo)", subject === "" ? "none" : subject);
  line("version, serial (getVersion, getSerialNumber)", key.getVersion(subject) + ", " + key.getSerialNumber(subject));
  line("valid (getSTime, getETime)", key.getSTime(subject) + " to " + key.getETime(subject) + " UTC");
  line("container (getContainerNameByDN)", key.getContainerNameByDN(subject));
  line("key holding it (getHardId)", key.getHardId(subject));
  line("public key (getPublicKey)", key.getPublicKey(subject).substring(0, 24) + "...");
  line("signature of \"" + text + "\" (Sign)", key.Sign(subject, text));
}

if (WScript.Arguments.length > 0 && WScript.Arguments(0) === "store") {
  storeSection(WScript.Arguments(1));
  WScript.Quit(0);
}

var installed = key.tarvel();
WScript.Echo("Key software installed and a key present (tarvel): " +
             (installed === 1 ? "yes" : installed === 0 ? "installed, no key" : "not installed"));
WScript.Echo("Key present at index 0 (CheckKeyWorkStatus): " + (key.CheckKeyWorkStatus() === 1 ? "yes" : "no"));
var count = key.GetDeviceCount();
WScript.Echo("Keys present (GetDeviceCount): " + count);
WScript.Echo("Hardware serials (getKeySN): " + key.getKeySN());

for (var index = 0; index < count && index < 8; index++) {
  WScript.Echo("Key " + index + ":");
  line("label", key.ZCOMGetKeyLabel(index));
  line("serial or DSN text", key.ZCOMGetKeySerial(index));
  line("product code", status(key.ZCOMGetPCode(index)));
  line("total size", status(key.ZCOMGetTotalSize(index)) + " bytes");
  line("free size", status(key.ZCOMGetFreeSize(index)) + " bytes");
}
if (count > 0) {
  // A page that stores its own text on the key (the DSN text) reads it back
  // in place of the hardware serial.
  var written = key.ZCOMWriteKeySerial(0, "DEMO-0001");
  WScript.Echo("Write DSN text DEMO-0001 on key 0 (ZCOMWriteKeySerial): " + (written === 0 ? "done" : status(written)));
  line("serial or DSN text now", key.ZCOMGetKeySerial(0));
}

// Containers and certificates: the page proves the user PIN once (it is
// cached for the key), puts a key pair with its certificate from a PKCS#12
// file into a container, and reads the certificate's fields back.
if (count > 0) {
  var p12Path = env("TARVEL_DEMO_P12");
  WScript.Echo("Certificates on key 0:");
  line("user PIN (ZCOMCheckUserPin)", key.ZCOMCheckUserPin(0, env("TARVEL_DEMO_PIN")) === -1 ? "accepted" : "refused");
  var created = key.ZCOMCreateContain(0, "demo");
  line("create container demo (ZCOMCreateContain)", created === 0 ? "done" : status(created));
  var imported = key.ZCOMImportCert(0, "demo", 2, "fixture-p12", p12Path);
  line("import " + p12Path.replace(/^.*\\/, "") + " as its signature pair (ZCOMImportCert)",
       imported === 0 ? "done" : status(imported));
  line("containers (ZCOMListContainers)", key.ZCOMListContainers(0));
  var certificate = key.ZCOMReadCert(0, "demo", 2);
  line("certificate (ZCOMReadCert)", key.ZCOMCertLen(0, "demo", 2) + " bytes, Base64 " +
       certificate.substring(0, 24) + "...");
  line("subject CN (ZCOMGetCertCN)", key.ZCOMGetCertCN(certificate));
  line("issuer (ZCOMGetCertIssuer)", key.ZCOMGetCertIssuer(certificate));
  line("valid (ZCOMGetSTime, ZCOMGetETime)", key.ZCOMGetSTime(certificate) + " to " + key.ZCOMGetETime(certificate));

  // Signing: the key signs a text with the imported pair; the page verifies
  // the signature in software with the pair's exported public key.
  var text = "Hello from the demo page";
  var signature = key.ZCOMRSASign(0, "demo", 2, text);
  line("signature of \"" + text + "\" (ZCOMRSASign)", signature.substring(0, 24) + "...");
  var publicKey = key.ZCOMExportRSAPubKey(0, "demo", 2);
  line("public key (ZCOMExportRSAPubKey)", publicKey.substring(0, 24) + "...");
  var recovered = key.ZCOMRSAVerifySoft(signature, publicKey);
  line("verified in software (ZCOMRSAVerifySoft)", recovered === text ? "yes, the text comes back" : "no: " + recovered);
  line("SHA-1 of the text (ZCOMHashAlg)", key.ZCOMHashAlg(text, 0x8004));
}

// Files on the key: the page keeps a small text in a file guarded by the user
// PIN, reads it back, and keeps the user's identifier in its own file.
if (count > 0) {
  var pin = new ActiveXObject("WScript.Shell").Environment("PROCESS")("TARVEL_DEMO_PIN");
  var note = "Demo note, kept on the key";
  WScript.Echo("Files on key 0:");
  var made = key.ZCOMCreateFile(0, 40, 2, 64);
  line("create file 40 of 64 bytes behind the user PIN (ZCOMCreateFile)", made === 0 ? "done" : status(made));
  var stored = key.ZCOMWriteFile(0, 40, pin, 0, note);
  line("write \"" + note + "\" (ZCOMWriteFile)", stored === 0 ? "done" : status(stored));
  var back = key.ZCOMReadFile(0, 40, pin, 0, 64);
  line("read it back (ZCOMReadFile)", back === note ? "\"" + back + "\", the same text" : "differs: " + back);
  line("file size (ZCOMGetFileSize)", status(key.ZCOMGetFileSize(0, 40)) + " bytes");
  line("free size now", status(key.ZCOMGetFreeSize(0)) + " bytes");
  var userSet = key.setUserID(pin, "demo-user");
  line("user identifier demo-user (setUserID)", userSet === 0 ? "done" : "failed");
  line("user identifier read back (getUserID)", key.getUserID(pin));
}

// The key's clock: the page reads it, sets it with the administrator PIN
// (the command goes to the key over its drive) and reads it back.
if (count > 0) {
  var soPin = new ActiveXObject("WScript.Shell").Environment("PROCESS")("TARVEL_DEMO_SO_PIN");
  WScript.Echo("Clock of the first key:");
  line("now (getRealTime)", key.getRealTime());
  var set = key.SetTime(soPin, "2024-03-05 08:07:06");
  line("set to 2024-03-05 08:07:06 (SetTime)", set === 0 ? "done" : status(set));
  line("read back (getRealTime)", key.getRealTime());
}

// The SKF path: the page names the key by its serial text and keeps a small
// named buffer in the key's SKF application.
var serial = key.EnumKey();
WScript.Echo("SKF buffers (serial text of the key, EnumKey): " + serial);
if (serial !== "0000000000000000") {
  var buffer = "Kept by the demo page";
  var stored = key.WriteBuffer(serial, "demo", buffer);
  line("write buffer demo (WriteBuffer)", stored === 0 ? "done" : "failed, status 0x" + (stored >>> 0).toString(16));
  line("read buffer demo (ReadBuffer)", key.ReadBuffer(serial, "demo"));
  line("read a buffer never written (ReadBuffer)", "\"" + key.ReadBuffer(serial, "none") + "\"");
}
