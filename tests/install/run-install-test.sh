#!/bin/sh
# The release packages as a developer gets them: scripts/release.sh lays out
# the two zips from the build, and their install.cmd, install-sim.cmd,
# uninstall-sim.cmd and uninstall.cmd run under Wine's cmd in a new prefix
# of this test's own. After install a page script creates the installed
# object and sees the simulated key; after uninstall nothing of Tarvel is
# left in the registry or on disk. Settings with characters that would break
# the installer are refused before anything is written. The settings reach
# the installers only through the environment.
# The release is signed with a throwaway code-signing certificate made here:
# every PE file and both MSIs verify, a changed byte does not. In the same
# prefix the two MSIs then do what the .cmd files did: an older version of
# the product installed with its settings as properties, the simulator's
# MSI, the upgrade (which keeps the settings), the page script, a repair,
# and an uninstall that leaves nothing; no PIN in any installer's log.
# Usage: run-install-test.sh BUILD_ROOT TEST_DIR
set -u
BUILD_ROOT=$1
TEST_DIR=$2
SOURCE_ROOT=$(cd "$TEST_DIR/../.." && pwd)
WORK="$BUILD_ROOT/install-test"
rm -rf "$WORK"
mkdir -p "$WORK"
export WINEPREFIX="$WORK/prefix"
. "$SOURCE_ROOT/scripts/wine-env.sh"

failures=0
fail() { echo "install test: $*"; failures=$((failures + 1)); }

# No PIN of the installers is expanded into a line that starts a program:
# only cmd's own echo (into the .reg file) and the checks' set see them.
for script in install.cmd install-sim.cmd; do
  lines=$(tr -d '\r' <"$SOURCE_ROOT/scripts/$script" | grep -n -i -E '%TARVEL_(SO|SKF_ADMIN|SKF_USER)_PIN' |
    grep -v -i -E '^[0-9]+:[[:space:]]*(echo "[A-Za-z]+"="%TARVEL_[A-Z_]+%">>"%REG_FILE%"|set "CHECK=%TARVEL_[A-Z_]+:"=<%")$')
  [ -z "$lines" ] || fail "$script puts a PIN into a command line: $lines"
done

# A throwaway code-signing certificate, its PKCS#12 password in a file.
SIGNING="$WORK/signing"
mkdir -p "$SIGNING"
od -An -N24 -tx1 /dev/urandom | tr -d ' \n' >"$SIGNING/password"
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$SIGNING/key.pem" -out "$SIGNING/cert.pem" -days 2 \
  -subj "/CN=Tarvel test signer" -addext "extendedKeyUsage=codeSigning" -addext "keyUsage=digitalSignature" \
  >/dev/null 2>&1 &&
  openssl pkcs12 -export -inkey "$SIGNING/key.pem" -in "$SIGNING/cert.pem" -out "$SIGNING/signer.p12" \
    -passout "file:$SIGNING/password" || { echo "install test: openssl made no signing certificate"; exit 1; }

