// The page's dispatch path against a yardstick: TarvelBench.Noop
// (bench/dispatch), a four-method dual interface dispatched straight through
// its type information. Each figure is timed in 5 rounds, the Tarvel call and
// the yardstick's taking turns in every round; a ratio line gives the median
// of the 5 ratios. Run by scripts/bench-script.sh, not by the tests.
//   test   the no-op of ZTarvel against the yardstick's no-op
//   first  GetDeviceCount, the first name of the type library, and
//   last   getUserID, the last: both called with the same three arguments,
//          too many for either, so the type information refuses the call after
//          the name lookup and before the method (GetDeviceCount would spend
//          milliseconds in the simulated key), against the yardstick's echo
//          refused alike (a method without parameters takes any number of
//          arguments); last/first compares the two in the same rounds
// Also the time per call of GetDeviceCount on one simulated key.
var key = new ActiveXObject("Tarvel.ZTarvel");
var yardstick = new ActiveXObject("TarvelBench.Noop");
var ROUNDS = 5;
var ROUND_MS = 100;  // the yardstick's share of one round

function refused(call) {
  return function () {
    try {
      call();
    } catch (e) {
      return;
    }
    throw new Error("a call with too many arguments was accepted");
  };
}

function milliseconds(call, count) {
  var start = new Date().getTime();
  for (var i = 0; i < count; i++) call();
  return new Date().getTime() - start;
}

// Enough calls of the yardstick for about ROUND_MS.
function callsFor(call) {
  for (var count = 1000;; count *= 2) {
    var spent = milliseconds(call, count);
    if (spent >= ROUND_MS / 4) return Math.ceil(count * ROUND_MS / Math.max(spent, 1));
  }
}

function median(values) {
  var sorted = values.slice().sort(function (a, b) { return a - b; });
  return sorted[Math.floor(sorted.length / 2)];
}

var noop = function () { yardstick.noop(); };
var echoRefused = refused(function () { yardstick.echo(1, 2, 3); });
var subjects = {
  test: { call: function () { key.test(); }, yardstick: noop, ratios: [] },
  first: { call: refused(function () { key.GetDeviceCount(1, 2, 3); }), yardstick: echoRefused, ratios: [] },
  last: { call: refused(function () { key.getUserID(1, 2, 3); }), yardstick: echoRefused, ratios: [] }
};
var counts = { plain: callsFor(noop), refused: callsFor(echoRefused) };
subjects.test.count = counts.plain;
subjects.first.count = subjects.last.count = counts.refused;

var lastOverFirst = [];
for (var round = 0; round < ROUNDS; round++) {
  for (var name in subjects) {
    var s = subjects[name];
    var base = milliseconds(s.yardstick, s.count);
    s.spent = milliseconds(s.call, s.count);
    s.ratios.push(s.spent / Math.max(base, 1));
  }
  lastOverFirst.push(subjects.last.spent / Math.max(subjects.first.spent, 1));
}

function line(name, value, goal) {
  var padded = name;
  while (padded.length < 28) padded += " ";
  WScript.Echo(padded + value.toFixed(2) + "  (goal <= " + goal + ")");
}
line("dispatch.test/noop", median(subjects.test.ratios), "1.1");
line("dispatch.first/noop", median(subjects.first.ratios), "1.1");
line("dispatch.last/noop", median(subjects.last.ratios), "1.2");
line("dispatch.last/first", median(lastOverFirst), "1.2");

var keys = key.GetDeviceCount();
if (keys !== 1) {
  WScript.Echo("bench: expected one simulated key, found " + keys);
  WScript.Quit(1);
}
for (var w = 0; w < 20; w++) key.GetDeviceCount();  // warm: library bound, store read
var deviceCountCalls = 2000;
var deviceCount = milliseconds(function () { key.GetDeviceCount(); }, deviceCountCalls) * 1000 / deviceCountCalls;
WScript.Echo("GetDeviceCount: " + deviceCount.toFixed(1) + " us per call (" + deviceCountCalls +
             " calls, one simulated key)");
