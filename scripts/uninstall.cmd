@echo off
rem Removes Tarvel from a Windows x64 machine. Run as administrator.
rem Takes away what install.cmd wrote: the COM server's registration (its
rem class, ProgIDs, type library and AppID), the simulated key's CSP when
rem install.cmd registered it, the plug-in registration, the settings under
rem HKLM\SOFTWARE\Tarvel, the native-messaging host's registration for Chrome,
rem Edge and Firefox (for every user, and for this user after install.cmd /user),
rem and the files in %ProgramFiles%\Tarvel.
setlocal
set "TARGET=%ProgramFiles%\Tarvel"
set "CLSID={C9AE6131-B124-43DD-89A4-CF9C91E0BAF4}"
set "TYPELIB={0B748EED-A7E4-45F9-979E-398CE60C3E70}"
set "APPID={2553CA3A-3F2C-4758-A09A-233D6D7E8989}"
if exist "%TARGET%\Tarvel.dll" regsvr32 /u /s "%TARGET%\Tarvel.dll"
rem What the server's own unregistration may have left (a DLL removed by hand).
for %%k in ("HKCR\Tarvel.ZTarvel" "HKCR\Tarvel.ZTarvel.1" "HKCR\CLSID\%CLSID%" "HKCR\TypeLib\%TYPELIB%" "HKCR\AppID\%APPID%" "HKCR\AppID\Tarvel.DLL") do reg delete %%k /f >nul 2>&1
if exist "%TARGET%\WUCSP41307.dll" regsvr32 /u /s "%TARGET%\WUCSP41307.dll"
reg delete "HKLM\SOFTWARE\MozillaPlugins\@tarvel/NPTarvel_x64" /f >nul 2>&1
reg delete "HKLM\SOFTWARE\Tarvel" /f >nul 2>&1
for %%r in (HKLM HKCU) do (
  reg delete "%%r\SOFTWARE\Google\Chrome\NativeMessagingHosts\org.tarvel.host" /f >nul 2>&1
  reg delete "%%r\SOFTWARE\Microsoft\Edge\NativeMessagingHosts\org.tarvel.host" /f >nul 2>&1
  reg delete "%%r\SOFTWARE\Mozilla\NativeMessagingHosts\org.tarvel.host" /f >nul 2>&1
)
for %%f in (Tarvel.dll NPTarvel67093.dll WUCSP41307.dll tarvel-host.exe org.tarvel.host.chromium.json org.tarvel.host.firefox.json) do if exist "%TARGET%\%%f" del /f /q "%TARGET%\%%f"
rem The folder goes only when nothing else is left in it (the simulated key may be installed there too).
rd "%TARGET%" >nul 2>&1
if exist "%TARGET%\Tarvel.dll" (echo Tarvel.dll is in use: close the browsers and run this again.& exit /b 1)
echo Tarvel removed
exit /b 0
