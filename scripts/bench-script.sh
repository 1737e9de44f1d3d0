#!/bin/sh
# Benchmark and soak of the ActiveX object through page scripts, under Wine
# with one simulated key: the dispatch path against the yardstick COM server of
# bench/dispatch (one block of ratio lines, `name  ratio  (goal ≤ X)`), the time
# per call of GetDeviceCount, and the private bytes of the script process
# around 10 000 calls. Not part of the tests; prints its figures.
set -eu
cd "$(dirname "$0")/.."
. scripts/win-session.sh
trap stop_wineserver EXIT

BIN="$BUILD_ROOT/bin"
fresh_sim_home bench-script
export TARVEL_BIN="$(winpath "$BIN")"

"$WINE" regsvr32 /s "$(winpath "$BIN/Tarvel.dll")"
"$WINE" regsvr32 /s "$(winpath "$BIN/TarvelBenchNoop.dll")"
"$WINE" "$BIN/tarvel-sim.exe" reset
"$WINE" "$BIN/tarvel-sim.exe" key insert "Reader 0" --label Bench >/dev/null
# cscript writes the ANSI code page; the script writes "<=" for the sign.
"$WINE" cscript //nologo "$(winpath "$ROOT/tests/script/bench/bench.js")" | tr -d '\r' | sed 's/(goal <= /(goal ≤ /'
"$WINE" cscript //nologo "$(winpath "$ROOT/tests/script/bench/soak.js")"
