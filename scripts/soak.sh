#!/bin/sh
# The long hostile soak under Wine, on a simulated key: the ActiveX object
# through JScript (tests/script/soak.js, every method of the type library with
# hostile arguments) and the plug-in through the test host (random invokes,
# tests/npapi-host/soak_test.cpp). Prints the figures of both: calls, time,
# crashes, script errors by kind, memory before, during and after.
#   sh scripts/soak.sh [CALLS]     default 100000 calls each
set -eu
cd "$(dirname "$0")/.."
CALLS="${1:-100000}"
. scripts/win-session.sh
trap 'stop_display; stop_wineserver' EXIT
start_display

BIN="$BUILD_ROOT/bin"
export TARVEL_BIN="$(winpath "$BIN")"
"$WINE" regsvr32 /s "$(winpath "$BIN/Tarvel.dll")"
status=0

fresh_sim_home soak-script
echo "== ActiveX object, $CALLS calls through JScript"
TARVEL_SOAK_CALLS="$CALLS" "$WINE" cscript //nologo "$(winpath "$ROOT/tests/script/soak.js")" \
  >"$HOME_DIR.out" 2>&1 || status=1
tr -d '\r' <"$HOME_DIR.out"
grep -q '^1 passed, 0 failed' "$HOME_DIR.out" || { echo "soak.js: crashed or failed (no passing result line)"; status=1; }

fresh_sim_home soak-plugin
echo "== plug-in, $CALLS invokes in the test host"
TARVEL_NPAPI_SOAK_CALLS="$CALLS" "$WINE" "$BIN/npapi_host_tests.exe" --gtest_filter='PluginSoakTest.*' \
  >"$HOME_DIR.out" 2>&1 || status=1
tr -d '\r' <"$HOME_DIR.out" | grep -E 'soak:|Failure|FAILED|PASSED|Expected|Which is|actual' || true
grep -q 'PASSED.*1 test' "$HOME_DIR.out" || { echo "plug-in soak: crashed or failed"; status=1; }
exit $status
