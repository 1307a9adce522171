#!/usr/bin/env bash
# Prints the time from Enter in the prompt to the question reaching the backend (a GTK window
# in front, openbox and xcompmgr on a virtual display, the stand-in backend), for this build
# and, side by side, for the program as it was at another commit (default: main), built in
# build/before-src. Each build is measured three times, alternately. Not a test: it prints
# figures and asserts nothing.
# Usage: bash bench/capture_start.sh [commit]
set -euo pipefail
cd "$(dirname "$0")/.."
before_commit=${1:-main}
cmake --build build/linux -j4 --target velorin velorin_tests_program >/dev/null
# The earlier sources as files (no second work tree of the repository).
source_before=build/before-src
rm -rf "$source_before/src" "$source_before/web/src"
mkdir -p "$source_before"
git archive "$before_commit" | tar -x -C "$source_before"
cmake -S "$source_before" -B "$source_before/build/linux" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$source_before/build/linux" -j4 --target velorin >/dev/null
before_exe="$PWD/$source_before/build/linux/velorin"
for round in 1 2 3; do
  for exe in "" "$before_exe"; do
    VELORIN_BENCH_EXE="$exe" bash scripts/with-display.sh build/linux/velorin_tests_program \
      --gtest_also_run_disabled_tests --gtest_filter='QuestionRoad.DISABLED_EnterToBackendFigures' |
      grep -F '[ figure ]' || echo "round $round ${exe:-this build}: no figure"
  done
done
