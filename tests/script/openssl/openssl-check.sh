#!/bin/sh
# RSA of the simulated key against OpenSSL: a signature made through the
# ActiveX object opens with OpenSSL on the exported public key, and a cipher
# text made by OpenSSL with that key decrypts on the key. Sign, through the
# certificate store and the key's CSP, verifies with OpenSSL against the
# certificate (a fixture of tests/fixtures).
# Usage: openssl-check.sh BUILD_ROOT SCRIPT_DIR
set -eu
BUILD_ROOT=$1
SCRIPT_DIR=$2
. "$SCRIPT_DIR/../../../scripts/wine-env.sh"
BIN="$BUILD_ROOT/bin"
work="$BUILD_ROOT/simhome/openssl-check"
rm -rf "$work"
mkdir -p "$work"
export TARVEL_SIM_HOME="$(winpath "$work")"
TARVEL_CHECK_PIN="oc$(od -An -N4 -tu4 /dev/urandom | tr -d ' ')"
export TARVEL_CHECK_PIN
steps() { "$WINE" cscript //nologo "$(winpath "$SCRIPT_DIR/rsa_steps.js")" "$@" | tr -d '\r'; }

"$WINE" regsvr32 /s "$(winpath "$BIN/Tarvel.dll")"
"$WINE" regsvr32 /s "$(winpath "$BIN/WUCSP41307.dll")"
"$WINE" "$BIN/tarvel-sim.exe" reset
"$WINE" "$BIN/tarvel-sim.exe" key insert "Reader 0" --user-pin "$TARVEL_CHECK_PIN"
steps keys > "$work/keys.txt"
sed -n 1p "$work/keys.txt" | base64 -d > "$work/public.der"
sed -n 2p "$work/keys.txt" | base64 -d > "$work/signature.bin"
openssl rsa -RSAPublicKey_in -inform DER -in "$work/public.der" -pubout -out "$work/public.pem" 2>/dev/null

status=0
recovered=$(openssl pkeyutl -verifyrecover -pubin -inkey "$work/public.pem" -in "$work/signature.bin")
if [ "$recovered" = "abc" ]; then echo "signature opens with OpenSSL: ok"; else echo "FAIL signature: '$recovered'"; status=1; fi

cipher=$(printf 'from openssl' | openssl pkeyutl -encrypt -pubin -inkey "$work/public.pem" | base64 -w0)
plain=$(steps decrypt "$cipher")
if [ "$plain" = "from openssl" ]; then echo "OpenSSL's cipher text decrypts on the key: ok"; else echo "FAIL decrypt: '$plain'"; status=1; fi
# Sign: the certificate of store-one.p12 registered for the key in Reader 0,
# taken out of the user's store again at the end.
FIXTURES="$SCRIPT_DIR/../../fixtures"
text="signed through the key's CSP"
"$WINE" "$BIN/tarvel-sim.exe" container add "Reader 0" c-store --p12 "$(winpath "$FIXTURES/store-one.p12")" \
  --password fixture-p12 --spec 2
"$WINE" "$BIN/tarvel-sim.exe" certs register "Reader 0" >/dev/null
signature=$("$WINE" cscript //nologo "$(winpath "$SCRIPT_DIR/cert_store_steps.js")" "$text" | tr -d '\r')
"$WINE" "$BIN/tarvel-sim.exe" certs unregister "Reader 0" >/dev/null
printf '%s' "$signature" | base64 -d > "$work/store-signature.bin"
sed -n 's/^certificate=//p' "$FIXTURES/store-one.txt" | base64 -d |
  openssl x509 -inform DER -noout -pubkey > "$work/store-public.pem"
if printf '%s' "$text" | openssl dgst -sha1 -verify "$work/store-public.pem" -signature "$work/store-signature.bin" \
  >/dev/null 2>&1; then
  echo "Sign's signature verifies with OpenSSL against the certificate: ok"
else
  echo "FAIL Sign: '$signature'"
  status=1
fi
exit $status
