// The hostile soak of the ActiveX object: calls spread over every method of
// its type library (listed by tarvel-typelib-methods.exe from the registered
// DLL, so new methods join by themselves) with hostile arguments: 1 MB texts,
// empty texts, NULs, lone surrogates, negative and huge numbers, key indexes
// -1, 8 and 2^31, wrong types and wrong counts. Any dialog that shows (PIN,
// certificate chooser, message box) is closed as Escape would by
// tarvel-dialog-closer.exe; a method that shows one or takes long is called
// rarely after that. The first argument of the methods that wait (ZWSSLClearXs
// and ZWSSLClearXsDQ wait up to 300 s) is a hostile value that waits no
// time: a negative or zero number, or one that is no number; in the long run
// one call in 500 of theirs waits a second.
// Reports the calls, the script errors by kind, the dialogs, and the private
// bytes of this process before (after a warm-up), during and after.
// The key is one a day of use leaves: containers with key pairs and their
// certificates registered, a key file, an SKF application with a file, the
// user PIN cached. After a warm-up of random calls over every method, the
// calls come in blocks of one family at a time (the families of
// src/activex/ztarvel_<family>.cpp), each block measured, so that what the
// process keeps is put down to its family.
// TARVEL_SOAK_CALLS: the number of calls (default 1500, run by the tests);
// scripts/soak.sh runs 200 000, and then the memory must grow by under 1 byte
// a call after the warm-up, beyond what the same soak keeps on the hollow
// object, run beside it. TARVEL_SOAK_PROGID names the object called instead
// of Tarvel.ZTarvel, with no key set up: TarvelBench.Hollow (the product's
// interface and dispatch with nothing behind them), or "script" (a plain
// script object with the same method names: the engine alone).
// TARVEL_SOAK_RESULT: a file that gets the growth in bytes a call, over all
// and by family.
eval(new ActiveXObject("Scripting.FileSystemObject").OpenTextFile(
    WScript.ScriptFullName.replace(/[^\\]+$/, "") + "lib\\testlib.js", 1).ReadAll());

var shell = new ActiveXObject("WScript.Shell");
var files = new ActiveXObject("Scripting.FileSystemObject");
var env = shell.Environment("PROCESS");
var bin = env("TARVEL_BIN");
var CALLS = parseInt(env("TARVEL_SOAK_CALLS"), 10) || 1500;
var LONG_RUN = CALLS >= 100000;
var PROGID = env("TARVEL_SOAK_PROGID") || "Tarvel.ZTarvel";
var YARDSTICK = PROGID !== "Tarvel.ZTarvel";  // no key behind it

function newObject(methods) {
  if (PROGID !== "script") return new ActiveXObject(PROGID);
  var object = {};
  for (var i = 0; i < methods.length; i++) object[methods[i].name] = function () { return ""; };
  return object;
}
var tag = Math.floor(Math.random() * 1e9);

function readLines(path) {
  var stream = files.OpenTextFile(path, 1);
  var text = stream.AtEndOfStream ? "" : stream.ReadAll();
  stream.Close();
  files.DeleteFile(path);
  return text.replace(/\r/g, "").split("\n");
}

function privateBytes() {
  var report = env("TEMP") + "\\tarvel-soak-mem-" + tag + ".txt";
  var code = shell.Run("\"" + bin + "\\tarvel-procmem.exe\" \"" + report + "\"", 0, true);
  if (code !== 0) throw new Error("tarvel-procmem failed: " + code);
  return parseInt(readLines(report)[0], 10);
}

// The methods, from the type library: [{name, kinds}] (kinds: "s" text, "n" number, "v" other per parameter).
function typeLibraryMethods() {
  var listing = env("TEMP") + "\\tarvel-soak-methods-" + tag + ".txt";
  var code = shell.Run("\"" + bin + "\\tarvel-typelib-methods.exe\" \"" + bin + "\\Tarvel.dll\" \"" + listing + "\"", 0, true);
  if (code !== 0) throw new Error("tarvel-typelib-methods failed: " + code);
  var lines = readLines(listing), methods = [];
  for (var i = 0; i < lines.length; i++) {
    var parts = lines[i].split(" ");
    if (parts.length === 2 && parts[0] !== "") methods.push({ name: parts[0], kinds: parts[1] === "-" ? "" : parts[1] });
  }
  return methods;
}

function repeat(text, length) {
  while (text.length < length) text += text;
  return text.substring(0, length);
}

