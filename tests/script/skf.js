// The SKF key methods through the ActiveX object, end to end on the simulated
// key and its SKF library: serial lookup, named buffers, the wipe with the
// configured PINs, the SKF call log of each method, a library that lacks an
// export, and texts outside ASCII.
eval(new ActiveXObject("Scripting.FileSystemObject").OpenTextFile(
    WScript.ScriptFullName.replace(/[^\\]+$/, "") + "lib\\testlib.js", 1).ReadAll());

var ADMIN_PIN = "123456";  // the PINs of the application a new simulated key has
var USER_PIN = "111111";
var SERIAL = "5456A1B2C3D40001";
var SECOND = "5456A1B2C3D40002";
var PIN_INCORRECT = 0x0A000024;
var LIBRARY_UNAVAILABLE = -536739833;  // 0xE0020007, raised as a script error
var IN_DATA_LENGTH = 0x0A000010;
var NAME_LENGTH = 0x0A000009;
var WRITE_FAULT = 0x0A000008;

var key = new ActiveXObject("Tarvel.ZTarvel");
var shell = new ActiveXObject("WScript.Shell");
var files = new ActiveXObject("Scripting.FileSystemObject");
var env = shell.Environment("PROCESS");
var BIN = env("TARVEL_BIN");
var LIBRARY = env("SystemRoot") + "\\system32\\SKFAPI58214.dll";
var SETTINGS = "HKLM\\SOFTWARE\\Tarvel\\";

// The SKF library where the product loads it from; partial: the one without SKF_Format.
function installLibrary(partial) {
  files.CopyFile(BIN + (partial ? "\\skf-partial" : "") + "\\SKFAPI58214.dll", LIBRARY, true);
}

function setting(name, value) {
  if (value === null) {
    // Wine's WScript.Shell has no RegDelete.
    shell.Run("reg delete \"HKLM\\SOFTWARE\\Tarvel\" /v " + name + " /f", 0, true);
    Test.ok(Test.errorOf(function () { shell.RegRead(SETTINGS + name); }) !== null, name + " removed");
  } else {
    shell.RegWrite(SETTINGS + name, value, "REG_SZ");
  }
}

function pinSettings(admin, user) {
  setting("SkfAdminPin", admin);
  setting("SkfUserPin", user);
}

function oneKey() {
  Test.reset();
  Test.insertKey("Reader 0", { serial: SERIAL });
  Test.clearLog();
}

function twoKeys() {
  oneKey();
  Test.insertKey("Reader 1", { serial: SECOND });
  Test.clearLog();
}

// The lines of the SKF library in the log: its calls, its load and unload.
function skfLog() {
  var calls = Test.callLog(), found = [];
  for (var i = 0; i < calls.length; i++)
    if (calls[i].indexOf("SKF") === 0) found.push(calls[i].replace(/ -> 0x00000000$/, ""));
  return found.join("\n");
}

function fileData(reader, name) {
  var shown = Test.sim("skf file show \"" + reader + "\" qzlo " + name);
  return /data ([0-9A-F]*)/.exec(shown)[1];
}

installLibrary(false);
pinSettings(ADMIN_PIN, USER_PIN);

Test.run("EnumKey with no key, one key and two keys", function () {
  Test.reset();
  Test.eq(key.EnumKey(), "0000000000000000", "no key");
  oneKey();
  Test.eq(key.EnumKey(), SERIAL, "one key");
  twoKeys();
  Test.eq(key.EnumKey(), SECOND, "the later key of the list");
  Test.eq(skfLog(), "", "no SKF call");
  Test.eq(Test.callsOf("ZSReadLabel").length, 2, "a label read per key");
});

