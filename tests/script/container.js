// Containers, PKCS#12 import, on-key certificates and certificate fields
// through the ActiveX object, end to end on the simulated key: the user-PIN
// gate and its dialog, the call log, the certificate fixtures of
// tests/fixtures (made by make-fixtures.sh with openssl).
eval(new ActiveXObject("Scripting.FileSystemObject").OpenTextFile(
    WScript.ScriptFullName.replace(/[^\\]+$/, "") + "lib\\testlib.js", 1).ReadAll());

var USER_PIN = "tvC31415926";
var P12_PASSWORD = "fixture-p12";
var CANCELLED = -2013265859;   // 0x8800003D
var UNREADABLE = -2013265865;  // 0x88000037
var BAD_INDEX = -2146434960;   // 0x80100070
var REFUSED = -2147024809;     // 0x80070057

var key = new ActiveXObject("Tarvel.ZTarvel");
var files = new ActiveXObject("Scripting.FileSystemObject");
var FIXTURES = files.GetParentFolderName(files.GetParentFolderName(WScript.ScriptFullName)) + "\\fixtures\\";

function fixtureText(name) {
  var stream = files.OpenTextFile(FIXTURES + name, 1);
  var text = stream.ReadAll().replace(/[\r\n]/g, "");
  stream.Close();
  return text;
}

// The PIN cache lives in this process: a key of another serial finds nothing cached.
function oneKey(serial) {
  Test.reset();
  Test.insertKey("Reader 0", { serial: serial || "0A0B0C0D0E0F1011", userPin: USER_PIN });
}

// The PIN verified once: later changes find it in the cache.
function cachePin() {
  Test.eq(key.ZCOMCheckUserPin(0, USER_PIN), -1, "PIN accepted");
}

function sessionsClosed() {
  Test.eq(Test.callsOf("ZSDisconnectDev").length, Test.callsOf("ZSConnectDev").length, "sessions closed");
}

Test.run("an empty key: no containers, the empty list", function () {
  oneKey();
  Test.eq(key.ZCOMGetContainNum(0), 0, "count");
  Test.eq(key.ZCOMListContainers(0), "", "list");
  Test.eq(key.ZCOMGetContainNum(8), BAD_INDEX, "index 8");
});

Test.run("create, name, list and delete containers behind the cached PIN", function () {
  oneKey();
  cachePin();
  Test.clearLog();
  Test.eq(key.ZCOMCreateContain(0, "c1"), 0, "create c1");
  Test.eq(key.ZCOMListContainers(0), "c1|", "one");
  Test.eq(key.ZCOMCreateContain(0, "c2"), 0, "create c2");
  Test.eq(key.ZCOMListContainers(0), "c1|c2|", "two");
  Test.eq(key.ZCOMGetContainNum(0), 2, "count");
  Test.eq(key.ZCOMGetContainName(0, 1), "c2", "name of index 1");
  Test.ok(key.ZCOMCreateContain(0, "c1") !== 0, "c1 exists already");
  Test.eq(key.ZCOMDelContain(0, "c1"), 0, "delete c1");
  Test.eq(key.ZCOMListContainers(0), "c2|", "after the delete");
  Test.eq(Test.callsOf("ZSReadCachedPin").length, 4, "the gate before every change");
  sessionsClosed();
});

Test.run("the PIN dialog: cancelled changes nothing, a typed PIN is cached", function () {
  oneKey("0A0B0C0D0E0F1099");
  Test.clearLog();
  var answer = Test.answerDialog("cancel");
  Test.eq(key.ZCOMCreateContain(0, "c1"), CANCELLED, "cancelled");
  Test.eq(answer.finish().code, 0, "dialog answered");
  Test.eq(Test.callsOf("ZSCreateContainer").length, 0, "nothing created");
  Test.eq(key.ZCOMListContainers(0), "", "list unchanged");

  answer = Test.answerDialog("type", USER_PIN);
  Test.eq(key.ZCOMCreateContain(0, "c1"), 0, "typed PIN");
  Test.eq(answer.finish().code, 0, "dialog answered");
  answer = Test.answerDialog("look --wait 3000");
  Test.eq(key.ZCOMCreateContain(0, "c2"), 0, "second change");
  Test.eq(answer.finish().out, "not found\nexit 1\n", "no dialog the second time");
  sessionsClosed();
});

