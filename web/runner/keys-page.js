// An example page script for run-page: the keys present, and one key's
// label and serial. Usage: run-page keys-page.js [KEY_INDEX]
var t = Tarvel.open();
var installed = t.call("tarvel");
WScript.Echo("tarvel(): " + (installed.ok ? installed.value : Tarvel.describe(installed)));
var count = t.call("GetDeviceCount");
if (!count.ok) {
  WScript.Echo(Tarvel.describe(count));
  WScript.Quit(1);
}
WScript.Echo("keys: " + count.value);
var index = args.length > 0 ? parseInt(args[0], 10) : 0;
if (count.value > index) {
  var label = t.call("ZCOMGetKeyLabel", index);
  WScript.Echo("key " + index + ": " + (label.ok ? label.value : Tarvel.describe(label)));
  var serials = t.call("getKeySN");
  WScript.Echo("serials: " + (serials.ok ? serials.value : Tarvel.describe(serials)));
}
