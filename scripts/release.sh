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
Or the MSI tarvel-$VERSION-x64.msi (per machine), the settings as properties:
  msiexec /i tarvel-$VERSION-x64.msi INITKEYSOPIN=... SKFADMINPIN=... SKFUSERPIN=... KEYDRIVEID=N /qn
  (KEYDRIVEID in decimal; the PINs stay out of the installer's log; a repair
  or an upgrade keeps the machine's settings). Remove: msiexec /x tarvel-$VERSION-x64.msi /qn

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
for file in "$S"/*.dll "$S"/*.exe "$S"/*.sys; do sign "$file"; done
cp scripts/install-sim.cmd scripts/uninstall-sim.cmd "$S/"
cp sim/README.md "$S/README-simulator.md"
# --- The page runner: tarvel.js and a page script under cscript ---------------
cp web/runner/run-page.cmd web/runner/run-page.js web/runner/keys-page.js web/tarvel.js "$S/"
# --- end of the page runner ----------------------------------------------------
cat >"$S/README.txt" <<TEXT
Tarvel $VERSION: the simulated key, for developers without hardware

It stands in for the key vendor's software and a USB key: WUA41307.dll (the
vendor library), SKFAPI58214.dll (the SKF library), WUCSP41307.dll (the CSP),
TarvelSimDrive.sys and TarvelSimDrive.dll (the key's drive, which
"tarvel-sim drive install" starts) and tarvel-sim.exe, which manages virtual
readers and keys. Its installers also lay down empty stand-ins of the key
software's files in System32 (WUC00001.dll, ..., drivers\\zkeyusb.sys, each
only where none is) so that the page method tarvel() finds it installed, and
remove them again.

== The values the product's installers ask for, for the simulated key ==

  setting                         install.cmd variable    MSI property   value
  SO PIN of initKey               TARVEL_SO_PIN           INITKEYSOPIN   12345678
  SKF administrator PIN (reset)   TARVEL_SKF_ADMIN_PIN    SKFADMINPIN    123456
  SKF user PIN (reset)            TARVEL_SKF_USER_PIN     SKFUSERPIN     111111
  key drive identification value  TARVEL_KEY_DRIVE_ID     KEYDRIVEID     0x5A4B (MSI: decimal 23115)

These are the PINs a new simulated key has (tarvel-sim key insert; --so-pin
and the skf options change them). A key's own values come from its vendor.

== Install on Windows (as administrator) ==

With the MSIs (tarvel-$VERSION-x64.msi is in the product's packages):
  msiexec /i tarvel-$VERSION-x64.msi INITKEYSOPIN=12345678 SKFADMINPIN=123456 SKFUSERPIN=111111 KEYDRIVEID=23115 /qn
  msiexec /i tarvel-sim-$VERSION-x64.msi /qn
The PINs stay out of the installer's log; a repair
(msiexec /i tarvel-$VERSION-x64.msi REINSTALL=ALL REINSTALLMODE=vomus /qn) or
an upgrade needs no properties: the machine's settings stay. Remove:
msiexec /x tarvel-sim-$VERSION-x64.msi /qn, then msiexec /x tarvel-$VERSION-x64.msi /qn.

With the .cmd installers: the settings come from the environment (or are
asked for), then install.cmd of the product, then install-sim.cmd of this
folder:
  set TARVEL_SO_PIN=12345678
  set TARVEL_SKF_ADMIN_PIN=123456
  set TARVEL_SKF_USER_PIN=111111
  set TARVEL_KEY_DRIVE_ID=0x5A4B
  ..\\tarvel-$VERSION-win64\\install.cmd
  install-sim.cmd
Remove with uninstall-sim.cmd, then the product's uninstall.cmd (each user's
store %LOCALAPPDATA%\\TarvelSim stays).

== Under Wine (Linux) ==

Give the settings as environment variables: answers piped into the
installers' questions do not reach them under Wine. Use the Chinese code page,
or the key's dialogs and messages are unreadable: LC_ALL=zh_CN.UTF-8 (a
locale made with localedef, and a Chinese font such as fonts-wqy-microhei).
  (wine: Debian's /usr/lib/wine/wine64, in the prefix of WINEPREFIX)
  export LC_ALL=zh_CN.UTF-8 WINEDEBUG=-all
  TARVEL_SO_PIN=12345678 TARVEL_SKF_ADMIN_PIN=123456 TARVEL_SKF_USER_PIN=111111 \\
    TARVEL_KEY_DRIVE_ID=0x5A4B wine cmd /c tarvel-$VERSION-win64/install.cmd
  wine cmd /c tarvel-sim-$VERSION-win64/install-sim.cmd
or: wine msiexec /i tarvel-$VERSION-x64.msi INITKEYSOPIN=12345678 SKFADMINPIN=123456 SKFUSERPIN=111111 KEYDRIVEID=23115 /qn
and wine msiexec /i tarvel-sim-$VERSION-x64.msi /qn. Wine's msiexec repairs
only with REINSTALL=ALL REINSTALLMODE=vomus (its /f takes no package).

== A key, and a page script ==

Insert a simulated key (it prints what it made):
  "%ProgramFiles%\\Tarvel\\tarvel-sim.exe" key insert "Reader 0" --label "My key"
  "%ProgramFiles%\\Tarvel\\tarvel-sim.exe" list
  (under Wine: wine "C:\\Program Files\\Tarvel\\tarvel-sim.exe" key insert "Reader 0")
Run a page script with tarvel.js, as a page would, under cscript (its
arguments by position in the array args):
  run-page.cmd keys-page.js 0
  (under Wine: wine cmd /c run-page.cmd keys-page.js 0)
keys-page.js is an example; Tarvel.open() makes the object from its ProgID.
Wine's cscript runs no .wsf files and has no WScript.Arguments.Named, which
is why run-page passes arguments by position.

The sample pages (web/samples/ of the product package) open on the roads a
machine has: on Windows in Internet Explorer (the ActiveX object) or in
Chrome, Edge or Firefox with the Tarvel extension (the product's README.txt);
an NPAPI browser takes the plug-in. Under Wine there is no HTML engine, so
no Internet Explorer: run the pages' scripts with run-page, or open the
pages in a Linux browser with the extension, its host running under Wine.

Every library call is logged (tarvel-sim log); README-simulator.md lists the
commands (file add, fail --list for the entry names a fault may take,
container add --p12 FILE --password-file PFILE or - for standard input), the
store and the library's status codes.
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
