// Runs a page script under the Windows Script Host the way a page runs it:
// tarvel.js (beside this file) first, then the script, in one global scope.
//   cscript //nologo run-page.js SCRIPT.js [ARGUMENTS...]   (or run-page.cmd)
// The script reads its arguments by position from the array `args` (Wine's
// cscript has no WScript.Arguments.Named and runs no .wsf files). Both
// files are read as text of the ANSI code page.
var files = new ActiveXObject("Scripting.FileSystemObject");

function readText(path) {
  var stream = files.OpenTextFile(path, 1);
  var text = stream.AtEndOfStream ? "" : stream.ReadAll();
  stream.Close();
  return text;
}

if (WScript.Arguments.length < 1) {
  WScript.Echo("usage: run-page SCRIPT.js [ARGUMENTS...]");
  WScript.Quit(2);
}
var page = files.GetAbsolutePathName(WScript.Arguments(0));
if (!files.FileExists(page)) {
  WScript.Echo("run-page: " + page + " not found");
  WScript.Quit(2);
}
var args = [];
for (var argument = 1; argument < WScript.Arguments.length; argument++) args.push(WScript.Arguments(argument));
eval(readText(files.BuildPath(files.GetParentFolderName(WScript.ScriptFullName), "tarvel.js")));
try {
  eval(readText(page));
} catch (e) {
  WScript.Echo("run-page: " + files.GetFileName(page) + ": " + (e.message || e) +
               (typeof e.number === "number" ? " (0x" + (e.number >>> 0).toString(16).toUpperCase() + ")" : ""));
  WScript.Quit(1);
}
