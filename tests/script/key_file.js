// Key files, the user identifier and the DSN text through the ActiveX object,
// end to end on the simulated key: each access right with the right, a wrong
// and an empty PIN, the limits refused before the key is touched, the key's
// free size, and the call log (every session closed).
eval(new ActiveXObject("Scripting.FileSystemObject").OpenTextFile(
    WScript.ScriptFullName.replace(/[^\\]+$/, "") + "lib\\testlib.js", 1).ReadAll());

var USER_PIN = "tvU16180339";
var SO_PIN = "tvS14142135";
var WRONG_PIN = "tvW00000000";

// A status as the long of a number result, and as the unsigned text of a text result.
function asLong(status) { return status >= 0x80000000 ? status - 0x100000000 : status; }
function asText(status) { return String(status); }

var NOT_FOUND = 0xA001000A, EXISTS = 0xA001000B, FULL = 0xA001000E, WRONG = 0xA0010007;
var OUT_OF_RANGE = 0xA0010014;
var REFUSED = 0x80070057, NO_KEY = 0xE0020009, BAD_INDEX = 0x80100070;

var key = new ActiveXObject("Tarvel.ZTarvel");

function oneKey(options) {
  Test.reset();
  options = options || {};
  options.userPin = USER_PIN;
  options.soPin = SO_PIN;
  Test.insertKey("Reader 0", options);
}

function sessionsClosed() {
  Test.eq(Test.callsOf("ZSDisconnectDev").length, Test.callsOf("ZSConnectDev").length, "sessions closed");
}

function fileList() { return Test.sim("file list \"Reader 0\""); }
function fileBytes(id) { return Test.sim("file show \"Reader 0\" " + id).replace(/\n$/, ""); }

// Nothing reached the key since the log was cleared.
function keyUntouched(what) {
  Test.eq(Test.callsOf("ZSConnectDev").length, 0, what + ": no session");
}

Test.run("each right: create, write, read, size and delete with right, wrong and empty PINs", function () {
  oneKey();
  // right, the PIN it asks for (null: none), the rights the key keeps
  var cases = [[0, null, "0,0,0"], [1, SO_PIN, "1,1,1"], [2, USER_PIN, "2,2,2"], [3, null, "0,0,0"]];
  for (var i = 0; i < cases.length; i++) {
    var id = 100 + i, pin = cases[i][1], what = "right " + cases[i][0] + ": ";
    Test.clearLog();
    Test.eq(key.ZCOMCreateFile(0, id, cases[i][0], 32), 0, what + "create");
    Test.ok(fileList().indexOf(id + "  32 bytes  rights " + cases[i][2]) >= 0, what + "listed");
    Test.eq(key.ZCOMGetFileSize(0, id), 32, what + "size");
    if (pin === null) {
      // No PIN is verified, whatever PIN text is given.
      Test.eq(key.ZCOMWriteFile(0, id, WRONG_PIN, 0, "free"), 0, what + "write with any PIN");
      Test.eq(key.ZCOMReadFile(0, id, "", 0, 4), "free", what + "read with no PIN");
      Test.eq(Test.callsOf("ZSVerifyUserPin").length + Test.callsOf("ZSVerifySOPin").length, 0, what + "no PIN");
      Test.eq(key.ZCOMDelFile(0, id, WRONG_PIN), 0, what + "delete");
    } else {
      Test.eq(key.ZCOMWriteFile(0, id, WRONG_PIN, 0, "guarded"), asLong(WRONG), what + "write, wrong PIN");
      Test.eq(key.ZCOMWriteFile(0, id, "", 0, "guarded"), asLong(WRONG), what + "write, empty PIN");
      Test.eq(fileBytes(id).substring(0, 14), "00000000000000", what + "nothing written");
      Test.eq(key.ZCOMWriteFile(0, id, pin, 0, "guarded"), 0, what + "write");
      Test.eq(key.ZCOMReadFile(0, id, WRONG_PIN, 0, 7), asText(WRONG), what + "read, wrong PIN");
      Test.eq(key.ZCOMReadFile(0, id, "", 0, 7), asText(WRONG), what + "read, empty PIN");
      Test.eq(key.ZCOMReadFile(0, id, pin, 0, 7), "guarded", what + "read");
      Test.eq(key.ZCOMDelFile(0, id, WRONG_PIN), asLong(WRONG), what + "delete, wrong PIN");
      Test.eq(key.ZCOMGetFileSize(0, id), 32, what + "still there");
      Test.eq(key.ZCOMDelFile(0, id, pin), 0, what + "delete");
    }
    Test.eq(key.ZCOMGetFileSize(0, id), asLong(NOT_FOUND), what + "gone");
    sessionsClosed();
  }
  Test.expectNoSecrets([USER_PIN, SO_PIN, WRONG_PIN]);
});

