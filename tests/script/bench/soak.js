// 10 000 calls of the device information methods, successful and failing,
// with texts in and out, and objects made and dropped; the private bytes of
// this process before and after. Run by scripts/bench-script.sh, not by the
// tests. TARVEL_BIN names the folder of tarvel-procmem.exe.
var shell = new ActiveXObject("WScript.Shell");
var files = new ActiveXObject("Scripting.FileSystemObject");
var env = shell.Environment("PROCESS");
var report = env("TEMP") + "\\tarvel-procmem.txt";

function privateBytes() {
  var code = shell.Run(env("TARVEL_BIN") + "\\tarvel-procmem.exe " + report, 0, true);
  if (code !== 0) throw new Error("tarvel-procmem failed: " + code);
  var stream = files.OpenTextFile(report, 1);
  var bytes = parseInt(stream.ReadLine(), 10);
  stream.Close();
  return bytes;
}

var calls = [
  function (key) { return key.GetDeviceCount(); },
  function (key) { return key.ZCOMGetKeyLabel(0); },
  function (key) { return key.ZCOMGetKeySerial(0); },
  function (key) { return key.ZCOMGetPCode(0); },
  function (key) { return key.ZCOMGetTotalSize(0); },
  function (key) { return key.getKeySN(); },
  function (key) { return key.ZCOMGetKeyLabel(8); },        // failure text
  function (key) { return key.ZCOMGetKeySerial(3); },       // no key there
  function (key) { return key.ZCOMWriteKeySerial(0, "SOAK-TEXT"); },
  function (key) { return key.GetFirstKeySN("41307"); }
];

function run(count) {
  var key = new ActiveXObject("Tarvel.ZTarvel");
  for (var i = 0; i < count; i++) {
    calls[i % calls.length](key);
    if (i % 500 === 499) key = new ActiveXObject("Tarvel.ZTarvel");
  }
  key = null;
  CollectGarbage();
}

try {
  run(1000);  // warm: library bound, caches filled
  var before = privateBytes();
  run(10000);
  var after = privateBytes();
  WScript.Echo("soak: 10000 calls; private bytes before " + before + ", after " + after +
               ", growth " + (after - before) + " (" + ((after - before) / 10000).toFixed(1) + " bytes per call)");
} catch (e) {
  WScript.Echo("soak failed: " + (e.message || e.number));
  WScript.Quit(1);
}
