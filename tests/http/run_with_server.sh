#!/usr/bin/env bash
# Runs a test program beside a fresh fault-injecting server: makes a test CA
# and a certificate for DNS:localhost, starts the server, exports its ports in
# ORBEL_TEST_HTTP_PORT / ORBEL_TEST_HTTPS_PORT, runs "$@", stops the server.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
pid=
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/ca.key" -out "$work/ca.pem" -days 2 \
  -subj "/CN=Orbel Test CA" -addext "basicConstraints=critical,CA:TRUE" \
  -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -keyout "$work/server.key" -out "$work/server.csr" -subj "/CN=localhost" 2>/dev/null
printf 'subjectAltName=DNS:localhost\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' >"$work/server.ext"
openssl x509 -req -in "$work/server.csr" -CA "$work/ca.pem" -CAkey "$work/ca.key" -CAcreateserial \
  -out "$work/server.pem" -days 2 -extfile "$work/server.ext" 2>/dev/null

node "$here/test_server.mjs" --key "$work/server.key" --cert "$work/server.pem" --ports "$work/ports" &
pid=$!
for _ in $(seq 100); do
  [ -f "$work/ports" ] && break
  kill -0 "$pid" 2>/dev/null || { echo "test server did not start" >&2; exit 1; }
  sleep 0.1
done
read -r http_port https_port <"$work/ports"
export ORBEL_TEST_HTTP_PORT=$http_port ORBEL_TEST_HTTPS_PORT=$https_port ORBEL_TEST_CA=$work/ca.pem

set +e
"$@"
rc=$?
set -e
exit "$rc"
