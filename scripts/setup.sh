#!/bin/sh
# Installs every Debian package that the build, the tests and the demo need.
# Idempotent: installs only what is missing.
set -eu
PACKAGES="locales cmake ninja-build g++ g++-mingw-w64-x86-64-posix mingw-w64-tools wine64 libwine-dev \
  xvfb x11-apps imagemagick fonts-wqy-microhei fonts-wine nlohmann-json3-dev \
  googletest libgtest-dev libgmock-dev libbenchmark-dev libssl-dev openssl chromium firefox-esr clang-14 libclang-rt-14-dev \
  wixl msitools osslsigncode llvm-14"
# Node.js and npm drive Chromium in the browser test; a machine that has them
# already keeps its own.
command -v node >/dev/null 2>&1 && command -v npm >/dev/null 2>&1 || PACKAGES="$PACKAGES nodejs npm"
missing=""
for p in $PACKAGES; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  echo "setup: installing$missing"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing
fi

# The Chinese locale of the Wine runs (LC_ALL=zh_CN.UTF-8 in scripts/wine-env.sh):
# without it every command warns that the locale cannot be set.
if ! locale -a 2>/dev/null | grep -q -i -x 'zh_CN\.utf-\{0,1\}8'; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  echo "setup: making the locale zh_CN.UTF-8"
  $SUDO localedef -i zh_CN -c -f UTF-8 -A /usr/share/locale/locale.alias zh_CN.UTF-8 ||
    echo "setup: localedef zh_CN.UTF-8 failed; commands will warn about the locale" >&2
fi

# puppeteer-core (Chromium, and Firefox over WebDriver BiDi) and web-ext
# (the extension's lint) for the browser tests, at the versions of their lock file.
BROWSER_TESTS="$(dirname "$0")/../tests/browser"
if [ ! -d "$BROWSER_TESTS/node_modules/puppeteer-core" ] || [ ! -d "$BROWSER_TESTS/node_modules/web-ext" ]; then
  echo "setup: installing puppeteer-core and web-ext for the browser tests"
  (cd "$BROWSER_TESTS" && npm ci --no-audit --no-fund --loglevel=error)
fi
