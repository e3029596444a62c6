#!/bin/sh
# A throw-away CA for the signature tests, made in the build tree: its
# certificate is embedded into the Linux test program, its key signs the
# test certificates. Nothing of it is kept in the repository.
set -eu
dir=$1
mkdir -p "$dir"
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$dir/ca.key" -out "$dir/ca.pem" -days 3650 \
  -subj "/CN=Orbel Test Update CA" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
openssl x509 -in "$dir/ca.pem" -outform DER -out "$dir/ca.der"
