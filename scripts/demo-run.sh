#!/bin/sh
# The demo page on a simulated key, in the prefix that scripts/install-prefix.sh
# installed: registers the installed Tarvel.dll, creates a simulated key with
# tarvel-sim, and runs the page script demo/demo.js with cscript.
# Run by scripts/demo.sh.
set -eu
cd "$(dirname "$0")/.."
ROOT=$(pwd)
BUILD_ROOT=${BUILD_ROOT:-$ROOT/build/win}
. scripts/wine-env.sh

INSTALL_WIN='C:\Program Files\Tarvel'
"$WINE" regsvr32 /s "$INSTALL_WIN\Tarvel.dll" || {
  echo "demo: registering $INSTALL_WIN\\Tarvel.dll failed" >&2
  exit 1
}

sim() { "$WINE" "$INSTALL_WIN\tarvel-sim.exe" "$@"; }
# The demo key's user PIN is made afresh for each run and reaches the page
# script through its environment only.
TARVEL_DEMO_PIN="dm$(od -An -N4 -tu4 /dev/urandom | tr -d ' ')"
TARVEL_DEMO_SO_PIN="so$(od -An -N4 -tu4 /dev/urandom | tr -d ' ')"
export TARVEL_DEMO_PIN TARVEL_DEMO_SO_PIN
# The certificate the page imports: a PKCS#12 fixture of the tests.
TARVEL_DEMO_P12="$("$WINE" winepath -w "$ROOT/tests/fixtures/ascii.p12" 2>/dev/null)"
export TARVEL_DEMO_P12
sim reset
sim key insert "Reader 0" --serial 5456A1B2C3D40001 --label "Demo key" --pcode 41307 --total 65536 --free 40960 \
  --user-pin "$TARVEL_DEMO_PIN" --so-pin "$TARVEL_DEMO_SO_PIN"
# The key's drive (K:), through which SetTime sets the key's clock. The driver
# service starts again with the prefix's services.
sim drive install --letter K

echo "demo: the page script demo/demo.js, one simulated key in Reader 0"
"$WINE" cscript //nologo "$("$WINE" winepath -w "$ROOT/demo/demo.js" 2>/dev/null)"
