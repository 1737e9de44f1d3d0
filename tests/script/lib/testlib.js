// Shared by the page scripts. A script loads it with its first line:
//   eval(new ActiveXObject("Scripting.FileSystemObject").OpenTextFile(
//       WScript.ScriptFullName.replace(/[^\\]+$/, "") + "lib\\testlib.js", 1).ReadAll());
// Cases run one by one; a failing case prints one line, and finish() prints
// "N passed, N failed" and ends the script with 1 when anything failed (Wine's
// cscript swallows uncaught errors, so nothing may escape a case).
// run-scripts.sh gives TARVEL_BIN (the folder of Tarvel.dll and tarvel-sim.exe)
// and TARVEL_SIM_HOME (the script's own store of simulated keys).
var Test = (function () {
  var shell = new ActiveXObject("WScript.Shell");
  var files = new ActiveXObject("Scripting.FileSystemObject");
  var env = shell.Environment("PROCESS");
  var bin = env("TARVEL_BIN");
  var outputFile = env("TEMP") + "\\tarvel-sim-" + Math.floor(Math.random() * 1e9) + ".txt";
  var passed = 0, failed = 0;

  function show(value) {
    if (typeof value === "string") return "\"" + (value.length > 80 ? value.substring(0, 80) + "..." : value) + "\"";
    return String(value);
  }

  function readAll(path) {
    if (!files.FileExists(path) || files.GetFile(path).Size === 0) return "";
    var stream = files.OpenTextFile(path, 1);
    var text = stream.ReadAll();
    stream.Close();
    return text;
  }

  // Runs a command line through cmd; its exit code and what it printed.
  function runCommand(commandLine) {
    var code = shell.Run("cmd /c " + commandLine + " >" + outputFile + " 2>&1", 0, true);
    var out = readAll(outputFile).replace(/\r/g, "");
    if (files.FileExists(outputFile)) files.DeleteFile(outputFile);
    return { code: code, out: out };
  }

  return {
    // One case: a name and a function that throws on failure.
    run: function (name, body) {
      try {
        body();
        passed++;
      } catch (e) {
        failed++;
        WScript.Echo("FAIL " + name + ": " + (e.message || ("error " + e.number)));
      }
    },

    eq: function (actual, expected, what) {
      if (actual !== expected)
        throw new Error((what ? what + ": " : "") + "expected " + show(expected) + ", got " + show(actual));
    },

    ok: function (condition, what) {
      if (!condition) throw new Error(what);
    },

    // The error number that body raises, or null when it raises none.
    errorOf: function (body) {
      try {
        body();
      } catch (e) {
        return e.number;
      }
      return null;
    },

    // tarvel-sim with the given argument text; its output. A failing command
    // fails the case.
    sim: function (args) {
      var result = runCommand(bin + "\\tarvel-sim.exe " + args);
      if (result.code !== 0) throw new Error("tarvel-sim " + args + " -> " + result.code + ": " + result.out);
      return result.out;
    },

    // The simulator's call log as lines ("ZSConnectDev(Reader 0) -> 0x00000000").
    callLog: function () {
      var lines = this.sim("log").split("\n");
      var calls = [];
      for (var i = 0; i < lines.length; i++) if (lines[i] !== "") calls.push(lines[i]);
      return calls;
    },

    clearLog: function () {
      this.sim("log --clear");
    },

    // The entry point names of the log, in order.
    callNames: function () {
      var calls = this.callLog(), names = [];
      for (var i = 0; i < calls.length; i++) names.push(calls[i].replace(/\(.*$/, ""));
      return names;
    },

    // A fresh store: no readers, no keys, an empty log.
    reset: function () {
      this.sim("reset");
    },

    // A reader with a present key. options: { serial, label, pcode, userPin, soPin, total, free, state }.
    insertKey: function (reader, options) {
      var args = "reader add \"" + reader + "\"";
      this.sim(args);
      args = "key insert \"" + reader + "\"";
      options = options || {};
      if (options.serial !== undefined) args += " --serial " + options.serial;
      if (options.label !== undefined) args += " --label \"" + options.label + "\"";
      if (options.pcode !== undefined) args += " --pcode " + options.pcode;
      if (options.userPin !== undefined) args += " --user-pin " + options.userPin;
      if (options.soPin !== undefined) args += " --so-pin " + options.soPin;
      if (options.total !== undefined) args += " --total " + options.total;
      if (options.free !== undefined) args += " --free " + options.free;
      if (options.state !== undefined) args += " --state " + options.state;
      this.sim(args);
    },

    repeat: function (text, count) {
      var out = "";
      while (out.length < count) out += text;
      return out.substring(0, count);
    },

    finish: function () {
      WScript.Echo(passed + " passed, " + failed + " failed");
      WScript.Quit(failed > 0 ? 1 : 0);
    }
  };
})();
