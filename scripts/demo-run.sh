#!/bin/sh
# The demo page on a simulated key, in the prefix that scripts/install-prefix.sh
# installed: registers the installed Tarvel.dll, creates a simulated key with
# tarvel-sim, runs the page script demo/demo.js with cscript, and lists the
# files the page left on the key.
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
DEMO_JS="$("$WINE" winepath -w "$ROOT/demo/demo.js" 2>/dev/null)"
"$WINE" cscript //nologo "$DEMO_JS"
echo "demo: the files the page left on the key (tarvel-sim file list)"
sim file list "Reader 0"

# The certificate the page put on the key, registered with Windows as the
# key's middleware would; the page picks it and signs through the key's CSP,
# and OpenSSL verifies the signature against the certificate.
echo "demo: tarvel-sim certs register \"Reader 0\""
sim certs register "Reader 0"
TEXT="Signed through the key's CSP"
output=$("$WINE" cscript //nologo "$DEMO_JS" store "$TEXT" | tr -d '\r')
printf '%s\n' "$output"
sim certs unregister "Reader 0" >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '%s\n' "$output" | sed -n 's/^  signature of .*(Sign): //p' | base64 -d > "$work/signature.bin"
openssl x509 -inform DER -in "$ROOT/tests/fixtures/ascii.der" -noout -pubkey > "$work/public.pem"
if printf '%s' "$TEXT" | openssl dgst -sha1 -verify "$work/public.pem" -signature "$work/signature.bin" >/dev/null 2>&1
then
  echo "demo: OpenSSL verifies the signature against the certificate (SHA-1, PKCS#1 v1.5): yes"
else
  echo "demo: OpenSSL verifies the signature against the certificate: NO" >&2
  exit 1
fi
