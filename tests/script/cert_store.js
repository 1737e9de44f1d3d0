// The key's certificates in the user's "MY" store, by subject text, through
// the ActiveX object: certificates of the simulated key registered with
// `tarvel-sim certs register` (linked to the key's CSP), each property
// against openssl's view of the same certificate (tests/fixtures/store-*.txt,
// made by make-store-fixtures.sh), picking with getCertInfo, and the key that
// holds the picked certificate. Subject texts are taken as the platform
// writes them (getCertInfo of a certificate alone), never written by hand.
eval(new ActiveXObject("Scripting.FileSystemObject").OpenTextFile(
    WScript.ScriptFullName.replace(/[^\\]+$/, "") + "lib\\testlib.js", 1).ReadAll());

var P12_PASSWORD = "fixture-p12";
var USER_PIN = "csP27182818";
var CSP = "Morvane Cryptographic Service Provider 41307";
var OTHER_CSP = "Microsoft Enhanced Cryptographic Provider v1.0";
var REFUSED = "2147942487";  // 0x80070057, as unsigned decimal text

var key = new ActiveXObject("Tarvel.ZTarvel");
var shell = new ActiveXObject("WScript.Shell");
var files = new ActiveXObject("Scripting.FileSystemObject");
var env = shell.Environment("PROCESS");
var FIXTURES = files.GetParentFolderName(files.GetParentFolderName(WScript.ScriptFullName)) + "\\fixtures\\";

// The key's CSP as the install registers it. A build without the simulated
// CSP gets a stand-in (the system's RSA provider under the CSP's name): the
// lookups open the store on it, but it holds none of the key's containers.
var CSP_KEY = "HKLM\\SOFTWARE\\Microsoft\\Cryptography\\Defaults\\Provider\\" + CSP + "\\";
var CSP_DLL = env("TARVEL_BIN") + "\\WUCSP41307.dll";
var cspRegisteredHere = false;
if (Test.errorOf(function () { shell.RegRead(CSP_KEY + "Image Path"); }) !== null) {
  shell.RegWrite(CSP_KEY + "Image Path", files.FileExists(CSP_DLL) ? CSP_DLL : "rsaenh.dll", "REG_SZ");
  shell.RegWrite(CSP_KEY + "Type", 1, "REG_DWORD");
  cspRegisteredHere = true;
}
var REAL_CSP = shell.RegRead(CSP_KEY + "Image Path") !== "rsaenh.dll";

// openssl's view of a fixture: { subject, serial, version, startdate, enddate, publicKey, certificate }.
function opensslView(name) {
  var stream = files.OpenTextFile(FIXTURES + "store-" + name + ".txt", 1);
  var view = {};
  while (!stream.AtEndOfStream) {
    var line = stream.ReadLine(), at = line.indexOf("=");
    view[line.substring(0, at)] = line.substring(at + 1);
  }
  stream.Close();
  return view;
}
var VIEW = { one: opensslView("one"), two: opensslView("two"), three: opensslView("three"),
             twin: opensslView("twin") };

// getCertInfo with several certificates shows the chooser (caption
// "Dialog"); it is cancelled from outside. A build without the chooser
// answers cancelled itself, and no dialog appears.
function certInfoCancelled() {
  var answer = Test.answerDialog("cancel --caption Dialog --wait 5000");
  var result = key.getCertInfo();
  answer.finish();
  return result;
}

// What this script registered, taken out again by unregisterAll (while the keys hold their containers).
var registered = [];

function register(reader, provider) {
  var option = provider ? " --provider \"" + provider + "\"" : "";
  Test.sim("certs register \"" + reader + "\"" + option);
  registered.push("certs unregister \"" + reader + "\"" + option);
}

function unregisterAll() {
  while (registered.length > 0) Test.sim(registered.pop());
}

// A fresh store with keys: { "Reader 0": { serial: ..., containers: [[name, fixture, spec], ...] }, ... }.
function keys(layout) {
  unregisterAll();
  Test.reset();
  for (var reader in layout) {
    Test.insertKey(reader, { serial: layout[reader].serial, userPin: USER_PIN });
    var containers = layout[reader].containers || [];
    for (var i = 0; i < containers.length; i++) addContainer(reader, containers[i]);
  }
}

function addContainer(reader, container) {
  Test.sim("container add \"" + reader + "\" " + container[0] + " --p12 \"" + FIXTURES + "store-" + container[1] +
           ".p12\" --password " + P12_PASSWORD + " --spec " + container[2]);
}