Test.run("reading ends at the first zero byte; a write lands at its offset", function () {
  oneKey();
  Test.eq(key.ZCOMCreateFile(0, 7, 0, 8), 0, "create");
  Test.eq(key.ZCOMWriteFile(0, 7, "", 0, "AB"), 0, "AB");
  Test.eq(key.ZCOMWriteFile(0, 7, "", 3, "CD"), 0, "CD after a zero byte");
  Test.eq(key.ZCOMReadFile(0, 7, "", 0, 5), "AB", "cut at the zero byte");
  Test.eq(key.ZCOMReadFile(0, 7, "", 3, 2), "CD", "from offset 3");
  Test.clearLog();
  Test.eq(key.ZCOMWriteFile(0, 7, "", 4, "abc"), 0, "abc at 4");
  Test.eq(Test.callsOf("ZSWriteFile")[0], "ZSWriteFile(Reader 0, 7, 4, 3) -> 0x00000000", "3 bytes at offset 4");
  Test.eq(fileBytes(7), "4142004361626300", "the file's bytes");
  sessionsClosed();
});

Test.run("bad offsets, lengths and identifiers: the key's status or a refusal, nothing half-written", function () {
  oneKey();
  Test.eq(key.ZCOMCreateFile(0, 8, 0, 10), 0, "create");
  Test.eq(key.ZCOMWriteFile(0, 8, "", 0, "0123456789"), 0, "fill");
  Test.eq(key.ZCOMWriteFile(0, 8, "", 8, "abc"), asLong(OUT_OF_RANGE), "past the end");
  Test.eq(key.ZCOMWriteFile(0, 8, "", 2147483647, "a"), asLong(OUT_OF_RANGE), "huge offset");
  Test.eq(key.ZCOMReadFile(0, 8, "", 8, 3), asText(OUT_OF_RANGE), "read past the end");
  Test.eq(key.ZCOMWriteFile(0, 9, "", 0, "a"), asLong(NOT_FOUND), "no such file");
  Test.eq(key.ZCOMReadFile(0, 9, "", 0, 1), asText(NOT_FOUND), "read no such file");
  Test.eq(key.ZCOMDelFile(0, 9, ""), asLong(NOT_FOUND), "delete no such file");
  Test.eq(key.ZCOMCreateFile(0, 8, 0, 10), asLong(EXISTS), "exists already");
  Test.eq(key.ZCOMCreateFile(0, 70000, 0, 10), asLong(OUT_OF_RANGE), "identifier beyond 16 bits");
  Test.clearLog();
  Test.eq(key.ZCOMWriteFile(0, 8, "", -1, "a"), asLong(REFUSED), "negative offset");
  Test.eq(key.ZCOMReadFile(0, 8, "", -1, 1), asText(REFUSED), "negative read offset");
  Test.eq(key.ZCOMReadFile(0, 8, "", 0, -1), asText(REFUSED), "negative read size");
  Test.eq(key.ZCOMReadFile(0, 8, "", 0, 3072), asText(REFUSED), "read size 3072");
  Test.eq(key.ZCOMCreateFile(0, 10, 0, -1), asLong(REFUSED), "negative size");
  Test.eq(key.ZCOMWriteFile(0, 8, "", 0, Test.repeat("x", 10240)), asLong(REFUSED), "content of 10240 bytes");
  Test.eq(key.ZCOMWriteFile(0, 8, "", 0, Test.repeat("\u4E2D", 5120)), asLong(REFUSED), "10240 bytes of GBK");
  keyUntouched("refusals");
  Test.eq(fileBytes(8), "30313233343536373839", "unchanged");
  Test.eq(key.ZCOMCreateFile(0, 11, 0, 10239), 0, "a large file");
  Test.eq(key.ZCOMWriteFile(0, 11, "", 0, Test.repeat("y", 10239)), 0, "content of 10239 bytes");
  Test.eq(key.ZCOMReadFile(0, 11, "", 7168, 3071), Test.repeat("y", 3071), "3071 bytes read");
  sessionsClosed();
});

