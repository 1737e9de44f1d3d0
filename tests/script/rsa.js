// RSA and digests through the ActiveX object, end to end on the simulated
// key: a pair generated on the key, its public key exported, encryption and
// signatures on the key and in software, the user-PIN gate, digests.
eval(new ActiveXObject("Scripting.FileSystemObject").OpenTextFile(
    WScript.ScriptFullName.replace(/[^\\]+$/, "") + "lib\\testlib.js", 1).ReadAll());

var USER_PIN = "tvR31415926";
var P12_PASSWORD = "fixture-p12";
var CANCELLED_TEXT = "2281701437";  // 0x8800003D
var CANCELLED = -2013265859;
var SHA1 = 0x8004, SHA256 = 0x800C, MD5 = 0x8003;

var key = new ActiveXObject("Tarvel.ZTarvel");
var files = new ActiveXObject("Scripting.FileSystemObject");
var FIXTURES = files.GetParentFolderName(files.GetParentFolderName(WScript.ScriptFullName)) + "\\fixtures\\";

// A key with a generated pair in container c1, spec 1; the PIN cached.
function keyWithPair(serial) {
  Test.reset();
  Test.insertKey("Reader 0", { serial: serial || "0A0B0C0D0E0F1011", userPin: USER_PIN });
  Test.eq(key.ZCOMCheckUserPin(0, USER_PIN), -1, "PIN accepted");
  Test.eq(key.ZCOMZSGenRSA(0, "c1", 1), 0, "pair generated");
}

function sessionsClosed() {
  Test.eq(Test.callsOf("ZSDisconnectDev").length, Test.callsOf("ZSConnectDev").length, "sessions closed");
}

Test.run("encrypt and decrypt, sign and verify on the key", function () {
  keyWithPair();
  Test.clearLog();
  var cipher = key.ZCOMRSAEnCrypt(0, "c1", 1, "secret text");
  Test.ok(/^[A-Za-z0-9+\/]{171}=$/.test(cipher), "a 128-byte cipher text: " + cipher);
  Test.eq(key.ZCOMRSADeCrypt(0, "c1", 1, cipher), "secret text", "decrypted");
  var signature = key.ZCOMRSASign(0, "c1", 1, "abc");
  Test.eq(signature.length, 172, "signature length");
  Test.eq(key.ZCOMRSAVerify(0, "c1", 1, signature), "abc", "verified on the key");
  Test.eq(key.ZCOMRSASign(0, "c1", 1, "abc"), signature, "the same signature again");
  sessionsClosed();
});

Test.run("the exported public key works in software", function () {
  keyWithPair();
  var publicKey = key.ZCOMExportRSAPubKey(0, "c1", 1);
  Test.ok(/^MIGJAoGBA/.test(publicKey), "a DER RSAPublicKey of 1024 bits: " + publicKey);
  var cipher = key.ZCOMRSAEncryptSoft("from the page", publicKey);
  Test.eq(key.ZCOMRSADeCrypt(0, "c1", 1, cipher), "from the page", "decrypted on the key");
  Test.eq(key.ZCOMRSAVerifySoft(key.ZCOMRSASign(0, "c1", 1, "abc"), publicKey), "abc", "verified in software");
});

Test.run("a pair imported from PKCS#12 signs", function () {
  keyWithPair();
  Test.eq(key.ZCOMImportCert(0, "c2", 2, P12_PASSWORD, FIXTURES + "ascii.p12"), 0, "imported");
  var signature = key.ZCOMRSASign(0, "c2", 2, "abc");
  Test.eq(key.ZCOMRSAVerifySoft(signature, key.ZCOMExportRSAPubKey(0, "c2", 2)), "abc", "verified");
});

Test.run("the gate: a cancelled dialog signs nothing, the typed PIN is asked once", function () {
  Test.reset();
  Test.insertKey("Reader 0", { serial: "0A0B0C0D0E0F1077", userPin: USER_PIN });
  var answer = Test.answerDialog("cancel");
  Test.eq(key.ZCOMZSGenRSA(0, "c1", 1), CANCELLED, "generate cancelled");
  Test.eq(answer.finish().code, 0, "dialog answered");
  answer = Test.answerDialog("type", USER_PIN);
  Test.eq(key.ZCOMZSGenRSA(0, "c1", 1), 0, "generated");
  Test.eq(answer.finish().code, 0, "dialog answered");
  answer = Test.answerDialog("look --wait 3000");
  Test.ok(key.ZCOMRSASign(0, "c1", 1, "abc").length > 0, "signed");
  Test.eq(answer.finish().out, "not found\nexit 1\n", "no dialog the second time");
});

