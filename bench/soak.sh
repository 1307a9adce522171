#!/usr/bin/env bash
# Puts 1,000 questions (or the number given) to the stand-in backend through the program's
# road and prints its resident memory and thread count at the start, every 100 questions and
# at the end. Starts its own virtual display and backend and ends everything it started.
# Builds the native configuration first. VELORIN_SOAK_WRAPPER=heaptrack runs the program under
# that tool, to find what grows.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh linux --target velorin_soak >/dev/null
exec build/linux/velorin_soak "$@"
