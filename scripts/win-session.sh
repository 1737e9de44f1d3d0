# Sourced by the scripts that run the built product under Wine outside the
# tests: installs what is missing, builds the win preset, and brings up the
# run's prefix with one kept wineserver. Sets ROOT and BUILD_ROOT.
ROOT=$(pwd)
sh scripts/setup.sh
sh scripts/build.sh win
BUILD_ROOT="$ROOT/build/win"
. scripts/wine-env.sh
make_prefix
start_wineserver
