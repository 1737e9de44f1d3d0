#!/bin/sh
# The release packages as a developer gets them: scripts/release.sh lays out
# the two zips from the build, and their install.cmd, install-sim.cmd,
# uninstall-sim.cmd and uninstall.cmd run under Wine's cmd in a new prefix
# of this test's own. After install a page script creates the installed
# object and sees the simulated key; after uninstall nothing of Tarvel is
# left in the registry or on disk. Settings with characters that would break
# the installer are refused before anything is written. The settings reach
# the installers only through the environment.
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

# The packages.
if ! TARVEL_RELEASE_BIN="$BUILD_ROOT/bin" TARVEL_RELEASE_STAGE="$WORK/stage" TARVEL_RELEASE_DIST="$WORK/dist" \
  sh "$SOURCE_ROOT/scripts/release.sh" --no-build >"$WORK/release.out" 2>&1; then
  cat "$WORK/release.out"
  echo "install test: release.sh failed"
  exit 1
fi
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

# Uninstall: nothing of ours is left.
run_cmd uninstall-sim "$(winpath "$SIMULATOR/uninstall-sim.cmd")" || fail "uninstall-sim.cmd failed"
run_cmd uninstall "$(winpath "$PRODUCT/uninstall.cmd")" || { cat "$WORK/uninstall.out"; fail "uninstall.cmd failed"; }
for key in 'HKLM\SOFTWARE\Tarvel' \
  'HKCR\CLSID\{C9AE6131-B124-43DD-89A4-CF9C91E0BAF4}' 'HKCR\Tarvel.ZTarvel' 'HKCR\Tarvel.ZTarvel.1' \
  'HKCR\TypeLib\{0B748EED-A7E4-45F9-979E-398CE60C3E70}' 'HKCR\AppID\{2553CA3A-3F2C-4758-A09A-233D6D7E8989}' \
  'HKCR\AppID\Tarvel.DLL' "$CSP_KEY" 'HKLM\SOFTWARE\MozillaPlugins\@tarvel/NPTarvel_x64' \
  'HKLM\SOFTWARE\Google\Chrome\NativeMessagingHosts\org.tarvel.host' \
  'HKLM\SOFTWARE\Microsoft\Edge\NativeMessagingHosts\org.tarvel.host' \
  'HKLM\SOFTWARE\Mozilla\NativeMessagingHosts\org.tarvel.host'; do
  if "$WINE" reg query "$key" >/dev/null 2>&1; then fail "uninstall left $key"; fi
done
[ ! -e "$PROGRAMS" ] || fail "uninstall left $PROGRAMS: $(ls "$PROGRAMS" | tr '\n' ' ')"
[ ! -e "$SYSTEM32/SKFAPI58214.dll" ] || fail "uninstall-sim.cmd left system32\\SKFAPI58214.dll"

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
