#!/usr/bin/env bash
# Runs a Windows program under Debian's wine64, no display needed.
# Each run gets a prefix of its own (its own registry, its own wineserver and so its own
# hotkeys), created for the run and removed after it, so that two runs at once never
# meet. VELORIN_WINEPREFIX names a prefix to use (and keep) instead.
set -euo pipefail
export WINEDEBUG="${WINEDEBUG:--all}"
# Wine passes typed letters through the Unix character set: give it UTF-8 when the
# caller's is not, leaving the language variables as they are.
if [ "$(locale charmap 2>/dev/null)" != "UTF-8" ] && [ -z "${LC_ALL:-}" ]; then export LC_CTYPE=C.UTF-8; fi
# No Mono or Gecko installer prompts: the tests need neither.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
WINE=/usr/lib/wine/wine64
[ -x "$WINE" ] || WINE=$(command -v wine64 || command -v wine)
WINESERVER=/usr/lib/wine/wineserver
[ -x "$WINESERVER" ] || WINESERVER=$(command -v wineserver || true)
if [ -n "${VELORIN_WINEPREFIX:-}" ]; then
  export WINEPREFIX="$VELORIN_WINEPREFIX"
  exec "$WINE" "$@"
fi
WINEPREFIX="$(mktemp -d "${TMPDIR:-/tmp}/velorin-wine.XXXXXXXX")"
export WINEPREFIX
cleanup() {
  # The prefix's own server (and any program still running in it) goes with it.
  if [ -n "$WINESERVER" ]; then "$WINESERVER" -k >/dev/null 2>&1 || true; fi
  rm -rf -- "$WINEPREFIX"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
status=0
"$WINE" "$@" || status=$?
exit "$status"
