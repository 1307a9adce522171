#!/usr/bin/env bash
# Installs what is missing, checks the includes against the order of the modules, builds
# both configurations and runs every test: the native tests through CTest (on a virtual
# display when there is none) and the Windows test programs under wine, both again under
# a French locale (the tests compare the texts of the user's language), then a minute of
# fuzzing of the answer-tag readers.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-deps.sh
# No module includes one above it (cmake/module-order.txt), checked before anything builds.
python3 scripts/check-includes.py
python3 tests/tools/check_includes_test.py
bash scripts/build.sh linux
bash scripts/build.sh windows
bash scripts/with-display.sh ctest --test-dir build/linux --output-on-failure -j "$(nproc)"
bash scripts/with-display.sh ctest --test-dir build/windows --output-on-failure
# The French pass: every test of the program; the pages' own tests (Node, Chromium) set
# their language themselves and are left out.
french=(env -u LANGUAGE LANG=fr_FR.UTF-8 LC_ALL=fr_FR.UTF-8)
"${french[@]}" bash scripts/with-display.sh ctest --test-dir build/linux --output-on-failure -j "$(nproc)" -E '^web_'
"${french[@]}" bash scripts/with-display.sh ctest --test-dir build/windows --output-on-failure
# A minute of fuzzing of the answer-tag readers (clang, sanitizers).
bash scripts/fuzz.sh 60
