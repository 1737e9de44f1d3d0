#!/bin/sh
# The extension and tarvel-host.exe in Debian's Chromium (headless), against
# the registered Tarvel.dll and a simulated key in the run's prefix. Chromium
# finds the host through the manifest in its profile's NativeMessagingHosts,
# which points at a launcher that runs tarvel-host.exe under Wine.
# Usage: run-browser-test.sh BUILD_ROOT TEST_DIR
set -eu
BUILD_ROOT=$1
TEST_DIR=$2
ROOT=$(cd "$TEST_DIR/../.." && pwd)
. "$ROOT/scripts/wine-env.sh"
BIN="$BUILD_ROOT/bin"
WORK="$BUILD_ROOT/browser"
CHROMIUM=$(command -v chromium || true)
[ -n "$CHROMIUM" ] || { echo "browser test: chromium is not installed (scripts/setup.sh installs it)"; exit 1; }
[ -d "$TEST_DIR/node_modules/puppeteer-core" ] || { echo "browser test: run scripts/setup.sh (puppeteer-core)"; exit 1; }

rm -rf "$WORK"
mkdir -p "$WORK/profile/NativeMessagingHosts" "$BUILD_ROOT/simhome/browser"
"$WINE" regsvr32 /s "$(winpath "$BIN/Tarvel.dll")" || { echo "browser test: regsvr32 failed"; exit 1; }

TARVEL_SIM_HOME=$(winpath "$BUILD_ROOT/simhome/browser")
export TARVEL_SIM_HOME
USER_PIN=tvB31337000  # a test PIN: check-no-pins.sh looks for it in what the run wrote
CONTAINER=browser-p12
sim() { "$WINE" "$BIN/tarvel-sim.exe" "$@" >/dev/null; }
sim reset
sim reader add "Reader 0"
sim key insert "Reader 0" --serial 0A1B2C3D4E5F6071 --user-pin "$USER_PIN"
sim container add "Reader 0" "$CONTAINER" --p12 "$(winpath "$ROOT/tests/fixtures/ascii.p12")" --password fixture-p12 --spec 1
sim log on
sim log --clear

# The launcher the host manifest names: the host under Wine, with this run's
# prefix, display and store.
cat > "$WORK/tarvel-host.sh" <<LAUNCHER
#!/bin/sh
export WINEPREFIX='$WINEPREFIX' WINEDEBUG=-all WINEARCH=win64 LC_ALL='$LC_ALL' DISPLAY='${DISPLAY:-}'
export WINEDLLOVERRIDES='$WINEDLLOVERRIDES' TARVEL_SIM_HOME='$TARVEL_SIM_HOME'
exec '$WINE' '$BIN/tarvel-host.exe' "\$@" 2>>'$WORK/host-stderr.log'
LAUNCHER
chmod +x "$WORK/tarvel-host.sh"
sed -e "s|\"path\": \"tarvel-host.exe\"|\"path\": \"$WORK/tarvel-host.sh\"|" \
  "$ROOT/host/manifests/org.tarvel.host.chromium.json" > "$WORK/profile/NativeMessagingHosts/org.tarvel.host.json"

export CHROMIUM USER_PIN CONTAINER
export EXTENSION_DIR="$ROOT/extension" USER_DATA_DIR="$WORK/profile" WWW_DIR="$TEST_DIR/www" WEB_DIR="$ROOT/web"
export CALL_LOG="$BUILD_ROOT/simhome/browser/calls.log"
export DIALOG_ANSWER="DIALOG_ANSWER_TEXT='$USER_PIN' '$WINE' '$BIN/dialog-answer.exe' type"
cd "$TEST_DIR"
node extension_test.mjs 2>"$WORK/chromium-stderr.log"
