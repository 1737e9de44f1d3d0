// Time per call through the page's dispatch path: GetDeviceCount on one
// simulated key (a round trip through the vendor library) against `test`
// (the dispatch path alone). Run by scripts/bench-script.sh, not by the tests.
var key = new ActiveXObject("Tarvel.ZTarvel");

function microsecondsPerCall(call, count) {
  for (var i = 0; i < 20; i++) call();  // warm: library bound, store read
  var start = new Date().getTime();
  for (var j = 0; j < count; j++) call();
  return (new Date().getTime() - start) * 1000 / count;
}

var keys = key.GetDeviceCount();
if (keys !== 1) {
  WScript.Echo("bench: expected one simulated key, found " + keys);
  WScript.Quit(1);
}
var dispatchOnly = microsecondsPerCall(function () { key.test(); }, 20000);
var deviceCount = microsecondsPerCall(function () { key.GetDeviceCount(); }, 2000);
WScript.Echo("test:           " + dispatchOnly.toFixed(1) + " us per call (20000 calls)");
WScript.Echo("GetDeviceCount: " + deviceCount.toFixed(1) + " us per call (2000 calls, one simulated key)");
