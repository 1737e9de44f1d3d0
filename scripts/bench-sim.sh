#!/bin/sh
# Benchmark of the simulated key, under Wine: a read-only call of the vendor
# library with the call log off and on, against a no-op export of the same
# DLL (bench/sim/sim_bench.cpp); and GetDeviceCount on 1 and 8 keys against
# `test` through the registered Tarvel.dll in a page script
# (tests/script/bench/sim_calls.js). Not part of the tests; prints
# "name  value  (goal ...)" lines.
set -eu
cd "$(dirname "$0")/.."
. scripts/win-session.sh
trap stop_wineserver EXIT
cmake --build --preset win -j2 --target sim_bench >/dev/null

BIN="$BUILD_ROOT/bin"
fresh_sim_home bench-sim
sim() { "$WINE" "$BIN/tarvel-sim.exe" "$@"; }

sim reset
sim key insert "Reader 0" --label Bench >/dev/null
"$WINE" "$BIN/bench/sim_bench.exe"

"$WINE" regsvr32 /s "$(winpath "$BIN/Tarvel.dll")"
sim log off
"$WINE" cscript //nologo "$(winpath "$ROOT/tests/script/bench/sim_calls.js")" 1
for n in 1 2 3 4 5 6 7; do sim key insert "Reader $n" --label Bench >/dev/null; done
"$WINE" cscript //nologo "$(winpath "$ROOT/tests/script/bench/sim_calls.js")" 8
sim reset
