// The PIN methods through the ActiveX object, end to end: the registered DLL,
// the simulated key's PINs, retry counters and PIN cache, its call log, and
// the PIN entry dialog answered by dialog-answer.exe.
eval(new ActiveXObject("Scripting.FileSystemObject").OpenTextFile(
    WScript.ScriptFullName.replace(/[^\\]+$/, "") + "lib\\testlib.js", 1).ReadAll());

// The PINs of this script; none of them may show up in any file or output.
var USER_PIN = "tvU31415926";
var SO_PIN = "tvS27182818";
var NEW_PIN = "tvN16180339";
var WRONG_PIN = "tvW99990000";
var ALL_PINS = [USER_PIN, SO_PIN, NEW_PIN, WRONG_PIN];

var BAD_INDEX = -2146434960;  // 0x80100070
var NO_KEY = -536739831;      // 0xE0020009
var TRIES = 6;                // the simulator's default retry limit

var key = new ActiveXObject("Tarvel.ZTarvel");
var shell = new ActiveXObject("WScript.Shell");
var files = new ActiveXObject("Scripting.FileSystemObject");
var env = shell.Environment("PROCESS");
var bin = env("TARVEL_BIN");

function oneKey() {
  Test.reset();
  Test.insertKey("Reader 0", { serial: "0A0B0C0D0E0F1011", userPin: USER_PIN, soPin: SO_PIN });
}

// Tries left of the first key's user or SO PIN, from the store.
function triesLeft(which) {
  var match = new RegExp("\"" + which + "PinRetries\"\\s*:\\s*(-?\\d+)").exec(Test.sim("list"));
  if (!match) throw new Error("no " + which + "PinRetries in the store listing");
  return parseInt(match[1], 10);
}

function readText(path) {
  if (!files.FileExists(path) || files.GetFile(path).Size === 0) return "";
  var stream = files.OpenTextFile(path, 1);
  var text = stream.ReadAll();
  stream.Close();
  return text;
}

// --- the indexed methods ---

Test.run("ZCOMCheckUserPin: -1, then the tries left, then 0 when locked", function () {
  oneKey();
  Test.eq(key.ZCOMCheckUserPin(0, USER_PIN), -1, "right PIN");
  Test.eq(key.ZCOMCheckUserPin(0, WRONG_PIN), TRIES - 1, "wrong PIN");
  Test.eq(key.ZCOMCheckUserPin(0, WRONG_PIN), TRIES - 2, "wrong again");
  Test.eq(key.ZCOMCheckUserPin(0, USER_PIN), -1, "right PIN gives the tries back");
  Test.eq(triesLeft("user"), TRIES, "tries after the right PIN");
  for (var i = 0; i < TRIES; i++) key.ZCOMCheckUserPin(0, WRONG_PIN);
  Test.eq(key.ZCOMCheckUserPin(0, USER_PIN), 0, "locked: even the right PIN is refused");
});

Test.run("an accepted user PIN is cached for the key's reader", function () {
  oneKey();
  Test.clearLog();
  key.ZCOMCheckUserPin(0, WRONG_PIN);
  Test.eq(Test.callsOf("ZSWriteCachedPin").length, 0, "nothing cached after a wrong PIN");
  Test.clearLog();
  key.ZCOMCheckUserPin(0, USER_PIN);
  var names = Test.callNames().join(",");
  Test.ok(/ZSConnectDev,ZSVerifyUserPin,ZSGetSerial,ZSWriteCachedPin,ZSDisconnectDev$/.test(names), "calls " + names);
  Test.ok(/^ZSWriteCachedPin\(Reader 0\)/.test(Test.callsOf("ZSWriteCachedPin")[0]), "cached for Reader 0");
});

