# Sourced by the scripts: the Wine environment of one run, in a prefix of its own.
# Needs BUILD_ROOT (the build tree of the run).
WINE=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver64
[ -x "$WINESERVER" ] || WINESERVER=$(command -v wineserver || echo /usr/lib/wine/wineserver)
export WINEPREFIX="${WINEPREFIX:-$BUILD_ROOT/wineprefix}"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export LC_ALL=zh_CN.UTF-8
export WINEARCH=win64

# The Windows form of a Unix path (drive Z: is the Unix root), without
# starting a Wine process.
winpath() { printf 'Z:%s' "$1" | tr / '\\'; }

# A display for the windows of the run (message boxes, the PIN dialog).
# Xvfb picks a free display number itself and writes it once it accepts
# clients: two runs at once never share a display (the dialog answerer's
# keystrokes go to the display's focus), and no fixed wait.
start_display() {
  if [ -z "${DISPLAY:-}" ]; then
    display_file=$(mktemp)
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
    XVFB_PID=$!
    tries=0
    while [ ! -s "$display_file" ] && [ $tries -lt 200 ] && kill -0 "$XVFB_PID" 2>/dev/null; do
      sleep 0.05
      tries=$((tries + 1))
    done
    n=$(tr -dc 0-9 <"$display_file")
    rm -f "$display_file"
    if [ -z "$n" ]; then
      echo "wine-env: Xvfb did not start; windows of this run have no display" >&2
      return 0
    fi
    export DISPLAY=:$n
  fi
}

stop_display() {
  [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null || true
}

# Makes the prefix once; later runs reuse it.
make_prefix() {
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$WINEPREFIX"
    "$WINE" wineboot -i >/dev/null 2>&1 || true
    "$WINESERVER" -w
    # A title bar and close box on windows without a window manager.
    "$WINE" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1 || true
    # A crashing program ends with its backtrace on standard error; Wine's crash
    # window would wait for a click no test gives, and hang the run.
    "$WINE" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1 || true
    cp /usr/share/wine/fonts/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
    "$WINESERVER" -w
  fi
}

# Keeps one wineserver for the whole run (a cold start costs about 0.5 s a
# process). An already running server is kept as it is.
# Wine's own services start with the first program of a prefix and inherit
# its output; start them here, detached, so that they never hold the output
# pipe of a test (ctest would wait for it forever).
start_wineserver() {
  "$WINESERVER" -p 2>/dev/null || true
  "$WINE" cmd /c exit </dev/null >/dev/null 2>&1 || true
}
stop_wineserver() { "$WINESERVER" -k 2>/dev/null || true; }