# The packages: this build's, signed; an older version's, unsigned, to upgrade from.
release() {
  out=$1 dist=$2
  shift 2
  if ! env TARVEL_RELEASE_BIN="$BUILD_ROOT/bin" TARVEL_RELEASE_STAGE="$WORK/stage" TARVEL_RELEASE_DIST="$dist" "$@" \
    sh "$SOURCE_ROOT/scripts/release.sh" --no-build >"$WORK/$out.out" 2>&1; then
    cat "$WORK/$out.out"
    echo "install test: release.sh failed"
    exit 1
  fi
}
release release "$WORK/dist" TARVEL_SIGN_P12="$SIGNING/signer.p12" TARVEL_SIGN_PASSWORD_FILE="$SIGNING/password"
release release-old "$WORK/dist-old" TARVEL_RELEASE_VERSION=0.9.0.0
grep -q "signing with" "$WORK/release.out" || fail "release.sh did not say it signs"
grep -q "NOT signed" "$WORK/release-old.out" || fail "release.sh did not say the packages are unsigned"
! grep -q -F "$(cat "$SIGNING/password")" "$WORK/release.out" || fail "release.sh showed the signing password"
mkdir -p "$WORK/unpacked"
for zip in "$WORK"/dist/*.zip; do
  (cd "$WORK/unpacked" && cmake -E tar xf "$zip") || { echo "install test: $zip does not unpack"; exit 1; }
done
PRODUCT=$(ls -d "$WORK"/unpacked/tarvel-[0-9]*-win64)
SIMULATOR=$(ls -d "$WORK"/unpacked/tarvel-sim-*-win64)
for file in Tarvel.dll NPTarvel67093.dll install.cmd uninstall.cmd tarvel-host.exe org.tarvel.host.chromium.json \
  org.tarvel.host.firefox.json docs/methods.md web/tarvel.js extension/manifest.json; do
  [ -f "$PRODUCT/$file" ] || fail "the product package has no $file"
done
for file in WUA41307.dll SKFAPI58214.dll WUCSP41307.dll TarvelSimDrive.sys TarvelSimDrive.dll tarvel-sim.exe \
  install-sim.cmd uninstall-sim.cmd README.txt; do
  [ -f "$SIMULATOR/$file" ] || fail "the simulator package has no $file"
done
PRODUCT_MSI=$(ls "$WORK"/dist/tarvel-[0-9]*-x64.msi)
SIMULATOR_MSI=$(ls "$WORK"/dist/tarvel-sim-*-x64.msi)
OLD_PRODUCT_MSI="$WORK/dist-old/tarvel-0.9.0.0-x64.msi"
[ -f "$PRODUCT_MSI" ] && [ -f "$SIMULATOR_MSI" ] && [ -f "$OLD_PRODUCT_MSI" ] || fail "release.sh made no MSI"

# Every PE file and both MSIs carry a signature that verifies against the
# certificate; a copy with one byte changed does not.
verify() { osslsigncode verify -CAfile "$SIGNING/cert.pem" -in "$1" >"$WORK/verify.out" 2>&1; }
for file in "$PRODUCT"/*.dll "$PRODUCT"/*.exe "$SIMULATOR"/*.dll "$SIMULATOR"/*.exe "$SIMULATOR"/*.sys \
  "$PRODUCT_MSI" "$SIMULATOR_MSI"; do
  verify "$file" || { cat "$WORK/verify.out"; fail "the signature of $(basename "$file") does not verify"; }
done
for file in "$PRODUCT/Tarvel.dll" "$PRODUCT_MSI"; do
  cp "$file" "$WORK/changed"
  size=$(stat -c %s "$WORK/changed")
  byte=$(od -An -j $((size / 2)) -N1 -tu1 "$WORK/changed" | tr -d ' ')
  printf "\\$(printf '%03o' $(((byte + 1) % 256)))" | dd of="$WORK/changed" bs=1 seek=$((size / 2)) conv=notrunc 2>/dev/null
  if verify "$WORK/changed"; then fail "$(basename "$file") with a changed byte still verifies"; fi
done
rm -f "$WORK/changed"

# A bare new prefix is enough here (make_prefix also waits for the server to
# end twice): the server is started first and kept for the whole test.
mkdir -p "$WINEPREFIX"
"$WINESERVER" -p
"$WINE" wineboot -i </dev/null >/dev/null 2>&1 || true
trap 'stop_wineserver' EXIT INT TERM
PROGRAMS="$WINEPREFIX/drive_c/Program Files/Tarvel"
SYSTEM32="$WINEPREFIX/drive_c/windows/system32"

# Runs a package's .cmd with Wine's cmd, its output in $WORK/NAME.out.
run_cmd() {
  out=$1
  shift
  "$WINE" cmd /c "$@" </dev/null >"$WORK/$out.out" 2>&1
}

# The settings are the environment's; the SO PIN holds characters that must
# pass through unchanged.
export TARVEL_SO_PIN='a1 (b)!='
export TARVEL_SKF_ADMIN_PIN=123456
export TARVEL_SKF_USER_PIN=111111
export TARVEL_KEY_DRIVE_ID=0x5A4B

# Refused values: each leaves the machine as it was.
for bad in 'a"b' 'a\b' 'a^b' 'a&b' 'a|b' 'a<b' 'a>b' 'x"&echo INJECTED&"' ''; do
  if TARVEL_SO_PIN="$bad" run_cmd refused "$(winpath "$PRODUCT/install.cmd")"; then
    fail "install.cmd accepted an SO PIN it must refuse"
  fi
  grep -q TARVEL_SO_PIN "$WORK/refused.out" || fail "install.cmd refused without naming TARVEL_SO_PIN"
  ! grep -q INJECTED "$WORK/refused.out" || fail "install.cmd ran a command given in a setting"
  [ ! -e "$PROGRAMS" ] || fail "a refused install left $PROGRAMS"
done
if TARVEL_SKF_USER_PIN='1|1' run_cmd refused "$(winpath "$PRODUCT/install.cmd")"; then
  fail "install.cmd accepted an SKF user PIN it must refuse"
fi
if "$WINE" reg query 'HKLM\SOFTWARE\Tarvel' >/dev/null 2>&1; then fail "a refused install wrote the settings"; fi

# Install, a simulated key, a page script.
run_cmd install "$(winpath "$PRODUCT/install.cmd")" || { cat "$WORK/install.out"; fail "install.cmd failed"; }
run_cmd install-sim "$(winpath "$SIMULATOR/install-sim.cmd")" || { cat "$WORK/install-sim.out"; fail "install-sim.cmd failed"; }
export TARVEL_SIM_HOME="$(winpath "$WORK/simhome")"
mkdir -p "$WORK/simhome"
"$WINE" 'C:\Program Files\Tarvel\tarvel-sim.exe' key insert "Reader 0" >"$WORK/sim.out" 2>&1 ||
  { cat "$WORK/sim.out"; fail "the installed tarvel-sim does not insert a key"; }
"$WINE" cscript //nologo "$(winpath "$TEST_DIR/page.js")" >"$WORK/page.out" 2>&1 || fail "the page script failed"
tr -d '\r' <"$WORK/page.out"
# The simulator's page runner: tarvel.js and a page script under cscript, an argument by position.
"$WINE" cmd /c "$(winpath "$SIMULATOR/run-page.cmd")" "$(winpath "$SIMULATOR/keys-page.js")" 0 </dev/null \
  >"$WORK/run-page.out" 2>&1 || fail "run-page.cmd failed"
for line in "tarvel(): 1" "keys: 1" "key 0: Tarvel Key" "serials: 5456"; do
  tr -d '\r' <"$WORK/run-page.out" | grep -q -F "$line" || { cat "$WORK/run-page.out"; fail "run-page.cmd did not show $line"; }
done
for file in Tarvel.dll NPTarvel67093.dll tarvel-host.exe WUA41307.dll WUCSP41307.dll TarvelSimDrive.sys TarvelSimDrive.dll; do
  [ -f "$PROGRAMS/$file" ] || fail "install left out $file"
done
[ -f "$SYSTEM32/SKFAPI58214.dll" ] || fail "install-sim.cmd left out system32\\SKFAPI58214.dll"
CSP_KEY='HKLM\SOFTWARE\Microsoft\Cryptography\Defaults\Provider\Morvane Cryptographic Service Provider 41307'
"$WINE" reg query "$CSP_KEY" >/dev/null 2>&1 || fail "install-sim.cmd did not register the CSP"

# The road on Linux: the simulator's setup-browsers.sh writes the launcher and
# the manifests into a home of this test's own, and the launcher answers the
# extension's greeting from the installed host.
BROWSER_HOME="$WORK/home"
mkdir -p "$BROWSER_HOME"
HOME="$BROWSER_HOME" XDG_CONFIG_HOME="" XDG_DATA_HOME="" sh "$SIMULATOR/setup-browsers.sh" --prefix "$WINEPREFIX" \
  --wine "$WINE" >"$WORK/setup-browsers.out" 2>&1 || { cat "$WORK/setup-browsers.out"; fail "setup-browsers.sh failed"; }
LAUNCHER="$BROWSER_HOME/.local/share/tarvel/tarvel-host-launcher.sh"
for manifest in .config/chromium/NativeMessagingHosts .config/google-chrome/NativeMessagingHosts .mozilla/native-messaging-hosts; do
  grep -q -F "\"path\": \"$LAUNCHER\"" "$BROWSER_HOME/$manifest/org.tarvel.host.json" 2>/dev/null ||
    fail "setup-browsers.sh wrote no manifest naming the launcher in ~/$manifest"
done
grep -q -F '"allowed_extensions": ["extension@tarvel"]' "$BROWSER_HOME/.mozilla/native-messaging-hosts/org.tarvel.host.json" ||
  fail "the Firefox manifest does not name the extension"
hello='{"protocol":1,"id":0,"origin":"https://a.example","hello":true}'
greeting=$( (printf "\\$(printf '%03o' ${#hello})\\000\\000\\000%s" "$hello") |
  "$LAUNCHER" chrome-extension://jdppejgichlpccbfhgdakfldfeefnfdp/ | tail -c +5)
case "$greeting" in
  *'"protocol":1'*'"result":"tarvel-host '*) ;;
  *) fail "the launcher of setup-browsers.sh gave no greeting: $greeting" ;;
esac
HOME="$BROWSER_HOME" XDG_CONFIG_HOME="" XDG_DATA_HOME="" sh "$SIMULATOR/setup-browsers.sh" --remove >/dev/null ||
  fail "setup-browsers.sh --remove failed"
[ -z "$(find "$BROWSER_HOME" -type f)" ] || fail "setup-browsers.sh --remove left $(find "$BROWSER_HOME" -type f | head -1)"

# No installer showed a PIN.
for out in "$WORK"/*.out; do
  ! grep -q -F -e "$TARVEL_SO_PIN" -e "$TARVEL_SKF_ADMIN_PIN" -e "$TARVEL_SKF_USER_PIN" "$out" ||
    fail "$(basename "$out" .out) showed a PIN"
done
[ -z "$(ls "$WINEPREFIX"/drive_c/users/*/Temp 2>/dev/null | grep tarvel-install)" ] || fail "install.cmd left its .reg folder"

