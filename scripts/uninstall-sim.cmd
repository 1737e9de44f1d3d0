@echo off
rem Removes the simulated key installed by install-sim.cmd. Run as
rem administrator. The key store of each user (%LOCALAPPDATA%\TarvelSim) stays:
rem delete it by hand, or run "tarvel-sim reset" before this.
setlocal
set "TARGET=%ProgramFiles%\Tarvel"
set "CSP_NAME=Morvane Cryptographic Service Provider 41307"
reg delete "HKLM\SOFTWARE\Microsoft\Cryptography\Defaults\Provider\%CSP_NAME%" /f >nul 2>&1
for %%f in (WUA41307.dll tarvel-sim.exe WUCSP41307.dll) do if exist "%TARGET%\%%f" del /f /q "%TARGET%\%%f"
if exist "%SystemRoot%\System32\SKFAPI58214.dll" del /f /q "%SystemRoot%\System32\SKFAPI58214.dll"
rd "%TARGET%" >nul 2>&1
echo Simulated key removed
exit /b 0
