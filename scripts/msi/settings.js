// The product MSI's deferred custom actions for the settings' PINs under
// HKLM\SOFTWARE\Tarvel. Each PIN reaches its action as CustomActionData, a
// hidden target: its value is in no Registry table row, so it shows in no
// log line of the installer's (Wine's installer logs every row's value).
// The rows of the same names (empty values) have the installer remove them.
var SETTINGS = "HKLM\\SOFTWARE\\Tarvel\\";

function writeSetting(name) {
  new ActiveXObject("WScript.Shell").RegWrite(SETTINGS + name, Session.Property("CustomActionData"), "REG_SZ");
  return 1;
}

function WriteInitKeySoPin() { return writeSetting("InitKeySoPin"); }
function WriteSkfAdminPin() { return writeSetting("SkfAdminPin"); }
function WriteSkfUserPin() { return writeSetting("SkfUserPin"); }
