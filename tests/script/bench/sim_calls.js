// GetDeviceCount on the simulated keys against `test` (the dispatch path
// alone), through the registered Tarvel.dll: 5 interleaved pairs, medians.
// Run by scripts/bench-sim.sh with the keys in place and the call log off;
// argument 1 is the number of keys expected. Prints "name  value  (goal ...)".
var key = new ActiveXObject("Tarvel.ZTarvel");
var keys = parseInt(WScript.Arguments(0), 10);

function microsecondsPerCall(call, count) {
  var start = new Date().getTime();
  for (var j = 0; j < count; j++) call();
  return (new Date().getTime() - start) * 1000 / count;
}

function median(values) {
  values.sort(function (a, b) { return a - b; });
  return values[Math.floor(values.length / 2)];
}

function pad(text, width) {
  while (text.length < width) text += " ";
  return text;
}

if (key.GetDeviceCount() !== keys) {
  WScript.Echo("sim_calls: expected " + keys + " simulated keys, found " + key.GetDeviceCount());
  WScript.Quit(1);
}
for (var w = 0; w < 200; w++) { key.test(); key.GetDeviceCount(); }  // warm: library bound, store read
var tests = [], counts = [];
for (var round = 0; round < 5; round++) {
  tests.push(microsecondsPerCall(function () { key.test(); }, 20000));
  counts.push(microsecondsPerCall(function () { key.GetDeviceCount(); }, 4000));
}
var testUs = median(tests), countUs = median(counts), ratio = countUs / testUs;
var goal = keys === 1 ? "(goal <= 10, log off)" : "(goal none, log off)";
WScript.Echo(pad("script.test_" + keys + "key_run_us", 34) + pad(testUs.toFixed(2), 9) + "(goal none)");
WScript.Echo(pad("script.GetDeviceCount_" + keys + "key_us", 34) + pad(countUs.toFixed(2), 9) + "(goal none)");
WScript.Echo(pad("script.GetDeviceCount_" + keys + "key/test", 34) + pad(ratio.toFixed(1), 9) + goal);
