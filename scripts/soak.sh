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
# After the warm-up the memory must grow by under 1 byte a call (soaks; the
# ActiveX soak's also beyond what the same soak keeps on a hollow object, run
# beside it), and nothing may stay behind a library's cycle.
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

# The ActiveX soak, and beside it (at the same time, under the same load) the
# same soak on two yardsticks without a key: the hollow object (the product's
# interface and dispatch with nothing behind them) and a plain script object
# with the same method names (the script engine alone). What the engine and
# the dispatch keep is the hollow's growth; the product's own is what it keeps
# beyond that. Both the product's growth and what it keeps beyond the hollow
# object must be under 1 byte a call.
"$WINE" regsvr32 /s "$(winpath "$BIN/TarvelBenchHollow.dll")"
soak_script="$(winpath "$ROOT/tests/script/soak.js")"
yardstick_pids=""
for yardstick in TarvelBench.Hollow script; do
  fresh_sim_home "soak-yardstick-$yardstick"
  TARVEL_SOAK_CALLS="$CALLS" TARVEL_SOAK_PROGID="$yardstick" TARVEL_SOAK_RESULT="$(winpath "$HOME_DIR.result")" \
    "$WINE" cscript //nologo "$soak_script" >"$HOME_DIR.out" 2>&1 &
  yardstick_pids="$yardstick_pids $!"
done
fresh_sim_home soak-activex
echo "== ActiveX object, $CALLS calls through JScript (beside the hollow object and a plain script object)"
TARVEL_SOAK_CALLS="$CALLS" TARVEL_SOAK_RESULT="$(winpath "$HOME_DIR.result")" \
  "$WINE" cscript //nologo "$soak_script" >"$HOME_DIR.out" 2>&1 || status=1
tr -d '\r' <"$HOME_DIR.out"
grep -q '^1 passed, 0 failed' "$HOME_DIR.out" || { echo "soak.js: crashed or failed (no passing result line)"; status=1; }
for pid in $yardstick_pids; do wait "$pid" || status=1; done
for yardstick in TarvelBench.Hollow script; do
  out="$BUILD_ROOT/simhome/soak-yardstick-$yardstick.out"
  echo "== the same $CALLS calls on $yardstick"
  tr -d '\r' <"$out" | grep '^soak:' || true
  grep -q '^1 passed, 0 failed' "$out" || { echo "soak.js on $yardstick: crashed or failed"; status=1; }
done
# The growth figures, in this order: the hollow object, the script engine, the product.
results=""
for name in soak-yardstick-TarvelBench.Hollow soak-yardstick-script soak-activex; do
  tr -d '\r' <"$BUILD_ROOT/simhome/$name.result" >"$BUILD_ROOT/simhome/$name.result.txt" 2>/dev/null || true
  results="$results $BUILD_ROOT/simhome/$name.result.txt"
done
# Judged in the long run only (100 000 calls or more), as soak.js judges: a short one is mostly warm-up.
judged=0
[ "$CALLS" -ge 100000 ] && judged=1
# shellcheck disable=SC2086
awk -v judged="$judged" 'FNR == 1 { file++; all[file] = $1; next }
     { growth[file, $1] = $2; if (file == 3) families[$1] = 1 }
     END {
       if (file != 3 || all[1] == "" || all[3] == "") { print "ActiveX soak: a growth figure is missing"; exit 1 }
       beyond = all[3] - all[1]
       printf "ActiveX soak: bytes a call after the warm-up: the product %.3f (goal under 1), the hollow object %.3f, the script engine alone %.3f\n", all[3], all[1], all[2]
       printf "ActiveX soak: the product keeps %.3f a call beyond the hollow object (goal under 1)\n", beyond
       line = ""
       for (f in families) line = line sprintf("%s %.2f; ", f, growth[3, f] - growth[1, f])
       printf "ActiveX soak: beyond the hollow object by family: %s\n", line
       exit !judged || (all[3] < 1 && beyond < 1) ? 0 : 1
     }' $results || status=1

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
