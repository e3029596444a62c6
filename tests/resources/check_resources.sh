#!/usr/bin/env bash
# Reads the resources of a built Windows executable back with icoutils and
# checks them: the manifest (identity version from the build's version
# setting, supported systems, DPI awareness, no elevation, common controls 6),
# the icon group 3 of seven 32-bit PNG images from 256 down to 16 pixels, and
# the version block when the build has one.
#   check_resources.sh <exe> <four-part version> <expect-version-block: yes|no>
set -euo pipefail
exe=$1 version=$2 version_block=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

wrestool -l "$exe" >"$work/list"
# Types: 3 icon image, 14 icon group, 16 version, 24 manifest.
grep -qE -- '--type=14 --name=3 ' "$work/list" || fail "no icon group 3: $(cat "$work/list")"
[ "$(grep -cE -- '--type=14 ' "$work/list")" -eq 1 ] || fail "more than one icon group"
grep -qE -- '--type=24 --name=1 ' "$work/list" || fail "no manifest with id 1"

wrestool -x --raw --type=24 --name=1 "$exe" >"$work/manifest.xml"
manifest=$(tr -d '\r\n' <"$work/manifest.xml" | tr -s ' ')
expect_manifest() { grep -qF -- "$1" <<<"$manifest" || fail "manifest lacks $1"; }
expect_manifest "<assemblyIdentity type=\"win32\" name=\"Orbel.Desktop.Client\" version=\"$version\" processorArchitecture=\"*\"/>"
for os in 35138b9a-5d96-4fbd-8e2d-a2440225f93a 4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38 \
          1f676c76-80e1-4239-95bb-83d0f6d0da78 8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a; do
  expect_manifest "<supportedOS Id=\"{$os}\"/>"
done
expect_manifest '<dpiAware xmlns="http://schemas.microsoft.com/SMI/2005/WindowsSettings">true</dpiAware>'
expect_manifest '<dpiAwareness xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">permonitorv2,system</dpiAwareness>'
expect_manifest '<requestedExecutionLevel level="asInvoker" uiAccess="false"/>'
expect_manifest 'name="Microsoft.Windows.Common-Controls" version="6.0.0.0" processorArchitecture="*" publicKeyToken="6595b64144ccf1df" language="*"'
if command -v xmllint >/dev/null; then xmllint --noout "$work/manifest.xml" || fail "manifest is not well-formed XML"; fi

wrestool -x --type=14 --name=3 "$exe" -o "$work/group.ico"
icotool -l "$work/group.ico" | sed 's/--index=[0-9]* //' >"$work/icons"
expected_icons=$(for s in 256 128 64 48 32 24 16; do
  echo "--icon --width=$s --height=$s --bit-depth=32 --palette-size=0"; done)
[ "$(cat "$work/icons")" = "$expected_icons" ] || fail "icon group 3 holds: $(cat "$work/icons")"
# Every image of the group is stored as PNG.
images=0
while read -r name; do
  images=$((images + 1))
  wrestool -x --raw --type=3 --name="$name" "$exe" >"$work/image"
  signature=$(head -c 8 "$work/image" | od -An -tx1 | tr -d ' \n')
  [ "$signature" = 89504e470d0a1a0a ] || fail "icon image $name is not a PNG ($signature)"
done < <(grep -oE -- '--type=3 --name=[0-9]+' "$work/list" | sed 's/.*--name=//')
[ "$images" -eq 7 ] || fail "$images icon images, not 7"

if [ "$version_block" = yes ]; then
  grep -qE -- '--type=16 --name=1 ' "$work/list" || fail "no version block"
fi

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed" >&2; exit 1; }
echo "resources of $(basename "$exe") as expected"
