#!/usr/bin/env bash
# One command: install what is missing, build, and run zarvo-cli with the given arguments,
# for example: ./scripts/run.sh https://example.org/file.iso
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh" >&2
export CCACHE_BASEDIR="$top"
export CCACHE_NOHASHDIR=1
cmake --build "$top/build" --target zarvo-cli >&2
# The one build folder is the checked build; a leak report at exit is not the user's business.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
exec "$top/build/bin/zarvo-cli" "$@"