var MEGABYTE = repeat("A", 1 << 20);
var TEXTS = [MEGABYTE, "", "a\u0000b", "\u0000", "\uD800", "\uDC00\uD800x", "\uDFFF", "\u4E2D\u6587\u5BB9\u5668",
             "12345678", "11111111", "-1", "2147483648", "%s%n%x%d", "Reader 0", "MTIzNA==", "c1",
             repeat("7", 63), repeat("8", 64), repeat("9", 65), repeat("B", 260), repeat("C", 3069),
             repeat("D", 5120), repeat("\u00FF", 300), repeat("\uD83D\uDE00", 40)];
var NUMBERS = [-1, 8, 2147483648, -2147483649, 0, 1, 2, 7, 4294967295, 1e300, NaN, -0.5, Infinity, -2147483648];
var OTHERS = [null, true, false, {}, [1, 2]];
// Methods whose first argument is a wait in seconds, and the hostile values that wait no time.
var WAITS = { ZWSSLClearXs: true, ZWSSLClearXsDQ: true };
// (No NaN, no list, no object: the type library's conversion may turn them into
// any number, a list [1, 2] into 12 where "," groups digits.)
var NO_WAITS = [-1, 0, -2147483648, -2147483649, -0.5, -Infinity, "", "abc", "\uD800", MEGABYTE, null, false];

var seed = 16;
function random() {  // a fixed sequence: runs can be compared
  seed = (seed * 1103515245 + 12345) % 2147483648;
  return seed / 2147483648;
}
function pick(list) { return list[Math.floor(random() * list.length)]; }

function argumentOf(kind) {
  var r = random();
  if (kind === "s") return r < 0.8 ? pick(TEXTS) : r < 0.9 ? pick(NUMBERS) : pick(OTHERS);
  if (kind === "n") return r < 0.8 ? pick(NUMBERS) : r < 0.9 ? pick(TEXTS) : pick(OTHERS);
  return r < 0.4 ? pick(TEXTS) : r < 0.8 ? pick(NUMBERS) : pick(OTHERS);
}

var ERROR_NAMES = { "0x80004001": "not implemented", "0x8002000a": "overflow", "0x80020005": "type mismatch",
                    "0x8002000e": "wrong argument count", "0x80070057": "invalid argument",
                    "0x800a01b6": "no such method", "0x8007000e": "out of memory", "0x8000ffff": "unexpected" };

// A call of method n of k with the arguments a, one function per count. (A
// function made by new Function for each method would do, but Wine's JScript
// keeps about 2.7 bytes for every call of one: the soak would measure that.)
var CALLERS = [
  function (k, n, a) { return k[n](); },
  function (k, n, a) { return k[n](a[0]); },
  function (k, n, a) { return k[n](a[0], a[1]); },
  function (k, n, a) { return k[n](a[0], a[1], a[2]); },
  function (k, n, a) { return k[n](a[0], a[1], a[2], a[3]); },
  function (k, n, a) { return k[n](a[0], a[1], a[2], a[3], a[4]); },
  function (k, n, a) { return k[n](a[0], a[1], a[2], a[3], a[4], a[5]); },
  function (k, n, a) { return k[n](a[0], a[1], a[2], a[3], a[4], a[5], a[6]); },
  function (k, n, a) { return k[n](a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]); },
  function (k, n, a) { return k[n](a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8]); },
  function (k, n, a) { return k[n](a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9]); },
  function (k, n, a) { return k[n](a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10]); },
  function (k, n, a) { return k[n](a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11]); }];
var WRONG_COUNTS = 3;  // calls with up to this many arguments too many (or fewer)

// Every dialog of this process is closed as Escape would close it, by
// tarvel-dialog-closer.exe, which ends with this process; it writes the count.
var dialogCountFile = env("TEMP") + "\\tarvel-soak-dialogs-" + tag + ".txt";
var dialogsSeen = 0;
function startCloser() {
  shell.Run("\"" + bin + "\\tarvel-dialog-closer.exe\" \"" + dialogCountFile + "\"", 0, false);
}
function dialogAnswered() {
  if (!files.FileExists(dialogCountFile)) return false;
  var count = dialogsSeen;
  try {
    var stream = files.OpenTextFile(dialogCountFile, 1);
    count = parseInt(stream.ReadLine(), 10);
    stream.Close();
  } catch (e) {}
  if (count === dialogsSeen) return false;
  dialogsSeen = count;
  return true;
}

