// One step of the OpenSSL cross-check (openssl-check.sh), through the
// registered Tarvel.dll on the simulated key in Reader 0:
//   rsa_steps.js keys              generates a pair in c1, prints its public key and a signature of "abc"
//   rsa_steps.js decrypt BASE64 CONTAINER SPEC
//                                  prints the decrypted text of a cipher text made by OpenSSL
//   rsa_steps.js sign CONTAINER SPEC TEXT
//                                  prints the signature of TEXT with a pair tarvel-sim imported
// The user PIN comes from the environment (TARVEL_CHECK_PIN).
var key = new ActiveXObject("Tarvel.ZTarvel");
var env = new ActiveXObject("WScript.Shell").Environment("PROCESS");
var args = WScript.Arguments;
if (key.ZCOMCheckUserPin(0, env("TARVEL_CHECK_PIN")) !== -1) {
  WScript.Echo("PIN refused");
  WScript.Quit(1);
}
if (args(0) === "keys") {
  if (key.ZCOMZSGenRSA(0, "c1", 1) !== 0) WScript.Quit(1);
  WScript.Echo(key.ZCOMExportRSAPubKey(0, "c1", 1));
  WScript.Echo(key.ZCOMRSASign(0, "c1", 1, "abc"));
} else if (args(0) === "sign") {
  WScript.Echo(key.ZCOMRSASign(0, args(1), Number(args(2)), args(3)));
} else {
  WScript.Echo(key.ZCOMRSADeCrypt(0, args(2), Number(args(3)), args(1)));
}
