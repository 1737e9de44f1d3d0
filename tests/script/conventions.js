// The ActiveX object's conventions as a page script meets them: failures come
// back as results (never as script errors), long results carry the status as
// a signed number, text results its unsigned decimal text; key indices outside
// 0..7 never reach the library; odd texts (undefined, empty, very long) are
// answered by each method's rule.
eval(new ActiveXObject("Scripting.FileSystemObject").OpenTextFile(
    WScript.ScriptFullName.replace(/[^\\]+$/, "") + "lib\\testlib.js", 1).ReadAll());

var BAD_INDEX = -2146434960;        // 0x80100070
var BAD_INDEX_TEXT = "2148532336";
var NO_KEY = -536739831;            // 0xE0020009
var NO_KEY_TEXT = "3758227465";
var INVALID_ARGUMENT = -2147024809; // 0x80070057
var BAD_PARAM_COUNT = -2147352562;  // DISP_E_BADPARAMCOUNT
var TYPE_MISMATCH = -2147352571;    // DISP_E_TYPEMISMATCH

Test.reset();
Test.insertKey("Reader 0", { serial: "0102030405060708", label: "First", pcode: 12345, userPin: "111111" });
var key = new ActiveXObject("Tarvel.ZTarvel");

Test.run("both ProgIDs create the object", function () {
  var versioned = new ActiveXObject("Tarvel.ZTarvel.1");
  Test.eq(versioned.GetDeviceCount(), 1, "Tarvel.ZTarvel.1");
  Test.eq(key.GetDeviceCount(), 1, "Tarvel.ZTarvel");
});

Test.run("key indices outside 0..7 give 0x80100070 without touching the library", function () {
  var indices = [-1, 8, 9, 2147483647, -2147483648];
  for (var i = 0; i < indices.length; i++) {
    var index = indices[i];
    Test.clearLog();
    Test.eq(key.ZCOMGetPCode(index), BAD_INDEX, "ZCOMGetPCode(" + index + ")");
    Test.eq(key.ZCOMGetTotalSize(index), BAD_INDEX, "ZCOMGetTotalSize(" + index + ")");
    Test.eq(key.ZCOMGetFreeSize(index), BAD_INDEX, "ZCOMGetFreeSize(" + index + ")");
    Test.eq(key.ZCOMGetKeyLabel(index), BAD_INDEX_TEXT, "ZCOMGetKeyLabel(" + index + ")");
    Test.eq(key.ZCOMGetKeySerial(index), BAD_INDEX_TEXT, "ZCOMGetKeySerial(" + index + ")");
    Test.eq(key.ZCOMWriteKeySerial(index, "x"), BAD_INDEX, "ZCOMWriteKeySerial(" + index + ")");
    Test.eq(key.ZCOMCheckUserPin(index, "000000"), BAD_INDEX, "ZCOMCheckUserPin(" + index + ")");
    Test.eq(key.ZCOMCheckAdminPin(index, "000000"), BAD_INDEX, "ZCOMCheckAdminPin(" + index + ")");
    Test.eq(Test.callLog().length, 0, "library calls for index " + index);
  }
});

Test.run("a missing key: the signed status as a number, the unsigned status as text", function () {
  Test.eq(key.ZCOMGetPCode(1), NO_KEY, "ZCOMGetPCode(1)");
  Test.eq(key.ZCOMGetKeyLabel(1), NO_KEY_TEXT, "ZCOMGetKeyLabel(1)");
  Test.eq(key.ZCOMGetKeySerial(7), NO_KEY_TEXT, "ZCOMGetKeySerial(7)");
  Test.eq(key.ZCOMCheckUserPin(1, "111111"), NO_KEY, "ZCOMCheckUserPin(1)");
});

Test.run("a failing library call passes its status on, written unsigned", function () {
  Test.sim("fail ZSReadLabel 0xE0020005 --count 2");
  Test.eq(key.ZCOMGetKeyLabel(0), "3758227461", "ZCOMGetKeyLabel");
  Test.sim("fail ZSReadPCODE 0x0000001F --count 1");
  Test.eq(key.ZCOMGetPCode(0), 31, "ZCOMGetPCode");
  Test.eq(key.ZCOMGetPCode(0), 12345, "ZCOMGetPCode after the fault");
});

Test.run("test and WriteKeyFile do nothing, whatever their arguments", function () {
  Test.clearLog();
  Test.eq(key.test(), undefined, "test()");
  Test.eq(key.WriteKeyFile(1, "data", "pin"), 0, "WriteKeyFile");
  Test.eq(key.WriteKeyFile(-1, Test.repeat("x", 100000), ""), 0, "WriteKeyFile with a long text");
  Test.eq(Test.callLog().length, 0, "library calls");
});

Test.run("DeleteConInIE, DelOldCert and initKeyEx return 0", function () {
  Test.eq(key.DeleteConInIE("container"), 0, "DeleteConInIE");
  Test.eq(key.DelOldCert("CN=x"), 0, "DelOldCert");
  Test.eq(key.initKeyEx(1), 0, "initKeyEx");
});

Test.run("missing arguments are refused before the method runs", function () {
  Test.clearLog();
  Test.eq(Test.errorOf(function () { key.ZCOMGetPCode(); }), BAD_PARAM_COUNT, "ZCOMGetPCode()");
  Test.eq(Test.errorOf(function () { key.ZCOMCheckUserPin(0); }), BAD_PARAM_COUNT, "ZCOMCheckUserPin(0)");
  Test.eq(Test.errorOf(function () { key.ZCOMChangeUserPin(0, "111111"); }), BAD_PARAM_COUNT, "ZCOMChangeUserPin");
  Test.eq(Test.callLog().length, 0, "library calls");
  Test.eq(key.ZCOMGetPCode(0), 12345, "the object still works");
});

