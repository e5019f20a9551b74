#!/usr/bin/env bash
# One command: install what is missing, build, and start the desktop program zarvo,
# optionally with an address to download: ./scripts/run.sh [URL]
# With --cli first, runs the console front end instead: ./scripts/run.sh --cli [options] URL...
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh" >&2
export CCACHE_BASEDIR="$top"
export CCACHE_NOHASHDIR=1
program=zarvo
if [ "${1:-}" = "--cli" ]; then
  program=zarvo-cli
  shift
fi
cmake --build "$top/build" --target "$program" >&2
# The one build folder is the checked build; a leak report at exit is not the user's business.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
exec "$top/build/bin/$program" "$@"