Test.run("write, read back, overwrite, read a missing file", function () {
  oneKey();
  Test.eq(key.WriteBuffer(SERIAL, "buf", "hello"), 0, "write");
  Test.eq(skfLog(), ["SKFAPI58214.dll loaded", "SKF_EnumDev()", "SKF_ConnectDev(Reader 0)",
                     "SKF_EnumApplication(Reader 0)", "SKF_OpenApplication(Reader 0, qzlo)",
                     "SKF_EnumFiles(Reader 0, qzlo)", "SKF_CreateFile(Reader 0, qzlo, buf)",
                     "SKF_WriteFile(Reader 0, qzlo, buf)", "SKF_CloseApplication(Reader 0)",
                     "SKF_DisConnectDev(Reader 0)", "SKFAPI58214.dll unloaded"].join("\n"), "WriteBuffer's calls");
  var shown = Test.sim("skf file show \"Reader 0\" qzlo buf");
  Test.ok(shown.indexOf("size 4096\nread 0xFF\nwrite 0xFF\n") === 0, "a 4096-byte file anyone may use: " + shown);
  Test.eq(fileData("Reader 0", "buf"), "68656C6C6F", "the data at the start, no NUL");

  Test.clearLog();
  Test.eq(key.ReadBuffer(SERIAL, "buf"), "hello", "read back");
  Test.eq(skfLog(), ["SKFAPI58214.dll loaded", "SKF_EnumDev()", "SKF_ConnectDev(Reader 0)",
                     "SKF_EnumApplication(Reader 0)", "SKF_OpenApplication(Reader 0, qzlo)",
                     "SKF_EnumFiles(Reader 0, qzlo)", "SKF_ReadFile(Reader 0, qzlo, buf)",
                     "SKF_CloseApplication(Reader 0)", "SKF_DisConnectDev(Reader 0)",
                     "SKFAPI58214.dll unloaded"].join("\n"), "ReadBuffer's calls");

  Test.clearLog();
  Test.eq(key.WriteBuffer(SERIAL, "buf", "XY"), 0, "overwrite");
  Test.eq(Test.callsOf("SKF_CreateFile").length, 0, "not created again");
  Test.eq(key.ReadBuffer(SERIAL, "buf"), "XYllo", "only the new bytes replaced");
  Test.ok(Test.sim("skf file show \"Reader 0\" qzlo buf").indexOf("size 4096") === 0, "not shortened");
  Test.eq(key.ReadBuffer(SERIAL, "none"), "", "a missing file");
});

Test.run("a serial of no present key changes nothing", function () {
  oneKey();
  Test.eq(key.WriteBuffer(SERIAL.toLowerCase(), "buf", "x"), 0, "lower case: success, nothing written");
  Test.eq(key.ReadBuffer("0000000000000000", "buf"), "1", "read: 1");
  Test.eq(key.destoryKey("0000000000000000"), 0, "wipe: success, nothing done");
  Test.eq(skfLog(), "", "no SKF call");
  Test.eq(Test.sim("skf show \"Reader 0\""), "qzlo  admin 6/6  user 6/6\n", "the key as it was");
});

Test.run("the second key's serial works on the second key only", function () {
  twoKeys();
  Test.eq(key.WriteBuffer(SECOND, "buf", "two"), 0, "write");
  Test.eq(fileData("Reader 1", "buf"), "74776F", "on the second key");
  Test.eq(Test.sim("skf show \"Reader 0\""), "qzlo  admin 6/6  user 6/6\n", "the first key untouched");
  Test.eq(key.ReadBuffer(SERIAL, "buf"), "", "nothing on the first");
  Test.eq(key.ReadBuffer(SECOND, "buf"), "two", "read from the second");
});

Test.run("texts outside ASCII round-trip", function () {
  oneKey();
  var name = "\u6587\u4ef6", content = "\u4e2d\u6587\u5185\u5bb9 abc";
  Test.eq(key.WriteBuffer(SERIAL, name, content), 0, "write");
  Test.eq(key.ReadBuffer(SERIAL, name), content, "read back");
});

Test.run("the library's refusals and faults give its status", function () {
  oneKey();
  Test.eq(key.WriteBuffer(SERIAL, "big", Test.repeat("x", 4097)), IN_DATA_LENGTH, "more than the file holds");
  Test.eq(key.WriteBuffer(SERIAL, Test.repeat("n", 40), "x"), NAME_LENGTH, "a name past 31 bytes");
  Test.sim("fail SKF_WriteFile 0x0A000008");
  Test.eq(key.WriteBuffer(SERIAL, "buf", "x"), WRITE_FAULT, "a failing write");
  Test.sim("fail SKF_ReadFile 0x0A000008");
  Test.eq(key.ReadBuffer(SERIAL, "buf"), String(WRITE_FAULT), "a failing read: its status text");
  Test.eq(Test.callsOf("SKF_DisConnectDev").length, 4, "every device closed");
});

