@echo off
rem Removes Tarvel from a Windows x64 machine. Run as administrator.
rem Unregisters the COM server, removes the plug-in registration, the
rem settings under HKLM\SOFTWARE\Tarvel and the folder %ProgramFiles%\Tarvel.
setlocal
set "TARGET=%ProgramFiles%\Tarvel"
if exist "%TARGET%\Tarvel.dll" regsvr32 /u /s "%TARGET%\Tarvel.dll"
reg delete "HKLM\SOFTWARE\MozillaPlugins\@tarvel/NPTarvel_x64" /f >nul 2>&1
reg delete "HKLM\SOFTWARE\Tarvel" /f >nul 2>&1
if exist "%TARGET%\Tarvel.dll" del /f /q "%TARGET%\Tarvel.dll"
if exist "%TARGET%\NPTarvel67093.dll" del /f /q "%TARGET%\NPTarvel67093.dll"
rem The folder goes only when nothing else is left in it (the simulated key may be installed there too).
rd "%TARGET%" >nul 2>&1
if exist "%TARGET%\Tarvel.dll" (echo Tarvel.dll is in use: close the browsers and run this again.& exit /b 1)
echo Tarvel removed
exit /b 0