// The subject text of a fixture as the platform writes it: its certificate alone in the store.
var SUBJECT = {};
function learnSubject(name) {
  keys({ "Reader 0": { containers: [["c-" + name, name, 2]] } });
  register("Reader 0");
  SUBJECT[name] = key.getCertInfo();
  unregisterAll();
  Test.ok(/Store (One|Two|Three)/.test(SUBJECT[name]), name + ": subject " + SUBJECT[name]);
}

Test.run("before any getCertInfo: getHardId gives no result, getCertFile the empty text", function () {
  keys({ "Reader 0": { containers: [["c-one", "one", 2]] } });
  register("Reader 0");
  Test.eq(key.getHardId("anything"), "", "getHardId");
  Test.eq(key.getCertFile("anything"), "", "getCertFile");
});

Test.run("no CSP certificate: the empty text everywhere", function () {
  keys({ "Reader 0": { containers: [["c-one", "one", 2]] } });
  Test.eq(key.getCertInfo(), "", "getCertInfo");
  Test.eq(key.getVersion("CN=Store One"), "", "getVersion");
  Test.eq(key.getContainerNameByDN("CN=Store One"), "", "getContainerNameByDN");
  Test.eq(key.getHardId("x"), "", "getHardId");
  Test.eq(key.getCertFile("x"), "", "getCertFile");
});

Test.run("a certificate alone is taken at once; every property as openssl sees it", function () {
  var names = ["one", "two", "three"];  // v3 with serial 012A; v1; expired
  for (var i = 0; i < names.length; i++) {
    var name = names[i], view = VIEW[name];
    learnSubject(name);
    keys({ "Reader 0": { containers: [["c-" + name, name, 2]] } });
    register("Reader 0");
    var subject = key.getCertInfo();
    Test.eq(subject, SUBJECT[name], name + ": the same text again");
    Test.eq(key.getVersion(subject), "CERT_V" + view.version, name + ": version");
    Test.eq(key.getSerialNumber(subject), view.serial, name + ": serial");
    Test.eq(key.getSTime(subject), view.startdate, name + ": start");
    Test.eq(key.getETime(subject), view.enddate, name + ": end");
    Test.eq(key.getPublicKey(subject), view.publicKey, name + ": public key");
    Test.eq(key.getContainerNameByDN(subject), "c-" + name, name + ": container");
  }
  Test.eq(VIEW.one.serial + " " + VIEW.one.startdate + " " + VIEW.two.version, "012A 2024-03-05 08:07 1",
          "the fixtures: serial 0x01 0x2A from 5 March 2024 08:07:30 UTC, and a v1 certificate");
  learnSubject("twin");
  Test.eq(SUBJECT.twin, SUBJECT.one, "the twin has the subject of one");
});

Test.run("a subject of Chinese text round-trips through the ANSI code page", function () {
  keys({ "Reader 0": {} });
  Test.sim("container add \"Reader 0\" c-zh --p12 \"" + FIXTURES + "chinese.p12\" --password " + P12_PASSWORD +
           " --spec 1");
  register("Reader 0");
  var subject = key.getCertInfo();
  Test.ok(subject.indexOf("\u5f20\u4e09") >= 0 && subject.indexOf("\u6d4b\u8bd5\u5355\u4f4d") >= 0,
          "subject " + subject);
  Test.eq(key.getContainerNameByDN(subject), "c-zh", "found by that text");
  Test.eq(key.getVersion(subject), "CERT_V3", "version");
  Test.eq(key.getContainerNameByDN(subject.replace("\u5f20", "\u674e")), "", "another character: nothing");
});

// The case's own failure text shows neither secret either.
function withoutSecrets(text) {
  return text.split(P12_PASSWORD).join("<password>").split(USER_PIN).join("<PIN>");
}

Test.run("a failing tarvel-sim command is named without its password or PIN", function () {
  keys({ "Reader 0": {} });
  var failures = [
    function () {
      Test.sim("container add \"Reader 9\" c-x --p12 \"" + FIXTURES + "store-one.p12\" --password " + P12_PASSWORD +
               " --spec 2");
    },
    function () { Test.insertKey("Reader 0", { userPin: USER_PIN }); }  // it holds a key already
  ];
  for (var i = 0; i < failures.length; i++) {
    var message = "";
    try {
      failures[i]();
    } catch (e) {
      message = e.message;
    }
    Test.ok(/^tarvel-sim .* -> 1: tarvel-sim: reader "Reader (9|0)" holds/.test(message),
            "failure " + i + " names the command and the tool's message: " + withoutSecrets(message));
    Test.ok(withoutSecrets(message) === message, "failure " + i + " holds a secret: " + withoutSecrets(message));
  }
});

