@echo off
rem Installs the simulated key on a Windows x64 machine that has Tarvel
rem (install.cmd of the product first). Run as administrator from the folder
rem that holds the simulator's files. The vendor library and tarvel-sim.exe
rem go beside Tarvel.dll, where Tarvel looks for WUA41307.dll first, with the
rem key drive's files (TarvelSimDrive.sys and .dll, which "tarvel-sim drive
rem install" loads from beside it); the SKF library goes into System32, where
rem Tarvel loads it from; the simulated CSP registers itself (regsvr32) under
rem the name the key's certificates use. It writes no PIN. Last, the
rem stand-ins (empty files) of the key software's installation files that
rem Tarvel's `tarvel` method looks for in System32, each only where no such
rem file is: the ones made are listed in sim-stand-ins.txt beside Tarvel.dll,
rem and uninstall-sim.cmd removes exactly those.
setlocal
set "SOURCE=%~dp0"
set "TARGET=%ProgramFiles%\Tarvel"
if not exist "%TARGET%\Tarvel.dll" (echo Install Tarvel first: %TARGET%\Tarvel.dll not found& exit /b 1)
set "MISSING="
for %%f in (WUA41307.dll SKFAPI58214.dll WUCSP41307.dll tarvel-sim.exe TarvelSimDrive.sys TarvelSimDrive.dll) do if not exist "%SOURCE%%%f" set "MISSING=%%f"
if defined MISSING (echo %MISSING% not found in %SOURCE%& exit /b 1)
copy /y "%SOURCE%WUA41307.dll" "%TARGET%\WUA41307.dll" >nul
if errorlevel 1 goto failed
copy /y "%SOURCE%WUCSP41307.dll" "%TARGET%\WUCSP41307.dll" >nul
if errorlevel 1 goto failed
copy /y "%SOURCE%tarvel-sim.exe" "%TARGET%\tarvel-sim.exe" >nul
if errorlevel 1 goto failed
copy /y "%SOURCE%TarvelSimDrive.sys" "%TARGET%\TarvelSimDrive.sys" >nul
if errorlevel 1 goto failed
copy /y "%SOURCE%TarvelSimDrive.dll" "%TARGET%\TarvelSimDrive.dll" >nul
if errorlevel 1 goto failed
copy /y "%SOURCE%SKFAPI58214.dll" "%SystemRoot%\System32\SKFAPI58214.dll" >nul
if errorlevel 1 goto failed
regsvr32 /s "%TARGET%\WUCSP41307.dll"
if errorlevel 1 goto failed
set "STAND_INS=%TARGET%\sim-stand-ins.txt"
if not exist "%STAND_INS%" type nul >"%STAND_INS%"
if not exist "%SystemRoot%\System32\drivers" mkdir "%SystemRoot%\System32\drivers"
for %%f in (WUC00001.dll WUCSP00001.dll WUR00001.dll WUA00001.dll scardsvr.exe drivers\zkeyenum.sys drivers\zkeyifd.sys drivers\zkeyusb.sys) do (
  if not exist "%SystemRoot%\System32\%%f" (
    type nul >"%SystemRoot%\System32\%%f"
    if errorlevel 1 goto failed
    echo %%f>>"%STAND_INS%"
  )
)
echo Simulated key installed. Try: "%TARGET%\tarvel-sim.exe" key insert "Reader 0"
exit /b 0

:failed
echo Installation of the simulated key failed.
exit /b 1