Test.run("a failed lookup gives its status, never an empty text or 0", function () {
  oneKey();
  Test.eq(key.ZCOMReadFile(3, 1, "", 0, 1), asText(NO_KEY), "read, no key 3");
  Test.eq(key.ZCOMWriteFile(3, 1, "", 0, "x"), asLong(NO_KEY), "write, no key 3");
  Test.eq(key.ZCOMGetFileSize(3, 1), asLong(NO_KEY), "size, no key 3");
  Test.eq(key.ZCOMGetFileSize(9, 1), asLong(BAD_INDEX), "size, index 9");
  Test.eq(key.ZCOMCreateFile(3, 1, 0, 4), asLong(NO_KEY), "create, no key 3");
  Test.eq(key.ZCOMDelFile(3, 1, ""), asLong(NO_KEY), "delete, no key 3");
  Test.sim("fail ZSConnectDev 0x1234 --count 3");
  Test.eq(key.ZCOMReadFile(0, 1, "", 0, 1), "4660", "read, connection refused");
  Test.eq(key.ZCOMWriteFile(0, 1, "", 0, "x"), 0x1234, "write, connection refused");
  Test.eq(key.ZCOMGetFileSize(0, 1), 0x1234, "size, connection refused");
});

Test.run("CreateKeyFile and DeleteKeyFile: user PIN files of twice the size", function () {
  oneKey();
  Test.eq(key.CreateKeyFile(5, 10), 0, "create");
  Test.ok(fileList().indexOf("5  20 bytes  rights 2,2,2") >= 0, "20 bytes behind the user PIN");
  Test.eq(key.ZCOMGetFileSize(0, 5), 20, "size");
  Test.eq(key.DeleteKeyFile(5, WRONG_PIN), asLong(WRONG), "wrong PIN");
  Test.eq(key.DeleteKeyFile(5, USER_PIN), 0, "deleted");
  Test.eq(key.DeleteKeyFile(5, USER_PIN), asLong(NOT_FOUND), "gone");
  Test.eq(key.CreateKeyFile(6, -1), asLong(REFUSED), "negative size");
  sessionsClosed();
  Test.sim("key remove \"Reader 0\"");
  Test.eq(key.CreateKeyFile(5, 10), asLong(NO_KEY), "no key: the status as result");
  Test.eq(key.DeleteKeyFile(5, USER_PIN), asLong(NO_KEY), "no key: the status as result");
});

Test.run("a full key: the free size shrinks and grows with the files", function () {
  oneKey({ free: 100 });
  Test.eq(key.ZCOMCreateFile(0, 1, 0, 60), 0, "60 bytes");
  Test.eq(key.ZCOMGetFreeSize(0), 40, "40 left");
  Test.eq(key.ZCOMCreateFile(0, 2, 0, 60), asLong(FULL), "no room");
  Test.eq(key.ZCOMDelFile(0, 1, ""), 0, "delete");
  Test.eq(key.ZCOMGetFreeSize(0), 100, "room again");
  Test.eq(key.ZCOMCreateFile(0, 2, 0, 100), 0, "all of it");
  Test.sim("file remove \"Reader 0\" 2");
  Test.eq(key.ZCOMGetFreeSize(0), 100, "removed by the tool");
});

Test.run("non-ASCII content is written and read back in the ANSI code page", function () {
  oneKey();
  var text = "\u4E2D\u6587\u5BC6\u94A5 key";  // twelve bytes in code page 936
  Test.eq(key.ZCOMCreateFile(0, 12, 2, 12), 0, "create");
  Test.eq(key.ZCOMWriteFile(0, 12, USER_PIN, 0, text), 0, "write");
  Test.eq(fileBytes(12), "D6D0CEC4C3DCD4BF206B6579", "the GBK bytes");
  Test.eq(key.ZCOMReadFile(0, 12, USER_PIN, 0, 12), text, "read back");
});

