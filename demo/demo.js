// The demo page's script: what a web page does with the ActiveX object to
// show the keys that are plugged in. Run by scripts/demo-run.sh with cscript.
var key = new ActiveXObject("Tarvel.ZTarvel");

function line(label, value) {
  WScript.Echo("  " + label + ": " + value);
}

// A failure comes back as a result: numbers carry the status (negative for the
// library's codes), texts its unsigned decimal text.
function status(value) {
  return value < 0 ? "failed, status 0x" + (value >>> 0).toString(16).toUpperCase() : String(value);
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
