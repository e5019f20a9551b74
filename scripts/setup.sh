#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when any is missing,
# then configures the one build folder (Ninja). Safe to run again: it does nothing
# when everything is already in place.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

packages=(cmake ninja-build g++ ccache pkg-config qt6-base-dev libcurl4-openssl-dev libssl-dev
          libgtest-dev libgmock-dev zlib1g-dev libminizip-dev nginx-light vsftpd openssl
          zip unzip libqt6svg6 fonts-dejavu-core python3
          xvfb openbox trayer xdotool x11-utils dbus-daemon)
source "$top/scripts/packages.sh"
install_missing "${packages[@]}"

# ccache keys on paths relative to the clone, so a fresh clone reuses earlier objects.
export CCACHE_BASEDIR="$top"
export CCACHE_NOHASHDIR=1
build="$top/build"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