STAND_INS="WUC00001.dll WUCSP00001.dll WUR00001.dll WUA00001.dll scardsvr.exe drivers/zkeyenum.sys drivers/zkeyifd.sys
  drivers/zkeyusb.sys"
for file in $STAND_INS; do
  [ -f "$SYSTEM32/$file" ] || fail "install-sim.cmd left out the stand-in system32/$file"
done

# Nothing of ours is left: the keys, the files, the stand-ins. $1 names the uninstall.
check_removed() {
  for key in 'HKLM\SOFTWARE\Tarvel' \
    'HKCR\CLSID\{C9AE6131-B124-43DD-89A4-CF9C91E0BAF4}' 'HKCR\Tarvel.ZTarvel' 'HKCR\Tarvel.ZTarvel.1' \
    'HKCR\TypeLib\{0B748EED-A7E4-45F9-979E-398CE60C3E70}' 'HKCR\AppID\{2553CA3A-3F2C-4758-A09A-233D6D7E8989}' \
    'HKCR\Interface\{AF1F1F5C-2478-4CC3-B958-249151EB0E8F}' \
    'HKCR\AppID\Tarvel.DLL' "$CSP_KEY" 'HKLM\SOFTWARE\MozillaPlugins\@tarvel/NPTarvel_x64' \
    'HKLM\SOFTWARE\Google\Chrome\NativeMessagingHosts\org.tarvel.host' \
    'HKLM\SOFTWARE\Microsoft\Edge\NativeMessagingHosts\org.tarvel.host' \
    'HKLM\SOFTWARE\Mozilla\NativeMessagingHosts\org.tarvel.host' \
    'HKLM\SYSTEM\CurrentControlSet\Services\TarvelSimDrive'; do
    if "$WINE" reg query "$key" >/dev/null 2>&1; then fail "$1 left $key"; fi
  done
  [ ! -e "$PROGRAMS" ] || fail "$1 left $PROGRAMS: $(ls "$PROGRAMS" | tr '\n' ' ')"
  [ ! -e "$SYSTEM32/SKFAPI58214.dll" ] || fail "$1 left system32\\SKFAPI58214.dll"
  for file in $STAND_INS; do
    [ ! -e "$SYSTEM32/$file" ] || fail "$1 left the stand-in system32/$file"
  done
}