Test.run("the user identifier: set and read back behind the user PIN", function () {
  oneKey();
  Test.clearLog();
  Test.eq(key.getUserID(USER_PIN), "", "none yet");
  Test.eq(key.setUserID(USER_PIN, "u1"), 0, "set u1");
  Test.ok(fileList().indexOf("2467  100 bytes  rights 0,0,0") >= 0, "file 2467 made");
  Test.eq(fileBytes(2467).substring(0, 8), "75310000", "u1 and its zero byte");
  Test.eq(Test.callsOf("ZSWriteFile")[0], "ZSWriteFile(Reader 0, 2467, 0, 3) -> 0x00000000", "3 bytes written");
  Test.eq(key.getUserID(USER_PIN), "u1", "read back");
  Test.eq(key.setUserID(WRONG_PIN, "u2"), 1, "wrong PIN");
  Test.eq(key.getUserID(WRONG_PIN), "", "wrong PIN: no result");
  Test.eq(key.getUserID(USER_PIN), "u1", "unchanged");
  Test.eq(key.setUserID(USER_PIN, "\u5F20\u4E09"), 0, "a Chinese identifier");
  Test.eq(key.getUserID(USER_PIN), "\u5F20\u4E09", "read back");
  var longest = Test.repeat("i", 99);
  Test.eq(key.setUserID(USER_PIN, longest), 0, "99 bytes");
  Test.eq(key.getUserID(USER_PIN), longest, "99 bytes read back");
  Test.clearLog();
  Test.eq(key.setUserID(USER_PIN, Test.repeat("j", 100)), asLong(REFUSED), "100 bytes refused");
  Test.eq(key.setUserID(USER_PIN, Test.repeat("\u4E2D", 50)), asLong(REFUSED), "100 bytes of GBK refused");
  keyUntouched("refused identifiers");
  Test.eq(key.getUserID(USER_PIN), longest, "unchanged");
  sessionsClosed();
  Test.sim("key remove \"Reader 0\"");
  Test.eq(key.setUserID(USER_PIN, "u1"), 1, "no key");
  Test.eq(key.getUserID(USER_PIN), "", "no key: no result");
  Test.expectNoSecrets([USER_PIN, WRONG_PIN]);
});

Test.run("the DSN text: ZWWriteSectionDQ, ZWWriteSection and ZWReadSection", function () {
  oneKey();
  Test.clearLog();
  Test.eq(key.ZWWriteSectionDQ("ABCD", 5), -1, "length past the text");
  Test.eq(key.ZWWriteSectionDQ("", 1), -1, "empty text");
  Test.eq(key.ZWWriteSectionDQ("ABCD", 0), -1, "length 0");
  Test.eq(key.ZWWriteSectionDQ(Test.repeat("d", 1024), 1024), asLong(REFUSED), "a text that fills the buffer");
  keyUntouched("refused sections");
  Test.eq(key.ZWWriteSectionDQ("ABCD", 2), 1, "AB");
  Test.eq(key.ZCOMGetKeySerial(0), "AB", "stored");
  Test.eq(key.ZWWriteSectionDQ("\u4E2D\u6587XY", 3), 1, "three characters");
  Test.eq(key.ZCOMGetKeySerial(0), "\u4E2D\u6587X", "the bytes of three characters");
  Test.eq(key.ZWWriteSectionDQ(Test.repeat("k", 300), 300), -1, "more than the key's DSN area");
  Test.eq(key.ZWWriteSection("WXYZ", 9), undefined, "no result");
  Test.eq(key.ZCOMGetKeySerial(0), "WXYZ", "the smaller length");
  Test.eq(key.ZWReadSection(), "", "no certificate chosen: no result");
  sessionsClosed();
  Test.sim("key remove \"Reader 0\"");
  Test.eq(key.ZWWriteSectionDQ("ABCD", 2), 0, "no key");
});

Test.run("ZCOMWriteKeySerial writes no more than ZCOMGetKeySerial reads back", function () {
  oneKey();
  var longest = Test.repeat("s", 63);
  Test.eq(key.ZCOMWriteKeySerial(0, longest), 0, "63 bytes");
  Test.eq(key.ZCOMGetKeySerial(0), longest, "read back");
  Test.clearLog();
  Test.eq(key.ZCOMWriteKeySerial(0, Test.repeat("t", 64)), asLong(REFUSED), "64 bytes refused");
  Test.eq(key.ZCOMWriteKeySerial(0, Test.repeat("\u4E2D", 32)), asLong(REFUSED), "64 bytes of GBK refused");
  keyUntouched("refused serial");
  Test.eq(key.ZCOMGetKeySerial(0), longest, "unchanged");
});

Test.run("WriteKeyFile and test leave the key alone", function () {
  oneKey();
  Test.clearLog();
  Test.eq(key.WriteKeyFile(1, "data", USER_PIN), 0, "WriteKeyFile");
  Test.eq(key.test(), undefined, "test");
  Test.eq(Test.callLog().length, 0, "no library call");
});

Test.finish();