Test.run("change, unlock, administrator PIN", function () {
  oneKey();
  Test.eq(key.ZCOMChangeUserPin(0, WRONG_PIN, NEW_PIN), TRIES - 1, "change with a wrong old PIN");
  Test.eq(key.ZCOMChangeUserPin(0, USER_PIN, NEW_PIN), -1, "change");
  Test.eq(key.ZCOMCheckUserPin(0, NEW_PIN), -1, "the new PIN holds");
  for (var i = 0; i < TRIES; i++) key.ZCOMCheckUserPin(0, WRONG_PIN);
  Test.eq(key.ZCOMUnlockUserPin(0, WRONG_PIN, USER_PIN), TRIES - 1, "unlock with a wrong SO PIN");
  Test.eq(key.ZCOMUnlockUserPin(0, SO_PIN, USER_PIN), -1, "unlock");
  Test.eq(triesLeft("user"), TRIES, "user PIN tries after the unlock");
  Test.eq(key.ZCOMCheckUserPin(0, USER_PIN), -1, "the unlocked PIN holds");
  Test.eq(key.ZCOMCheckAdminPin(0, SO_PIN), -1, "SO PIN");
  Test.eq(key.ZCOMCheckAdminPin(0, WRONG_PIN), TRIES - 1, "wrong SO PIN");
  Test.eq(key.ZCOMChangeAdminPin(0, SO_PIN, NEW_PIN), -1, "change the SO PIN");
  Test.eq(key.ZCOMCheckAdminPin(0, NEW_PIN), -1, "the new SO PIN holds");
});

Test.run("the administrator PIN methods never touch the PIN cache", function () {
  oneKey();
  Test.clearLog();
  key.ZCOMCheckAdminPin(0, SO_PIN);
  key.ZCOMCheckAdminPin(0, WRONG_PIN);
  key.ZCOMChangeAdminPin(0, SO_PIN, NEW_PIN);
  key.ZCOMChangeAdminPin(0, WRONG_PIN, SO_PIN);
  var names = Test.callNames().join(",");
  Test.ok(!/CachedPin|ZSGetSerial/.test(names), "calls " + names);
});

Test.run("key index 8 touches nothing; missing keys give their status", function () {
  oneKey();
  Test.clearLog();
  Test.eq(key.ZCOMCheckUserPin(8, USER_PIN), BAD_INDEX, "check, index 8");
  Test.eq(key.ZCOMChangeUserPin(8, USER_PIN, NEW_PIN), BAD_INDEX, "change, index 8");
  Test.eq(key.ZCOMUnlockUserPin(-1, SO_PIN, NEW_PIN), BAD_INDEX, "unlock, index -1");
  Test.eq(key.ZCOMCheckAdminPin(8, SO_PIN), BAD_INDEX, "admin, index 8");
  Test.eq(Test.callLog().length, 0, "library calls");
  Test.eq(key.ZCOMCheckUserPin(1, USER_PIN), NO_KEY, "index 1 with one key");
  Test.eq(key.ZCOMChangeAdminPin(1, SO_PIN, NEW_PIN), NO_KEY, "admin change, index 1");
  Test.reset();
  Test.eq(key.CheckUserPin(USER_PIN), NO_KEY, "CheckUserPin without a key");
  Test.eq(key.ChangeUserPin(USER_PIN, NEW_PIN), NO_KEY, "ChangeUserPin without a key");
});

Test.run("the older methods on key 0: 0 or the tries left", function () {
  oneKey();
  Test.eq(key.CheckUserPin(WRONG_PIN), TRIES - 1, "wrong");
  Test.eq(key.CheckUserPin(USER_PIN), 0, "right");
  Test.eq(key.ChangeUserPin(USER_PIN, NEW_PIN), 0, "change");
  Test.eq(key.CheckUserPin(NEW_PIN), 0, "new PIN");
});

Test.run("a PIN longer than the cache record holds is refused before the key", function () {
  oneKey();
  Test.clearLog();
  Test.eq(key.ZCOMCheckUserPin(0, Test.repeat("7", 196)), -2147024809, "196 characters");  // 0x80070057
  Test.eq(Test.callLog().length, 0, "library calls");
  Test.eq(key.ZCOMCheckUserPin(0, Test.repeat("7", 195)), TRIES - 1, "195 characters reach the key");
});

