#!/bin/sh
# A client installed as a link to the real file, and its file swapped for
# another build between two starts, as the update script does: each start
# reports the version of the file it runs from.
set -eu
newer=$1 older=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir "$dir/install" "$dir/bin"
cp "$older" "$dir/install/orbel"
ln -s ../install/orbel "$dir/bin/orbel"
expect() {
  got=$("$dir/bin/orbel")
  [ "$got" = "$1" ] || { echo "expected '$1', got '$got' ($2)"; exit 1; }
  echo "ok: $1 ($2)"
}
expect "1.2.5 125" "through the link"
# Rename the new build over the old file, as the update does.
cp "$newer" "$dir/install/orbel.new"
mv "$dir/install/orbel.new" "$dir/install/orbel"
expect "1.2.7 127" "after the swap"
