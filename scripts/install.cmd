@echo off
rem Installs Tarvel on a Windows x64 machine. Run as administrator from the
rem folder that holds Tarvel.dll. Copies the DLL and its plug-in copy to
rem %ProgramFiles%\Tarvel, registers the COM server (and the simulated key's CSP
rem when it is beside), writes the settings under
rem HKLM\SOFTWARE\Tarvel, registers the plug-in for NPAPI browsers and the
rem native-messaging host of the Tarvel extension for Chrome, Edge and Firefox.
rem The settings come from TARVEL_SO_PIN, TARVEL_SKF_ADMIN_PIN, TARVEL_SKF_USER_PIN
rem and TARVEL_KEY_DRIVE_ID when set, otherwise they are asked for (never taken
rem as arguments, which process lists show). The key drive identification value
rem comes from the key vendor. The PINs reach the registry through a .reg file
rem that lives only for its import, in a new folder of the user's TEMP: they are
rem on no program's command line. A PIN must not be empty nor hold any of
rem " \ %% ^ & | < > (they would break the .reg file or this script).
rem "install.cmd /user" registers the native-messaging host for the current
rem user only (HKCU) instead of for every user of the machine (HKLM).
setlocal
set "HOST_ROOT=HKLM"
if "%~1"=="" goto arguments_read
if /i "%~1"=="/user" goto per_user
echo usage: install.cmd [/user]
exit /b 2
:per_user
set "HOST_ROOT=HKCU"
:arguments_read
set "SOURCE=%~dp0"
set "TARGET=%ProgramFiles%\Tarvel"
set "SETTINGS=HKLM\SOFTWARE\Tarvel"
if not exist "%SOURCE%Tarvel.dll" (echo Tarvel.dll not found in %SOURCE%& exit /b 1)

if not defined TARVEL_SO_PIN set /p "TARVEL_SO_PIN=SO PIN of the keys that initKey resets (8 characters): "
if not defined TARVEL_SKF_ADMIN_PIN set /p "TARVEL_SKF_ADMIN_PIN=Administrator PIN of the SKF reset (6 digits): "
if not defined TARVEL_SKF_USER_PIN set /p "TARVEL_SKF_USER_PIN=User PIN of the SKF reset (6 digits): "
if not defined TARVEL_KEY_DRIVE_ID set /p "TARVEL_KEY_DRIVE_ID=Identification value of the key drive (decimal, or 0x and hex digits): "

rem Each value is checked before anything is written. Until it has passed,
rem only its copy with the double quotes replaced is expanded into a line.
if not defined TARVEL_SO_PIN (set "CHECK_NAME=TARVEL_SO_PIN" & goto empty_value)
set "CHECK=%TARVEL_SO_PIN:"=<%"
set "CHECK_NAME=TARVEL_SO_PIN"
call :check_value
if errorlevel 1 goto bad_value
if not defined TARVEL_SKF_ADMIN_PIN (set "CHECK_NAME=TARVEL_SKF_ADMIN_PIN" & goto empty_value)
set "CHECK=%TARVEL_SKF_ADMIN_PIN:"=<%"
set "CHECK_NAME=TARVEL_SKF_ADMIN_PIN"
call :check_value
if errorlevel 1 goto bad_value
if not defined TARVEL_SKF_USER_PIN (set "CHECK_NAME=TARVEL_SKF_USER_PIN" & goto empty_value)
set "CHECK=%TARVEL_SKF_USER_PIN:"=<%"
set "CHECK_NAME=TARVEL_SKF_USER_PIN"
call :check_value
if errorlevel 1 goto bad_value
if not defined TARVEL_KEY_DRIVE_ID (set "CHECK_NAME=TARVEL_KEY_DRIVE_ID" & goto empty_value)
set "CHECK=%TARVEL_KEY_DRIVE_ID:"=<%"
set "CHECK_NAME=TARVEL_KEY_DRIVE_ID"
call :check_value
if errorlevel 1 goto bad_value
set "CHECK="

if not exist "%TARGET%" mkdir "%TARGET%"
copy /y "%SOURCE%Tarvel.dll" "%TARGET%\Tarvel.dll" >nul
if errorlevel 1 goto failed
copy /y "%SOURCE%Tarvel.dll" "%TARGET%\NPTarvel67093.dll" >nul
if errorlevel 1 goto failed
regsvr32 /s "%TARGET%\Tarvel.dll"
if errorlevel 1 goto failed

