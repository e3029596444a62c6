#!/usr/bin/env bash
# The start-up check of the web engine under wine, as a user meets it: each
# case sets up the registry (and folders) of the test's own prefix, launches
# the program, answers its boxes from another process and checks what the
# boxes said, what went to standard error and the exit code.
#   run_runtime_check.sh <wine-run> <runtime_probe.exe> <fake_installer.exe> <box_answer.exe> [<client.exe>]
# Runs under tests/window/with-xvfb.sh --wine-prefix, which provides the
# display and ORBEL_WINEPREFIX. The client, when given, gets the no-runtime
# and old-runtime cases too.
set -euo pipefail
wine=$1 probe=$2 installer=$3 box=$4 client=${5:-}
prefix=$ORBEL_WINEPREFIX
port=47852
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
server_pid=
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

"$wine" cmd /c exit 0 >/dev/null 2>&1 || true  # the prefix exists from here on
# One wine server for the whole run (ended by with-xvfb.sh).
WINEPREFIX=$prefix wineserver -p 2>/dev/null || true
temp_dir=$(ls -d "$prefix"/drive_c/users/*/Temp | grep -v /Public/ | head -1)
guid='{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}'

node "$here/installer_server.mjs" "$port" "$installer" >"$work/server.log" 2>&1 &
server_pid=$!
for _ in $(seq 50); do grep -q listening "$work/server.log" && break; sleep 0.1; done

failures=0
fail() { echo "FAIL [$case]: $*" >&2; failures=$((failures + 1)); }

# The registry of a case is written as one .reg file and imported at once:
# reg_clear, then reg_runtime for each registration, then reg_apply.
reg_file=$prefix/drive_c/orbel-case.reg
reg_clear() {
  printf 'Windows Registry Editor Version 5.00\r\n\r\n' >"$reg_file"
  printf '[-HKEY_CURRENT_USER\\Software\\Microsoft\\EdgeUpdate]\r\n\r\n' >>"$reg_file"
  printf '[-HKEY_LOCAL_MACHINE\\Software\\Wow6432Node\\Microsoft\\EdgeUpdate]\r\n\r\n' >>"$reg_file"
  rm -rf "$prefix/drive_c/orbel-test-runtime" "$prefix/drive_c/orbel-fake-runtime"
}
# reg_runtime <HKCU|HKLM> <pv or -> <folder name or -> <dll|nodll|nofolder>
reg_runtime() {
  local root=$1 pv=$2 folder=$3 files=$4 base
  if [ "$root" = HKLM ]; then base='HKEY_LOCAL_MACHINE\Software\Wow6432Node\Microsoft\EdgeUpdate'
  else base='HKEY_CURRENT_USER\Software\Microsoft\EdgeUpdate'; fi
  [ "$pv" = - ] || printf '[%s\\Clients\\%s]\r\n"pv"="%s"\r\n\r\n' "$base" "$guid" "$pv" >>"$reg_file"
  if [ "$folder" != - ]; then
    printf '[%s\\ClientState\\%s]\r\n"EBWebView"="C:\\\\orbel-test-runtime\\\\%s"\r\n\r\n' \
      "$base" "$guid" "$folder" >>"$reg_file"
    local dir="$prefix/drive_c/orbel-test-runtime/$folder"
    case $files in
      dll) mkdir -p "$dir/EBWebView/x64"; printf MZ >"$dir/EBWebView/x64/EmbeddedBrowserWebView.dll" ;;
      nodll) mkdir -p "$dir/EBWebView/x64" ;;
      nofolder) ;;
    esac
  fi
}
reg_apply() { "$wine" regedit /S 'C:\orbel-case.reg' >/dev/null 2>&1 || fail "registry import failed"; }

# launch <exe> [args]: with the case's registry, in the background, output
# into $work/out and $work/err.
launch() {
  reg_apply
  rm -f "$work/out" "$work/err"
  "$wine" "$@" >"$work/out" 2>"$work/err" &
  pid=$!
}
# answer <title> ok|cancel|close <expected text> [expected buttons]
answer() {
  local output
  output=$("$wine" "$box" "$1" "$2" 30000 | tr -d '\r') || { fail "no \"$1\" box"; return; }
  grep -qxF "text: $3" <<<"$output" || fail "box \"$1\" said: $(grep '^text:' <<<"$output")"
  if [ -n "${4:-}" ]; then
    grep -qxF "buttons: $4" <<<"$output" || fail "box \"$1\" had buttons $(grep '^buttons:' <<<"$output"), not $4"
  fi
}
# finish <expected stderr line or ""> [expected stdout pattern]
finish() {
  local status=0
  wait "$pid" || status=$?
  [ "$status" -eq 0 ] || fail "exit code $status"
  local err
  err=$(tr -d '\r' <"$work/err" | grep -v '^orbel: ' || true)
  if [ -n "$1" ]; then
    [ "$err" = "$1" ] || fail "stderr was: $err"
  else
    [ -z "$err" ] || fail "unexpected stderr: $err"
  fi
  if [ -n "${2:-}" ]; then
    grep -qE "$2" "$work/out" || fail "stdout was: $(cat "$work/out")"
  fi
}

missing='The WebView2 runtime is required. Press Ok to download and install. Note: The installer will download silently so please wait.'
outdated='The WebView2 runtime needs updating. Press Ok to download and install. Note: The installer will download silently so please wait.'
not_installed='Error: WebView2 runtime not installed'
url="http://127.0.0.1:$port/installer.exe"

declined_cases() {
  local exe=$1; shift
  case="$exe: no runtime, Cancel"
  reg_clear
  launch "$@"; answer 'Missing Requirements' cancel "$missing" '1,2'; finish "$not_installed"

  case="$exe: old runtime, box closed"
  reg_clear; reg_runtime HKCU 94.0.992.30 94.0.992.30 dll
  launch "$@"; answer 'Missing Requirements' close "$outdated" '1,2'; finish "$not_installed"
}

declined_cases probe "$probe" "$url"

case="registry names a missing folder"
reg_clear; reg_runtime HKLM 120.0.2210.91 120.0.2210.91 nofolder
launch "$probe" "$url"; answer 'Missing Requirements' cancel "$missing"; finish "$not_installed"

case="registry names a folder without the engine"
reg_clear; reg_runtime HKCU 120.0.2210.91 120.0.2210.91 nodll
launch "$probe" "$url"; answer 'Missing Requirements' cancel "$missing"; finish "$not_installed"

case="unparsable version"
reg_clear; reg_runtime HKCU 'ninety-four' 120.0.2210.91 dll
launch "$probe" "$url"; answer 'Missing Requirements' cancel "$missing"; finish "$not_installed"

case="old per-machine runtime, new per-user runtime"
reg_clear; reg_runtime HKLM 90.0.818.66 90.0.818.66 dll; reg_runtime HKCU 120.0.2210.91 120.0.2210.91 dll
launch "$probe" "$url"
finish "" '^runtime 120\.0\.2210\.91 C:\\orbel-test-runtime\\120\.0\.2210\.91\\EBWebView\\x64\\EmbeddedBrowserWebView\.dll'

case="per-machine runtime in the 32-bit view, version from the folder"
reg_clear; reg_runtime HKLM - 94.0.992.31 dll
launch "$probe" "$url"
finish "" '^runtime 94\.0\.992\.31 C:\\orbel-test-runtime\\94\.0\.992\.31\\'

case="OK: the installer is downloaded, run silently, deleted; start-up goes on"
reg_clear; rm -f "$temp_dir/orbel-installer-run.txt"
ORBEL_FAKE_INSTALL_VERSION=121.0.2277.83 launch "$probe" "$url"
answer 'Missing Requirements' ok "$missing"
finish "" '^runtime 121\.0\.2277\.83 C:\\orbel-fake-runtime\\121\.0\.2277\.83\\'
run=$(tr -d '\r' <"$temp_dir/orbel-installer-run.txt" 2>/dev/null || true)
grep -qE '^path: C:\\users\\[^\\]+\\Temp\\MicrosoftEdgeWebview2Setup\.exe$' <<<"$run" || fail "installer ran as: $run"
grep -qE '^command line: "C:\\users\\[^\\]+\\Temp\\MicrosoftEdgeWebview2Setup\.exe" /silent /install$' <<<"$run" || fail "installer ran as: $run"
[ ! -e "$temp_dir/MicrosoftEdgeWebview2Setup.exe" ] || fail "the installer was left in the temporary folder"

case="OK on an old runtime: the update box, then the new runtime"
reg_clear; reg_runtime HKCU 93.0.961.52 93.0.961.52 dll
ORBEL_FAKE_INSTALL_VERSION=121.0.2277.83 launch "$probe" "$url"
answer 'Missing Requirements' ok "$outdated"
finish "" '^runtime 121\.0\.2277\.83 '

case="OK: the installer fails"
reg_clear
ORBEL_FAKE_INSTALL_EXIT=3 launch "$probe" "$url"
answer 'Missing Requirements' ok "$missing"
answer 'Error' ok 'The runtime failed to install correctly. Please try again.'
finish "$not_installed"
[ ! -e "$temp_dir/MicrosoftEdgeWebview2Setup.exe" ] || fail "the installer was left in the temporary folder"

case="OK: the download fails"
reg_clear
launch "$probe" "http://127.0.0.1:$port/missing"
answer 'Missing Requirements' ok "$missing"
answer 'Error' ok 'Failed to download the WebView2 runtime installer (HTTP 404)'
finish 'Error: Failed to download the WebView2 runtime installer (HTTP 404)'
[ ! -e "$temp_dir/MicrosoftEdgeWebview2Setup.exe" ] || fail "a partial installer was left in the temporary folder"

case="OK: no server"
reg_clear
launch "$probe" "http://127.0.0.1:9/installer.exe"
answer 'Missing Requirements' ok "$missing"
answer 'Error' ok 'Failed to download the WebView2 runtime installer: the connection could not be made'
finish 'Error: Failed to download the WebView2 runtime installer: the connection could not be made'

if [ -n "$client" ]; then
  declined_cases client "$client"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "all runtime check cases passed"
