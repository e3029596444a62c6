#!/usr/bin/env bash
# Runs a command on an X display of its own: Xvfb (1920x1080) on the first
# free display of :150-:159, or of the range ORBEL_TEST_DISPLAYS names
# ("50-59"), optionally a window manager, optionally a wine prefix for window
# tests (wine draws its own captions there: Decorated=N).
# Everything started here is ended here, by PID.
#
#   with-xvfb.sh [--wm openbox|fluxbox|icewm] [--wine-prefix DIR] -- command [args...]
set -euo pipefail

wm=
prefix=
while [ $# -gt 0 ] && [ "$1" != -- ]; do
  case $1 in
    --wm) wm=$2; shift 2 ;;
    --wine-prefix) prefix=$2; shift 2 ;;
    *) echo "with-xvfb: unknown option $1" >&2; exit 2 ;;
  esac
done
[ "${1:-}" = -- ] && shift
[ $# -gt 0 ] || { echo "with-xvfb: no command" >&2; exit 2; }

xvfb_pid=
wm_pid=
# TERM, then KILL after a grace period: some window managers hang in their
# TERM handler once their display is gone.
stop() {
  kill "$1" 2>/dev/null || return 0
  for _ in $(seq 20); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
  kill -9 "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}
child=
cleanup() {
  if [ -n "$child" ]; then kill "$child" 2>/dev/null || true; fi
  if [ -n "$prefix" ]; then WINEPREFIX=$prefix wineserver -k 2>/dev/null || true; fi
  if [ -n "$wm_pid" ]; then stop "$wm_pid"; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
}
trap cleanup EXIT
trap 'exit 143' TERM INT

display=
range=${ORBEL_TEST_DISPLAYS:-150-159}
for n in $(seq "${range%-*}" "${range#*-}"); do
  # Taken while a live process holds the lock; Xvfb clears a stale one itself.
  if [ -e "/tmp/.X$n-lock" ]; then
    holder=$(tr -dc 0-9 <"/tmp/.X$n-lock" 2>/dev/null || true)
    [ -n "$holder" ] && kill -0 "$holder" 2>/dev/null && continue
  fi
  Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp -noreset >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 50); do
    if ! kill -0 "$xvfb_pid" 2>/dev/null; then break; fi  # lost the race for this number
    if xdpyinfo -display ":$n" >/dev/null 2>&1; then display=":$n"; break; fi
    sleep 0.1
  done
  [ -n "$display" ] && break
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=
done
[ -n "$display" ] || { echo "with-xvfb: no free display in :$range" >&2; exit 1; }
export DISPLAY=$display ORBEL_WINE_DISPLAY=$display

if [ -n "$wm" ]; then
  command -v "$wm" >/dev/null || { echo "with-xvfb: window manager $wm is not installed" >&2; exit 1; }
  "$wm" >/dev/null 2>&1 &
  wm_pid=$!
  # Ready once it has published its EWMH check window.
  for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
  done
  sleep 0.3
fi

if [ -n "$prefix" ]; then
  export ORBEL_WINEPREFIX=$prefix
  runner=$(dirname "$0")/../../cmake/wine-run.sh
  if [ ! -f "$prefix/.orbel-decorated" ]; then
    "$runner" reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /t REG_SZ /d N /f >/dev/null 2>&1
    WINEPREFIX=$prefix wineserver -w || true
    touch "$prefix/.orbel-decorated"
  fi
fi

# In the background, so that a timeout's TERM reaches the clean-up at once.
"$@" &
child=$!
set +e
wait "$child"
status=$?
set -e
exit $status