// --- VerifyUserPin and the dialog ---

Test.run("VerifyUserPin: typed right PIN gives 0 and is cached", function () {
  oneKey();
  Test.clearLog();
  var answer = Test.answerDialog("type", USER_PIN);
  Test.eq(key.VerifyUserPin(), 0, "result");
  var result = answer.finish();
  Test.eq(result.code, 0, "dialog answered: " + result.out);
  Test.ok(result.out.indexOf("caption \"\\u7ba1\\u7406\\u5458PIN\\u7801\\u6821\\u9a8c\"") >= 0, "caption: " + result.out);
  Test.ok(result.out.indexOf("control 201 Edit length=0") >= 0, "empty box: " + result.out);
  Test.ok(result.out.indexOf("focus 201") >= 0, "focus in the box: " + result.out);
  Test.eq(Test.callsOf("ZSWriteCachedPin").length, 1, "cached");
});

Test.run("VerifyUserPin: wrong PIN 1, refusals 2, an empty confirmation 1; nothing cached", function () {
  var cases = [["type", WRONG_PIN, 1, 1], ["cancel", undefined, 2, 0], ["escape", undefined, 2, 0],
               ["close", undefined, 2, 0], ["empty", undefined, 1, 1]];
  for (var i = 0; i < cases.length; i++) {
    oneKey();
    Test.clearLog();
    var answer = Test.answerDialog(cases[i][0], cases[i][1]);
    Test.eq(key.VerifyUserPin(), cases[i][2], cases[i][0] + " result");
    var result = answer.finish();
    Test.eq(result.code, 0, cases[i][0] + " answered: " + result.out);
    Test.ok(result.out.indexOf("control 201 Edit length=0") >= 0, cases[i][0] + " starts empty: " + result.out);
    Test.eq(Test.callsOf("ZSVerifyUserPin").length, cases[i][3], cases[i][0] + " verifications");
    Test.eq(Test.callsOf("ZSWriteCachedPin").length, 0, cases[i][0] + " cache writes");
    Test.eq(triesLeft("user"), TRIES - cases[i][3], cases[i][0] + " tries left");
  }
});

Test.run("VerifyUserPin without a key shows no dialog", function () {
  Test.reset();
  var answer = Test.answerDialog("look --wait 3000");
  Test.eq(key.VerifyUserPin(), 0, "no result");
  var result = answer.finish();
  Test.eq(result.out, "not found\nexit 1\n", "dialog");
});

// --- nothing leaks ---

// Every file of the script's store folder (Wine's JScript cannot enumerate
// folder collections, so cmd lists them).
function storeFiles() {
  var listing = env("TEMP") + "\\pin-files-" + Math.floor(Math.random() * 1e9) + ".txt";
  shell.Run("cmd /c dir /s /b /a-d \"" + env("TARVEL_SIM_HOME") + "\" >\"" + listing + "\"", 0, true);
  var paths = readText(listing).replace(/\r/g, "").split("\n");
  if (files.FileExists(listing)) files.DeleteFile(listing);
  var found = [];
  for (var i = 0; i < paths.length; i++) if (paths[i] !== "") found.push(paths[i]);
  return found;
}

Test.run("no PIN of this script in the store, the call log or the dialog helper's output", function () {
  var texts = [["call log", Test.sim("log")], ["store listing", Test.sim("list")], ["dialog helper", Test.dialogOutputs()]];
  var paths = storeFiles();
  Test.ok(paths.length > 0, "the store has files");
  for (var i = 0; i < paths.length; i++) {
    try {
      texts.push([paths[i], readText(paths[i])]);
    } catch (e) {
      texts.push([paths[i], ""]);
    }
  }
  for (var t = 0; t < texts.length; t++)
    for (var p = 0; p < ALL_PINS.length; p++)
      Test.ok(texts[t][1].indexOf(ALL_PINS[p]) < 0, "PIN number " + p + " found in " + texts[t][0]);
});

Test.finish();