Test.run("import from a file and from Base64, read the certificate back", function () {
  oneKey();
  cachePin();
  Test.eq(key.ZCOMCreateContain(0, "c1"), 0, "create");
  Test.eq(key.ZCOMImportCert(0, "c1", 2, P12_PASSWORD, FIXTURES + "ascii.p12"), 0, "from the file");
  Test.eq(key.ZCOMReadCert(0, "c1", 2), fixtureText("ascii.der.b64"), "certificate back");
  Test.eq(key.ZCOMCertLen(0, "c1", 2), 778, "its length");

  // Line breaks every 64 characters, as PEM has them, are skipped.
  var text = fixtureText("chinese.p12.b64"), broken = "";
  for (var i = 0; i < text.length; i += 64) broken += text.substring(i, i + 64) + "\r\n";
  Test.eq(key.ZCOMImportCertByData(0, "c1", 1, P12_PASSWORD, broken), 0, "from Base64");
  Test.eq(key.ZCOMReadCert(0, "c1", 1), fixtureText("chinese.der.b64"), "second certificate");

  Test.clearLog();
  Test.ok(key.ZCOMImportCert(0, "c1", 2, "wrong-password", FIXTURES + "ascii.p12") !== 0, "wrong password fails");
  Test.ok(key.ZCOMImportCertByData(0, "c1", 2, P12_PASSWORD, "bm90IGEgcGtjczEy") !== 0, "not PKCS#12 fails");
  Test.eq(key.ZCOMReadCert(0, "c1", 2), fixtureText("ascii.der.b64"), "certificate unchanged");
  sessionsClosed();
});

Test.run("refused before any key is touched", function () {
  Test.reset();
  Test.eq(key.ZCOMImportCert(0, "c1", 2, P12_PASSWORD, FIXTURES + "none.p12"), UNREADABLE, "no file, no key");
  oneKey();
  cachePin();
  Test.clearLog();
  Test.eq(key.ZCOMImportCert(0, "c1", 2, P12_PASSWORD, FIXTURES + "oversized.p12"), REFUSED, "file past 4096 bytes");
  Test.eq(key.ZCOMImportCertByData(0, "c1", 2, P12_PASSWORD, Test.repeat("QUJD", 3096)), REFUSED,
          "text past 3095 characters");
  Test.eq(Test.callLog().length, 0, "library calls");
});

Test.run("certificates up to 3069 bytes are shown, longer ones as the empty text", function () {
  oneKey();
  Test.sim("container add \"Reader 0\" c1 --cert \"" + FIXTURES + "sized-3069.der\" --spec 2");
  Test.sim("container add \"Reader 0\" c1 --cert \"" + FIXTURES + "sized-3070.der\" --spec 1");
  Test.eq(key.ZCOMReadCert(0, "c1", 2).length, 4092, "3069 bytes");
  Test.eq(key.ZCOMReadCert(0, "c1", 1), "", "3070 bytes");
  Test.eq(key.ZCOMCertLen(0, "c1", 1), 3070, "its length still");
  Test.ok(key.ZCOMReadCert(0, "c9", 1) !== "", "no such container: the status text");
});

Test.run("certificate fields of the ASCII, Chinese and v1 certificates", function () {
  var ascii = fixtureText("ascii.der.b64");
  Test.eq(key.ZCOMGetCertCN(ascii), "Zhang San", "CN");
  Test.eq(key.GetCertCN(ascii), "Zhang San", "CN, the other name");
  Test.eq(key.ZCOMGetCertOU(ascii), "Sim Unit", "OU");
  Test.eq(key.ZCOMGetCertO(ascii), "Tarvel Test", "O");
  Test.eq(key.ZCOMGetCertL(ascii), "Haidian", "L");
  Test.eq(key.ZCOMGetCertS(ascii), "Beijing", "S");
  Test.eq(key.ZCOMGetCertC(ascii), "CN", "C");
  Test.eq(key.ZCOMGetCertE(ascii), "zhang.san@example.com", "E");
  Test.eq(key.ZCOMGetCertVersion(ascii), "3", "version");
  Test.ok(/^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/.test(key.ZCOMGetSTime(ascii)), "start: " + key.ZCOMGetSTime(ascii));
  Test.ok(key.ZCOMGetETime(ascii) > key.ZCOMGetSTime(ascii), "end after start");
  Test.ok(key.ZCOMGetCertIssuer(ascii).indexOf("CN=Zhang San") >= 0, "issuer: " + key.ZCOMGetCertIssuer(ascii));

  var chinese = fixtureText("chinese.der.b64");
  Test.eq(key.ZCOMGetCertCN(chinese), "\u5f20\u4e09", "Chinese CN");
  Test.eq(key.ZCOMGetCertO(chinese), "\u6d4b\u8bd5\u5355\u4f4d", "Chinese O");
  Test.eq(key.ZCOMGetCertS(chinese), "\u5317\u4eac\u5e02", "Chinese S");

  var v1 = fixtureText("v1.der.b64");
  Test.eq(key.ZCOMGetCertVersion(v1), "1", "v1");
  Test.eq(key.ZCOMGetCertCN(v1), "Li Si", "v1 CN");
  Test.eq(key.ZCOMGetCertOU(v1), "", "no OU: the empty text");
});

Test.run("a text that is no certificate gives the parser's status", function () {
  var cases = ["", "!!!!", "bm90IGEgY2VydGlmaWNhdGU="];
  for (var i = 0; i < cases.length; i++) {
    var text = key.ZCOMGetCertCN(cases[i]);
    Test.ok(/^\d+$/.test(text) && text !== "0", "case " + i + ": " + text);
  }
});

Test.run("no password or PIN of this script in the store, the call log or the dialog helper's output", function () {
  Test.expectNoSecrets([USER_PIN, P12_PASSWORD]);
});

Test.finish();
