#!/usr/bin/env bash
# One instance per user session under wine, with two (and more) processes:
# the first claims the id and shows its window minimised; a later launch
# hands over its arguments and working directory and exits 0; the first
# instance's window comes back to the front. A process that connects and says
# nothing, or sends something that is not a notice, is dropped after the
# connection's time limit; a launch meanwhile ends at once, handed over or
# with no answer, never with a window of its own.
# With the client and the test double of the web-view runtime, the same once
# more with Orbel.exe itself.
#   run_single_instance.sh <wine-run> <instance_probe.exe> [<Orbel.exe> <runtime double dll>]
# Runs under tests/window/with-xvfb.sh --wine-prefix.
set -euo pipefail
wine=$1 probe=$2 client=${3:-} double=${4:-}
work=$(mktemp -d)
first_pid=
cleanup() {
  if [ -n "$first_pid" ]; then kill "$first_pid" 2>/dev/null || true; wait "$first_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
"$wine" cmd /c exit 0 >/dev/null 2>&1 || true
WINEPREFIX=$ORBEL_WINEPREFIX wineserver -p 2>/dev/null || true

failures=0
fail() { echo "FAIL [$case]: $*" >&2; failures=$((failures + 1)); }
# wait_line <file> <fixed line prefix>: up to 20 s.
wait_line() {
  for _ in $(seq 200); do
    [ -f "$1" ] && tr -d '\r' <"$1" | grep -qF -- "$2" && return 0
    sleep 0.1
  done
  return 1
}
# later <expected claim> [args...]: a later launch from another folder.
later() {
  local expected=$1; shift
  local out status=0
  out=$(cd "$work/elsewhere dir" && "$wine" "$probe" "$@" 2>&1 | tr -d '\r') || status=$?
  [ "$status" -eq 0 ] || fail "later launch ended with $status"
  grep -qxE "claim: ($expected)" <<<"$out" || fail "later launch said: $out"
}

mkdir -p "$work/elsewhere dir"
case="first launch"
"$wine" "$probe" >"$work/first.log" 2>&1 &
first_pid=$!
wait_line "$work/first.log" "claim: first iconic=1" || fail "first instance did not start: $(cat "$work/first.log")"

case="later launch hands over arguments and folder"
later handed-over --flag "two words" 'ü'
wait_line "$work/first.log" 'notice {"args":["--flag","two words","ü"],"cwd":"Z:' || fail "no notice: $(cat "$work/first.log")"
grep -aF 'notice {"args":["--flag"' "$work/first.log" | grep -qF 'elsewhere dir"}' || fail "wrong folder: $(cat "$work/first.log")"
wait_line "$work/first.log" "front: iconic=0 visible=1 foreground=1" || fail "window not brought to the front: $(cat "$work/first.log")"

case="two later launches, one after the other"
later handed-over second
later handed-over third
wait_line "$work/first.log" 'notice {"args":["third"]' || fail "third notice missing: $(cat "$work/first.log")"

case="a silent connection is dropped after the time limit"
"$wine" "$probe" --hold-pipe 15000 >"$work/hold.log" 2>&1 &
hold_pid=$!
wait_line "$work/hold.log" "raw: connected" || fail "could not connect: $(cat "$work/hold.log")"
# A launch behind the silent client ends either way, without a window of its own.
later "handed-over|no-answer" behind-silence
sleep 2
later handed-over after-silence
wait_line "$work/first.log" 'notice {"args":["after-silence"]' || fail "notice after the silent client missing"
kill "$hold_pid" 2>/dev/null || true; wait "$hold_pid" 2>/dev/null || true

case="a message that is not a notice is refused"
"$wine" "$probe" --send-raw 'not a notice' >"$work/raw.log" 2>&1 || true
grep -qF "raw: answer none" "$work/raw.log" || fail "raw message was answered: $(cat "$work/raw.log")"
later handed-over after-garbage
wait_line "$work/first.log" 'notice {"args":["after-garbage"]' || fail "notice after the garbage missing"

case="the first instance ends; the next launch is first"
later handed-over quit
wait "$first_pid" || fail "first instance ended with $?"
first_pid=
grep -qxF "ended" <(tr -d '\r' <"$work/first.log") || fail "first instance did not end cleanly"
"$wine" "$probe" >"$work/next.log" 2>&1 &
first_pid=$!
wait_line "$work/next.log" "claim: first" || fail "next launch was not first: $(cat "$work/next.log")"
later handed-over quit
wait "$first_pid" || true
first_pid=

if [ -n "$client" ]; then
  case="Orbel.exe: a second launch exits 0 and the first window comes to the front"
  prefix=$ORBEL_WINEPREFIX
  version=120.0.2210.91
  mkdir -p "$prefix/drive_c/orbel-runtime/$version/EBWebView/x64"
  cp "$double" "$prefix/drive_c/orbel-runtime/$version/EBWebView/x64/EmbeddedBrowserWebView.dll"
  guid='{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}'
  {
    printf 'Windows Registry Editor Version 5.00\r\n\r\n'
    printf '[HKEY_CURRENT_USER\\Software\\Microsoft\\EdgeUpdate\\Clients\\%s]\r\n"pv"="%s"\r\n\r\n' "$guid" "$version"
    printf '[HKEY_CURRENT_USER\\Software\\Microsoft\\EdgeUpdate\\ClientState\\%s]\r\n' "$guid"
    printf '"EBWebView"="C:\\\\orbel-runtime\\\\%s"\r\n\r\n' "$version"
  } >"$prefix/drive_c/orbel-runtime.reg"
  "$wine" regedit /S 'C:\orbel-runtime.reg' >/dev/null 2>&1 || fail "registry import failed"
  rm -f "$prefix/drive_c/orbel-first.log"
  ORBEL_WEBVIEW_DOUBLE_LOG='C:\orbel-first.log' "$wine" "$client" >"$work/client.log" 2>&1 &
  first_pid=$!
  wait_line "$prefix/drive_c/orbel-first.log" "completed https://orbel.invalid/index.html success=1" ||
    fail "the client's page did not load: $(cat "$work/client.log")"
  # Shown right after the first navigation completed; then minimised from outside.
  # window_is <pattern>: the client's window state reaches it within 10 s.
  window_is() {
    local state=""
    for _ in $(seq 50); do
      state=$("$wine" "$probe" --window state 2>&1 | tr -d '\r')
      grep -qE "^window: $1" <<<"$state" && return 0
      sleep 0.2
    done
    echo "$state"
    return 1
  }
  window_is "count=1 iconic=0 visible=1 foreground=1" >/dev/null || fail "the client's window was not shown"
  "$wine" "$probe" --window minimise >/dev/null 2>&1 || true
  window_is "count=1 iconic=1 " >/dev/null || fail "the client's window did not minimise"
  status=0
  (cd "$work/elsewhere dir" && ORBEL_WEBVIEW_DOUBLE_LOG='C:\orbel-second.log' timeout 60 "$wine" "$client" second-arg) \
    >"$work/second.log" 2>&1 || status=$?
  [ "$status" -eq 0 ] || fail "second launch ended with $status: $(cat "$work/second.log")"
  [ ! -e "$prefix/drive_c/orbel-second.log" ] || fail "the second launch started a web view of its own"
  state=$(window_is "count=1 iconic=0 visible=1 foreground=1") || fail "the first window is not in front: $state"
  "$wine" "$probe" --window close >/dev/null 2>&1 || true
  status=0
  for _ in $(seq 100); do kill -0 "$first_pid" 2>/dev/null || break; sleep 0.2; done
  wait "$first_pid" || status=$?
  first_pid=
  [ "$status" -eq 0 ] || fail "the first client ended with $status after its close button: $(cat "$work/client.log")"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "all single-instance cases passed"
