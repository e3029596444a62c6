#!/bin/sh
# The files the signature tests check, made at test time with the release
# signing script: a good update, and one of each way an update goes wrong.
#
# make_fixtures.sh <ca-dir> <out-dir> <signer-name> <newer-program> <older-program> <program-without-version>
set -eu
here=$(cd "$(dirname "$0")" && pwd)
sign=$here/../../scripts/sign-release.sh
ca=$1 out=$2 signer=$3 newer=$4 older=$5 versionless=$6
rm -rf "$out"
mkdir -p "$out/keys"
k=$out/keys

# leaf <name> <subject CN> <issuer dir> [extended key usage]
leaf() {
  usage=${4:-codeSigning}
  openssl req -newkey rsa:2048 -nodes -keyout "$k/$1.key" -out "$k/$1.csr" -subj "/CN=$2/O=Orbel Tests" 2>/dev/null
  printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=%s\n' "$usage" >"$k/$1.ext"
  openssl x509 -req -in "$k/$1.csr" -CA "$3/ca.pem" -CAkey "$3/ca.key" -CAcreateserial -out "$k/$1.pem" \
    -days 30 -extfile "$k/$1.ext" 2>/dev/null
}
# signed <key name> <input> <output>
signed() {
  ORBEL_SIGN_CERT=$k/$1.pem ORBEL_SIGN_KEY=$k/$1.key "$sign" "$2" "$3" >/dev/null
}

# A second CA that the client does not trust.
mkdir -p "$k/other-ca"
"$here/make_ca.sh" "$k/other-ca"

leaf publisher "$signer" "$ca"
leaf stranger "Someone Else" "$ca"
leaf impostor "$signer" "$k/other-ca"
leaf mailer "$signer" "$ca" emailProtection

signed publisher "$newer" "$out/good"
cp "$newer" "$out/unsigned"
signed stranger "$newer" "$out/wrong-signer"
signed impostor "$newer" "$out/untrusted-ca"
signed mailer "$newer" "$out/not-for-code"
signed publisher "$older" "$out/older"
signed publisher "$versionless" "$out/no-version"
# One byte changed inside the signed part.
cp "$out/good" "$out/tampered"
size=$(stat -c %s "$newer")
printf 'X' | dd of="$out/tampered" bs=1 seek=$((size / 2)) conv=notrunc 2>/dev/null
printf 'not a program, just text\n' >"$out/text"
chmod +x "$out"/good "$out"/older
echo "fixtures in $out"
