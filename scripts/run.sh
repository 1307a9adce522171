#!/usr/bin/env bash
# Installs what is missing, builds Velorin for Linux and starts it on the current X
# display (or on a virtual one when there is none).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-deps.sh
bash scripts/build.sh linux --target velorin
exec bash scripts/with-display.sh ./build/linux/velorin