// The family of each method: the adapter file that holds it
// (src/activex/ztarvel_<family>.cpp), so that a leak names its family.
function methodFamilies() {
  var folder = files.GetParentFolderName(files.GetParentFolderName(files.GetParentFolderName(WScript.ScriptFullName))) +
               "\\src\\activex";
  // (Wine's folder objects cannot list their files: cmd lists them.)
  var listing = env("TEMP") + "\\tarvel-soak-families-" + tag + ".txt";
  shell.Run("cmd /c dir /b \"" + folder + "\\ztarvel_*.cpp\" > \"" + listing + "\"", 0, true);
  var names = readLines(listing), families = {};
  for (var n = 0; n < names.length; n++) {
    var found = /^ztarvel_(\w+)\.cpp$/.exec(names[n]);
    if (!found) continue;
    var stream = files.OpenTextFile(folder + "\\" + names[n], 1), text = stream.ReadAll(), match;
    stream.Close();
    var definition = /STDMETHODIMP CZTarvel::(\w+)\(/g;
    while ((match = definition.exec(text)) !== null) families[match[1]] = found[1];
  }
  return families;
}

// What a day of use leaves on a key: the SKF library where the product
// loads it, the settings the installers write, and on the key in Reader 0
// containers with key pairs and certificates registered in the "MY" store
// (linked to the key's CSP), key files, its SKF application, the user PIN
// cached. Reader 1 stays empty.
var SOAK_USER_PIN = "12345678";  // a new simulated key's, also among the hostile texts
var FIXTURES = files.GetParentFolderName(files.GetParentFolderName(WScript.ScriptFullName)) + "\\fixtures\\";
var registered = false;
files.CopyFile(bin + "\\SKFAPI58214.dll", env("SystemRoot") + "\\system32\\SKFAPI58214.dll", true);
var SETTINGS = { InitKeySoPin: "12345678", SkfAdminPin: "123456", SkfUserPin: "111111" };
for (var setting in SETTINGS) shell.RegWrite("HKLM\\SOFTWARE\\Tarvel\\" + setting, SETTINGS[setting], "REG_SZ");

function freshKeys(key) {
  if (!YARDSTICK) freshSimulatedKeys();
  key.ZCOMCreateFile(0, 2467, 0, 64);
  key.ZCOMWriteFile(0, 2467, "", 0, "soak");
  var serial = key.EnumKey(), name = "soak", data = "soak";
  key.WriteBuffer(serial, name, data);  // the key's SKF application gets a file
  key.ZCOMCheckUserPin(0, SOAK_USER_PIN);
}

function freshSimulatedKeys() {
  if (registered) Test.sim("certs unregister \"Reader 0\"");
  Test.reset();
  Test.sim("log off");
  Test.insertKey("Reader 0", { label: "Soak", userPin: SOAK_USER_PIN });
  Test.sim("reader add \"Reader 1\"");
  var pairs = [["c-one", "one", 2], ["c-two", "two", 1]];
  for (var i = 0; i < pairs.length; i++)
    Test.sim("container add \"Reader 0\" " + pairs[i][0] + " --p12 \"" + FIXTURES + "store-" + pairs[i][1] +
             ".p12\" --password fixture-p12 --spec " + pairs[i][2]);
  // Registered in the long run only: the hostile calls delete containers, and
  // the certificates of a deleted container stay in the user's store, where
  // the short run's would meet the later scripts of the test run.
  if (LONG_RUN) {
    Test.sim("certs register \"Reader 0\"");
    registered = true;
  }
}

var stats = { calls: 0, errors: {}, errorCount: 0, dialogs: 0, demoted: {}, seconds: 0 };
var memory = { before: 0, during: 0, peak: 0, after: 0 };
var growth = {};  // family -> { calls, bytes }

Test.run("the soak ends with every call answered and memory flat after the warm-up", function () {
  var methods = typeLibraryMethods();
  Test.ok(methods.length > 0, "methods listed");
  var most = 0;
  for (var c = 0; c < methods.length; c++) most = Math.max(most, methods[c].kinds.length);
  Test.ok(most + WRONG_COUNTS <= CALLERS.length, "a caller for every count up to " + (most + WRONG_COUNTS - 1));
  var familyOf = methodFamilies(), byFamily = {}, familyNames = [];
  for (var m = 0; m < methods.length; m++) {
    var family = familyOf[methods[m].name] || "other";
    if (!byFamily[family]) { byFamily[family] = []; familyNames.push(family); }
    byFamily[family].push(methods[m]);
  }
  familyNames.sort();
  Test.ok(familyNames.length > 5, "methods by family: " + familyNames.join(" "));
  startCloser();
  var key = newObject(methods);
  freshKeys(key);
  // The subject of the registered certificates, for Sign and the other lookups by subject.
  var subject = key.getCertInfo();
  if (subject) TEXTS.push(subject);
  TEXTS.push("c-one", "c-two");

  var sinceFresh = 0, sinceObject = 0;
  function call(list, i) {
    var method = pick(list);
    // Methods that showed a dialog or took long: rarely in the long run, never again in the short one.
    if (stats.demoted[method.name] && (!LONG_RUN || random() > 0.01)) {
      var open = false;
      for (var d = 0; d < list.length && !open; d++) open = !stats.demoted[list[d].name];
      if (open) return false;  // another pick
    }
    var count = random() < 0.85 ? method.kinds.length : Math.floor(random() * (method.kinds.length + WRONG_COUNTS));
    var args = [];
    for (var a = 0; a < count; a++) args.push(argumentOf(a < method.kinds.length ? method.kinds.charAt(a) : "v"));
    if (WAITS[method.name] && count > 0) args[0] = LONG_RUN && random() < 0.002 ? 1 : pick(NO_WAITS);
    var callStart = new Date().getTime();
    try {
      CALLERS[count](key, method.name, args);
    } catch (e) {
      var code = "0x" + ((e.number >>> 0).toString(16));
      var kind = code + " " + (ERROR_NAMES[code] || e.description || e.message || "other");
      stats.errors[kind] = (stats.errors[kind] || 0) + 1;
      stats.errorCount++;
    }
    stats.calls++;
    sinceFresh++;
    sinceObject++;
    var slow = new Date().getTime() - callStart > 100;
    if (dialogAnswered()) { stats.dialogs++; slow = true; }
    if (slow && !stats.demoted[method.name]) stats.demoted[method.name] = true;
    return true;
  }

  // The warm-up: every method, at random.
  var warm = Math.floor(CALLS / 10);
  var started = new Date().getTime();
  for (var w = 0; w < warm;) if (call(methods, w)) w++;
  CollectGarbage();
  memory.before = privateBytes();

  // Then rounds of blocks, one block of calls per family, each measured:
  // what the process keeps after a block is that family's.
  var rounds = LONG_RUN ? 10 : 2;
  var block = Math.max(1, Math.floor((CALLS - warm) / (rounds * familyNames.length)));
  for (var r = 0; r < rounds; r++) {
    for (var f = 0; f < familyNames.length; f++) {
      // PINs changed or locked by the hostile calls come back, on a fresh object.
      if (sinceFresh >= 20000) { freshKeys(key); sinceFresh = 0; }
      if (sinceObject >= 2000) { key = newObject(methods); sinceObject = 0; }
      CollectGarbage();
      var before = privateBytes();
      for (var b = 0; b < block;) if (call(byFamily[familyNames[f]], b)) b++;
      CollectGarbage();
      var after = privateBytes();
      var entry = growth[familyNames[f]] || (growth[familyNames[f]] = { calls: 0, bytes: 0 });
      entry.calls += block;
      entry.bytes += after - before;
      memory.peak = Math.max(memory.peak, after);
    }
    if (r === Math.floor(rounds / 2)) memory.during = privateBytes();
  }
  stats.seconds = (new Date().getTime() - started) / 1000;
  key = null;
  CollectGarbage();
  memory.after = privateBytes();
  memory.peak = Math.max(memory.peak, memory.after);
  if (registered) Test.sim("certs unregister \"Reader 0\"");
  registered = false;
  var perCall = (memory.after - memory.before) / (stats.calls - warm);
  var resultFile = env("TARVEL_SOAK_RESULT");
  if (resultFile) {  // judged beside the hollow object's by scripts/soak.sh
    var result = files.CreateTextFile(resultFile, true);
    result.WriteLine(perCall.toFixed(3));
    for (var family in growth) result.WriteLine(family + " " + (growth[family].bytes / growth[family].calls).toFixed(3));
    result.Close();
  } else if (LONG_RUN) {
    Test.ok(perCall < 1, "under 1 byte a call after the warm-up: " + perCall.toFixed(3));
  }
});

try { files.DeleteFile(dialogCountFile); } catch (e) {}
var kinds = [];
for (var k in stats.errors) kinds.push(stats.errors[k] + " x " + k);
var demoted = [];
for (var d in stats.demoted) demoted.push(d);
WScript.Echo("soak: " + stats.calls + " calls in " + stats.seconds.toFixed(1) + " s, no crash; script errors " +
             stats.errorCount + " (" + kinds.join("; ") + "); dialogs answered " + stats.dialogs +
             "; called rarely after a dialog or a slow call: " + (demoted.join(" ") || "none"));
WScript.Echo("soak: private bytes after warm-up " + memory.before + ", at 50% " + memory.during + ", peak " +
             memory.peak + ", after " + memory.after + " (growth " + (memory.after - memory.before) + ", " +
             ((memory.after - memory.before) / Math.max(1, stats.calls - Math.floor(CALLS / 10))).toFixed(3) +
             " bytes a call)");
var familyLines = [];
for (var g in growth)
  familyLines.push(g + " " + growth[g].calls + " calls " + growth[g].bytes + " bytes (" +
                   (growth[g].bytes / growth[g].calls).toFixed(2) + " a call)");
familyLines.sort();
WScript.Echo("soak: growth by family after the warm-up: " + familyLines.join("; "));
Test.finish();
