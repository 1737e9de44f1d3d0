@echo off
rem Installs the simulated key on a Windows x64 machine that has Tarvel
rem (install.cmd of the product first). Run as administrator from the folder
rem that holds the simulator's files. The vendor library and tarvel-sim.exe
rem go beside Tarvel.dll, where Tarvel looks for WUA41307.dll first; the SKF
rem library goes where Tarvel loads it; the simulated CSP is registered under
rem the name the key's certificates use.
setlocal
set "SOURCE=%~dp0"
set "TARGET=%ProgramFiles%\Tarvel"
set "CSP_NAME=Morvane Cryptographic Service Provider 41307"
if not exist "%TARGET%\Tarvel.dll" (echo Install Tarvel first: %TARGET%\Tarvel.dll not found& exit /b 1)
copy /y "%SOURCE%WUA41307.dll" "%TARGET%\WUA41307.dll" >nul
if errorlevel 1 goto failed
copy /y "%SOURCE%tarvel-sim.exe" "%TARGET%\tarvel-sim.exe" >nul
if errorlevel 1 goto failed
if exist "%SOURCE%SKFAPI58214.dll" (
  copy /y "%SOURCE%SKFAPI58214.dll" "%SystemRoot%\System32\SKFAPI58214.dll" >nul
  if errorlevel 1 goto failed
)
if exist "%SOURCE%WUCSP41307.dll" (
  copy /y "%SOURCE%WUCSP41307.dll" "%TARGET%\WUCSP41307.dll" >nul
  if errorlevel 1 goto failed
  reg add "HKLM\SOFTWARE\Microsoft\Cryptography\Defaults\Provider\%CSP_NAME%" /v "Image Path" /t REG_SZ /d "%TARGET%\WUCSP41307.dll" /f >nul
  if errorlevel 1 goto failed
  reg add "HKLM\SOFTWARE\Microsoft\Cryptography\Defaults\Provider\%CSP_NAME%" /v Type /t REG_DWORD /d 1 /f >nul
  if errorlevel 1 goto failed
)
echo Simulated key installed. Try: "%TARGET%\tarvel-sim.exe" key insert "Reader 0"
exit /b 0

:failed
echo Installation of the simulated key failed.
exit /b 1
