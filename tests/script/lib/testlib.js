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
  var answerOutputs = "";  // everything dialog-answer.exe printed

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

  // A file that another process may still be writing: "" until it can be read.
  function readWhenDone(path) {
    try {
      return readAll(path);
    } catch (e) {
      return "";
    }
  }

  // A tarvel-sim argument text as a failure may show it: the values of the
  // options that carry a password or PIN are masked.
  function masked(args) {
    return args.replace(/(--(?:password|user-pin|so-pin|admin-pin)\s+)("[^"]*"|\S+)/g, "$1***");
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
    // fails the case, naming the command without its passwords and PINs.
    sim: function (args) {
      var result = runCommand(bin + "\\tarvel-sim.exe " + args);
      if (result.code !== 0) throw new Error("tarvel-sim " + masked(args) + " -> " + result.code + ": " + result.out);
      return result.out;
    },

    // The simulator's call log as lines ("ZSConnectDev(Reader 0) -> 0x00000000").
    callLog: function () {
      var lines = this.sim("log").split("\n");
      var calls = [];
      for (var i = 0; i < lines.length; i++) if (lines[i] !== "") calls.push(lines[i]);
      return calls;
    },

    // The lines of the call log of one entry point.
    callsOf: function (name) {
      var calls = this.callLog(), found = [];
      for (var i = 0; i < calls.length; i++) if (calls[i].indexOf(name + "(") === 0) found.push(calls[i]);
      return found;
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

    // A reader with a present key (key insert makes the reader: one tarvel-sim start, not two). options: { serial,
    // label, pcode, userPin, soPin, total, free, state }.
    insertKey: function (reader, options) {
      var args = "key insert \"" + reader + "\"";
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

    // Starts dialog-answer.exe in the background (the text to type goes into
    // its environment, set by cmd for that one program); finish() waits for its
    // last line and gives { code, out }.
    answerDialog: function (action, text) {
      var out = env("TEMP") + "\\pin-answer-" + Math.floor(Math.random() * 1e9) + ".out";
      var setText = text === undefined ? "" : "set DIALOG_ANSWER_TEXT=" + text + "& ";
      // cmd strips the outer quotes of the whole line.
      shell.Run("cmd /c \"" + setText + "\"" + bin + "\\dialog-answer.exe\" " + action + " >\"" + out + "\" 2>&1\"", 0,
                false);
      return {
        finish: function () {
          var deadline = new Date().getTime() + 40000;  // Wine's cscript has no WScript.Sleep
          var text = "";
          while (!/(^|\n)exit -?\d+\s*$/.test(text) && new Date().getTime() < deadline) text = readWhenDone(out);
          text = text.replace(/\r/g, "");
          if (files.FileExists(out)) files.DeleteFile(out);
          answerOutputs += text;
          var code = /(^|\n)exit (-?\d+)\s*$/.exec(text);
          return { code: code ? parseInt(code[2], 10) : null, out: text };
        }
      };
    },

    // Answers the certificate chooser (caption "Dialog") with dialog-answer.exe
    // actions, e.g. "row 1 ok", "row-text " + Test.answerText(subject) + " ok",
    // "double 0", "ok message cancel", "close"; finish() as for answerDialog.
    answerChooser: function (actions) {
      return this.answerDialog(actions + " --caption Dialog");
    },

    // A text as an argument of dialog-answer.exe: quoted, ASCII, with other
    // characters (and quotes and backslashes) written \uXXXX.
    answerText: function (text) {
      var out = "";
      for (var i = 0; i < text.length; i++) {
        var c = text.charCodeAt(i);
        if (c >= 0x20 && c < 0x7F && c !== 0x22 && c !== 0x5C) out += text.charAt(i);
        else out += "\\u" + ("000" + c.toString(16)).slice(-4);
      }
      return "\"" + out + "\"";
    },

    // What dialog-answer.exe reported of a list view, from its output:
    // { exstyle, columns: [{ width, header }], rows: [[cell texts]], message,
    // closed }. The texts come back as the dialog showed them.
    dialogList: function (out) {
      function unescape(text) {
        return text.replace(/\\u([0-9a-f]{4})/g, function (all, hex) { return String.fromCharCode(parseInt(hex, 16)); });
      }
      var list = { exstyle: null, columns: [], rows: [], message: null, closed: null };
      var lines = out.split("\n");
      for (var i = 0; i < lines.length; i++) {
        var m;
        if ((m = /^list \d+ exstyle 0x([0-9a-f]+) rows \d+ columns \d+$/.exec(lines[i]))) {
          list.exstyle = parseInt(m[1], 16);
        } else if ((m = /^column (\d+) width (-?\d+) "(.*)"$/.exec(lines[i]))) {
          list.columns.push({ width: parseInt(m[2], 10), header: unescape(m[3]) });
        } else if ((m = /^row \d+ (.*)$/.exec(lines[i]))) {
          var cells = [], cell, pattern = /"([^"]*)"/g;
          while ((cell = pattern.exec(m[1])) !== null) cells.push(unescape(cell[1]));
          list.rows.push(cells);
        } else if ((m = /^message caption "(.*)" text "(.*)"$/.exec(lines[i]))) {
          list.message = { caption: unescape(m[1]), text: unescape(m[2]) };
        } else if ((m = /^closed (yes|no)$/.exec(lines[i]))) {
          list.closed = m[1] === "yes";
        }
      }
      return list;
    },

    // Everything dialog-answer.exe printed in this script so far.
    dialogOutputs: function () {
      return answerOutputs;
    },

    // Fails the case when any of the secrets stands in the call log, the store
    // listing or what dialog-answer.exe printed. The secrets are never shown.
    expectNoSecrets: function (secrets) {
      var texts = [["call log", this.sim("log")], ["store listing", this.sim("list")],
                   ["dialog helper", answerOutputs]];
      for (var i = 0; i < texts.length; i++)
        for (var j = 0; j < secrets.length; j++)
          if (texts[i][1].indexOf(secrets[j]) >= 0) throw new Error(texts[i][0] + " holds secret " + (j + 1));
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