Test.run("no key attached: getCertInfo gives no result, even with a CSP certificate", function () {
  keys({ "Reader 0": { containers: [["c-one", "one", 2]] } });
  register("Reader 0");
  Test.sim("state \"Reader 0\" 0");
  Test.eq(key.getCertInfo(), "", "no key");
  Test.eq(key.getContainerNameByDN(SUBJECT.one), "c-one", "the lookups by subject need no key");
  Test.sim("state \"Reader 0\" 32");
  Test.eq(key.getCertInfo(), SUBJECT.one, "the key back");
});

Test.run("three CSP certificates on two keys: each found by its subject; the choice cancelled", function () {
  keys({ "Reader 0": { serial: "5456A0A0A0A00001", containers: [["c-one", "one", 2], ["c-two", "two", 1]] },
         "Reader 1": { serial: "5456B1B1B1B10002", containers: [["c-three", "three", 2]] } });
  register("Reader 0");
  register("Reader 1");
  Test.eq(key.getContainerNameByDN(SUBJECT.one), "c-one", "one");
  Test.eq(key.getContainerNameByDN(SUBJECT.two), "c-two", "two");
  Test.eq(key.getContainerNameByDN(SUBJECT.three), "c-three", "three");
  Test.eq(key.getSerialNumber(SUBJECT.three), VIEW.three.serial, "three's serial");
  // Several qualify: the chooser decides; cancelled: no result, nothing selected.
  Test.eq(certInfoCancelled(), "", "cancelled");
  Test.eq(key.getHardId("x"), "", "nothing selected: getHardId");
  Test.eq(key.getCertFile("x"), "", "nothing selected: getCertFile");
});

Test.run("the chooser lists the three in store order; the row picked is the selection", function () {
  keys({ "Reader 0": { serial: "5456A0A0A0A00001", containers: [["c-one", "one", 2], ["c-two", "two", 1]] },
         "Reader 1": { serial: "5456B1B1B1B10002", containers: [["c-three", "three", 2]] } });
  register("Reader 0");
  register("Reader 1");
  var answer = Test.answerChooser("row 2 ok");
  var picked = key.getCertInfo();
  var done = answer.finish();
  Test.eq(done.code, 0, "answered");
  var list = Test.dialogList(done.out);
  Test.eq(list.exstyle & 0x21, 0x21, "grid lines and full-row select");
  var headers = [];
  for (var c = 0; c < list.columns.length; c++) headers.push(list.columns[c].header + "/" + list.columns[c].width);
  Test.eq(headers.join(" "), "\u8bc1\u4e66\u7c7b\u578b/80 \u8bc1\u4e66\u6301\u6709\u4eba/200 " +
          "\u9881\u53d1\u673a\u6784/100 \u8d77\u59cb\u65f6\u95f4/80 \u7ed3\u675f\u65f6\u95f4/80 DN\u503c/0",
          "the six columns");
  Test.eq(list.rows.length, 3, "three rows");
  var seen = {};
  for (var r = 0; r < list.rows.length; r++) {
    var row = list.rows[r];
    seen[row[5]] = row[0];
    Test.ok(/^\d{4}-\d{2}-\d{2}$/.test(row[3]) && /^\d{4}-\d{2}-\d{2}$/.test(row[4]), "row " + r + " dates");
  }
  Test.eq(seen[SUBJECT.one], "\u7b7e\u540d\u8bc1\u4e66", "one: a signature certificate (spec 2)");
  Test.eq(seen[SUBJECT.two], "\u52a0\u5bc6\u8bc1\u4e66", "two: an encryption certificate (spec 1)");
  Test.eq(seen[SUBJECT.three], "\u7b7e\u540d\u8bc1\u4e66", "three");
  Test.eq(picked, list.rows[2][5], "getCertInfo gives the subject of the row picked");
  var holder = picked === SUBJECT.three ? "5456B1B1B1B10002" : "5456A0A0A0A00001";
  Test.eq(key.getHardId("x"), holder, "getHardId acts on the picked certificate's key");

  // Picked by its text, the certificate on the first key: the DSN text read is that key's.
  answer = Test.answerChooser("row-text " + Test.answerText(SUBJECT.one) + " ok");
  Test.eq(key.getCertInfo(), SUBJECT.one, "picked by text");
  Test.eq(answer.finish().code, 0, "answered by text");
  Test.eq(key.ZWWriteSectionDQ("DSN of the first key", 20), 1, "a DSN text on key 0");
  Test.eq(key.ZWReadSection(), "DSN of the first key", "ZWReadSection reads the picked certificate's key");
});

