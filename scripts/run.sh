#!/usr/bin/env bash
# One command: install what is missing, build, and start the desktop program zarvo,
# optionally with an address to download: ./scripts/run.sh [URL]
# With --cli first, runs the console front end instead: ./scripts/run.sh --cli [options] URL...
# The program is built as a Release build in build-release/, of its own: build/ is the
# tests' checked build (sanitizers), several times slower and larger.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh" >&2
export CCACHE_BASEDIR="$top"
export CCACHE_NOHASHDIR=1
build="$top/build-release"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZARVO_SANITIZE=OFF \
        -DZARVO_BUILD_TESTS=OFF >&2
fi
program=zarvo
if [ "${1:-}" = "--cli" ]; then
  program=zarvo-cli
  shift
fi
cmake --build "$build" --target "$program" >&2
exec "$build/bin/$program" "$@"
