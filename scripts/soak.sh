#!/bin/sh
# The long soaks under Wine, on a simulated key set up as a day of use leaves
# it (containers with key pairs and registered certificates, key files, SKF
# applications, the user PIN cached; dialogs answered):
# - the ActiveX object through JScript (tests/script/soak.js): hostile calls
#   over every method of the type library, growth reported by method family;
# - the plug-in in the test host (tests/npapi-host/soak_test.cpp): random
#   invokes, growth reported by method family;
# - the simulated key's libraries loaded, used and unloaded again and again
#   (tests/win/sim_lifetime_test.cpp, one process per library, run beside the
#   soaks), and Sign and the SKF methods through the ActiveX object
#   (tests/script/library_lifetime.js).
# After the warm-up the memory must grow by under 1 byte a call (soaks), and
# nothing may stay behind a library's cycle.
#   sh scripts/soak.sh [CALLS [INVOKES [CYCLES [LIFETIME_CALLS]]]]
#   defaults: 200000 ActiveX calls, 150000 plug-in invokes, 100000 cycles of
#   each library, 5000 Sign calls and SKF operations
set -eu
cd "$(dirname "$0")/.."
CALLS="${1:-200000}"
INVOKES="${2:-150000}"
CYCLES="${3:-100000}"
LIFETIME_CALLS="${4:-5000}"
. scripts/win-session.sh
trap 'stop_display; stop_wineserver' EXIT
start_display

BIN="$BUILD_ROOT/bin"
export TARVEL_BIN="$(winpath "$BIN")"
"$WINE" regsvr32 /s "$(winpath "$BIN/Tarvel.dll")"
"$WINE" regsvr32 /s "$(winpath "$BIN/WUCSP41307.dll")"
status=0

# The libraries' cycles, one process each, beside the soaks (each on a store of its own).
lifetime_pids=""
for library in WUA41307 SKFAPI58214 WUCSP41307 SKFAPI58214DamagedStore; do
  fresh_sim_home "soak-lifetime-$library"
  TARVEL_LIFETIME_CYCLES="$CYCLES" "$WINE" "$BIN/win_sim_lifetime_test.exe" \
    --gtest_filter="Libraries/SimLifetimeTest.CyclesKeepNothing/$library" >"$HOME_DIR.out" 2>&1 &
  lifetime_pids="$lifetime_pids $!"
done

fresh_sim_home soak-script
echo "== ActiveX object, $CALLS calls through JScript"
TARVEL_SOAK_CALLS="$CALLS" "$WINE" cscript //nologo "$(winpath "$ROOT/tests/script/soak.js")" \
  >"$HOME_DIR.out" 2>&1 || status=1
tr -d '\r' <"$HOME_DIR.out"
grep -q '^1 passed, 0 failed' "$HOME_DIR.out" || { echo "soak.js: crashed or failed (no passing result line)"; status=1; }

fresh_sim_home soak-plugin
echo "== plug-in, $INVOKES invokes in the test host"
TARVEL_NPAPI_SOAK_CALLS="$INVOKES" "$WINE" "$BIN/npapi_host_tests.exe" --gtest_filter='PluginSoakTest.*' \
  >"$HOME_DIR.out" 2>&1 || status=1
tr -d '\r' <"$HOME_DIR.out" | grep -E 'soak:|Failure|FAILED|PASSED|Expected|Which is|actual' || true
grep -q 'PASSED.*1 test' "$HOME_DIR.out" || { echo "plug-in soak: crashed or failed"; status=1; }

fresh_sim_home soak-lifetime-script
echo "== Sign and the SKF methods, $LIFETIME_CALLS calls each through the ActiveX object"
TARVEL_LIFETIME_CALLS="$LIFETIME_CALLS" "$WINE" cscript //nologo "$(winpath "$ROOT/tests/script/library_lifetime.js")" \
  >"$HOME_DIR.out" 2>&1 || status=1
tr -d '\r' <"$HOME_DIR.out"
grep -q '^3 passed, 0 failed' "$HOME_DIR.out" || { echo "library_lifetime.js: crashed or failed"; status=1; }

echo "== the simulated key's libraries, $CYCLES load-use-unload cycles each"
for pid in $lifetime_pids; do wait "$pid" || status=1; done
for library in WUA41307 SKFAPI58214 WUCSP41307 SKFAPI58214DamagedStore; do
  out="$BUILD_ROOT/simhome/soak-lifetime-$library.out"
  tr -d '\r' <"$out" | grep -E 'lifetime:|Failure|FAILED|Expected|Which is|actual' || true
  grep -q 'PASSED.*1 test' "$out" || { echo "lifetime $library: crashed or failed"; status=1; }
done
exit $status