Test.run("the chooser: OK with no row shows the message; closed or escaped gives no result", function () {
  keys({ "Reader 0": { containers: [["c-one", "one", 2], ["c-two", "two", 1]] } });
  register("Reader 0");
  var answer = Test.answerChooser("ok message double 1");
  var picked = key.getCertInfo();
  var done = answer.finish();
  var list = Test.dialogList(done.out);
  Test.eq(list.message && list.message.caption + ": " + list.message.text, "\u63d0\u793a: \u60a8\u672a\u9009\u4e2d\u4efb\u4f55\u8bc1\u4e66", "the message");
  Test.eq(picked, list.rows[1][5], "then a double click picks the row");
  var ways = ["close", "escape", "cancel"];
  for (var i = 0; i < ways.length; i++) {
    answer = Test.answerChooser(ways[i]);
    Test.eq(key.getCertInfo(), "", ways[i] + ": no result");
    Test.eq(answer.finish().code, 0, ways[i] + ": answered");
    Test.eq(key.getHardId("x"), "", ways[i] + ": nothing selected");
  }
});

Test.run("certificates linked to another CSP are passed over", function () {
  keys({ "Reader 0": { containers: [["c-one", "one", 2]] },
         "Reader 1": { containers: [["c-two", "two", 2]] } });
  register("Reader 0", OTHER_CSP);
  Test.eq(key.getCertInfo(), "", "only another CSP's certificate");
  Test.eq(key.getVersion(SUBJECT.one), "", "not found by its subject");
  register("Reader 1");
  Test.eq(key.getCertInfo(), SUBJECT.two, "ours is the only one counted");
});

Test.run("two certificates of one subject: every lookup reports the same one", function () {
  keys({ "Reader 0": { containers: [["c-one", "one", 2], ["c-twin", "twin", 2]] } });
  register("Reader 0");
  var container = key.getContainerNameByDN(SUBJECT.one);
  Test.ok(container === "c-one" || container === "c-twin", "container " + container);
  var view = container === "c-one" ? VIEW.one : VIEW.twin;
  Test.eq(key.getSerialNumber(SUBJECT.one), view.serial, "serial of the same one");
  Test.eq(key.getPublicKey(SUBJECT.one), view.publicKey, "public key of the same one");
  Test.eq(key.getContainerNameByDN(SUBJECT.one), container, "again");
  Test.eq(certInfoCancelled(), "", "two qualify: the chooser's choice, cancelled");
});

Test.run("subject texts that no certificate has: the empty text; overlong ones refused", function () {
  keys({ "Reader 0": { containers: [["c-one", "one", 2]] } });
  register("Reader 0");
  var cases = [SUBJECT.one.toLowerCase(), SUBJECT.one.replace(/, /g, ","), SUBJECT.one + " ", " " + SUBJECT.one,
               "", "CN=\u5f20\u4e09, O=\u6d4b\u8bd5", "CN=\u0416\u00e9\ud83d\ude00", Test.repeat("CN=x", 1023)];
  for (var i = 0; i < cases.length; i++) {
    Test.eq(key.getVersion(cases[i]), "", "case " + i + ": getVersion");
    Test.eq(key.getContainerNameByDN(cases[i]), "", "case " + i + ": getContainerNameByDN");
  }
  var overlong = Test.repeat("CN=x", 1024);
  Test.eq(key.getVersion(overlong), REFUSED, "1024 bytes: getVersion");
  Test.eq(key.getPublicKey(overlong), REFUSED, "1024 bytes: getPublicKey");
  Test.eq(key.Sign(overlong, "data"), REFUSED, "1024 bytes: Sign's subject");
  Test.eq(key.Sign(SUBJECT.one, Test.repeat("d", 1024)), REFUSED, "1024 bytes: Sign's data");
  Test.eq(key.getVersion(SUBJECT.one), "CERT_V3", "the right text still");
});

Test.run("getHardId and getCertFile act on the key that holds the chosen certificate", function () {
  keys({ "Reader 0": { serial: "5456A0A0A0A00001", containers: [["c-two", "two", 2]] },
         "Reader 1": { serial: "5456B1B1B1B10002", containers: [["c-one", "one", 2]] } });
  register("Reader 1");
  Test.eq(key.getCertInfo(), SUBJECT.one, "picked");
  Test.eq(key.getHardId("any text"), "5456B1B1B1B10002", "the key holding c-one");
  Test.eq(key.getCertFile("any text"), VIEW.one.certificate, "its certificate, as openssl wrote it");
  Test.eq(key.getHardId(""), "", "an empty text: no result");
  Test.eq(key.getCertFile(""), "", "an empty text: the empty text");

  Test.sim("state \"Reader 1\" 0");
  Test.eq(key.getHardId("x"), "", "the key removed: getHardId");
  Test.eq(key.getCertFile("x"), "", "the key removed: getCertFile");
  Test.sim("state \"Reader 1\" 32");

  Test.sim("container remove \"Reader 1\" c-one");
  Test.eq(key.getHardId("x"), "", "no key holds the container: getHardId");
  Test.eq(key.getCertFile("x"), "", "no key holds the container: getCertFile");
  addContainer("Reader 1", ["c-one", "one", 2]);  // for the unregistering
  Test.eq(key.getHardId("x"), "5456B1B1B1B10002", "back");
});

