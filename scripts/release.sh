#!/bin/sh
# Builds the release packages into dist/:
#   tarvel-VERSION-win64.zip      the product: Tarvel.dll, its plug-in copy
#                                 NPTarvel67093.dll, install.cmd, uninstall.cmd,
#                                 the method reference, tarvel.js, the samples
#   tarvel-sim-VERSION-win64.zip  the simulated key for developers without
#                                 hardware: its libraries, tarvel-sim.exe, its
#                                 installers and README
#   tarvel-VERSION-x64.msi        the product as a per-machine MSI (scripts/msi/tarvel.wxs)
#   tarvel-sim-VERSION-x64.msi    the simulated key as a per-machine MSI (scripts/msi/tarvel-sim.wxs)
#   tarvel-VERSION-SHA256SUMS     the checksums of the zips and MSIs
# Each zip also holds SHA256SUMS of its own files. VERSION is the version of
# src/version.h, which every version block includes, so the file names and
# the files always agree.
# Signing: with TARVEL_SIGN_P12 (a PKCS#12 file holding the code-signing
# certificate and its key) every PE file and both MSIs get an Authenticode
# signature (SHA-256); the PKCS#12 password is read from the file that
# TARVEL_SIGN_PASSWORD_FILE names (never given on a command line), and
# TARVEL_SIGN_TIMESTAMP_URL, when set, names an RFC 3161 time-stamp server.
# Without TARVEL_SIGN_P12 the packages are unsigned, and this says so.
# Usage: sh scripts/release.sh [--no-build]   (--no-build: package build/win as it is)
# TARVEL_RELEASE_BIN, TARVEL_RELEASE_STAGE and TARVEL_RELEASE_DIST name other
# folders for the built files, the stage and the packages;
# TARVEL_RELEASE_VERSION gives the packages another version (the install
# test makes an older release with it, to upgrade from).
set -eu
cd "$(dirname "$0")/.."
ROOT=$(pwd)
# The install test packages a build of its own elsewhere.
BIN="${TARVEL_RELEASE_BIN:-$ROOT/build/win/bin}"
STAGE="${TARVEL_RELEASE_STAGE:-$ROOT/build/release}"
DIST="${TARVEL_RELEASE_DIST:-$ROOT/dist}"

# The four numbers of src/version.h, which every version block includes.
version_part() { sed -n "s/^#define TARVEL_VERSION_$1 \([0-9][0-9]*\)\$/\1/p" src/version.h; }
VERSION="$(version_part MAJOR).$(version_part MINOR).$(version_part PATCH).$(version_part BUILD)"
VERSION="${TARVEL_RELEASE_VERSION:-$VERSION}"
case "$VERSION" in
  *[0-9].*[0-9].*[0-9].*[0-9]) ;;
  *) echo "release: no version in src/version.h" >&2; exit 1 ;;
esac

if [ "${1:-}" != "--no-build" ]; then
  sh scripts/setup.sh
  sh scripts/build.sh win
fi
for file in Tarvel.dll tarvel-host.exe WUA41307.dll SKFAPI58214.dll WUCSP41307.dll tarvel-sim.exe \
  TarvelSimDrive.sys TarvelSimDrive.dll; do
  [ -f "$BIN/$file" ] || { echo "release: $BIN/$file is missing (build first)" >&2; exit 1; }
done

STRIP=$(command -v x86_64-w64-mingw32-strip || true)
# The build carries debug information (RelWithDebInfo); the packages do not.
strip_debug() {
  if [ -n "$STRIP" ]; then "$STRIP" --strip-debug "$@"; fi
}

# --- Signing (Authenticode) -------------------------------------------------
SIGN_P12="${TARVEL_SIGN_P12:-}"
if [ -n "$SIGN_P12" ]; then
  command -v osslsigncode >/dev/null 2>&1 || { echo "release: osslsigncode is missing (scripts/setup.sh)" >&2; exit 1; }
  [ -f "$SIGN_P12" ] || { echo "release: TARVEL_SIGN_P12: $SIGN_P12 not found" >&2; exit 1; }
  SIGN_PASSWORD_FILE="${TARVEL_SIGN_PASSWORD_FILE:-}"
  [ -n "$SIGN_PASSWORD_FILE" ] && [ -f "$SIGN_PASSWORD_FILE" ] ||
    { echo "release: TARVEL_SIGN_PASSWORD_FILE must name the file that holds the PKCS#12 password" >&2; exit 1; }
  echo "release: signing with $SIGN_P12"
else
  echo "release: TARVEL_SIGN_P12 is not set: the binaries and MSIs are NOT signed"
fi

