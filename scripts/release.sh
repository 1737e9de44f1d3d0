#!/bin/sh
# Builds the release packages into dist/:
#   tarvel-VERSION-win64.zip      the product: Tarvel.dll, its plug-in copy
#                                 NPTarvel67093.dll, install.cmd, uninstall.cmd,
#                                 the method reference, tarvel.js, the samples
#   tarvel-sim-VERSION-win64.zip  the simulated key for developers without
#                                 hardware: its libraries, tarvel-sim.exe, its
#                                 installers and README
#   tarvel-VERSION-SHA256SUMS     the checksums of both zips
# Each zip also holds SHA256SUMS of its own files. VERSION is the version of
# src/version.h, which every version block includes, so the file names and
# the files always agree.
# Usage: sh scripts/release.sh [--no-build]   (--no-build: package build/win as it is)
# TARVEL_RELEASE_BIN, TARVEL_RELEASE_STAGE and TARVEL_RELEASE_DIST name other
# folders for the built files, the stage and the packages.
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
cp "$P/Tarvel.dll" "$P/NPTarvel67093.dll"  # the same file under the name NPAPI browsers load
cp scripts/install.cmd scripts/uninstall.cmd "$P/"
# The extension's native-messaging host and its manifests, beside install.cmd,
# which registers them; the unpacked extension for the browsers.
cp "$BIN/tarvel-host.exe" "$P/tarvel-host.exe"
strip_debug "$P/tarvel-host.exe"
cp host/manifests/*.json "$P/"
if git ls-files --error-unmatch extension/manifest.json >/dev/null 2>&1; then
  git ls-files -z extension | xargs -0 cp --parents -t "$P"  # the extension's own files, nothing left beside them
else
  cp -R extension "$P/extension"
fi
cp docs/methods.md docs/protocol.md "$P/docs/"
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
tarvel-host.exe, with the two org.tarvel.host.*.json manifests ("install.cmd
/user" registers the host for the current user only).

For pages:
  web/tarvel.js       one script API for both front-ends: Tarvel.open().call("GetDeviceCount")
  web/samples/        pages to start from: keys, PINs, certificates, signing, key files
  docs/methods.md     every method: arguments, results, failures, status codes
  docs/protocol.md    the extension's messages, limits and errors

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
# The road for a web developer's own browser on Linux: the simulated key
# under Wine, reached through the extension (setup-browsers.sh connects them).
cp scripts/setup-browsers.sh "$S/"
cat >>"$S/README.txt" <<TEXT

On Linux: your page in your own Chromium, Chrome or Firefox

The key runs under Wine 8 (Debian: apt-get install wine64); your browser reaches
it through the Tarvel extension and tarvel-host.exe. From the folder where both
zips are:

1. Unzip them, make a Wine prefix for Tarvel and install both into it (the
   installer asks for its settings, or takes TARVEL_SO_PIN, TARVEL_SKF_ADMIN_PIN,
   TARVEL_SKF_USER_PIN and TARVEL_KEY_DRIVE_ID from the environment):
     unzip tarvel-$VERSION-win64.zip && unzip tarvel-sim-$VERSION-win64.zip
     export WINEPREFIX=\$HOME/.wine-tarvel
     wine64 wineboot -i
     (cd tarvel-$VERSION-win64 && wine64 cmd /c install.cmd)
     (cd tarvel-sim-$VERSION-win64 && wine64 cmd /c install-sim.cmd)
2. Insert a simulated key (user PIN and SO PIN 12345678):
     wine64 'C:\\Program Files\\Tarvel\\tarvel-sim.exe' key insert "Reader 0" --label "My key"
3. Connect your browsers to that prefix (a launcher and the native-messaging
   manifests in your home; nothing outside it):
     sh tarvel-sim-$VERSION-win64/setup-browsers.sh
4. Load the extension, the folder tarvel-$VERSION-win64/extension, as the
   script says: Chromium or Chrome: chrome://extensions, "Developer mode",
   "Load unpacked"; Firefox: about:debugging#/runtime/this-firefox, "Load
   Temporary Add-on...", its manifest.json.
5. Serve the pages over http from this machine (the extension serves https:
   sites and http://localhost, http://127.0.0.1 and http://[::1] only; file:
   pages get no key):
     cd tarvel-$VERSION-win64/web && python3 -m http.server 8000 --bind 127.0.0.1
   Open http://127.0.0.1:8000/samples/keys.html and click "List keys": the
   extension asks you to allow the site; allow it, and the key is listed. The
   PIN dialog of the key opens as a window of its own when a page signs. A page
   that changes what is on the key (sign.html makes a key pair) is asked for
   once more; erasing the key is asked for every time.
6. Your own page: put it beside samples/, load tarvel.js, and call
     Tarvel.open().request("GetDeviceCount", [], function (r) { alert(r.value); });
   (docs/methods.md: every method; docs/protocol.md: the extension's messages).
   Each site gets its own connection to the key: a PIN one site checked is
   asked for again on another. The extension's options page lists the sites
   you allowed; forget one there to end its connection.
Undo step 3 with: sh setup-browsers.sh --remove
TEXT
checksums "$S"
package "$SIMULATOR"

(cd "$DIST" && sha256sum "$PRODUCT.zip" "$SIMULATOR.zip" >"tarvel-$VERSION-SHA256SUMS")
echo "release: $DIST/$PRODUCT.zip"
echo "release: $DIST/$SIMULATOR.zip"
cat "$DIST/tarvel-$VERSION-SHA256SUMS"
