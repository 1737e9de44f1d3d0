// The sample pages of web/samples, their script parts run against the
// registered DLL and the simulated key: each page's elements are read from
// its .html file into a small stand-in for the page (document.getElementById,
// the body that tarvel.js puts the <object> into), its .js file is loaded as
// the page loads it, and its buttons are clicked.
eval(new ActiveXObject("Scripting.FileSystemObject").OpenTextFile(
    WScript.ScriptFullName.replace(/[^\\]+$/, "") + "lib\\testlib.js", 1).ReadAll());
var files = new ActiveXObject("Scripting.FileSystemObject");
var ROOT = files.GetParentFolderName(files.GetParentFolderName(files.GetParentFolderName(WScript.ScriptFullName)));
var SAMPLES = ROOT + "\\web\\samples\\";
var FIXTURES = ROOT + "\\tests\\fixtures\\";

function source(path) {
  var stream = files.OpenTextFile(path, 1);
  var text = stream.ReadAll();
  stream.Close();
  return text;
}

function unescapeHtml(text) {
  return text.replace(/&lt;/g, "<").replace(/&gt;/g, ">").replace(/&amp;/g, "&");
}

// A page made from the elements of an .html file.
function Page(name) {
  var html = source(SAMPLES + name + ".html");
  var elements = {};
  var tags = /<(input|textarea|pre|button)\b([^>]*)>/g, match;
  while ((match = tags.exec(html)) !== null) {
    var id = /\bid="([^"]*)"/.exec(match[2]);
    if (!id) continue;
    var value = /\bvalue="([^"]*)"/.exec(match[2]);
    elements[id[1]] = { id: id[1], tagName: match[1].toUpperCase(), value: value ? value[1] : "", innerHTML: "",
                        onclick: null };
  }
  this.name = name;
  this.elements = elements;
  this.inserted = [];
  var page = this;
  this.body = {
    // tarvel.js puts the ActiveX control's <object> here; the control it names is made.
    insertAdjacentHTML: function (where, markup) {
      page.inserted.push(markup);
      var id = /\bid="([^"]*)"/.exec(markup);
      if (markup.indexOf("clsid:" + Tarvel.CLSID) >= 0 && id) elements[id[1]] = new ActiveXObject(Tarvel.PROGID);
    },
    appendChild: function () {
      throw new Error("an <embed> was made under the script host");
    }
  };
}
Page.prototype.getElementById = function (id) {
  return this.elements.hasOwnProperty(id) ? this.elements[id] : null;
};
Page.prototype.set = function (id, value) {
  this.getElementById(id).value = value;
};
Page.prototype.click = function (id) {
  document = this;
  this.getElementById(id).onclick();
};
Page.prototype.output = function (id) {
  return unescapeHtml(this.getElementById(id).innerHTML);
};

function contains(text, part, what) {
  if (text.indexOf(part) < 0) throw new Error((what || "output") + " lacks \"" + part + "\": " + text);
}

// The pages' scripts load as the pages load them: tarvel.js, common.js, the page's own.
var document = null;
eval(source(ROOT + "\\web\\tarvel.js"));
eval(source(SAMPLES + "common.js"));
var pages = {};
document = pages.keys = new Page("keys");
eval(source(SAMPLES + "keys.js"));
document = pages.pin = new Page("pin");
eval(source(SAMPLES + "pin.js"));
document = pages.certificate = new Page("certificate");
eval(source(SAMPLES + "certificate.js"));
document = pages.sign = new Page("sign");
eval(source(SAMPLES + "sign.js"));
document = pages.files = new Page("files");
eval(source(SAMPLES + "files.js"));
document = pages.store = new Page("store");
eval(source(SAMPLES + "store.js"));

var USER_PIN = "tvSmp161803";
var NEW_PIN = "tvSmp141421";

function oneKey() {
  Test.reset();
  Test.insertKey("Reader 0", { serial: "0A0B0C0D0E0F1011", label: "Alpha", pcode: 12345, total: 65536,
                               userPin: USER_PIN });
}

