#!/usr/bin/env bash
# Builds and runs the HTTP probe benchmark (Linux, libcurl backend).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/linux}
cmake --preset linux -B "$build" >/dev/null
cmake --build "$build" --target orbel_http_bench >/dev/null
"$build/bench/http/orbel_http_bench"
