#!/usr/bin/env bash
# Runs a Windows program under wine in the build's own prefix, made on first use.
# WINEPREFIX comes from scripts/windows.sh (build-win/wine); nothing of the user's is touched.
set -euo pipefail
: "${WINEPREFIX:?WINEPREFIX must be set}"
export WINEPREFIX WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  # One prefix per build tree, quietly (no Mono or Gecko prompts: they are switched off above).
  # Windows get wine's null display driver, so the shell runs without an X server.
  ( flock 9
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      wineboot -i >/dev/null 2>&1
      wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
    fi ) 9>"$WINEPREFIX.lock"
fi
exec wine "$@"