Test.run("destoryKey wipes the key back to a fresh application", function () {
  oneKey();
  Test.sim("skf app remove \"Reader 0\" qzlo");
  Test.sim("skf app add \"Reader 0\" first --admin-pin " + ADMIN_PIN);
  Test.eq(key.WriteBuffer(SERIAL, "buf", "old"), 0, "a file first");
  Test.clearLog();
  Test.eq(key.destoryKey(SERIAL), 0, "wipe");
  Test.eq(skfLog(), ["SKFAPI58214.dll loaded", "SKF_EnumDev()", "SKF_ConnectDev(Reader 0)",
                     "SKF_EnumApplication(Reader 0)", "SKF_OpenApplication(Reader 0, first)",
                     "SKF_VerifyPIN(Reader 0, first, admin)", "SKF_Erase(Reader 0)", "SKF_Format(Reader 0)",
                     "SKF_CloseApplication(Reader 0)", "SKF_DisConnectDev(Reader 0)",
                     "SKFAPI58214.dll unloaded"].join("\n"), "destoryKey's calls");
  Test.eq(Test.sim("skf show \"Reader 0\""), "qzlo  admin 6/6  user 6/6\n", "one application, no files");
  Test.eq(key.ReadBuffer(SERIAL, "buf"), "", "the file is gone");
  Test.eq(key.WriteBuffer(SERIAL, "buf", "new"), 0, "a new file in the fresh application");
  Test.eq(key.ReadBuffer(SERIAL, "buf"), "new", "read back");
});

Test.run("destoryKey with a wrong configured PIN leaves the key as it was", function () {
  oneKey();
  Test.eq(key.WriteBuffer(SERIAL, "buf", "kept"), 0, "a file first");
  pinSettings("999999", USER_PIN);
  try {
    Test.eq(key.destoryKey(SERIAL), PIN_INCORRECT, "the library's PIN error");
  } finally {
    pinSettings(ADMIN_PIN, USER_PIN);
  }
  Test.eq(Test.callsOf("SKF_Erase").length, 0, "no erase");
  Test.eq(Test.sim("skf show \"Reader 0\""), "qzlo  admin 5/6  user 6/6\n  buf  4096 bytes  read 0xFF  write 0xFF\n",
          "a try spent, the file kept");
});

Test.run("destoryKey without a PIN setting calls no library", function () {
  var missing = ["SkfAdminPin", "SkfUserPin"];
  for (var i = 0; i < missing.length; i++) {
    oneKey();
    Test.eq(key.WriteBuffer(SERIAL, "buf", "kept"), 0, "a file first");
    Test.clearLog();
    setting(missing[i], null);
    try {
      Test.eq(key.destoryKey(SERIAL), PIN_INCORRECT, missing[i] + " missing: refused as a wrong PIN");
    } finally {
      pinSettings(ADMIN_PIN, USER_PIN);
    }
    Test.eq(Test.callLog().length, 0, missing[i] + " missing: no library call at all");
    Test.eq(key.ReadBuffer(SERIAL, "buf"), "kept", missing[i] + " missing: the key as it was");
  }
});

Test.run("a library without SKF_Format is never called", function () {
  oneKey();
  Test.eq(key.WriteBuffer(SERIAL, "buf", "kept"), 0, "a file first");
  installLibrary(true);
  try {
    Test.clearLog();
    Test.eq(Test.errorOf(function () { key.destoryKey(SERIAL); }), LIBRARY_UNAVAILABLE, "wipe refused");
    Test.eq(Test.errorOf(function () { key.WriteBuffer(SERIAL, "buf", "x"); }), LIBRARY_UNAVAILABLE, "write refused");
  } finally {
    installLibrary(false);
  }
  Test.eq(skfLog(), "", "no SKF call");
  Test.eq(key.ReadBuffer(SERIAL, "buf"), "kept", "nothing erased");
});

Test.run("no PIN in the log or the store listing", function () {
  oneKey();
  key.destoryKey(SERIAL);
  Test.expectNoSecrets([ADMIN_PIN, USER_PIN]);
});

Test.finish();
