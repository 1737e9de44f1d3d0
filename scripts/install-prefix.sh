#!/bin/sh
# Installs Tarvel and the simulated key into the Wine prefix $WINEPREFIX
# (made beforehand by make_prefix of scripts/wine-env.sh), as install.cmd
# would on a Windows machine with a real key's software:
#   - Tarvel.dll, NPTarvel67093.dll, WUA41307.dll, the simulated key's CSP
#     WUCSP41307.dll, its SKF library SKFAPI58214.dll, tarvel-sim.exe, the
#     simulated key's drive (TarvelSimDrive.sys and .dll, which
#     `tarvel-sim drive install` loads) into C:\Program Files\Tarvel, the SKF
#     library also into system32, where the product looks for it;
#   - the settings under HKLM\SOFTWARE\Tarvel;
#   - stand-ins for the key software's installation files that the `tarvel`
#     method checks (empty files; real ones are never overwritten);
#   - the registration of the key's CSP (regsvr32 of WUCSP41307.dll: the
#     provider key with its "Image Path" and "Type" 1).
# Usage: sh scripts/install-prefix.sh BIN_DIR. Safe to run again.
set -eu

BIN_DIR=${1:?usage: install-prefix.sh BIN_DIR}
: "${WINEPREFIX:?WINEPREFIX must name the Wine prefix}"
WINE=${WINE:-/usr/lib/wine/wine64}
export WINEDEBUG=${WINEDEBUG:--all}

# The settings of the system (design: no PIN is compiled in). InitKeySoPin
# is the SO PIN tarvel-sim gives a new key unless told otherwise; SkfAdminPin
# and SkfUserPin are the PINs of the SKF application a new simulated key
# comes with (6 digits each).
INIT_KEY_SO_PIN=12345678
SKF_ADMIN_PIN=123456
SKF_USER_PIN=111111
KEY_DRIVE_ID=0x5A4B  # what the simulated key's drive answers to identify (tarvel-sim's default --drive-id)

CSP_NAME="Morvane Cryptographic Service Provider 41307"
CSP_DLL=WUCSP41307.dll  # the simulated key's CSP, in the install folder

TARGET="$WINEPREFIX/drive_c/Program Files/Tarvel"
TARGET_WIN='C:\Program Files\Tarvel'
SYSTEM_DIR="$WINEPREFIX/drive_c/windows/system32"

[ -d "$WINEPREFIX/drive_c" ] || { echo "install-prefix: no Wine prefix at $WINEPREFIX" >&2; exit 1; }

# The files.
mkdir -p "$TARGET"
for file in Tarvel.dll NPTarvel67093.dll WUA41307.dll "$CSP_DLL" tarvel-sim.exe TarvelSimDrive.sys TarvelSimDrive.dll; do
  [ -f "$BIN_DIR/$file" ] || { echo "install-prefix: $BIN_DIR/$file is missing (build first)" >&2; exit 1; }
  cp -f "$BIN_DIR/$file" "$TARGET/$file"
done
for file in SKFAPI58214.dll; do  # parts of the simulated key built later
  if [ -f "$BIN_DIR/$file" ]; then cp -f "$BIN_DIR/$file" "$TARGET/$file"; fi
done
# The browser extension's native-messaging host and its manifests.
if [ -f "$BIN_DIR/tarvel-host.exe" ]; then
  cp -f "$BIN_DIR/tarvel-host.exe" "$TARGET/tarvel-host.exe"
  cp -f "$(dirname "$0")/../host/manifests/"org.tarvel.host.*.json "$TARGET/"
fi
# The SKF library where the product loads it from, a fixed path (64-bit
# process: System32).
if [ -f "$BIN_DIR/SKFAPI58214.dll" ]; then cp -f "$BIN_DIR/SKFAPI58214.dll" "$SYSTEM_DIR/SKFAPI58214.dll"; fi

# Stand-ins for the key software's installation files.
mkdir -p "$SYSTEM_DIR/drivers"
for file in WUC00001.dll WUCSP00001.dll WUR00001.dll WUA00001.dll scardsvr.exe \
  drivers/zkeyenum.sys drivers/zkeyifd.sys drivers/zkeyusb.sys; do
  if [ ! -e "$SYSTEM_DIR/$file" ]; then : > "$SYSTEM_DIR/$file"; fi
done

# The registry: the settings, in one import. The file holds the settings'
# PINs, so it lives only as long as the import.
REG_FILE=$(mktemp "${TMPDIR:-/tmp}/tarvel-install.XXXXXX")
trap 'rm -f "$REG_FILE"' EXIT INT TERM
drive_id=$(printf '%08x' "$KEY_DRIVE_ID")
printf '%s\r\n' \
  'REGEDIT4' \
  '' \
  '[HKEY_LOCAL_MACHINE\SOFTWARE\Tarvel]' \
  "\"InitKeySoPin\"=\"$INIT_KEY_SO_PIN\"" \
  "\"SkfAdminPin\"=\"$SKF_ADMIN_PIN\"" \
  "\"SkfUserPin\"=\"$SKF_USER_PIN\"" \
  "\"KeyDriveId\"=dword:$drive_id" \
  '' > "$REG_FILE"
reg_file_win=$("$WINE" winepath -w "$REG_FILE" 2>/dev/null)
"$WINE" reg import "$reg_file_win" >/dev/null 2>&1 || {
  echo "install-prefix: writing the registry failed" >&2
  exit 1
}
rm -f "$REG_FILE"

# The key's CSP registers itself under its name, "$CSP_NAME".
"$WINE" regsvr32 /s "$TARGET_WIN\\$CSP_DLL" || {
  echo "install-prefix: registering $CSP_DLL failed" >&2
  exit 1
}

# --- ActiveX registration ----------------------------------------------------
# The COM server's step goes here: regsvr32 of "$TARGET_WIN\Tarvel.dll".
"$WINE" regsvr32 /s "$TARGET_WIN\Tarvel.dll" || {
  echo "install-prefix: registering Tarvel.dll failed" >&2
  exit 1
}
# --- end of ActiveX registration ---------------------------------------------

echo "install-prefix: installed into $TARGET"
