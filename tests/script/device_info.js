// Counting and identifying keys through the ActiveX object, end to end: the
// registered DLL, the simulated vendor library and its call log.
eval(new ActiveXObject("Scripting.FileSystemObject").OpenTextFile(
    WScript.ScriptFullName.replace(/[^\\]+$/, "") + "lib\\testlib.js", 1).ReadAll());

var NO_KEY = -536739831;
var key = new ActiveXObject("Tarvel.ZTarvel");

function threeKeys() {
  Test.reset();
  Test.insertKey("Reader 0", { serial: "0A0B0C0D0E0F1011", label: "Alpha", pcode: 12345, total: 65536, free: 4096 });
  Test.insertKey("Reader 1", { serial: "1122334455667788", label: "Beta", pcode: 12345 });
  Test.insertKey("Reader 2", { serial: "A1A2A3A4A5A6A7A8", label: "Gamma", pcode: 777 });
}

Test.run("GetDeviceCount counts the present keys only", function () {
  Test.reset();
  Test.eq(key.GetDeviceCount(), 0, "no reader");
  threeKeys();
  Test.eq(key.GetDeviceCount(), 3, "three present keys");
  Test.sim("state \"Reader 1\" 16");
  Test.eq(key.GetDeviceCount(), 2, "a key in state 16 is not counted");
  Test.sim("reader add \"Reader 9\"");
  Test.eq(key.GetDeviceCount(), 2, "an empty reader is not counted");
});

Test.run("GetDeviceCount gives 0 when the reader list cannot be read", function () {
  threeKeys();
  Test.sim("fail ZSListReaders 0xE0020001 --count 1");
  Test.eq(key.GetDeviceCount(), 0, "failed listing");
});

Test.run("getKeySN lists the serial texts joined by ;", function () {
  Test.reset();
  Test.insertKey("Reader 0", { serial: "0A0B0C0D0E0F1011" });
  Test.eq(key.getKeySN(), "0A0B0C0D0E0F1011", "one key");
  Test.insertKey("Reader 1", { serial: "1122334455667788" });
  Test.eq(key.getKeySN(), "0A0B0C0D0E0F1011;1122334455667788", "two keys");
});

Test.run("label, product code and sizes of the key at an index", function () {
  threeKeys();
  Test.eq(key.ZCOMGetKeyLabel(0), "Alpha", "label 0");
  Test.eq(key.ZCOMGetKeyLabel(2), "Gamma", "label 2");
  Test.eq(key.ZCOMGetPCode(2), 777, "product code 2");
  Test.eq(key.ZCOMGetTotalSize(0), 65536, "total size");
  Test.eq(key.ZCOMGetFreeSize(0), 4096, "free size");
  Test.eq(key.ZCOMGetPCode(3), NO_KEY, "no key at index 3");
});

Test.run("ZCOMGetKeyLabel opens, reads twice and closes the key", function () {
  threeKeys();
  Test.clearLog();
  key.ZCOMGetKeyLabel(1);
  var names = Test.callNames().join(",");
  var expected = /^ZSListReaders,ZSListReaders,(ZSGetDevState,)+ZSConnectDev,ZSReadLabel,ZSReadLabel,ZSDisconnectDev$/;
  Test.ok(expected.test(names), "call sequence " + names);
  var calls = Test.callLog();
  Test.ok(/^ZSConnectDev\(Reader 1\)/.test(calls[calls.length - 4]), "connected to " + calls[calls.length - 4]);
});

Test.run("ZCOMGetKeySerial: the serial text until a DSN text is written", function () {
  threeKeys();
  Test.eq(key.ZCOMGetKeySerial(1), "1122334455667788", "never written");
  Test.eq(key.ZCOMWriteKeySerial(1, "ABC"), 0, "write ABC");
  Test.eq(key.ZCOMGetKeySerial(1), "ABC", "after writing");
  Test.eq(key.ZCOMGetKeySerial(0), "0A0B0C0D0E0F1011", "the other key keeps its serial");
});

Test.run("ZCOMWriteKeySerial stores the narrow form of non-ASCII text", function () {
  threeKeys();
  var text = "\u4E2D\u6587\u5BC6\u94A5";  // eight bytes in code page 936
  Test.eq(key.ZCOMWriteKeySerial(0, text), 0, "write");
  Test.ok(/"dsnHex": "D6D0CEC4C3DCD4BF"/.test(Test.sim("list")), "the key holds the eight bytes");
  Test.eq(key.ZCOMGetKeySerial(0), text, "reads back");
});

