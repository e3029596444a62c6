#!/usr/bin/env bash
# Runs a Windows program under wine in a prefix of the build tree's own
# (ORBEL_WINEPREFIX, or <cwd's build tree>/wineprefix), created on first use.
set -euo pipefail
exe=$1; shift
prefix=${ORBEL_WINEPREFIX:-}
if [ -z "$prefix" ]; then
  dir=$(cd "$(dirname "$exe")" && pwd)
  while [ "$dir" != / ] && [ ! -f "$dir/CMakeCache.txt" ]; do dir=$(dirname "$dir"); done
  [ "$dir" = / ] && dir=$(cd "$(dirname "$exe")" && pwd)
  prefix=$dir/wineprefix
fi
export WINEPREFIX=$prefix WINEARCH=win64 WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES="mscoree,mshtml="
# Console tests need no display; window tests pass their own Xvfb display in ORBEL_WINE_DISPLAY.
if [ -n "${ORBEL_WINE_DISPLAY:-}" ]; then export DISPLAY=$ORBEL_WINE_DISPLAY; else unset DISPLAY; fi
mkdir -p "$(dirname "$prefix")"
(
  flock 9
  if [ ! -f "$prefix/.orbel-ready" ]; then
    rm -rf "$prefix"
    wine wineboot -i >/dev/null 2>&1 || true
    wineserver -w || true
    touch "$prefix/.orbel-ready"
  fi
) 9>"$prefix.lock"
exec wine "$exe" "$@"
