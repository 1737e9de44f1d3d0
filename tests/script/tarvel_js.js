// The page API web/tarvel.js: its ActiveX road against the registered DLL and
// the simulated key, its plug-in road against a recorded plug-in object (an
// embed whose methods answer with the plug-in's text forms), its extension
// road against a stand-in for the extension's window.tarvel, and the hook for
// roads added later. Every road must give one result form.
eval(new ActiveXObject("Scripting.FileSystemObject").OpenTextFile(
    WScript.ScriptFullName.replace(/[^\\]+$/, "") + "lib\\testlib.js", 1).ReadAll());
var files = new ActiveXObject("Scripting.FileSystemObject");
var ROOT = files.GetParentFolderName(files.GetParentFolderName(files.GetParentFolderName(WScript.ScriptFullName)));
eval(files.OpenTextFile(ROOT + "\\web\\tarvel.js", 1).ReadAll());

var USER_PIN = "tvJs2718281";
var NO_KEY = 0xE0020009;
var BAD_INDEX = 0x80100070;

function oneKey() {
  Test.reset();
  Test.insertKey("Reader 0", { serial: "0A0B0C0D0E0F1011", label: "Alpha", pcode: 12345, total: 65536,
                               userPin: USER_PIN });
}

var ax = Tarvel.open({ road: "activex" });

Test.run("the ActiveX road is made from the ProgID without a page", function () {
  Test.eq(ax.road, "activex", "road");
  Test.eq(Tarvel.open().road, "activex", "the road found by itself under the script host");
});

Test.run("numbers come as numbers, texts as texts", function () {
  oneKey();
  var count = ax.call("GetDeviceCount");
  Test.eq(count.ok, true, "ok");
  Test.eq(count.value, 1, "count");
  Test.eq(count.raw, 1, "raw");
  Test.eq(ax.call("ZCOMGetTotalSize", 0).value, 65536, "size");
  Test.eq(ax.call("ZCOMGetPCode", 0).value, 12345, "product code");
  var label = ax.call("ZCOMGetKeyLabel", 0);
  Test.eq(label.value, "Alpha", "label");
  Test.eq(label.status, null, "no status");
  Test.eq(ax.call("ZCOMListContainers", 0).value, "", "empty list is a success");
  Test.eq(ax.call("ZCOMHashAlg", "abc", 0x8004).value, "A9993E364706816ABA3E25717850C26C9CD0D89D", "digest");
});

Test.run("failures: the unsigned status and its text, the raw value kept", function () {
  oneKey();
  var label = ax.call("ZCOMGetKeyLabel", 1);
  Test.eq(label.ok, false, "ok");
  Test.eq(label.status, NO_KEY, "status");
  Test.eq(label.raw, "3758227465", "raw text");
  Test.eq(label.value, null, "no value");
  Test.eq(label.text, "no present key at that index, or nothing found", "text");
  var code = ax.call("ZCOMGetPCode", 8);
  Test.eq(code.status, BAD_INDEX, "index 8");
  Test.eq(code.raw, -2146434960, "raw number");
  Test.eq(Tarvel.describe(code), "ZCOMGetPCode: failed, status 0x80100070 (key index outside 0..7 (or an empty " +
                                     "subject text))", "describe");
  var created = ax.call("ZCOMCreateContain", 5, "c1");
  Test.eq(created.status, NO_KEY, "a state method");
});

Test.run("PINs: -1 accepted, the tries left when rejected", function () {
  oneKey();
  var accepted = ax.call("ZCOMCheckUserPin", 0, USER_PIN);
  Test.eq(accepted.ok, true, "accepted");
  Test.eq(accepted.value, -1, "value");
  var rejected = ax.call("ZCOMCheckUserPin", 0, "wrong-pin");
  Test.eq(rejected.ok, false, "rejected");
  Test.eq(rejected.retries, 5, "tries left");
  Test.eq(rejected.status, null, "no status");
  Test.eq(rejected.raw, 5, "raw");
  Test.eq(ax.call("ZCOMCheckUserPin", 0, USER_PIN).value, -1, "the right PIN gives the tries back");
  var missing = ax.call("ZCOMCheckUserPin", 3, USER_PIN);
  Test.eq(missing.status, NO_KEY, "a missing key is a status");
});

