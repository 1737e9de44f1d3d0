#!/bin/sh
# The main job: build, install the DLL and the simulated key into a Wine
# prefix, create a simulated key, and show the device information of the
# present keys and a certificate imported onto one, the way a web page does.
set -eu
cd "$(dirname "$0")/.."
. scripts/win-session.sh
sh scripts/install-prefix.sh "$BUILD_ROOT/bin"
sh scripts/demo-run.sh
stop_wineserver