# Signs one PE file or MSI in place (SHA-256; time-stamped when a server is
# given). The password goes to osslsigncode as the name of its file.
sign() {
  [ -n "$SIGN_P12" ] || return 0
  set -- "$1" "$1.signing"
  rm -f "$2"
  if [ -n "${TARVEL_SIGN_TIMESTAMP_URL:-}" ]; then
    osslsigncode sign -pkcs12 "$SIGN_P12" -readpass "$SIGN_PASSWORD_FILE" -h sha256 \
      -ts "$TARVEL_SIGN_TIMESTAMP_URL" -in "$1" -out "$2" >/dev/null
  else
    osslsigncode sign -pkcs12 "$SIGN_P12" -readpass "$SIGN_PASSWORD_FILE" -h sha256 -in "$1" -out "$2" >/dev/null
  fi || { rm -f "$2"; echo "release: signing $1 failed" >&2; exit 1; }
  mv -f "$2" "$1"
}
# --- end of signing ----------------------------------------------------------

# --- MSI packages --------------------------------------------------------------
command -v wixl >/dev/null 2>&1 || { echo "release: wixl is missing (scripts/setup.sh)" >&2; exit 1; }
# Builds DIST/NAME.msi from scripts/msi/WXS with the files of FOLDER (wixl
# reads them from its working folder: a copy of FOLDER with the MSI's own
# helpers), then signs it.
build_msi() {
  name=$1 wxs=$2 folder=$3
  work="$STAGE/msi-$name"
  rm -rf "$work"
  cp -R "$folder" "$work"
  cp scripts/msi/settings.js "$work/"
  : >"$work/stand-in"  # the simulator's stand-ins of the key software's files are empty
  rm -f "$DIST/$name.msi"
  (cd "$work" && wixl -a x64 -D Version="$VERSION" -o "$DIST/$name.msi" "$ROOT/scripts/msi/$wxs") ||
    { echo "release: wixl failed for $wxs" >&2; exit 1; }
  # What wixl cannot say: the settings' script actions run 64-bit
  # (msidbCustomActionType64BitScript, 0x1000) with a hidden target (0x2000).
  if grep -q 'BinaryKey="SettingsScript"' "scripts/msi/$wxs"; then
    for type in 3077; do  # JScript in the Binary table, deferred, no impersonation
      msibuild "$DIST/$name.msi" -q "UPDATE \`CustomAction\` SET \`Type\` = $((type + 12288)) WHERE \`Source\` = 'SettingsScript' AND \`Type\` = $type" >/dev/null ||
        { echo "release: msibuild failed for $wxs" >&2; exit 1; }
    done
  fi
  rm -rf "$work"
  sign "$DIST/$name.msi"
}
# --- end of MSI packages -------------------------------------------------------

# Writes SHA256SUMS of every file under a folder, with paths relative to it.
checksums() {
  (cd "$1" && find . -type f ! -name SHA256SUMS | sed 's|^\./||' | LC_ALL=C sort | xargs -d '\n' sha256sum >SHA256SUMS)
}

# A zip of one folder of the stage, its entries under the folder's name.
package() {
  rm -f "$DIST/$1.zip"
  (cd "$STAGE" && cmake -E tar cf "$DIST/$1.zip" --format=zip --mtime="2000-01-01 00:00:00 UTC" "$1")
}

rm -rf "$STAGE"
mkdir -p "$STAGE" "$DIST"