rem The simulated key's CSP, when this folder holds it (the simulated key for
rem machines without a key): copied beside Tarvel.dll and registered by its own
rem DllRegisterServer as "Morvane Cryptographic Service Provider 41307", type 1.
if exist "%SOURCE%WUCSP41307.dll" (
  copy /y "%SOURCE%WUCSP41307.dll" "%TARGET%\WUCSP41307.dll" >nul
  if errorlevel 1 goto failed
  regsvr32 /s "%TARGET%\WUCSP41307.dll"
  if errorlevel 1 goto failed
)

rem The PINs: echo is part of cmd, so they are written by no other program;
rem reg import is given only the file's name.
set "PRIVATE=%TEMP%\tarvel-install-%RANDOM%%RANDOM%"
mkdir "%PRIVATE%" >nul 2>&1
if errorlevel 1 goto failed
set "REG_FILE=%PRIVATE%\settings.reg"
echo REGEDIT4>"%REG_FILE%"
echo.>>"%REG_FILE%"
echo [HKEY_LOCAL_MACHINE\SOFTWARE\Tarvel]>>"%REG_FILE%"
echo "InitKeySoPin"="%TARVEL_SO_PIN%">>"%REG_FILE%"
echo "SkfAdminPin"="%TARVEL_SKF_ADMIN_PIN%">>"%REG_FILE%"
echo "SkfUserPin"="%TARVEL_SKF_USER_PIN%">>"%REG_FILE%"
echo.>>"%REG_FILE%"
reg import "%REG_FILE%" >nul 2>&1
set "IMPORTED=%ERRORLEVEL%"
del /f /q "%REG_FILE%" >nul 2>&1
rd "%PRIVATE%" >nul 2>&1
if not "%IMPORTED%"=="0" goto failed
reg add "%SETTINGS%" /v KeyDriveId /t REG_DWORD /d "%TARVEL_KEY_DRIVE_ID%" /f >nul
if errorlevel 1 goto failed

rem NPAPI browsers read only Path; the 64-bit registration has an id of its own.
reg add "HKLM\SOFTWARE\MozillaPlugins\@tarvel/NPTarvel_x64" /v Path /t REG_SZ /d "%TARGET%\NPTarvel67093.dll" /f >nul
if errorlevel 1 goto failed
rem The extension's native-messaging host, when this package carries it. Each
rem browser finds the host's manifest through its own registry key (under HKLM
rem for every user, HKCU for this user alone); the manifests name the one
rem extension the host serves.
if not exist "%SOURCE%tarvel-host.exe" goto installed
copy /y "%SOURCE%tarvel-host.exe" "%TARGET%\tarvel-host.exe" >nul
if errorlevel 1 goto failed
copy /y "%SOURCE%org.tarvel.host.chromium.json" "%TARGET%\org.tarvel.host.chromium.json" >nul
if errorlevel 1 goto failed
copy /y "%SOURCE%org.tarvel.host.firefox.json" "%TARGET%\org.tarvel.host.firefox.json" >nul
if errorlevel 1 goto failed
reg add "%HOST_ROOT%\SOFTWARE\Google\Chrome\NativeMessagingHosts\org.tarvel.host" /ve /t REG_SZ /d "%TARGET%\org.tarvel.host.chromium.json" /f >nul
if errorlevel 1 goto failed
reg add "%HOST_ROOT%\SOFTWARE\Microsoft\Edge\NativeMessagingHosts\org.tarvel.host" /ve /t REG_SZ /d "%TARGET%\org.tarvel.host.chromium.json" /f >nul
if errorlevel 1 goto failed
reg add "%HOST_ROOT%\SOFTWARE\Mozilla\NativeMessagingHosts\org.tarvel.host" /ve /t REG_SZ /d "%TARGET%\org.tarvel.host.firefox.json" /f >nul
if errorlevel 1 goto failed

:installed
echo Tarvel installed in %TARGET%
exit /b 0

:failed
echo Installation failed.
exit /b 1

:empty_value
echo %CHECK_NAME% is empty: set it, or type the value when asked. Nothing was installed.
exit /b 1

:bad_value
echo %CHECK_NAME% holds a character that cannot be written safely: double quotes, \ %% ^^ ^& ^| ^< or ^>. Choose another value. Nothing was installed.
exit /b 1

rem Fails when CHECK (a value whose double quotes became "<") holds any of
rem \ %% ^ & | < >: each becomes "<", and then the part before the first "<"
rem or "%%" is not the whole value.
:check_value
set "CHECK=%CHECK:\=<%"
set "CHECK=%CHECK:&=<%"
set "CHECK=%CHECK:|=<%"
set "CHECK=%CHECK:^=<%"
set "CHECK=%CHECK:>=<%"
set "FIRST="
for /f "tokens=1 eol=< delims=<%%" %%a in ("%CHECK%") do set "FIRST=%%a"
if not "%FIRST%"=="%CHECK%" exit /b 1
exit /b 0
