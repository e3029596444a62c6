#!/usr/bin/env bash
# Builds the Linux client and runs it with the bundled demo server on
# 127.0.0.1:5002. Without a display it runs both on a virtual display, saves a
# screenshot of the window and prints where.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

scripts/setup.sh
cmake --preset linux >/dev/null
cmake --build --preset linux --target orbel

pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT

if ! (exec 3<>/dev/tcp/127.0.0.1/5002) 2>/dev/null; then
  node demo/server.mjs --port 5002 --host 127.0.0.1 &
  pids+=($!)
  for _ in $(seq 50); do (exec 3<>/dev/tcp/127.0.0.1/5002) 2>/dev/null && break; sleep 0.1; done
  if kill -0 "${pids[-1]}" 2>/dev/null; then
    echo "run: demo server on http://127.0.0.1:5002 (stop it to see the offline card)"
  fi
fi

if [ -n "${DISPLAY:-}" ]; then
  exec_status=0
  "$root/build/linux/src/orbel" "$@" || exec_status=$?
  exit "$exec_status"
fi

# No display: a private virtual display with a window manager.
display=
for n in $(seq 170 199); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=$n; break; fi
done
[ -n "$display" ] || { echo "run: no free X display number" >&2; exit 1; }
Xvfb ":$display" -screen 0 1920x1080x24 -nolisten tcp &
pids+=($!)
for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.05; done
export DISPLAY=":$display"
openbox --sm-disable >/dev/null 2>&1 &
pids+=($!)
sleep 0.5
"$root/build/linux/src/orbel" "$@" &
client=$!
pids=("$client" "${pids[@]}")
echo "run: no display here; running the client on the virtual display $DISPLAY"
sleep "${ORBEL_RUN_SECONDS:-8}"
mkdir -p artifacts
shot="$root/artifacts/orbel-window.png"
import -window root "$shot"
echo "run: screenshot of the window saved to $shot"
kill -TERM "$client" 2>/dev/null || true
wait "$client" 2>/dev/null || true
