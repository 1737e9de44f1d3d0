// The key's clock through the registered DLL: getRealTime reads it through
// the library, SetTime sets it with the clock command over the simulated
// key's drive (tarvel-sim drive install), which logs every request it gets.
eval(new ActiveXObject("Scripting.FileSystemObject").OpenTextFile(
    WScript.ScriptFullName.replace(/[^\\]+$/, "") + "lib\\testlib.js", 1).ReadAll());

var shell = new ActiveXObject("WScript.Shell");
var tarvel = new ActiveXObject("Tarvel.ZTarvel");
var SO_PIN = "12345678";  // tarvel-sim's default SO PIN
var DRIVE_ID_SETTING = "HKLM\\SOFTWARE\\Tarvel\\KeyDriveId";
var INVALID_ARGUMENT = 0x80070057 | 0;
var NO_PRESENT_KEY = 0xE0020009 | 0;
var NO_KEY_DRIVE = 0xE002000A | 0;
var E_FAIL = 0x80004005 | 0;
var WRONG_PIN = 0xA0010007 | 0;

function setDriveId(value) {
  if (value === null) {
    // Wine's WScript.Shell has no RegDelete.
    shell.Run("cmd /c reg delete HKLM\\SOFTWARE\\Tarvel /v KeyDriveId /f", 0, true);
  } else {
    shell.RegWrite(DRIVE_ID_SETTING, value, "REG_DWORD");
  }
}

// A key in Reader 0 with a held clock, its drive as K:, an empty log.
function freshKey() {
  Test.reset();
  Test.insertKey("Reader 0");
  Test.sim("clock \"Reader 0\" \"2020-01-01 00:00:00\" --hold");
  Test.sim("drive install --letter K");
  setDriveId(0x5A4B);
  Test.clearLog();
}

function driveLines() {
  var calls = Test.callLog(), found = [];
  for (var i = 0; i < calls.length; i++) if (calls[i].indexOf("Drive") === 0) found.push(calls[i]);
  return found;
}

function keyClock() { return Test.sim("clock \"Reader 0\"").replace(/\s+$/, ""); }

Test.run("SetTime sets the clock that getRealTime reads", function () {
  freshKey();
  Test.eq(tarvel.SetTime(SO_PIN, "2024-03-05 08:07:06"), 0, "SetTime");
  Test.eq(tarvel.getRealTime(), "2024-03-05 08:07:06", "getRealTime");
  Test.eq(keyClock(), "2024-03-05 08:07:06", "the store's clock");
});

Test.run("the bytes that reach the drive, inside the transaction", function () {
  freshKey();
  Test.eq(tarvel.SetTime(SO_PIN, "2024-03-05 08:07:06"), 0, "SetTime");
  Test.eq(Test.callNames().join(","), "ZSListReaders,ZSListReaders,ZSGetDevState,ZSConnectDev,ZSBeginTransaction," +
          "ZSVerifySOPin,DriveIdentify,DriveSend,DriveReceive,ZSEndTransaction,ZSDisconnectDev", "calls");
  Test.eq(driveLines().join("|"), "DriveIdentify(K) -> 0x00000000|" +
          "DriveSend(K, 80 34 00 01 06 24 03 05 08 07 06) -> 0x00009000|DriveReceive(K) -> 0x00009000", "drive");
});

Test.run("separators are not examined", function () {
  freshKey();
  Test.eq(tarvel.SetTime(SO_PIN, "2024/03/05T08.07.06"), 0, "SetTime");
  Test.eq(Test.callsOf("DriveSend")[0], "DriveSend(K, 80 34 00 01 06 24 03 05 08 07 06) -> 0x00009000");
  Test.eq(tarvel.getRealTime(), "2024-03-05 08:07:06", "getRealTime");
});

Test.run("the key's limits pass: 2024-02-31 24:60:60", function () {
  freshKey();
  Test.eq(tarvel.SetTime(SO_PIN, "2024-02-31 24:60:60"), 0, "SetTime");
  Test.eq(Test.callsOf("DriveSend")[0], "DriveSend(K, 80 34 00 01 06 24 02 31 24 60 60) -> 0x00009000");
  Test.eq(tarvel.getRealTime(), "2024-03-03 01:01:00", "the key counts on");
});

Test.run("refused texts never touch the key", function () {
  freshKey();
  var texts = ["2009-12-31 23:59:59", "2024-13-01 00:00:00", "2024-03-05 08:07:", "2024-03-05 08:07:06 1", "",
               "2101-01-01 00:00:00", "2024-01-32 00:00:00", "2024-01-01 25:00:00", "x024-03-05 08:07:06"];
  for (var i = 0; i < texts.length; i++)
    Test.eq(tarvel.SetTime(SO_PIN, texts[i]), INVALID_ARGUMENT, "SetTime(\"" + texts[i] + "\")");
  var missing = Test.errorOf(function () { tarvel.SetTime(SO_PIN); });
  Test.ok(missing !== null, "a missing argument is refused");
  Test.eq(Test.callLog().length, 0, "calls");
  Test.eq(keyClock(), "2020-01-01 00:00:00", "clock");
});