Test.run("the empty text where the reference calls it a failure: ok false, no status, what it means", function () {
  oneKey();
  var cases = [["getCertInfo", [], "no certificate chosen: none qualifies, no key attached, or the chooser was cancelled"],
               ["Sign", ["CN=Nobody", "data"], "no signature (no such certificate, no PIN given, or the key refused)"],
               ["getVersion", ["CN=Nobody"], "no certificate of that subject"],
               ["GetFirstKeySN", ["99999"], "no present key of that product code"],
               ["getHardId", ["CN=Nobody"], "no serial: no certificate chosen by getCertInfo, or its key cannot be read"]];
  for (var i = 0; i < cases.length; i++) {
    var r = ax.apply(cases[i][0], cases[i][1]);
    Test.eq(r.ok, false, cases[i][0] + ": ok");
    Test.eq(r.raw, "", cases[i][0] + ": raw");
    Test.eq(r.status, null, cases[i][0] + ": status");
    Test.eq(r.text, cases[i][2], cases[i][0] + ": text");
  }
  Test.eq(ax.call("ZCOMListContainers", 0).ok, true, "the empty list stays a success");
  Test.eq(ax.call("GetFirstKeySN", "12345").value, "0A0B0C0D0E0F1011", "a key of that product code");
  // Small numbers as texts are data, whatever status has that number.
  Test.eq(Tarvel.interpret("ZCOMGetCertVersion", "activex", "1").value, "1", "version 1");
  Test.eq(Tarvel.interpret("ZCOMGetKeyLabel", "activex", "28656").value, "28656", "a label that is 0x6FF0");
  Test.eq(Tarvel.interpret("ReadBuffer", "plugin", "167772196").status, 0x0A000024, "an SKF status text");
});

Test.run("the reference's fault example reproduces as written", function () {
  oneKey();
  Test.sim("fail ZSReadLabel 0xA001000C --count 2");
  var label = ax.call("ZCOMGetKeyLabel", 0);
  Test.eq(label.status, 0xA001000C, "status");
  Test.eq(label.raw, "2684420108", "raw");
  Test.eq(label.text, "the simulated key's store cannot be used", "text");
  // A one-shot fault is spent on the size read, whose failure the method
  // passes over; the text read then has no room.
  Test.sim("fail ZSReadLabel 0xA001000C --count 1");
  Test.eq(ax.call("ZCOMGetKeyLabel", 0).status, 0xA0010003, "a one-shot fault");
  Test.eq(ax.call("ZCOMGetKeyLabel", 0).value, "Alpha", "after the faults");
});

Test.run("SetTime without a key drive: 0xE002000A with its text", function () {
  oneKey();
  var r = ax.call("SetTime", "12345678", "2024-03-05 08:07:06");
  Test.eq(r.ok, false, "ok");
  Test.eq(r.status, 0xE002000A, "status");
  Test.eq(r.text, "no drive answers as the key's drive (KeyDriveId setting missing, or no such drive)", "text");
});

Test.run("tries left in the texts: one try, several tries", function () {
  Test.eq(Tarvel.interpret("ZCOMCheckUserPin", "activex", 1).text, "PIN rejected: 1 try left", "one");
  Test.eq(Tarvel.interpret("ZCOMCheckUserPin", "activex", 2).text, "PIN rejected: 2 tries left", "two");
  Test.eq(Tarvel.interpret("CheckUserPin", "activex", 1).text, "PIN rejected: 1 try left", "CheckUserPin");
});

Test.run("Tarvel.open() with no road throws 0x80040154", function () {
  var thrown = null;
  try {
    Tarvel.open({ road: "none" });
  } catch (e) {
    thrown = e;
  }
  Test.ok(thrown !== null, "thrown");
  Test.eq(thrown.number, 0x80040154 | 0, "its number");
  Test.eq(Tarvel.statusText(thrown.number), "no road to the key object: no ActiveX, no Tarvel extension, no plug-in",
          "its text");
});

Test.run("a call that throws becomes a failure with its error", function () {
  var result = ax.call("ZCOMGetKeyLabel");  // the type library wants an argument
  Test.eq(result.ok, false, "ok");
  Test.ok(result.error !== null, "the error is kept");
  Test.ok(result.status >= 0x80000000, "its number is the status: " + result.status);
  Test.eq(result.raw, undefined, "nothing returned");
});