Test.run("CheckKeyWorkStatus: 1 with a key at index 0, 0 without", function () {
  threeKeys();
  Test.eq(key.CheckKeyWorkStatus(), 1, "keys present");
  Test.reset();
  Test.eq(key.CheckKeyWorkStatus(), 0, "no key");
});

// The installation check wants the key software's files and the CSP's
// registration; the case adds what the prefix lacks and removes it again.
Test.run("tarvel checks the installation, then the key", function () {
  var shell = new ActiveXObject("WScript.Shell");
  var files = new ActiveXObject("Scripting.FileSystemObject");
  var system = shell.Environment("PROCESS")("SystemRoot") + "\\system32";
  var names = ["WUC00001.dll", "WUCSP00001.dll", "WUR00001.dll", "WUA00001.dll", "scardsvr.exe",
               "drivers\\zkeyenum.sys", "drivers\\zkeyifd.sys", "drivers\\zkeyusb.sys"];
  var cspKey = "HKLM\\SOFTWARE\\Microsoft\\Cryptography\\Defaults\\Provider\\" +
               "Morvane Cryptographic Service Provider 41307\\";
  var created = [], cspCreated = false;
  try {
    for (var i = 0; i < names.length; i++) {
      var path = system + "\\" + names[i];
      if (!files.FileExists(path)) {
        files.CreateTextFile(path, false).Close();
        created.push(path);
      }
    }
    // A value, not the key: Wine's RegRead of a key with no default value
    // fails, and the CSP's registration would then be deleted below.
    if (Test.errorOf(function () { shell.RegRead(cspKey + "Type"); }) !== null) {
      shell.RegWrite(cspKey + "Type", 1, "REG_DWORD");
      cspCreated = true;
    }
    Test.reset();
    Test.eq(key.tarvel(), 0, "installed, no key");
    Test.insertKey("Reader 0", {});
    Test.eq(key.tarvel(), 1, "installed, a key");
    var usb = system + "\\drivers\\zkeyusb.sys", moved = usb + ".away";
    files.MoveFile(usb, moved);
    try {
      Test.eq(key.tarvel(), -1, "zkeyusb.sys missing, a key");
      Test.reset();
      Test.eq(key.tarvel(), -1, "zkeyusb.sys missing, no key");
    } finally {
      files.MoveFile(moved, usb);
    }
  } finally {
    for (var j = 0; j < created.length; j++) files.DeleteFile(created[j]);
    // WshShell.RegDelete is not implemented in Wine 8.
    if (cspCreated) shell.Run("reg delete \"" + cspKey.replace(/\\$/, "") + "\" /f", 0, true);
  }
});

Test.run("GetFirstKeySN gives the first key of the product", function () {
  threeKeys();
  Test.eq(key.GetFirstKeySN("12345"), "0A0B0C0D0E0F1011", "two keys of 12345");
  Test.eq(key.GetFirstKeySN("00777 and more"), "A1A2A3A4A5A6A7A8", "first five characters read as a number");
  Test.eq(key.GetFirstKeySN("99999"), "", "no key of that product");
});

Test.run("initKey with no key attached returns 0 and shows nothing", function () {
  Test.reset();
  Test.eq(key.initKey(), 0, "initKey");
});

Test.run("ZCOMFormatKey verifies the user PIN first", function () {
  Test.reset();
  Test.insertKey("Reader 0", { userPin: "123456" });
  var wrong = key.ZCOMFormatKey(0, "654321");
  Test.ok(wrong !== 0, "a wrong PIN fails, got " + wrong);
  Test.eq(Test.callNames().join(",").indexOf("ZSFormat"), -1, "ZSFormat not called");
  Test.eq(key.ZCOMFormatKey(0, "123456"), 0, "the right PIN formats");
});

Test.run("CertGrant with a wrong PIN tries every present key once", function () {
  threeKeys();
  Test.clearLog();
  key.CertGrant("12345", "not-the-pin");
  var names = Test.callNames(), verifications = 0;
  for (var i = 0; i < names.length; i++) if (names[i] === "ZSVerifyUserPin") verifications++;
  Test.eq(verifications, 3, "user PIN verifications");
});

Test.finish();
