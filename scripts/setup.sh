#!/bin/sh
# Installs every Debian package that the build, the tests and the demo need.
# Idempotent: installs only what is missing.
set -eu
PACKAGES="cmake ninja-build g++ g++-mingw-w64-x86-64-posix mingw-w64-tools wine64 libwine-dev \
  xvfb x11-apps imagemagick fonts-wqy-microhei fonts-wine nlohmann-json3-dev \
  googletest libgtest-dev libgmock-dev libbenchmark-dev libssl-dev openssl clang-14 libclang-rt-14-dev"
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
