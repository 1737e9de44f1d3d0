@echo off
rem Removes the simulated key installed by install-sim.cmd. Run as
rem administrator. Stops and removes the key's drive when it was started, the
rem CSP's registration, the simulator's files and the stand-ins of the key
rem software's files that install-sim.cmd made (sim-stand-ins.txt). The key store of each user
rem (%LOCALAPPDATA%\TarvelSim) stays: delete it by hand, or run
rem "tarvel-sim reset" before this.
setlocal
set "TARGET=%ProgramFiles%\Tarvel"
if exist "%TARGET%\tarvel-sim.exe" "%TARGET%\tarvel-sim.exe" drive remove >nul 2>&1
if exist "%TARGET%\WUCSP41307.dll" regsvr32 /u /s "%TARGET%\WUCSP41307.dll"
reg delete "HKLM\SOFTWARE\Microsoft\Cryptography\Defaults\Provider\Morvane Cryptographic Service Provider 41307" /f >nul 2>&1
if exist "%TARGET%\sim-stand-ins.txt" for /f "usebackq delims=" %%f in ("%TARGET%\sim-stand-ins.txt") do if exist "%SystemRoot%\System32\%%f" del /f /q "%SystemRoot%\System32\%%f"
for %%f in (sim-stand-ins.txt WUA41307.dll WUCSP41307.dll tarvel-sim.exe TarvelSimDrive.sys TarvelSimDrive.dll) do if exist "%TARGET%\%%f" del /f /q "%TARGET%\%%f"
if exist "%SystemRoot%\System32\SKFAPI58214.dll" del /f /q "%SystemRoot%\System32\SKFAPI58214.dll"
rem The folder goes only when Tarvel is not installed there either.
rd "%TARGET%" >nul 2>&1
echo Simulated key removed
exit /b 0
