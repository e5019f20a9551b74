#!/usr/bin/env bash
# Installs what the browser tests drive, when missing: Chromium, Firefox ESR and the
# WebSocket module of the test driver.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
source "$top/scripts/packages.sh"
install_missing chromium firefox-esr python3-websockets
