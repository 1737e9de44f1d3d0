#!/bin/sh
# Configures and builds one preset (win or native).
set -eu
cd "$(dirname "$0")/.."
preset="$1"
[ -f "build/$preset/build.ninja" ] || cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