Test.run("a method the road lacks is refused without a call", function () {
  var result = ax.call("Func");
  Test.eq(result.status, 0x80020006, "status");
  Test.eq(ax.offers("Func"), false, "offers");
  Test.eq(ax.call("NoSuchMethod").status, 0x80020006, "unknown name");
});

// The recorded plug-in object: an embed whose methods play back what the
// plug-in answered (tests/npapi-host/recorded-answers.txt, which the plug-in
// host test checks against the loaded plug-in). A call that was not recorded
// throws.
function unescapeText(text) {
  return text.replace(/\\u([0-9A-Fa-f]{4})/g, function (all, code) { return String.fromCharCode(parseInt(code, 16)); });
}

function argumentKey(args) {
  var parts = [];
  for (var i = 0; i < args.length; i++) parts.push((typeof args[i] === "number" ? "i:" : "s:") + args[i]);
  return parts.join("|");
}

var RECORDING = (function () {
  var stream = files.OpenTextFile(ROOT + "\\tests\\npapi-host\\recorded-answers.txt", 1);
  var lines = stream.ReadAll().replace(/\r/g, "").split("\n");
  stream.Close();
  var answers = {}, methods = {};
  for (var i = 0; i < lines.length; i++) {
    if (lines[i] === "" || lines[i].charAt(0) === "#") continue;
    var fields = lines[i].split("\t");
    var key = fields[0] + "\t" + unescapeText(fields[1]);
    if (answers[key] === undefined) answers[key] = fields[2];
    methods[fields[0]] = true;
  }
  return { answers: answers, methods: methods };
})();

// Answers of the reference for plug-in methods this recording cannot hold yet.
var REFERENCE_FORMS = {
  ZCOMCreateFile: function () { return arguments.length === 4 ? "0" : ""; },
  ZCOMReadFile: function () { return "\u5206\u914d\u5185\u5b58\u9519\u8bef"; }
};

function recordedPlugin() {
  var calls = [];
  var embed = { tagName: "EMBED", calls: calls };
  for (var name in RECORDING.methods) {
    if (!RECORDING.methods.hasOwnProperty(name)) continue;
    embed[name] = (function (name) {
      return function () {
        calls.push(name);
        var answer = RECORDING.answers[name + "\t" + argumentKey(arguments)];
        if (answer === undefined) throw new Error("not recorded: " + name + "(" + argumentKey(arguments) + ")");
        if (answer === "!") throw new Error("the plug-in reported failure");
        if (answer.indexOf("n:") === 0) return parseInt(answer.substring(2), 10);
        return unescapeText(answer.substring(2));
      };
    })(name);
  }
  for (var form in REFERENCE_FORMS) if (REFERENCE_FORMS.hasOwnProperty(form)) embed[form] = REFERENCE_FORMS[form];
  return embed;
}

Test.run("the plug-in road: found by the element, its texts in the one form", function () {
  var embed = recordedPlugin();
  var np = Tarvel.open({ object: embed });
  Test.eq(np.road, "plugin", "road from the tag");
  Test.eq(np.call("GetDeviceCount").value, 1, "an integer");
  var size = np.call("ZCOMGetTotalSize", 0);
  Test.eq(size.value, 65536, "a number from its text");
  Test.eq(size.raw, "65536", "raw text");
  var bad = np.call("ZCOMGetPCode", 8);
  Test.eq(bad.status, BAD_INDEX, "the signed text's status");
  Test.eq(bad.raw, "-2146434960", "raw");
  Test.eq(np.call("ZCOMGetKeyLabel", 0).value, "Alpha", "text");
  Test.eq(np.call("ZCOMGetKeyLabel", 1).status, NO_KEY, "text failure");
  Test.eq(np.call("ZCOMCreateContain", 0, "c1").value, 0, "state");
  Test.eq(np.call("ZCOMHashAlg", "abc", 0x8004).value, "A9993E364706816ABA3E25717850C26C9CD0D89D", "digest");
});

