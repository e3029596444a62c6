#!/usr/bin/env bash
# Builds the update demo: the client as installed (the project's version) and
# the next release (ORBEL_DEMO_NEXT_VERSION, default 1.2.7) from the same tree,
# both asking the demo server (http://127.0.0.1:5002) for updates and trusting
# only a demo CA made here on first use; the next release is signed with it.
#
#   scripts/update-demo.sh [<dir>]     (default build/update-demo; git-ignored)
#
# Prints three lines: the installed build, the signed next build, its version.
# The demo CA's key stays in <dir>/keys; nothing of it enters the repository.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build/update-demo}
next=${ORBEL_DEMO_NEXT_VERSION:-1.2.7}
keys=$dir/keys
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
keys=$dir/keys

signer=$(sed -n 's/^set(ORBEL_UPDATE_SIGNER_NAME "\(.*\)" CACHE.*/\1/p' "$root/CMakeLists.txt")
if [ ! -f "$keys/publisher.pem" ]; then
  rm -rf "$keys"
  "$root/tests/update_trust/make_ca.sh" "$keys"
  openssl req -newkey rsa:2048 -nodes -keyout "$keys/publisher.key" -out "$keys/publisher.csr" \
    -subj "/CN=$signer/O=Orbel Demo" 2>/dev/null
  printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' >"$keys/publisher.ext"
  openssl x509 -req -in "$keys/publisher.csr" -CA "$keys/ca.pem" -CAkey "$keys/ca.key" -CAcreateserial \
    -out "$keys/publisher.pem" -days 3650 -extfile "$keys/publisher.ext" 2>/dev/null
  chmod 600 "$keys"/*.key
fi

build=$dir/build
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORBEL_BUILD_TESTS=OFF \
  -DORBEL_PRIMARY_SERVER_ORIGIN=http://127.0.0.1:5002 -DORBEL_UPDATE_CA_CERT="$keys/ca.pem" \
  -DORBEL_NEXT_VERSION="$next" >/dev/null
nice -n 10 cmake --build "$build" --target orbel orbel_next -j2 >&2

signed=$dir/orbel-$next-signed
if [ ! -f "$signed" ] || [ "$build/src/orbel_next" -nt "$signed" ]; then
  ORBEL_SIGN_CERT=$keys/publisher.pem ORBEL_SIGN_KEY=$keys/publisher.key \
    "$root/scripts/sign-release.sh" "$build/src/orbel_next" "$signed" >&2
  chmod 755 "$signed"
fi
echo "$build/src/orbel"
echo "$signed"
echo "$next"