# The product.
PRODUCT="tarvel-$VERSION-win64"
P="$STAGE/$PRODUCT"
mkdir -p "$P/docs" "$P/web/samples"
cp "$BIN/Tarvel.dll" "$P/Tarvel.dll"
strip_debug "$P/Tarvel.dll"
sign "$P/Tarvel.dll"
cp "$P/Tarvel.dll" "$P/NPTarvel67093.dll"  # the same file under the name NPAPI browsers load
cp scripts/install.cmd scripts/uninstall.cmd "$P/"
# The extension's native-messaging host and its manifests, beside install.cmd,
# which registers them; the unpacked extension for the browsers.
cp "$BIN/tarvel-host.exe" "$P/tarvel-host.exe"
strip_debug "$P/tarvel-host.exe"
sign "$P/tarvel-host.exe"
cp host/manifests/*.json "$P/"
if git ls-files --error-unmatch extension/manifest.json >/dev/null 2>&1; then
  git ls-files -z extension | xargs -0 cp --parents -t "$P"  # the extension's own files, nothing left beside them
else
  cp -R extension "$P/extension"
fi
cp docs/methods.md "$P/docs/methods.md"
cp web/tarvel.js web/README.md "$P/web/"
cp web/samples/*.html web/samples/*.js web/samples/*.css "$P/web/samples/"
cat >"$P/README.txt" <<TEXT
Tarvel $VERSION for Windows x64

Tarvel lets the script of a web page drive a USB crypto key: Internet Explorer
loads Tarvel.dll as the ActiveX object Tarvel.ZTarvel, other browsers load
NPTarvel67093.dll (the same file) as the plug-in for application/NPTarvel58214.

Install (as administrator):  install.cmd
  It asks for the settings (the SO PIN that initKey uses, the PINs of the SKF
  reset, the key drive's identification value) unless TARVEL_SO_PIN,
  TARVEL_SKF_ADMIN_PIN, TARVEL_SKF_USER_PIN and TARVEL_KEY_DRIVE_ID are set.
Remove (as administrator):   uninstall.cmd

Browsers without ActiveX or NPAPI: load the unpacked extension of extension/
(Chrome, Edge, Firefox); install.cmd registers its native-messaging host,
tarvel-host.exe, with the two org.tarvel.host.*.json manifests.

For pages:
  web/tarvel.js       one script API for both front-ends: Tarvel.open().call("GetDeviceCount")
  web/samples/        pages to start from: keys, PINs, certificates, signing, key files
  docs/methods.md     every method: arguments, results, failures, status codes

No key at hand? tarvel-sim-$VERSION-win64.zip holds a simulated key.
SHA256SUMS lists the checksums of these files.
TEXT
checksums "$P"
package "$PRODUCT"

# The simulated key.
SIMULATOR="tarvel-sim-$VERSION-win64"
S="$STAGE/$SIMULATOR"
mkdir -p "$S"
cp "$BIN/WUA41307.dll" "$BIN/SKFAPI58214.dll" "$BIN/WUCSP41307.dll" "$BIN/tarvel-sim.exe" \
  "$BIN/TarvelSimDrive.dll" "$S/"
for file in "$S"/*.dll "$S"/*.exe; do strip_debug "$file"; done
# The key drive's kernel driver as it was linked (stripping would move its sections).
cp "$BIN/TarvelSimDrive.sys" "$S/"
for file in "$S"/*.dll "$S"/*.exe "$S"/*.sys; do sign "$file"; done
cp scripts/install-sim.cmd scripts/uninstall-sim.cmd "$S/"
cp sim/README.md "$S/README-simulator.md"
cat >"$S/README.txt" <<TEXT
Tarvel $VERSION: the simulated key, for developers without hardware

It stands in for the key vendor's software and a USB key: WUA41307.dll (the
vendor library), SKFAPI58214.dll (the SKF library), WUCSP41307.dll (the CSP),
TarvelSimDrive.sys and TarvelSimDrive.dll (the key's drive, which
"tarvel-sim drive install" starts) and tarvel-sim.exe, which manages virtual
readers and keys.

1. Install Tarvel (tarvel-$VERSION-win64.zip, install.cmd), then, as
   administrator, run install-sim.cmd from this folder.
2. Insert a simulated key (user PIN and SO PIN 12345678 unless given):
     "%ProgramFiles%\\Tarvel\\tarvel-sim.exe" key insert "Reader 0" --label "My key"
     "%ProgramFiles%\\Tarvel\\tarvel-sim.exe" list
3. Open web/samples/keys.html of the product package in Internet Explorer,
   or run a page script with cscript: new ActiveXObject("Tarvel.ZTarvel").

Every library call is logged (tarvel-sim log); README-simulator.md lists the
commands, the store and the library's status codes.
Remove with uninstall-sim.cmd (each user's store %LOCALAPPDATA%\\TarvelSim stays).
TEXT
checksums "$S"
package "$SIMULATOR"

# --- MSI packages: built from the signed files of the two packages ------------
PRODUCT_MSI="tarvel-$VERSION-x64"
SIMULATOR_MSI="tarvel-sim-$VERSION-x64"
build_msi "$PRODUCT_MSI" tarvel.wxs "$P"
build_msi "$SIMULATOR_MSI" tarvel-sim.wxs "$S"
# --- end of MSI packages -------------------------------------------------------

(cd "$DIST" && sha256sum "$PRODUCT.zip" "$SIMULATOR.zip" "$PRODUCT_MSI.msi" "$SIMULATOR_MSI.msi" >"tarvel-$VERSION-SHA256SUMS")
echo "release: $DIST/$PRODUCT.zip"
echo "release: $DIST/$SIMULATOR.zip"
echo "release: $DIST/$PRODUCT_MSI.msi"
echo "release: $DIST/$SIMULATOR_MSI.msi"
cat "$DIST/tarvel-$VERSION-SHA256SUMS"
