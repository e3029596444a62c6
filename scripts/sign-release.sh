#!/usr/bin/env bash
# Signs a release build for the self-update: Orbel.exe with Authenticode
# (osslsigncode), the Linux client with a CMS signature appended to the ELF
# file. The keys come from the environment at release time and never from
# the repository:
#
#   ORBEL_SIGN_CERT   PEM file: the signing certificate (its subject common
#                     name must be the build's ORBEL_UPDATE_SIGNER_NAME)
#   ORBEL_SIGN_KEY    PEM file: its private key
#   ORBEL_SIGN_CHAIN  optional PEM file: intermediate certificates to include
#   ORBEL_SIGN_TIMESTAMP_URL  optional: RFC 3161 time-stamp server (Windows)
#
# Usage: scripts/sign-release.sh <input> <output>
set -euo pipefail

die() { echo "sign-release: $*" >&2; exit 1; }
[ $# -eq 2 ] || die "usage: $0 <input> <output>"
in=$1 out=$2
[ -f "$in" ] || die "no such file: $in"
[ "$(cd "$(dirname "$in")" && pwd)/$(basename "$in")" != "$(cd "$(dirname "$out")" 2>/dev/null && pwd)/$(basename "$out")" ] ||
  die "the output must be another file than the input"
: "${ORBEL_SIGN_CERT:?set ORBEL_SIGN_CERT to the signing certificate (PEM)}"
: "${ORBEL_SIGN_KEY:?set ORBEL_SIGN_KEY to its private key (PEM)}"
[ -f "$ORBEL_SIGN_CERT" ] || die "no such file: $ORBEL_SIGN_CERT"
[ -f "$ORBEL_SIGN_KEY" ] || die "no such file: $ORBEL_SIGN_KEY"
chain=${ORBEL_SIGN_CHAIN:-}

magic='~Orbel signature appended~'
head4=$(head -c 4 "$in" | od -An -tx1 | tr -d ' \n')

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

case $head4 in
  4d5a*) # "MZ": a Windows executable
    args=(sign -certs "$ORBEL_SIGN_CERT" -key "$ORBEL_SIGN_KEY" -h sha256 -n Orbel)
    [ -n "$chain" ] && args+=(-ac "$chain")
    [ -n "${ORBEL_SIGN_TIMESTAMP_URL:-}" ] && args+=(-ts "$ORBEL_SIGN_TIMESTAMP_URL")
    osslsigncode "${args[@]}" -in "$in" -out "$tmp/signed" >/dev/null
    ;;
  7f454c46) # "\x7fELF": a Linux executable
    if [ "$(tail -c $((${#magic} + 1)) "$in")" = "$magic" ]; then
      die "$in is signed already"
    fi
    args=(cms -sign -binary -md sha256 -nosmimecap -in "$in" -signer "$ORBEL_SIGN_CERT" -inkey "$ORBEL_SIGN_KEY"
          -outform DER -out "$tmp/sig")
    [ -n "$chain" ] && args+=(-certfile "$chain")
    openssl "${args[@]}"
    size=$(stat -c %s "$tmp/sig")
    # info: algorithm, hash, id type 2 (CMS), signer and key-id lengths,
    # three bytes of padding, the signature's length (big-endian 32 bits).
    # shellcheck disable=SC2059 # the format is the octal escape of one byte
    byte() { printf "\\$(printf '%03o' "$1")"; }
    {
      cat "$in" "$tmp/sig"
      printf '\0\0\2\0\0\0\0\0'
      byte $(((size >> 24) & 255)); byte $(((size >> 16) & 255)); byte $(((size >> 8) & 255)); byte $((size & 255))
      printf '%s\n' "$magic"
    } >"$tmp/signed"
    ;;
  *) die "$in is neither a Windows nor a Linux executable" ;;
esac
chmod --reference="$in" "$tmp/signed"
mv "$tmp/signed" "$out"
echo "signed: $out"