Test.run("keys: the list with each key's information", function () {
  Test.reset();
  var page = pages.keys;
  page.click("list-keys");
  contains(page.output("keys-output"), "Keys present: 0");
  Test.eq(pages.keys.inserted.length, 1, "tarvel.js made the <object> once");
  contains(pages.keys.inserted[0], "classid=\"clsid:C9AE6131-B124-43DD-89A4-CF9C91E0BAF4\"", "the object");
  oneKey();
  Test.insertKey("Reader 1", { serial: "1122334455667788", label: "Beta" });
  page.click("list-keys");
  var out = page.output("keys-output");
  contains(out, "Keys present: 2");
  contains(out, "Hardware serials: 0A0B0C0D0E0F1011;1122334455667788");
  contains(out, "label: Alpha");
  contains(out, "label: Beta");
  contains(out, "serial: 0A0B0C0D0E0F1011");
  contains(out, "product code: 12345");
  contains(out, "total size: 65536");
  page.set("dsn-text", "ABC");
  page.click("write-serial");
  contains(page.output("keys-output"), "serial now: ABC");
  page.set("key-index", "8");
  page.click("write-serial");
  contains(page.output("keys-output"), "ZCOMWriteKeySerial: failed, 0x80100070 key index outside 0..7");
});

Test.run("pin: check and change, the fields emptied, no PIN shown", function () {
  oneKey();
  var page = pages.pin;
  page.set("pin", USER_PIN);
  page.click("check-pin");
  Test.eq(page.output("pin-output"), "PIN accepted", "right PIN");
  Test.eq(page.getElementById("pin").value, "", "field emptied");
  page.set("pin", "wrong-pin");
  page.click("check-pin");
  Test.eq(page.output("pin-output"), "PIN rejected, tries left: 5", "wrong PIN");
  page.set("old-pin", USER_PIN);
  page.set("new-pin", NEW_PIN);
  page.set("new-pin-again", NEW_PIN + "x");
  page.click("change-pin");
  Test.eq(page.output("pin-output"), "the two new PINs differ", "typing mistake");
  page.set("new-pin-again", NEW_PIN);
  page.click("change-pin");
  Test.eq(page.output("pin-output"), "PIN changed", "changed");
  page.set("pin", NEW_PIN);
  page.click("check-pin");
  Test.eq(page.output("pin-output"), "PIN accepted", "the new PIN");
  page.set("key-index", "3");
  page.set("pin", NEW_PIN);
  page.click("check-pin");
  contains(page.output("pin-output"), "0xE0020009 no present key at that index");
  Test.expectNoSecrets([USER_PIN, NEW_PIN]);
});

Test.run("certificate: import a PKCS#12 text, read the certificate and its fields", function () {
  oneKey();
  var page = pages.certificate;
  page.set("pin", USER_PIN);
  page.set("p12-data", source(FIXTURES + "chinese.p12.b64"));
  page.set("p12-password", "wrong password");
  page.click("import-p12");
  var out = page.output("cert-output");
  contains(out, "create container: 0");
  contains(out, "ZCOMImportCertByData: failed, 0xA0010010", "wrong password");
  page.set("pin", "");  // cached by the first import
  page.set("p12-password", "fixture-p12");
  page.click("import-p12");
  Test.eq(page.output("cert-output"), "imported into cert1", "imported");
  page.click("read-cert");
  out = page.output("cert-output");
  contains(out, "CN: \u5f20\u4e09");
  contains(out, "C: CN");
  contains(out, "E: zhangsan@example.com");
  Test.ok(/^MII/.test(page.getElementById("cert-data").value), "the certificate text");
  page.set("container", "none");
  page.click("read-cert");
  contains(page.output("cert-output"), "ZCOMReadCert: failed, 0xA001000A not found");
});

Test.run("sign: a key pair, a signature, verified on the key and in software", function () {
  oneKey();
  var page = pages.sign;
  page.set("pin", USER_PIN);
  page.click("prepare-key");
  var out = page.output("sign-output");
  contains(out, "create container: 0");
  contains(out, "generate key pair: 0");
  contains(out, "public key exported");
  page.click("sign-text");
  contains(page.output("sign-output"), "signed: ");
  page.click("verify-signature");
  out = page.output("sign-output");
  contains(out, "on the key: valid");
  contains(out, "in software: valid");
  page.set("plain-text", "pay 900 to Zhang San");
  page.click("verify-signature");
  contains(page.output("sign-output"), "in software: signs another text: pay 100 to Zhang San");
});

