#!/usr/bin/env bash
# Builds the Linux client and runs it with the bundled demo server on
# 127.0.0.1:5002. Without a display it runs both on a virtual display, saves a
# screenshot of the window and prints where.
#
#   scripts/run.sh [--update-demo] [client arguments]
#
# --update-demo shows a whole self-update: it builds the client as installed
# (the project's version) and a signed next release (1.2.7) from this tree,
# both asking the demo server for updates and trusting only a demo CA made on
# first use (scripts/update-demo.sh, in build/update-demo). A fresh copy of the
# installed build in build/update-demo/install finds 1.2.7 on the demo server,
# shows the download, verifies it, and restarts into it.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

update_demo=
if [ "${1:-}" = "--update-demo" ]; then
  update_demo=1
  shift
fi

scripts/setup.sh
server_args=()
if [ -n "$update_demo" ]; then
  mapfile -t demo < <(scripts/update-demo.sh "$root/build/update-demo")
  install_dir=$root/build/update-demo/install
  rm -rf "$install_dir"
  mkdir -p "$install_dir"
  # The replacement script also stops every process of the installed file's
  # name, as it does for the product; a name of its own keeps it from
  # stopping other clients running on this machine.
  cp "${demo[0]}" "$install_dir/orbel-demo"
  client=$install_dir/orbel-demo
  # About five seconds of download, so that the progress can be watched.
  rate=$(( $(stat -c %s "${demo[1]}") / 5 + 1 ))
  server_args=(--update-file "${demo[1]}" --update-version "${demo[2]}" --update-rate "$rate")
  echo "run: update demo: $client (installed) will update itself to ${demo[2]}; logs in ${TMPDIR:-/tmp}/orbel_update.log"
  if (exec 3<>/dev/tcp/127.0.0.1/5002) 2>/dev/null; then
    echo "run: something already answers on 127.0.0.1:5002; stop it to run the update demo" >&2
    exit 1
  fi
else
  cmake --preset linux >/dev/null
  cmake --build --preset linux --target orbel
  client=$root/build/linux/src/orbel
fi

pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT

if ! (exec 3<>/dev/tcp/127.0.0.1/5002) 2>/dev/null; then
  node demo/server.mjs --port 5002 --host 127.0.0.1 "${server_args[@]}" &
  pids+=($!)
  for _ in $(seq 50); do (exec 3<>/dev/tcp/127.0.0.1/5002) 2>/dev/null && break; sleep 0.1; done
  if kill -0 "${pids[-1]}" 2>/dev/null; then
    echo "run: demo server on http://127.0.0.1:5002 (stop it to see the offline card)"
  fi
fi

# A process running the installed file (after the update: the new build,
# which the replacement script started, not this script).
running_installed() {
  local p
  for p in /proc/[0-9]*; do
    [ "$(readlink "$p/exe" 2>/dev/null)" = "$client" ] && return 0
  done
  return 1
}

if [ -n "${DISPLAY:-}" ]; then
  exec_status=0
  "$client" "$@" || exec_status=$?
  if [ -n "$update_demo" ] && [ "$exec_status" = 0 ]; then
    # The client ended for its update: the demo server stays up for the new
    # build until its window is closed.
    echo "run: the client ended to update itself; waiting for the new build (close its window to end)"
    for _ in $(seq 300); do running_installed && break; sleep 0.1; done
    while running_installed; do sleep 1; done
  fi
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
"$client" "$@" &
client=$!
pids=("$client" "${pids[@]}")
echo "run: no display here; running the client on the virtual display $DISPLAY"
# The update demo needs the download, the swap and the new build's start.
sleep "${ORBEL_RUN_SECONDS:-$([ -n "$update_demo" ] && echo 25 || echo 8)}"
mkdir -p artifacts
shot="$root/artifacts/orbel-window.png"
import -window root "$shot"
echo "run: screenshot of the window saved to $shot"
kill -TERM "$client" 2>/dev/null || true
wait "$client" 2>/dev/null || true
