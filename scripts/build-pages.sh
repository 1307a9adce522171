#!/usr/bin/env bash
# Builds the pages from web/ into the given folder: installs the locked npm packages
# when they are missing or the lock file changed, then bundles.
set -euo pipefail
out="$1"
cd "$(dirname "$0")/../web"
if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund >/dev/null
fi
rm -rf "$out"
node build.mjs --out "$out"