# Uninstall: nothing of ours is left.
run_cmd uninstall-sim "$(winpath "$SIMULATOR/uninstall-sim.cmd")" || fail "uninstall-sim.cmd failed"
run_cmd uninstall "$(winpath "$PRODUCT/uninstall.cmd")" || { cat "$WORK/uninstall.out"; fail "uninstall.cmd failed"; }
check_removed "the .cmd uninstall"

# The MSIs, in the same prefix. Each msiexec run writes a full log
# ($WORK/NAME.log) and its output to $WORK/NAME.out.
msi() {
  out=$1
  shift
  "$WINE" msiexec "$@" /qn /l*v "$(winpath "$WORK/$out.log")" </dev/null >"$WORK/$out.out" 2>&1
}
product_code() { msiinfo export "$1" Property | tr -d '\r' | awk -F '\t' '$1 == "ProductCode" { print $2 }'; }
registered() { "$WINE" reg query "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$1" >/dev/null 2>&1; }
# The settings as public properties (others than the .cmd's, so that they
# are the MSI's, brackets that formatted text would read as references);
# KEYDRIVEID is decimal (0x5A4B).
export TARVEL_SO_PIN='m5 [s] {t}!=' TARVEL_SKF_ADMIN_PIN=735291 TARVEL_SKF_USER_PIN=640182
# Refused before anything is installed: a drive id in hex, no settings, and
# the simulator's MSI where another CSP has the simulated one's name.
if msi msi-refused /i "$(winpath "$OLD_PRODUCT_MSI")" INITKEYSOPIN="$TARVEL_SO_PIN" SKFADMINPIN="$TARVEL_SKF_ADMIN_PIN" \
  SKFUSERPIN="$TARVEL_SKF_USER_PIN" KEYDRIVEID=0x5A4B; then fail "the MSI took a drive id in hex"; fi