Test.run("both roads give one form for the same outcome", function () {
  oneKey();
  var np = Tarvel.open({ object: recordedPlugin(), road: "plugin" });
  var pairs = [["ZCOMGetTotalSize", 0], ["ZCOMGetTotalSize", 1], ["ZCOMGetPCode", 8], ["ZCOMGetKeyLabel", 0],
               ["ZCOMGetKeyLabel", 1], ["ZCOMListContainers", 0]];
  for (var i = 0; i < pairs.length; i++) {
    var a = ax.call(pairs[i][0], pairs[i][1]), b = np.call(pairs[i][0], pairs[i][1]);
    var what = pairs[i][0] + "(" + pairs[i][1] + ")";
    Test.eq(b.ok, a.ok, what + " ok");
    Test.eq(b.value, a.value, what + " value");
    Test.eq(b.status, a.status, what + " status");
    Test.eq(b.text, a.text, what + " text");
  }
  var pinA = ax.call("ZCOMCheckUserPin", 0, "wrong-pin"), pinB = np.call("ZCOMCheckUserPin", 0, "wrong-pin");
  Test.eq(pinB.retries, pinA.retries, "tries left");
  Test.eq(pinB.text, pinA.text, "rejected text");
});

Test.run("the plug-in's argument texts, throws and missing methods", function () {
  var embed = recordedPlugin();
  var np = Tarvel.open({ object: embed });
  var notText = np.call("ZCOMCheckUserPin", 0, 1234);
  Test.eq(notText.status, 0x80020005, "not a string");
  Test.eq(notText.raw, "\u8bf7\u8f93\u5165\u5b57\u7b26\u4e32", "raw text kept");
  Test.eq(np.call("ZCOMCheckUserPin", 0).status, 0x80070057, "wrong count");
  Test.eq(np.call("ZCOMCreateFile", 0, 5, 2).status, 0x80070057, "the empty text of a wrong count");
  Test.eq(np.call("ZCOMReadFile", 0, 5, "p", 0, 5).status, 0x8007000E, "no memory");
  Test.eq(np.call("ZCOMCheckUserPin", 1, USER_PIN).retries, 0, "no key: 0 tries");
  var thrown = np.call("ZCOMDelContain", 0, "c1", "extra");
  Test.eq(thrown.ok, false, "thrown");
  Test.ok(thrown.error !== null, "error kept");
  var calls = embed.calls.length;
  var missing = np.call("ZCOMFormatKey", 0, USER_PIN);
  Test.eq(missing.status, 0x80020006, "the plug-in has no ZCOMFormatKey");
  Test.eq(embed.calls.length, calls, "and it was not called");
  Test.eq(np.offers("Func"), true, "Func");
});

// The extension's window.tarvel, stood in for: each call is passed to the
// ActiveX object as the Tarvel host does and answered {hr, result}, or with
// the recorded {hr, error} of a refusal; the answer comes as a thenable that
// settles when the test says so (the script host has no Promise).
var HR_ACCESS_DENIED = -2147024891;
var window = null;

function extensionStandIn() {
  var object = new ActiveXObject(Tarvel.PROGID);
  var held = [];
  var api = {
    road: "extension",
    calls: [],
    refuse: null,  // {hr, error}: the answer of every call while set
    call: function (method, args) {
      api.calls.push(method);
      var answer;
      if (api.refuse !== null) answer = api.refuse;
      else answer = { hr: 0, result: Tarvel.open({ object: object, road: "activex" }).apply(method, args).raw };
      var waiting = [];
      held.push(function () { for (var i = 0; i < waiting.length; i++) waiting[i](answer); });
      return { then: function (ok) { waiting.push(ok); } };
    },
    // Settles every answer given so far.
    flush: function () {
      while (held.length > 0) held.shift()();
    }
  };
  return api;
}

// The result of an extension session's call, once the stand-in has answered.
function settled(api, promise) {
  var got = [];
  Tarvel.then(promise, function (result) { got.push(result); });
  Test.eq(got.length, 0, "nothing before the answer");
  api.flush();
  Test.eq(got.length, 1, "one result after the answer");
  return got[0];
}

