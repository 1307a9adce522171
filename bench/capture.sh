#!/usr/bin/env bash
# Prints what a screenshot adds to a question at 1920 x 1080 (each step and in total) and the
# same JPEG made by cjpeg and by an import | cjpeg pipeline. Builds the native configuration first.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh linux --target velorin_bench >/dev/null
exec build/linux/velorin_bench --benchmark_min_time=1 "$@"
