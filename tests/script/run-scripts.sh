#!/bin/sh
# Runs every page script tests/script/*.js and *.vbs with Wine's cscript
# against the built Tarvel.dll, which is registered in the run's prefix first
# (with the simulated key's CSP).
# Each script gets a store of simulated keys of its own. A script passes when
# it exits 0 and reports "N passed, 0 failed"; one that reports nothing
# (cscript swallows syntax errors and uncaught exceptions) counts as failed.
# Usage: run-scripts.sh BUILD_ROOT SCRIPT_DIR
# TARVEL_SCRIPTS="a.js b.js" runs only those scripts (for working on one).
set -u
BUILD_ROOT=$1
SCRIPT_DIR=$2
. "$SCRIPT_DIR/../../scripts/wine-env.sh"
BIN="$BUILD_ROOT/bin"


if ! "$WINE" regsvr32 /s "$(winpath "$BIN/Tarvel.dll")"; then
  echo "script tests: regsvr32 Tarvel.dll failed"
  exit 1
fi
# The simulated key's CSP, for the scripts that sign through the certificate store.
if ! "$WINE" regsvr32 /s "$(winpath "$BIN/WUCSP41307.dll")"; then
  echo "script tests: regsvr32 WUCSP41307.dll failed"
  exit 1
fi
export TARVEL_BIN="$(winpath "$BIN")"

passed=0
failed=0
for script in "$SCRIPT_DIR"/*.js "$SCRIPT_DIR"/*.vbs; do
  [ -e "$script" ] || continue
  name=$(basename "$script")
  if [ -n "${TARVEL_SCRIPTS:-}" ]; then
    case " $TARVEL_SCRIPTS " in *" $name "*) ;; *) continue ;; esac
  fi
  home="$BUILD_ROOT/simhome/script/$name"
  rm -rf "$home"
  mkdir -p "$home"
  TARVEL_SIM_HOME="$(winpath "$home")" "$WINE" cscript //nologo "$(winpath "$script")" >"$home.out" 2>&1
  code=$?
  output=$(tr -d '\r' <"$home.out")
  summary=$(printf '%s\n' "$output" | grep -E '^[0-9]+ passed, [0-9]+ failed$' | tail -n 1)
  printf '%s\n' "$output" | grep -v -E '^[0-9]+ passed, [0-9]+ failed$' | sed "s/^/$name: /"
  if [ -z "$summary" ]; then
    echo "$name: no result line (syntax error or uncaught exception?)"
    failed=$((failed + 1))
    continue
  fi
  script_passed=${summary%% passed*}
  script_failed=${summary#*passed, }
  script_failed=${script_failed%% failed}
  echo "$name: $summary"
  passed=$((passed + script_passed))
  failed=$((failed + script_failed))
  if [ "$code" -ne 0 ] && [ "$script_failed" -eq 0 ]; then
    echo "$name: exit code $code"
    failed=$((failed + 1))
  fi
done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
