#!/bin/sh
# Runs one's own page script (JScript .js or VBScript .vbs, as cscript runs
# them) against the simulated key: builds what is missing, installs the build
# and the simulated key into the Wine prefix (scripts/install-prefix.sh), sets
# the Chinese code page the product's texts use, starts a display for the
# key's dialogs when there is none, and runs the script with cscript. The
# simulated keys are those of TARVEL_SIM_HOME when it is set, otherwise of a
# store of this script's own (build/win/simhome/run-page), kept between runs:
# a new store gets one key in "Reader 0" (user PIN and SO PIN 12345678).
# Change the keys with tarvel-sim (README.md, sim/README.md).
# Usage: sh scripts/run-page.sh FILE.js [ARGUMENTS...]
set -eu
[ $# -ge 1 ] || { echo "usage: sh scripts/run-page.sh FILE.js [ARGUMENTS...]" >&2; exit 2; }
[ -f "$1" ] || { echo "run-page: $1 not found" >&2; exit 2; }
PAGE=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
shift
cd "$(dirname "$0")/.."
. scripts/win-session.sh >&2
start_display
trap 'stop_wineserver; stop_display' EXIT INT TERM
sh scripts/install-prefix.sh "$BUILD_ROOT/bin" >/dev/null

sim() { "$WINE" 'C:\Program Files\Tarvel\tarvel-sim.exe' "$@"; }
if [ -z "${TARVEL_SIM_HOME:-}" ]; then
  home="$BUILD_ROOT/simhome/run-page"
  TARVEL_SIM_HOME=$(winpath "$home")
  export TARVEL_SIM_HOME
  if [ ! -d "$home" ]; then
    mkdir -p "$home"
    sim key insert "Reader 0" --label "Page key" >/dev/null
    echo "run-page: a new store of simulated keys in $home, one key in \"Reader 0\"" >&2
  fi
fi

status=0
"$WINE" cscript //nologo "$(winpath "$PAGE")" "$@" || status=$?
exit $status
