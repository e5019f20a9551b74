#!/usr/bin/env bash
# Renders every window of the desktop program offscreen to PNG files under
# build/screenshots/, filled with real downloads from a local nginx.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh" >&2
export CCACHE_BASEDIR="$top"
export CCACHE_NOHASHDIR=1
cmake --build "$top/build" --target zarvo_screenshots >&2
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
exec "$top/build/bin/zarvo_screenshots" "$top/build/screenshots"