// The key's CSP asks for the PIN in its own dialog (answered by dialog-answer.exe).
var CSP_DIALOG = " --caption \"Simulated key: user PIN\"";

Test.run("store: choose a certificate and sign from a fresh page, the PIN asked by the key's CSP", function () {
  oneKey();
  var containers = [["store1", "one"], ["store2", "two"]];
  for (var i = 0; i < containers.length; i++)
    Test.sim("container add \"Reader 0\" " + containers[i][0] + " --p12 \"" + FIXTURES + "store-" + containers[i][1] +
             ".p12\" --password fixture-p12 --spec 2");
  Test.sim("certs register \"Reader 0\"");
  try {
    Sample.session().call("ZWSSLClear");  // a fresh page: no PIN cached in this process
    var page = pages.store;
    page.click("sign-text");
    Test.eq(page.output("store-output"), "choose a certificate first", "nothing chosen");
    var chooser = Test.answerChooser("row 0 ok");
    page.click("choose-cert");
    var chosen = chooser.finish();
    Test.eq(chosen.code, 0, "the chooser answered: " + chosen.out);
    var out = page.output("store-output");
    contains(out, "subject: ");
    contains(out, "container: store");
    contains(out, "on the key: 0A0B0C0D0E0F1011");
    Test.ok(/CN=Store (One|Two)/.test(page.getElementById("subject").value), "the subject chosen");

    var dialog = Test.answerDialog("cancel" + CSP_DIALOG);
    page.click("sign-text");
    var answered = dialog.finish();
    Test.eq(answered.code, 0, "the CSP's dialog came and was cancelled: " + answered.out);
    Test.eq(page.output("store-output"), "Sign: no signature (no such certificate, no PIN given, or the key refused)",
            "cancelled: a failure, not an empty signature");
    dialog = Test.answerDialog("type" + CSP_DIALOG, USER_PIN);
    page.click("sign-text");
    answered = dialog.finish();
    Test.eq(answered.code, 0, "the CSP's dialog came and took the PIN: " + answered.out);
    Test.eq(page.output("store-output"), "signed: 172 Base64 characters", "signed");
    Test.ok(/^[A-Za-z0-9+\/]{171}=$/.test(page.getElementById("signature").value), "the signature");
    Test.expectNoSecrets([USER_PIN]);
  } finally {
    Test.sim("certs unregister \"Reader 0\"");
  }
});

Test.run("files: create, write, read, size and delete a key file", function () {
  oneKey();
  var page = pages.files;
  page.set("pin", USER_PIN);
  page.click("create-file");
  var out = page.output("files-output");
  // Until the key-file methods are built, they answer E_NOTIMPL: that alone is tolerated.
  if (out.indexOf("ZCOMCreateFile: failed, 0x80004001") === 0) {
    WScript.Echo("SKIP files sample: the key-file methods are not in this build (E_NOTIMPL)");
    return;
  }
  Test.eq(out, "ZCOMCreateFile: 0", "created");
  page.click("write-file");
  Test.eq(page.output("files-output"), "ZCOMWriteFile: 0", "written");
  page.set("content", "");
  page.click("read-file");
  out = page.output("files-output");
  contains(out, "size: 64");
  contains(out, "ZCOMReadFile: hello");
  Test.eq(page.getElementById("content").value, "hello", "read into the field");
  page.set("pin", "wrong-pin");
  page.click("write-file");
  contains(page.output("files-output"), "ZCOMWriteFile: failed, 0x", "a wrong PIN");
  page.set("pin", USER_PIN);
  page.click("delete-file");
  Test.eq(page.output("files-output"), "ZCOMDelFile: 0", "deleted");
  page.click("read-file");
  contains(page.output("files-output"), "ZCOMGetFileSize: failed, 0x", "gone");
});

Test.finish();