if msi msi-refused /i "$(winpath "$OLD_PRODUCT_MSI")"; then fail "the MSI installed without its settings"; fi
"$WINE" reg add "$CSP_KEY" /v "Image Path" /d 'C:\Vendor\WUCSP41307.dll' /f >/dev/null 2>&1
if msi msi-refused /i "$(winpath "$SIMULATOR_MSI")"; then fail "the simulator's MSI replaced another CSP"; fi
"$WINE" reg delete "$CSP_KEY" /f >/dev/null 2>&1
[ ! -e "$PROGRAMS" ] || fail "a refused MSI left $PROGRAMS"
msi msi-old /i "$(winpath "$OLD_PRODUCT_MSI")" INITKEYSOPIN="$TARVEL_SO_PIN" SKFADMINPIN="$TARVEL_SKF_ADMIN_PIN" \
  SKFUSERPIN="$TARVEL_SKF_USER_PIN" KEYDRIVEID=23115 || fail "the older product MSI did not install"
registered "$(product_code "$OLD_PRODUCT_MSI")" || fail "the older product MSI is not registered"
msi msi-sim /i "$(winpath "$SIMULATOR_MSI")" || fail "the simulator's MSI did not install"
# The upgrade, without the settings: the machine's values stay.
msi msi-upgrade /i "$(winpath "$PRODUCT_MSI")" || fail "the product MSI did not upgrade the older one"
! registered "$(product_code "$OLD_PRODUCT_MSI")" || fail "the upgrade left the older product registered"
registered "$(product_code "$PRODUCT_MSI")" || fail "the product MSI is not registered"
"$WINE" cscript //nologo "$(winpath "$TEST_DIR/page.js")" >"$WORK/msi-page.out" 2>&1 || fail "the page script failed after the MSIs"
tr -d '\r' <"$WORK/msi-page.out"
for file in $STAND_INS; do
  [ -f "$SYSTEM32/$file" ] || fail "the simulator's MSI left out the stand-in system32/$file"