Test.run("the extension road: found by window.tarvel, after ActiveX, its calls asynchronous", function () {
  oneKey();
  var api = extensionStandIn();
  window = { tarvel: api };
  Test.eq(Tarvel.open().road, "activex", "ActiveX first where it exists");
  var ext = Tarvel.open({ road: "extension" });
  Test.eq(ext.road, "extension", "road");
  Test.eq(ext.async, true, "async");
  Test.eq(ax.async, false, "the ActiveX road is not");
  var count = settled(api, ext.call("GetDeviceCount"));
  Test.eq(count.ok, true, "ok");
  Test.eq(count.value, 1, "a number");
  Test.eq(count.road, "extension", "the result's road");
  var label = settled(api, ext.call("ZCOMGetKeyLabel", 1));
  Test.eq(label.status, NO_KEY, "the unsigned text read as its status");
  Test.eq(label.raw, "3758227465", "raw");
  Test.eq(settled(api, ext.call("ZCOMCheckUserPin", 0, "wrong-pin")).retries, 5, "tries left");
  Test.eq(settled(api, ext.call("ZCOMCheckUserPin", 0, USER_PIN)).value, -1, "accepted");
  window = null;
  Test.ok(Test.errorOf(function () { Tarvel.open({ road: "extension" }); }) !== null, "no window.tarvel, no road");
});

Test.run("the extension road: refusals and errors in the one form, request on every road", function () {
  oneKey();
  var api = extensionStandIn();
  window = { tarvel: api };
  var ext = Tarvel.open({ road: "extension" });
  var unknown = null;
  Tarvel.then(ext.call("NoSuchMethod"), function (r) { unknown = r; });
  Test.eq(unknown.status, 0x80020006, "refused at once, before any call");
  Test.eq(api.calls.length, 0, "the extension was not asked");
  api.refuse = { hr: HR_ACCESS_DENIED, error: "this site may not use the key" };
  var denied = settled(api, ext.call("GetDeviceCount"));
  Test.eq(denied.ok, false, "denied");
  Test.eq(denied.status, 0x80070005, "its status");
  Test.eq(denied.text, "this site may not use the key", "the error text");
  Test.eq(denied.value, null, "no value");
  Test.eq(denied.raw, undefined, "no raw result");
  api.refuse = { hr: 0, result: "-536739831", error: "odd" };
  Test.eq(settled(api, ext.call("ZCOMGetTotalSize", 0)).status, 0x80004005, "an error with no failing hr");
  api.refuse = null;
  var chained = [];
  ext.call("ZCOMGetTotalSize", 0).then(function (r) { chained.push(r.value); return r.value + 1; })
     .then(function (v) { chained.push(v); });
  api.flush();
  Test.eq(chained.join(","), "65536,65537", "then chains");
  // request calls back at once on the ActiveX road, on the answer on the extension's.
  var seen = [];
  ax.request("ZCOMGetTotalSize", [0], function (r) { seen.push("activex " + r.value); });
  ext.request("ZCOMGetTotalSize", [0], function (r) { seen.push("extension " + r.value); });
  Test.eq(seen.join(","), "activex 65536", "before the answer");
  api.flush();
  Test.eq(seen.join(","), "activex 65536,extension 65536", "after it");
  window = null;
});

Test.run("a road added later: first in line, its answers through interpret", function () {
  var asked = [];
  Tarvel.addRoad({
    name: "later",
    detect: function (options) { return options.road === "later"; },
    open: function () {
      return { road: "later", async: false,
               call: function (method) { asked.push(method); return Tarvel.interpret(method, "later", "-1"); } };
    }
  }, true);
  var ext = Tarvel.open({ road: "later" });
  Test.eq(ext.road, "later", "road");
  Test.eq(ext.call("ZCOMCheckUserPin", 0, "x").value, -1, "interpreted");
  Test.eq(Tarvel.open({ road: "activex" }).road, "activex", "the others stay");
  Test.eq(asked.length, 1, "asked once");
});

Test.run("status texts and hex", function () {
  Test.eq(Tarvel.hex(-536739831), "0xE0020009", "hex");
  Test.eq(Tarvel.statusText(0x8800003D), "the PIN dialog was cancelled", "known");
  Test.eq(Tarvel.statusText(0x12345678), "status 0x12345678 of the key library", "unknown");
});

Test.finish();