Test.run("a wrong SO PIN gives its status and reaches no drive", function () {
  freshKey();
  Test.eq(tarvel.SetTime("Wr0ngP1n", "2024-03-05 08:07:06"), WRONG_PIN, "SetTime");
  Test.eq(driveLines().length, 0, "drive requests");
  Test.eq(Test.callsOf("ZSEndTransaction").length, 1, "transaction ended");
  Test.eq(keyClock(), "2020-01-01 00:00:00", "clock");
  Test.expectNoSecrets(["Wr0ngP1n", SO_PIN]);
});

Test.run("no drive of the key", function () {
  freshKey();
  Test.sim("drive remove");
  Test.eq(tarvel.SetTime(SO_PIN, "2024-03-05 08:07:06"), NO_KEY_DRIVE, "SetTime");
  Test.eq(Test.callsOf("ZSEndTransaction").length, 1, "transaction ended");
  Test.eq(Test.callsOf("ZSDisconnectDev").length, 1, "disconnected");
  Test.eq(keyClock(), "2020-01-01 00:00:00", "clock");
});

Test.run("no KeyDriveId setting: no drive is asked", function () {
  freshKey();
  setDriveId(null);
  Test.eq(tarvel.SetTime(SO_PIN, "2024-03-05 08:07:06"), NO_KEY_DRIVE, "SetTime");
  Test.eq(driveLines().length, 0, "drive requests");
  setDriveId(0x5A4B);
});

Test.run("a drive with another identification value is passed over", function () {
  freshKey();
  Test.sim("key insert \"Reader 1\" --drive-id 0x1111");
  Test.sim("drive install --letter M --reader \"Reader 1\"");
  Test.clearLog();
  Test.eq(tarvel.SetTime(SO_PIN, "2024-03-05 08:07:06"), 0, "SetTime");
  var lines = driveLines();
  Test.eq(lines[0], "DriveIdentify(M) -> 0x00000000", "M asked first");
  Test.eq(lines[1], "DriveIdentify(K) -> 0x00000000", "then K");
  Test.eq(Test.callsOf("DriveSend").join("|"), "DriveSend(K, 80 34 00 01 06 24 03 05 08 07 06) -> 0x00009000");
  Test.sim("drive remove --letter M");
});

Test.run("status words other than 0x9000 are the result", function () {
  freshKey();
  Test.sim("fail DriveSend 0x6A82");
  Test.eq(tarvel.SetTime(SO_PIN, "2024-03-05 08:07:06"), 0x6A82, "SetTime");
  Test.eq(keyClock(), "2020-01-01 00:00:00", "clock");
  Test.sim("fail DriveReceive 2");  // check condition: the exchange failed
  Test.eq(tarvel.SetTime(SO_PIN, "2024-03-05 08:07:06"), 0x6FF0, "SetTime");
  Test.eq(Test.callsOf("ZSEndTransaction").length, 2, "transactions ended");
});

Test.run("only an unrecognised key: no present key", function () {
  freshKey();
  Test.sim("state \"Reader 0\" 16");
  Test.eq(tarvel.SetTime(SO_PIN, "2024-03-05 08:07:06"), NO_PRESENT_KEY, "SetTime");
  var time = tarvel.getRealTime();
  Test.ok(time === null || time === undefined || time === "", "getRealTime gives no text: " + time);
  Test.eq(Test.callsOf("ZSConnectDev").length, 0, "connections");
});

Test.run("getRealTime: clock and failures", function () {
  freshKey();
  Test.sim("clock \"Reader 0\" \"2031-12-30 23:58:57\"");
  Test.eq(tarvel.getRealTime(), "2031-12-30 23:58:57", "getRealTime");
  Test.sim("fail ZSConnectDev 0xA0010006");
  Test.eq(Test.errorOf(function () { tarvel.getRealTime(); }), E_FAIL, "a failed connection");
  Test.sim("fail ZSGetTimepiece 0xA0010006");
  var time = tarvel.getRealTime();
  Test.ok(time === null || time === undefined || time === "", "a failed read gives no text: " + time);
  Test.eq(Test.callsOf("ZSDisconnectDev").length, 2, "disconnected");
});

Test.run("a running clock runs", function () {
  freshKey();
  Test.sim("clock \"Reader 0\" --run");
  Test.eq(tarvel.SetTime(SO_PIN, "2024-03-05 08:07:06"), 0, "SetTime");
  var time = tarvel.getRealTime();
  Test.ok(time >= "2024-03-05 08:07:06" && time <= "2024-03-05 08:08:06", "getRealTime " + time);
});

try { Test.sim("drive remove"); } catch (e) {}
setDriveId(null);
Test.finish();
