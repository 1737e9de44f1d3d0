#!/bin/sh
# The extension and tarvel-host.exe in Debian's Chromium or Firefox ESR
# (headless), against the registered Tarvel.dll and a simulated key in the
# run's prefix. The browser finds the host through a manifest where it looks
# on Linux (Chromium: its profile's NativeMessagingHosts; Firefox:
# $HOME/.mozilla/native-messaging-hosts, with HOME the test's own), which
# points at a launcher that runs tarvel-host.exe under Wine.
# Usage: run-browser-test.sh BUILD_ROOT TEST_DIR chromium|firefox [SCRIPT]
# (SCRIPT: extension_test.mjs unless given, e.g. road_bench.mjs.)
set -eu
BUILD_ROOT=$1
TEST_DIR=$2
BROWSER=$3
SCRIPT=${4:-extension_test.mjs}
ROOT=$(cd "$TEST_DIR/../.." && pwd)
. "$ROOT/scripts/wine-env.sh"
BIN="$BUILD_ROOT/bin"
WORK="$BUILD_ROOT/browser-$BROWSER"
case "$BROWSER" in
  chromium) BROWSER_PATH=$(command -v chromium || true) ;;
  firefox) BROWSER_PATH=$(command -v firefox-esr || true) ;;
  *) echo "browser test: no browser $BROWSER"; exit 2 ;;
esac
[ -n "$BROWSER_PATH" ] || { echo "browser test: $BROWSER is not installed (scripts/setup.sh installs it)"; exit 1; }
[ -d "$TEST_DIR/node_modules/puppeteer-core" ] || { echo "browser test: run scripts/setup.sh (puppeteer-core)"; exit 1; }

# Firefox's checks of the extension: web-ext lint, with no error and no
# warning but the one every extension for both browsers has (Firefox ignores
# the service worker that Chromium needs and runs the background scripts).
if [ "$BROWSER" = firefox ] && [ "$SCRIPT" = extension_test.mjs ]; then
  (cd "$TEST_DIR" && node_modules/.bin/web-ext lint --source-dir "$ROOT/extension" --output json) >"$BUILD_ROOT/web-ext-lint.json" 2>/dev/null || true
  node -e '
    const report = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
    const left = [...report.errors, ...report.warnings, ...report.notices]
      .filter((m) => m.code !== "BACKGROUND_SERVICE_WORKER_IGNORED");
    for (const m of left) console.log("FAIL: web-ext lint: " + m.code + ": " + m.message + " (" + (m.file || "") + ")");
    process.exit(left.length ? 1 : 0);' "$BUILD_ROOT/web-ext-lint.json" || exit 1
fi

rm -rf "$WORK"
mkdir -p "$WORK/profile/NativeMessagingHosts" "$WORK/home/.mozilla/native-messaging-hosts"
"$WINE" regsvr32 /s "$(winpath "$BIN/Tarvel.dll")" || { echo "browser test: regsvr32 failed"; exit 1; }

SIM_HOME="$BUILD_ROOT/simhome/browser-$BROWSER"
rm -rf "$SIM_HOME"
mkdir -p "$SIM_HOME"
TARVEL_SIM_HOME=$(winpath "$SIM_HOME")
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

# The launcher the host manifests name: the host under Wine, with this run's
# prefix, display and store; each start leaves its pid (the host keeps it).
# The bare echo hosts of the benchmark (bench/road) go through the same launcher.
write_launcher() {
  cat > "$WORK/$1.sh" <<LAUNCHER
#!/bin/sh
export WINEPREFIX='$WINEPREFIX' WINEDEBUG=-all WINEARCH=win64 LC_ALL='$LC_ALL' DISPLAY='${DISPLAY:-}'
export WINEDLLOVERRIDES='$WINEDLLOVERRIDES' TARVEL_SIM_HOME='$TARVEL_SIM_HOME'
echo \$\$ >>'$WORK/$1.pids'
exec '$WINE' '$2' "\$@" 2>>'$WORK/$1-stderr.log'
LAUNCHER
  chmod +x "$WORK/$1.sh"
}
# A manifest of ours for a Linux browser: the absolute path of the launcher.
write_manifest() {  # NAME LAUNCHER
  sed -e "s|\"path\": \"tarvel-host.exe\"|\"path\": \"$2\"|" -e "s|\"org.tarvel.host\"|\"$1\"|" \
    "$ROOT/host/manifests/org.tarvel.host.chromium.json" > "$WORK/profile/NativeMessagingHosts/$1.json"
  sed -e "s|\"path\": \"tarvel-host.exe\"|\"path\": \"$2\"|" -e "s|\"org.tarvel.host\"|\"$1\"|" \
    "$ROOT/host/manifests/org.tarvel.host.firefox.json" > "$WORK/home/.mozilla/native-messaging-hosts/$1.json"
}
write_launcher tarvel-host "$BIN/tarvel-host.exe"
write_manifest org.tarvel.host "$WORK/tarvel-host.sh"
if [ -f "$BIN/bench/echo-host.exe" ]; then
  write_launcher echo-host "$BIN/bench/echo-host.exe"
  write_manifest org.tarvel.echo "$WORK/echo-host.sh"
fi
if [ -f "$BIN/bench/com-echo-host.exe" ]; then
  write_launcher com-echo-host "$BIN/bench/com-echo-host.exe"
  write_manifest org.tarvel.comecho "$WORK/com-echo-host.sh"
fi

export BROWSER BROWSER_PATH USER_PIN CONTAINER
export EXTENSION_DIR="$ROOT/extension" PROFILE_DIR="$WORK/profile" HOME="$WORK/home" WWW_DIR="$TEST_DIR/www"
export WEB_DIR="$ROOT/web" HOST_PIDS="$WORK/tarvel-host.pids"
export CALL_LOG="$SIM_HOME/calls.log"
export DIALOG_ANSWER="DIALOG_ANSWER_TEXT='$USER_PIN' '$WINE' '$BIN/dialog-answer.exe' type"
cd "$TEST_DIR"
node "$SCRIPT" 2>"$WORK/browser-stderr.log"
