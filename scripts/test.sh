#!/usr/bin/env bash
# Builds everything for both targets and runs every test: unit, HTTP, window,
# page and desktop tests on Linux; the portable core and the Windows backends
# under wine.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake --preset linux -DORBEL_WERROR=ON
cmake --build --preset linux
cmake --preset windows -DORBEL_WERROR=ON
cmake --build --preset windows

status=0
ctest --preset linux || status=1
ctest --preset windows || status=1
exit "$status"
