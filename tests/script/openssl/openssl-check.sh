#!/bin/sh
# RSA of the simulated key against OpenSSL: a signature made through the
# ActiveX object opens with OpenSSL on the exported public key, a cipher
# text made by OpenSSL with that key decrypts on the key, a signature made
# through the key's CSP with each key spec verifies with OpenSSL against the
# certificate of that spec, and so does Sign's signature, through the
# certificate store and the CSP, against the registered certificate. The
# 2048-bit fixture's pair does the same through the object and the CSP.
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

SERIAL=0A0B0C0D0E0F1012
FIXTURES="$SCRIPT_DIR/../../fixtures"
"$WINE" regsvr32 /s "$(winpath "$BIN/Tarvel.dll")"
"$WINE" regsvr32 /s "$(winpath "$BIN/WUCSP41307.dll")"
"$WINE" "$BIN/tarvel-sim.exe" reset
"$WINE" "$BIN/tarvel-sim.exe" key insert "Reader 0" --serial "$SERIAL" --user-pin "$TARVEL_CHECK_PIN"
steps keys > "$work/keys.txt"
sed -n 1p "$work/keys.txt" | base64 -d > "$work/public.der"
sed -n 2p "$work/keys.txt" | base64 -d > "$work/signature.bin"
openssl rsa -RSAPublicKey_in -inform DER -in "$work/public.der" -pubout -out "$work/public.pem" 2>/dev/null

status=0
# The signature in file $2 opens with OpenSSL on the key in $3 to "abc", and a cipher text OpenSSL makes with that
# key decrypts through the object with container $4, key spec $5. $1 names the pair in the output.
object_check() {
  recovered=$(openssl pkeyutl -verifyrecover -pubin -inkey "$3" -in "$2" || true)
  if [ "$recovered" = "abc" ]; then echo "$1: signature opens with OpenSSL: ok"; else
    echo "FAIL $1 signature: '$recovered'"; status=1; fi
  cipher=$(printf 'from openssl' | openssl pkeyutl -encrypt -pubin -inkey "$3" | base64 -w0)
  plain=$(steps decrypt "$cipher" "$4" "$5")
  if [ "$plain" = "from openssl" ]; then echo "$1: OpenSSL's cipher text decrypts on the key: ok"; else
    echo "FAIL $1 decrypt: '$plain'"; status=1; fi
}
object_check "generated 1024-bit pair" "$work/signature.bin" "$work/public.pem" c1 1

# The CSP: container "csp" holds the ASCII fixture's pair as key spec 1 and the
# Chinese one's as key spec 2, container "c2048" the 2048-bit fixture's as key
# spec 2, which the object signs and decrypts with too.
text="signed through the CSP"
for case in "csp 1 ascii" "csp 2 chinese" "c2048 2 rsa2048"; do
  set -- $case
  container=$1 spec=$2 name=$3
  "$WINE" "$BIN/tarvel-sim.exe" container add "Reader 0" "$container" --p12 "$(winpath "$FIXTURES/$name.p12")" \
    --password fixture-p12 --spec "$spec"
  openssl x509 -inform DER -in "$FIXTURES/$name.der" -pubkey -noout > "$work/$name.pem"
  "$WINE" "$BIN/tarvel-csp-sign.exe" "Reader 0" "$SERIAL" "$container" "$spec" "$text" | tr -d '\r' | base64 -d \
    > "$work/csp-$name.sig" || true
  if printf '%s' "$text" | openssl dgst -sha1 -verify "$work/$name.pem" -signature "$work/csp-$name.sig" \
    >/dev/null 2>&1; then
    echo "CSP signature with $container key spec $spec verifies with OpenSSL against $name.der: ok"
  else
    echo "FAIL CSP signature with $container key spec $spec"
    status=1
  fi
done
steps sign c2048 2 abc | base64 -d > "$work/signature-2048.bin" || true
object_check "imported 2048-bit pair" "$work/signature-2048.bin" "$work/rsa2048.pem" c2048 2

# Sign: the certificate of store-one.p12, alone on a fresh key in Reader 0,
# registered in the user's store and taken out again at the end.
text="signed through the key's CSP"
"$WINE" "$BIN/tarvel-sim.exe" key remove "Reader 0"
"$WINE" "$BIN/tarvel-sim.exe" key insert "Reader 0" --user-pin "$TARVEL_CHECK_PIN"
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