Test.run("Sign through the key's CSP", function () {
  keys({ "Reader 0": { serial: "5456C2C2C2C20003", containers: [["c-one", "one", 2], ["c-two", "two", 1]] } });
  register("Reader 0");
  Test.eq(key.Sign("CN=Nobody", "data"), "", "no certificate of that subject: no result");
  Test.eq(key.Sign("", "data"), "", "the empty subject: no result");
  if (!REAL_CSP) {
    Test.eq(key.Sign(SUBJECT.one, "data"), "", "the stand-in CSP holds no container: no result");
    return;
  }
  var rsa = /^[A-Za-z0-9+\/]{171}=$/;
  // No user PIN cached: the CSP asks in its own dialog, once per signing.
  var cspDialog = " --caption \"Simulated key: user PIN\"";
  var answer = Test.answerDialog("cancel" + cspDialog);
  Test.eq(key.Sign(SUBJECT.one, "data"), "", "the CSP's dialog cancelled: no result");
  Test.eq(answer.finish().code, 0, "the CSP's dialog came and was cancelled");
  answer = Test.answerDialog("type" + cspDialog, USER_PIN);
  var typed = key.Sign(SUBJECT.one, "data");
  var answered = answer.finish();
  Test.eq(answered.code, 0, "the CSP's dialog came and took the PIN");
  Test.ok(answered.out.indexOf("in Reader 0 (6 tries left):") >= 0, "the dialog names the key: " + answered.out);
  Test.ok(rsa.test(typed), "signed with the PIN typed into the CSP's dialog: " + typed);
  answer = Test.answerDialog("cancel" + cspDialog + " --wait 2000");
  Test.eq(key.Sign(SUBJECT.one, "data"), typed, "the typed PIN is cached: the next signing asks nothing");
  Test.ok(answer.finish().out.indexOf("not found") >= 0, "no second dialog");
  key.ZWSSLClear();
  Test.eq(key.ZCOMCheckUserPin(0, USER_PIN), -1, "PIN verified and cached");
  var one = key.Sign(SUBJECT.one, "data");
  Test.ok(rsa.test(one), "a 128-byte signature with the signature key: " + one);
  Test.eq(key.Sign(SUBJECT.one, "data"), one, "PKCS#1 v1.5: the same again");
  Test.ok(key.Sign(SUBJECT.one, "other data") !== one, "other data, another signature");
  var two = key.Sign(SUBJECT.two, "data");
  Test.ok(rsa.test(two) && two !== one, "the exchange key of c-two: " + two);
  Test.eq(key.Sign(SUBJECT.one, ""), key.Sign(SUBJECT.one, ""), "the empty text signs too");
  Test.ok(rsa.test(key.Sign(SUBJECT.one, "")), "the empty text's signature");
});

Test.run("DeleteConInIE and DelOldCert do nothing", function () {
  keys({ "Reader 0": { containers: [["c-one", "one", 2]] } });
  register("Reader 0");
  Test.eq(key.DeleteConInIE("c-one"), 0, "DeleteConInIE");
  Test.eq(key.DelOldCert(SUBJECT.one), 0, "DelOldCert");
  Test.eq(key.getContainerNameByDN(SUBJECT.one), "c-one", "still registered");
});

Test.run("unregistering takes exactly the key's certificates out", function () {
  keys({ "Reader 0": { containers: [["c-one", "one", 2]] } });
  register("Reader 0");
  unregisterAll();
  Test.eq(key.getContainerNameByDN(SUBJECT.one), "", "gone");
  Test.eq(Test.sim("certs unregister \"Reader 0\""), "0 certificates unregistered\n", "nothing left to take out");
});

Test.run("no PIN of this script in the store or the call log", function () {
  Test.expectNoSecrets([USER_PIN]);
});

unregisterAll();
// WshShell.RegDelete is not implemented in Wine 8.
if (cspRegisteredHere) shell.Run("reg delete \"" + CSP_KEY.replace(/\\$/, "") + "\" /f", 0, true);
Test.finish();
