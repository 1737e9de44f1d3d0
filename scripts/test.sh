#!/bin/sh
# Runs every test: the native unit tests (ASan, UBSan), then the Windows
# tests, page scripts and plug-in host tests under Wine in the run's own prefix.
set -eu
cd "$(dirname "$0")/.."
ROOT=$(pwd)
sh scripts/setup.sh
sh scripts/build.sh native
sh scripts/build.sh win

ctest --preset native

BUILD_ROOT="$ROOT/build/win"
. scripts/wine-env.sh
# A fresh prefix for every test run.
rm -rf "$WINEPREFIX"
make_prefix
start_display
start_wineserver
status=0
ctest --preset win || status=$?
stop_wineserver
stop_display
exit $status
