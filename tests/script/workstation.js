// Workstation maintenance through the ActiveX object: the three SSL-clearing
// methods empty the vendor library's PIN cache of this process (seen in the
// call log: the user-PIN gate of the next container change finds nothing
// cached and asks in the PIN dialog, answered by dialog-answer.exe), the
// waits, and the CSP name and driver version texts.
eval(new ActiveXObject("Scripting.FileSystemObject").OpenTextFile(
    WScript.ScriptFullName.replace(/[^\\]+$/, "") + "lib\\testlib.js", 1).ReadAll());

var USER_PIN = "tvW14142135";
var CANCELLED = -2013265859;  // 0x8800003D
var CACHE_HIT = "ZSReadCachedPin(Reader 0) -> 0x00000000";
var CACHE_MISS = "ZSReadCachedPin(Reader 0) -> 0xA001000A";

var key = new ActiveXObject("Tarvel.ZTarvel");
var probes = 0;

// A key whose user PIN is in the cache: a container change passes the gate
// without the dialog.
function cachedKey() {
  Test.reset();
  Test.insertKey("Reader 0", { serial: "0A0B0C0D0E0F1013", userPin: USER_PIN });
  Test.eq(key.ZCOMCheckUserPin(0, USER_PIN), -1, "PIN accepted and cached");
  Test.clearLog();
  Test.eq(key.ZCOMCreateContain(0, "before"), 0, "change behind the cached PIN");
  Test.eq(Test.callsOf("ZSReadCachedPin").join(","), CACHE_HIT, "cached before clearing");
}

// The PIN cache is empty: the gate finds nothing and shows the dialog, which is cancelled.
function expectCacheEmpty() {
  Test.clearLog();
  var answer = Test.answerDialog("cancel");
  Test.eq(key.ZCOMCreateContain(0, "probe" + probes++), CANCELLED, "the gate asks again");
  Test.eq(answer.finish().code, 0, "dialog answered");
  Test.eq(Test.callsOf("ZSReadCachedPin").join(","), CACHE_MISS, "nothing cached");
}

function millisecondsOf(body) {
  var start = new Date().getTime();
  body();
  return new Date().getTime() - start;
}

Test.run("ZWSSLClearXsDQ(0): 1 at once, the PIN cache emptied", function () {
  cachedKey();
  Test.clearLog();
  Test.eq(key.ZWSSLClearXsDQ(0), 1, "result");
  Test.eq(Test.callNames().join(","), "ZSClearAllPin", "calls");
  expectCacheEmpty();
});

Test.run("ZWSSLClearXsDQ(2): 1 after two seconds, the PIN cache emptied", function () {
  cachedKey();
  var result;
  var took = millisecondsOf(function () { result = key.ZWSSLClearXsDQ(2); });
  Test.eq(result, 1, "result");
  Test.ok(took >= 1900, "waited " + took + " ms");
  expectCacheEmpty();
});

Test.run("ZWSSLClearXsDQ with a negative wait returns at once and still clears", function () {
  var waits = [-1, -5, -2147483648];
  for (var i = 0; i < waits.length; i++) {
    cachedKey();
    var result;
    var took = millisecondsOf(function () { result = key.ZWSSLClearXsDQ(waits[i]); });
    Test.eq(result, 1, "result for " + waits[i]);
    Test.ok(took < 1500, waits[i] + " s took " + took + " ms");
    expectCacheEmpty();
  }
});

Test.run("ZWSSLClearXs(0) and ZWSSLClear() empty the PIN cache", function () {
  cachedKey();
  Test.eq(key.ZWSSLClearXs(0), undefined, "no result");
  expectCacheEmpty();
  cachedKey();
  Test.eq(key.ZWSSLClear(), undefined, "no result");
  expectCacheEmpty();
});

Test.run("the CSP name and the driver version text", function () {
  Test.eq(key.ZWGetCspName(), "Morvane Cryptographic Service Provider 41307", "CSP name");
  Test.eq(key.GetUkeyDriveVersion(), "DEZIZIRODozovuRAR 1.0.3", "driver version");
});

Test.run("no PIN of this script in the store, the call log or the dialog helper's output", function () {
  Test.expectNoSecrets([USER_PIN]);
});

Test.finish();
