// The certificate-store step of the OpenSSL cross-check (openssl-check.sh),
// through the registered Tarvel.dll: with the PIN of the key in Reader 0
// cached (TARVEL_CHECK_PIN), picks the one registered certificate with
// getCertInfo and prints Sign's signature of the text given.
var key = new ActiveXObject("Tarvel.ZTarvel");
var env = new ActiveXObject("WScript.Shell").Environment("PROCESS");
if (key.ZCOMCheckUserPin(0, env("TARVEL_CHECK_PIN")) !== -1) {
  WScript.Echo("PIN refused");
  WScript.Quit(1);
}
var subject = key.getCertInfo();
if (subject === "") WScript.Quit(1);
WScript.Echo(key.Sign(subject, WScript.Arguments(0)));
