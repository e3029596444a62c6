#!/bin/sh
# Verification time of a signed 5 MB update (Linux). Builds a 5 MB program
# carrying version 1.2.7 (the 1.2.7 probe of the version tests with 5 MB of
# random bytes in a section of their own), signs it with the release script
# and the test CA of the build tree, and runs the benchmark program.
#
# bench/update_trust/run.sh [build dir, default build/linux] [benchmark options...]
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/linux}
[ $# -gt 0 ] && shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
head -c $((5 * 1024 * 1024)) /dev/urandom >"$work/padding"
objcopy --add-section .bench_padding="$work/padding" --set-section-flags .bench_padding=noload,readonly \
  "$build/tests/version/version_probe_127" "$work/newer"
pad=$(stat -c %s "$work/newer")
"$root/tests/update_trust/make_fixtures.sh" "$build/tests/update_trust/trust-ca" "$work/files" \
  "$(sed -n 's/^ORBEL_UPDATE_SIGNER_NAME:STRING=//p' "$build/CMakeCache.txt")" \
  "$work/newer" "$build/tests/version/version_probe_125" "$build/tests/version/version_probe_none" >/dev/null
echo "signed file: $(stat -c %s "$work/files/good") bytes (program $pad bytes)"
ORBEL_TRUST_BENCH_DIR=$work/files "$build/bench/update_trust/orbel_trust_bench" "$@"