Test.run("null for a text is a type mismatch and the method is not called", function () {
  Test.clearLog();
  Test.eq(Test.errorOf(function () { key.ZCOMCheckUserPin(0, null); }), TYPE_MISMATCH, "ZCOMCheckUserPin(0, null)");
  Test.eq(Test.callLog().length, 0, "library calls");
});

Test.run("undefined and the empty text reach the methods as the empty text", function () {
  Test.eq(key.ZCOMWriteKeySerial(0, undefined), 0, "ZCOMWriteKeySerial(0, undefined)");
  Test.eq(key.ZCOMGetKeySerial(0), "0102030405060708", "an empty DSN text gives the serial");
  Test.eq(key.ZCOMWriteKeySerial(0, ""), 0, "ZCOMWriteKeySerial(0, \"\")");
  Test.eq(key.ZCOMGetKeySerial(0), "0102030405060708", "after the empty text");
  var retries = key.ZCOMCheckUserPin(0, "");
  Test.ok(retries >= 0, "an empty PIN is rejected with the retry value, got " + retries);
  Test.eq(key.ZCOMCheckUserPin(0, "111111"), -1, "the right PIN resets the count");
});

Test.run("an overlong PIN is refused before the key is touched", function () {
  var longPin = Test.repeat("1", 100000);
  Test.clearLog();
  Test.eq(key.ZCOMCheckUserPin(0, longPin), INVALID_ARGUMENT, "ZCOMCheckUserPin");
  Test.eq(key.CheckUserPin(longPin), INVALID_ARGUMENT, "CheckUserPin");
  Test.eq(key.ZCOMChangeUserPin(0, "111111", longPin), INVALID_ARGUMENT, "ZCOMChangeUserPin");
  Test.eq(key.ZCOMUnlockUserPin(0, "00000000", longPin), INVALID_ARGUMENT, "ZCOMUnlockUserPin");
  var names = Test.callNames();
  for (var i = 0; i < names.length; i++)
    Test.ok(names[i].indexOf("Pin") < 0, "a PIN entry point was called: " + names[i]);
  Test.eq(key.ZCOMCheckUserPin(0, "111111"), -1, "no try was spent");
});

Test.run("a text holding a NUL before its end is refused with 0x80070057, never cut", function () {
  var INVALID_TEXT = "2147942487";
  Test.clearLog();
  var cases = [
    ["ZCOMCheckUserPin", function () { return key.ZCOMCheckUserPin(0, "111111\u0000junk"); }, INVALID_ARGUMENT],
    ["ZCOMCheckUserPin, a final NUL", function () { return key.ZCOMCheckUserPin(0, "111111\u0000"); },
     INVALID_ARGUMENT],
    ["CheckUserPin", function () { return key.CheckUserPin("111111\u0000x"); }, INVALID_ARGUMENT],
    ["ZCOMChangeUserPin", function () { return key.ZCOMChangeUserPin(0, "111111", "2\u00002"); }, INVALID_ARGUMENT],
    ["ZCOMWriteKeySerial", function () { return key.ZCOMWriteKeySerial(0, "AB\u0000CD"); }, INVALID_ARGUMENT],
    ["ZCOMCreateContain", function () { return key.ZCOMCreateContain(0, "c\u0000x"); }, INVALID_ARGUMENT],
    ["ZCOMImportCert", function () { return key.ZCOMImportCert(0, "c", 2, "pw", "C:\\a.p12\u0000.txt"); },
     INVALID_ARGUMENT],
    ["ZCOMHashAlg", function () { return key.ZCOMHashAlg("a\u0000b", 0x8004); }, INVALID_TEXT],
    ["ZCOMGetCertCN", function () { return key.ZCOMGetCertCN("\u0000MIIB"); }, INVALID_TEXT],
    ["getSTime", function () { return key.getSTime("CN=a\u0000b"); }, INVALID_TEXT],
    ["GetFirstKeySN", function () { return key.GetFirstKeySN("CSP\u0000"); }, INVALID_TEXT],
    ["SetTime", function () { return key.SetTime("88888888\u0000", "2024-01-02 03:04:05"); }, INVALID_ARGUMENT],
    ["WriteBuffer (its status is its HRESULT)",
     function () { return Test.errorOf(function () { key.WriteBuffer("0102030405060708", "b\u0000", "x"); }); },
     INVALID_ARGUMENT]
  ];
  for (var i = 0; i < cases.length; i++) Test.eq(cases[i][1](), cases[i][2], cases[i][0]);
  Test.eq(Test.callLog().length, 0, "library calls");
  Test.eq(key.ZCOMGetKeySerial(0), "0102030405060708", "nothing was written");
  Test.eq(key.ZCOMCheckUserPin(0, "111111"), -1, "no try was spent");
});

Test.run("long texts do not break the object", function () {
  var longText = Test.repeat("abc", 100000);
  Test.eq(typeof key.GetFirstKeySN(longText), "string", "GetFirstKeySN");
  Test.eq(typeof key.ZCOMWriteKeySerial(0, longText), "number", "ZCOMWriteKeySerial");
  Test.eq(key.ZCOMWriteKeySerial(0, "ABC"), 0, "a short text afterwards");
  Test.eq(key.ZCOMGetKeySerial(0), "ABC", "and reads back");
});

Test.finish();