done
# A repair puts back a file that went (Wine's msiexec /f takes no package
# path: the same repair as properties).
rm -f "$PROGRAMS/NPTarvel67093.dll"
msi msi-repair /i "$(winpath "$PRODUCT_MSI")" REINSTALL=ALL REINSTALLMODE=vomus || fail "the repair failed"
[ -f "$PROGRAMS/NPTarvel67093.dll" ] || fail "the repair did not put NPTarvel67093.dll back"
"$WINE" cscript //nologo "$(winpath "$TEST_DIR/page.js")" >"$WORK/msi-page.out" 2>&1 ||
  { tr -d '\r' <"$WORK/msi-page.out"; fail "the page script failed after the repair"; }
msi msi-remove-sim /x "$(winpath "$SIMULATOR_MSI")" || fail "the simulator's MSI did not uninstall"
msi msi-remove /x "$(winpath "$PRODUCT_MSI")" || fail "the product MSI did not uninstall"
! registered "$(product_code "$PRODUCT_MSI")" || fail "the product is still registered after its uninstall"
check_removed "the MSI uninstall"
for log in "$WORK"/msi-*.log; do
  [ -s "$log" ] || fail "msiexec wrote no log $(basename "$log")"
  ! grep -a -q -F -e "$TARVEL_SO_PIN" -e "$TARVEL_SKF_ADMIN_PIN" -e "$TARVEL_SKF_USER_PIN" "$log" ||
    fail "$(basename "$log") holds a PIN"
done

# The host registered for this user alone: under HKCU, not HKLM; uninstall.cmd takes it away again.
run_cmd install-user "$(winpath "$PRODUCT/install.cmd")" /user || { cat "$WORK/install-user.out"; fail "install.cmd /user failed"; }
for browser in 'Google\Chrome' 'Microsoft\Edge' 'Mozilla'; do
  "$WINE" reg query "HKCU\SOFTWARE\\$browser\NativeMessagingHosts\org.tarvel.host" >/dev/null 2>&1 ||
    fail "install.cmd /user did not register the host for $browser under HKCU"
  if "$WINE" reg query "HKLM\SOFTWARE\\$browser\NativeMessagingHosts\org.tarvel.host" >/dev/null 2>&1; then
    fail "install.cmd /user registered the host for $browser under HKLM"
  fi
done
run_cmd uninstall-user "$(winpath "$PRODUCT/uninstall.cmd")" || fail "uninstall.cmd after /user failed"
for browser in 'Google\Chrome' 'Microsoft\Edge' 'Mozilla'; do
  if "$WINE" reg query "HKCU\SOFTWARE\\$browser\NativeMessagingHosts\org.tarvel.host" >/dev/null 2>&1; then
    fail "uninstall left the host's HKCU key for $browser"
  fi
done
[ ! -e "$PROGRAMS" ] || fail "uninstall after /user left $PROGRAMS"

if [ "$failures" -eq 0 ]; then echo "install test: passed"; fi
[ "$failures" -eq 0 ]
