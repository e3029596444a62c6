#!/usr/bin/env bash
# Installs everything the client, its tests and its benchmarks need on Debian 12.
# Idempotent: packages already present are skipped, npm packages come from the lock file.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  # build
  cmake ninja-build g++ pkg-config git ca-certificates
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-tools
  # Windows resources: the logo rasterised into the icon group, and resource checks
  librsvg2-bin icoutils
  # libraries of the Linux client
  libgtk-3-dev libwebkit2gtk-4.1-dev libx11-dev libcurl4-openssl-dev libssl-dev libelf-dev nlohmann-json3-dev
  # tests: unit, HTTP, desktop, wine, page
  libgtest-dev libgmock-dev libcpp-httplib-dev libbenchmark-dev
  xvfb xauth openbox icewm xdotool wmctrl x11-utils x11-xserver-utils imagemagick
  wine wine64 osslsigncode openssl curl procps psmisc
  chromium nodejs fonts-nanum fonts-noto-color-emoji
  # benchmarks: a bare browser on the same engine, the X damage events of the launch
  # watcher, and profilers for the bridge
  surf hyperfine libxdamage-dev linux-perf valgrind
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
# Debian's nodejs ships npm separately; a node from elsewhere brings its own.
command -v npm >/dev/null 2>&1 || missing+=(npm)

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo=
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
fi

# npm packages of the page tests (playwright-core drives Debian's chromium; no browser download).
if [ -f package.json ]; then
  if [ ! -d node_modules ] || [ package-lock.json -nt node_modules ]; then
    PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error </dev/null
  fi
fi
echo "setup: done"
