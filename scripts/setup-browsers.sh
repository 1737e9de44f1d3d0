#!/bin/sh
# Lets the browsers of a Linux desktop reach the simulated key: for a Wine
# prefix where install.cmd (and install-sim.cmd) have installed Tarvel, writes
# a launcher that runs tarvel-host.exe under Wine in that prefix, and the
# native-messaging manifests (org.tarvel.host.json, with the launcher's
# absolute path) where Chromium, Google Chrome and Firefox look for them in
# the user's home; then tells how to load the unpacked extension in each.
#
# Usage: setup-browsers.sh [--prefix WINEPREFIX] [--wine WINE64] [--remove]
#   --prefix  the Wine prefix (default: $WINEPREFIX, else ~/.wine)
#   --wine    the wine64 program (default: /usr/lib/wine/wine64, else wine64 or wine on PATH)
#   --remove  takes the launcher, its log and the manifests away again
set -eu

PREFIX="${WINEPREFIX:-$HOME/.wine}"
WINE=""
REMOVE=0
while [ $# -gt 0 ]; do
  case "$1" in
    --prefix) PREFIX=${2:?--prefix needs a folder}; shift 2 ;;
    --wine) WINE=${2:?--wine needs a program}; shift 2 ;;
    --remove) REMOVE=1; shift ;;
    -h|--help) sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "setup-browsers: unknown option $1 (see --help)" >&2; exit 2 ;;
  esac
done

NAME=org.tarvel.host
CHROMIUM_ORIGIN="chrome-extension://jdppejgichlpccbfhgdakfldfeefnfdp/"
FIREFOX_ID="extension@tarvel"
DATA_DIR="${XDG_DATA_HOME:-$HOME/.local/share}/tarvel"
CONFIG_DIR="${XDG_CONFIG_HOME:-$HOME/.config}"
LAUNCHER="$DATA_DIR/tarvel-host-launcher.sh"
# Where each browser looks for a user's native-messaging hosts on Linux.
CHROMIUM_DIR="$CONFIG_DIR/chromium/NativeMessagingHosts"
CHROME_DIR="$CONFIG_DIR/google-chrome/NativeMessagingHosts"
FIREFOX_DIR="$HOME/.mozilla/native-messaging-hosts"

if [ "$REMOVE" -eq 1 ]; then
  for dir in "$CHROMIUM_DIR" "$CHROME_DIR" "$FIREFOX_DIR"; do rm -f "$dir/$NAME.json"; done
  rm -f "$LAUNCHER" "$DATA_DIR/tarvel-host.log"
  rmdir "$DATA_DIR" 2>/dev/null || true
  echo "setup-browsers: removed the launcher and the manifests"
  exit 0
fi

# The paths go into a shell script and JSON: refuse what would need quoting there.
for value in "$PREFIX" "$HOME" "$DATA_DIR" "$CONFIG_DIR"; do
  case "$value" in
    *\'*|*\"*|*\\*|*"
"*) echo "setup-browsers: the path $value holds a quote, a backslash or a line break; use another" >&2; exit 2 ;;
  esac
done
case "$PREFIX" in /*) ;; *) PREFIX="$(pwd)/$PREFIX" ;; esac

if [ -z "$WINE" ]; then
  for candidate in /usr/lib/wine/wine64 "$(command -v wine64 || true)" "$(command -v wine || true)"; do
    if [ -n "$candidate" ] && [ -x "$candidate" ]; then WINE=$candidate; break; fi
  done
fi
[ -n "$WINE" ] && [ -x "$WINE" ] || { echo "setup-browsers: no wine64 found (install Wine, or give --wine)" >&2; exit 1; }
case "$WINE" in *\'*|*\"*|*\\*) echo "setup-browsers: the path $WINE holds a quote or a backslash" >&2; exit 2 ;; esac

HOST_FILE="$PREFIX/drive_c/Program Files/Tarvel/tarvel-host.exe"
if [ ! -f "$HOST_FILE" ]; then
  echo "setup-browsers: $HOST_FILE is missing: install Tarvel into this prefix first" >&2
  echo "  (WINEPREFIX=$PREFIX wine64 cmd /c install.cmd, from tarvel-VERSION-win64.zip)" >&2
  exit 1
fi

mkdir -p "$DATA_DIR"
cat > "$LAUNCHER" <<LAUNCHER
#!/bin/sh
# Written by setup-browsers.sh: the browser starts this for the Tarvel
# extension; it runs tarvel-host.exe under Wine in the prefix below, with the
# browser's display (for the PIN dialog). Wine's own messages go to the log.
export WINEPREFIX='$PREFIX'
export WINEDEBUG=-all
exec '$WINE' 'C:\\Program Files\\Tarvel\\tarvel-host.exe' "\$@" 2>>'$DATA_DIR/tarvel-host.log'
LAUNCHER
chmod 755 "$LAUNCHER"

for dir in "$CHROMIUM_DIR" "$CHROME_DIR" "$FIREFOX_DIR"; do
  mkdir -p "$dir"
  case "$dir" in
    "$FIREFOX_DIR") allowed="\"allowed_extensions\": [\"$FIREFOX_ID\"]" ;;
    *) allowed="\"allowed_origins\": [\"$CHROMIUM_ORIGIN\"]" ;;
  esac
  cat > "$dir/$NAME.json" <<MANIFEST
{
  "name": "$NAME",
  "description": "Tarvel: the USB key for the sites you allow",
  "path": "$LAUNCHER",
  "type": "stdio",
  $allowed
}
MANIFEST
  echo "setup-browsers: wrote $dir/$NAME.json"
done
echo "setup-browsers: wrote $LAUNCHER (prefix $PREFIX)"
cat <<TEXT

Now load the extension, the folder extension/ of tarvel-VERSION-win64.zip:
  Chromium or Chrome: open chrome://extensions, switch on "Developer mode", click
    "Load unpacked" and choose that folder (its ID is jdppejgichlpccbfhgdakfldfeefnfdp).
  Firefox: open about:debugging#/runtime/this-firefox, click "Load Temporary Add-on..."
    and choose extension/manifest.json (it stays until Firefox ends).
Then open your page over https:, or http://localhost / http://127.0.0.1; its first call
asks you to allow the site. Undo all of this with: sh setup-browsers.sh --remove
TEXT
