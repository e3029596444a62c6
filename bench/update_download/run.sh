#!/usr/bin/env bash
# A 1 GiB update download from a local server with the client's own download
# (libcurl on Linux), side by side with `curl -o` to the same directory, the
# two alternating over several rounds in one run. Reports throughput and the
# client's resident memory growth. Run it in a network namespace of its own:
#
#   unshare -n sh -c 'ip link set lo up && exec bench/update_download/run.sh [build dir] [rounds] [size]'
#
# The server is the HTTP tests' fault-injecting server (/huge/N: N bytes, sent
# as fast as they are read, from memory). The files go to $ORBEL_BENCH_DIR
# (default: a directory under the build directory, so on the build's disk).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/linux}
rounds=${2:-3}
size=${3:-1073741824}
bench=$build/bench/update_download/orbel_download_bench
dir=${ORBEL_BENCH_DIR:-$build/bench/update_download/files}
mkdir -p "$dir"
trap 'rm -f "$dir"/curl.out "$dir"/client.out' EXIT

exec bash "$root/tests/http/run_with_server.sh" bash -c '
  set -euo pipefail
  bench=$1 dir=$2 rounds=$3 size=$4
  url=http://127.0.0.1:$ORBEL_TEST_HTTP_PORT/huge/$size
  warm=http://127.0.0.1:$ORBEL_TEST_HTTP_PORT/huge/1024
  echo "size: $size bytes; $rounds rounds; files in $dir ($(df -h --output=source,fstype "$dir" | tail -1))"
  for i in $(seq "$rounds"); do
    sync
    start=$(date +%s.%N)
    curl -s -o "$dir/curl.out" "$url"
    end=$(date +%s.%N)
    got=$(stat -c %s "$dir/curl.out")
    awk -v b="$got" -v s="$start" -v e="$end" -v i="$i" "BEGIN { printf \"round %d curl -o: bytes=%d seconds=%.3f mib_per_s=%.1f\n\", i, b, e - s, b / 1048576 / (e - s) }"
    rm -f "$dir/curl.out"
    sync
    printf "round %d client:  " "$i"
    "$bench" "$url" "$dir/client.out" "$warm"
    rm -f "$dir/client.out"
  done
' bash "$bench" "$dir" "$rounds" "$size"
