#!/bin/sh
# Installs every Debian package that the build, the tests and the demo need.
# Idempotent: installs only what is missing.
set -eu
PACKAGES="cmake ninja-build g++ g++-mingw-w64-x86-64-posix mingw-w64-tools wine64 libwine-dev \
  xvfb x11-apps imagemagick fonts-wqy-microhei fonts-wine nlohmann-json3-dev \
  googletest libgtest-dev libgmock-dev libbenchmark-dev libssl-dev openssl chromium clang-14 libclang-rt-14-dev"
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

# puppeteer-core for the browser test, at the version of its lock file.
BROWSER_TESTS="$(dirname "$0")/../tests/browser"
if [ ! -d "$BROWSER_TESTS/node_modules/puppeteer-core" ]; then
  echo "setup: installing puppeteer-core for the browser test"
  (cd "$BROWSER_TESTS" && npm ci --no-audit --no-fund --loglevel=error)
fi
