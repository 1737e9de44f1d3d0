#!/bin/sh
# Looks for the PINs of the PIN tests (pin_*.js, npapi-host/pin_*_test.cpp,
# win/pin_dialog_test.cpp, win/sim_csp_test.cpp, browser/run-browser-test.sh) in everything the
# test run wrote: the stores of simulated keys with their call logs, the page
# scripts' outputs, and the output of every test so far (ctest's
# LastTest.log); the same for the fixtures' PKCS#12 password and their private
# keys' bytes. Names the file, never the secret. Usage: check-no-pins.sh BUILD_ROOT
set -u
BUILD_ROOT=$1
places="$BUILD_ROOT/simhome"
[ -f "$BUILD_ROOT/Testing/Temporary/LastTest.log" ] && places="$places $BUILD_ROOT/Testing/Temporary/LastTest.log"
found=0
number=0
for pin in tvU31415926 tvS27182818 tvN16180339 tvW99990000 tvD58209749 tvB31337000 tvK27182845; do
  number=$((number + 1))
  for file in $(grep -r -l -F -a -e "$pin" $places 2>/dev/null); do
    echo "test PIN number $number found in $file"
    found=1
  done
done
# The fixtures' PKCS#12 password, and the private keys inside them: 16 bytes
# of each private exponent, as raw bytes and as hex text of either case.
FIXTURES="$(dirname "$0")/../fixtures"
if grep -r -l -F -a -e "fixture-p12" $places >/dev/null 2>&1; then
  for file in $(grep -r -l -F -a -e "fixture-p12" $places); do echo "the fixtures' password found in $file"; done
  found=1
fi
for p12 in "$FIXTURES"/*.p12; do
  exponent=$(openssl pkcs12 -in "$p12" -nocerts -nodes -passin pass:fixture-p12 2>/dev/null |
    openssl rsa -text -noout 2>/dev/null | sed -n '/privateExponent/,/prime1/p' | sed -n '2,3p' | tr -d ' :\n' |
    cut -c1-32)
  [ ${#exponent} -eq 32 ] || continue
  upper=$(printf '%s' "$exponent" | tr a-f A-F)
  raw=$(mktemp)
  printf '%s' "$exponent" | sed 's/../\\x&/g' | xargs -0 printf '%b' >"$raw"
  # A newline byte would split the raw pattern into shorter ones.
  printf '%s' "$exponent" | grep -q -E '^(..)*0a' && : >"$raw"
  for file in $(grep -r -l -a -e "$exponent" -e "$upper" $places 2>/dev/null) \
              $([ -s "$raw" ] && grep -r -l -a -F -f "$raw" $places 2>/dev/null); do
    echo "private key bytes of $(basename "$p12") found in $file"
    found=1
  done
  rm -f "$raw"
done
[ "$found" -eq 0 ] && echo "no test PIN, password or private key in: $places"
exit $found
