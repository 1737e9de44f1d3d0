#!/bin/sh
# Looks for the PINs of the PIN tests (pin_*.js, npapi-host/pin_*_test.cpp,
# win/pin_dialog_test.cpp, browser/run-browser-test.sh) in everything the
# test run wrote: the stores of simulated keys with their call logs, the page
# scripts' outputs, and the output of every test so far (ctest's
# LastTest.log). Names the file, never the PIN. Usage: check-no-pins.sh BUILD_ROOT
set -u
BUILD_ROOT=$1
places="$BUILD_ROOT/simhome"
[ -f "$BUILD_ROOT/Testing/Temporary/LastTest.log" ] && places="$places $BUILD_ROOT/Testing/Temporary/LastTest.log"
found=0
number=0
for pin in tvU31415926 tvS27182818 tvN16180339 tvW99990000 tvD58209749 tvB31337000; do
  number=$((number + 1))
  for file in $(grep -r -l -F -a -e "$pin" $places 2>/dev/null); do
    echo "test PIN number $number found in $file"
    found=1
  done
done
[ "$found" -eq 0 ] && echo "no test PIN in: $places"
exit $found
