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

# A fresh store of simulated keys for one script, in build/win/simhome/NAME:
# sets HOME_DIR and exports TARVEL_SIM_HOME.
fresh_sim_home() {
  HOME_DIR="$BUILD_ROOT/simhome/$1"
  rm -rf "$HOME_DIR"
  mkdir -p "$HOME_DIR"
  TARVEL_SIM_HOME="$(winpath "$HOME_DIR")"
  export TARVEL_SIM_HOME
}
