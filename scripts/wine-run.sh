#!/usr/bin/env bash
# Runs a Windows program under Debian's wine64 with a private prefix, no display needed.
set -euo pipefail
export WINEPREFIX="${VELORIN_WINEPREFIX:-${TMPDIR:-/tmp}/velorin-wine-$(id -u)}"
export WINEDEBUG="${WINEDEBUG:--all}"
# No Mono or Gecko installer prompts: the tests need neither.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
WINE=/usr/lib/wine/wine64
[ -x "$WINE" ] || WINE=$(command -v wine64 || command -v wine)
exec "$WINE" "$@"
