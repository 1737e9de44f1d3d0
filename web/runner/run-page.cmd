@echo off
rem Runs a page script against the installed Tarvel object with tarvel.js:
rem   run-page SCRIPT.js [ARGUMENTS...]
rem The script reads its arguments by position from the array args.
cscript //nologo "%~dp0run-page.js" %*
exit /b %ERRORLEVEL%