Test.run("failures are status texts; refused input never reaches the key", function () {
  keyWithPair("0A0B0C0D0E0F1088");
  var cases = [key.ZCOMRSASign(0, "c9", 1, "abc"), key.ZCOMRSASign(0, "c1", 2, "abc"),
               key.ZCOMRSAEnCrypt(0, "c1", 1, Test.repeat("x", 118)), key.ZCOMRSADeCrypt(0, "c1", 1, "QUJD"),
               key.ZCOMRSAVerifySoft("QUJD", "bm90IGEga2V5"), key.ZCOMHashAlg("abc", 12345)];
  for (var i = 0; i < cases.length; i++) Test.ok(/^[1-9]\d*$/.test(cases[i]), "case " + i + ": " + cases[i]);
  Test.eq(key.ZCOMRSAEnCrypt(0, "c1", 1, Test.repeat("x", 117)).length, 172, "117 bytes still fit");
  Test.clearLog();
  Test.eq(key.ZCOMRSADeCrypt(0, "c1", 1, Test.repeat("QUJD", 2800)), "2147942487", "cipher past 2048 bytes");
  Test.eq(Test.callLog().length, 0, "library calls");
});

Test.run("empty input is zero bytes: it signs, encrypts and comes back through the inverse", function () {
  keyWithPair("0A0B0C0D0E0F1099");
  var publicKey = key.ZCOMExportRSAPubKey(0, "c1", 1);
  Test.clearLog();
  var cipher = key.ZCOMRSAEnCrypt(0, "c1", 1, "");
  Test.eq(cipher.length, 172, "a 128-byte cipher text of nothing: " + cipher);
  Test.eq(key.ZCOMRSADeCrypt(0, "c1", 1, cipher), "", "decrypted");
  var signature = key.ZCOMRSASign(0, "c1", 1, "");
  Test.eq(signature.length, 172, "a signature of nothing: " + signature);
  Test.eq(key.ZCOMRSAVerify(0, "c1", 1, signature), "", "verified on the key");
  Test.eq(key.ZCOMRSAVerifySoft(signature, publicKey), "", "verified in software");
  Test.eq(key.ZCOMRSADeCrypt(0, "c1", 1, key.ZCOMRSAEncryptSoft("", publicKey)), "", "encrypted in software");
  var inputs = Test.callsOf("ZSRSAEncrypt").concat(Test.callsOf("ZSRSASign"), Test.callsOf("ZSRSAEncryptSoft"));
  Test.ok(inputs.length >= 3, "calls with empty input: " + inputs.join("; "));
  for (var i = 0; i < inputs.length; i++) Test.ok(/, 0\) -> 0x00000000$/.test(inputs[i]), "zero bytes: " + inputs[i]);
});

Test.run("digests of empty, short and 1 MB texts", function () {
  Test.eq(key.ZCOMHashAlg("", SHA1), "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709", "SHA-1 of nothing");
  Test.eq(key.ZCOMHashAlg("abc", SHA1), "A9993E364706816ABA3E25717850C26C9CD0D89D", "SHA-1");
  Test.eq(key.ZCOMHashAlg("abc", SHA256), "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD",
          "SHA-256");
  Test.eq(key.ZCOMHashAlg("abc", MD5), "900150983CD24FB0D6963F7D28E17F72", "MD5");
  var big = Test.repeat("a", 1048576);
  Test.eq(key.ZCOMHashAlg(big, SHA1), "454027D64E3B855735552D42230EEA1CBD645FA0", "SHA-1 of 1 MB");
  Test.eq(key.ZCOMHashAlg(big, SHA256), "9BC1B2A288B26AF7257A36277AE3816A7D4F16E89C1E7E77D0A5C48BAD62B360",
          "SHA-256 of 1 MB");
});

Test.run("no PIN or password of this script in the store, the call log or the dialog helper's output", function () {
  Test.expectNoSecrets([USER_PIN, P12_PASSWORD]);
});

Test.finish();
