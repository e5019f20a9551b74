#!/usr/bin/env bash
# One command: install what is missing, build the Release build in build-release/ and make
# the Debian package of everything cmake --install installs. Prints the package's path.
#   ./scripts/package.sh && sudo apt install ./build-release/zarvo_*.deb
# ZARVO_PACKAGE_BUILD names another build folder (the package test reuses build-release/).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
source "$top/scripts/packages.sh"
install_missing cmake ninja-build g++ ccache pkg-config qt6-base-dev libcurl4-openssl-dev \
                libssl-dev zlib1g-dev libminizip-dev libqt6svg6 dpkg-dev file >&2
export CCACHE_BASEDIR="$top"
export CCACHE_NOHASHDIR=1
build=${ZARVO_PACKAGE_BUILD:-$top/build-release}
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZARVO_SANITIZE=OFF \
        -DZARVO_BUILD_TESTS=OFF >&2
fi
cmake --build "$build" >&2
rm -f "$build"/zarvo_*.deb
(cd "$build" && cpack -G DEB >&2)
ls "$build"/zarvo_*.deb
