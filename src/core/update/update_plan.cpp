/*
 * Turns an executable's location, the temporary directory and the time into the names of an
 * update's transient files. It fills one of two script templates with those names and the process
 * id, each value quoted for the script's language. Both templates wait up to 40 × 250 ms for the
 * old process, then kill it and any process of the same name. They back up the old executable as
 * .old and copy the download into its place, with up to 30 retries. They then start the new build,
 * or put the backup back.
 */
#include "core/update/update_plan.hpp"

namespace orbel::update {
namespace {

namespace fs = std::filesystem;

// Windows PowerShell. Every path is used with -LiteralPath (never as a
// wildcard pattern), the process name is compared whole, and the new build is
// started through the shell with its directory as working directory.
constexpr std::string_view PowerShellTemplate = R"ps($logFiles = @("%s", "%s")

function Log-Msg([string]$message) {
    $line = "[" + (Get-Date -Format "yyyy-MM-dd HH:mm:ss") + "] " + $message
    foreach ($logFile in $logFiles) {
        try { Add-Content -LiteralPath $logFile -Value $line -Force -ErrorAction SilentlyContinue } catch { }
    }
}

Log-Msg "=== Orbel 자동 업데이트 시작 ==="

$targetPid = %d
$procName = "%s"
$srcFile = "%s"
$dstFile = "%s"
$runDir = "%s"

Log-Msg "Target PID: $targetPid, ProcName: $procName, Src: $srcFile, Dst: $dstFile"

for ($i = 0; $i -lt 40; $i++) {
    $proc = Get-Process -Id $targetPid -ErrorAction SilentlyContinue
    if (-not $proc) {
        Log-Msg "메인 프로세스 PID $targetPid 종료 감지됨 (시도 $i)"
        break
    }
    Start-Sleep -Milliseconds 250
}

Stop-Process -Id $targetPid -Force -ErrorAction SilentlyContinue
if ($procName -ne "") {
    Get-Process -ErrorAction SilentlyContinue | Where-Object { $_.ProcessName -eq $procName } | Stop-Process -Force -ErrorAction SilentlyContinue
}
Start-Sleep -Milliseconds 500

$oldFile = $dstFile + ".old"
if (Test-Path -LiteralPath $oldFile) {
    Remove-Item -LiteralPath $oldFile -Force -ErrorAction SilentlyContinue
}

$copied = $false
try {
    if (Test-Path -LiteralPath $dstFile) {
        Move-Item -LiteralPath $dstFile -Destination $oldFile -Force -ErrorAction Stop
        Log-Msg "기존 파일 백업 리네임 성공: $oldFile"
    }
    Copy-Item -LiteralPath $srcFile -Destination $dstFile -Force -ErrorAction Stop
    Log-Msg "새 버전 파일 배치 성공: $dstFile"
    $copied = $true
} catch {
    Log-Msg "1차 리네임 교체 예외: $($_.Exception.Message)"
}

if (-not $copied) {
    for ($i = 1; $i -le 30; $i++) {
        try {
            [System.IO.File]::Copy($srcFile, $dstFile, $true)
            Log-Msg "표준 파일 복사 성공 (시도 $i 회차)"
            $copied = $true
            break
        } catch {
            Log-Msg "표준 파일 복사 실패 (시도 $i): $($_.Exception.Message)"
            Start-Sleep -Milliseconds 500
        }
    }
}

if ($copied) {
    Remove-Item -LiteralPath $srcFile -Force -ErrorAction SilentlyContinue
    Remove-Item -LiteralPath $oldFile -Force -ErrorAction SilentlyContinue
    Log-Msg "새 버전 실행 명령 전달"
    try {
        $startInfo = New-Object System.Diagnostics.ProcessStartInfo
        $startInfo.FileName = $dstFile
        $startInfo.WorkingDirectory = $runDir
        $startInfo.UseShellExecute = $true
        [System.Diagnostics.Process]::Start($startInfo) | Out-Null
        Log-Msg "새 버전 프로세스 시작 완료: $dstFile"
    } catch {
        Log-Msg "Start 실패: $($_.Exception.Message)"
    }
} else {
    Log-Msg "치명적 오류: 최대 재시도 후에도 파일 교체 실패"
    if (Test-Path -LiteralPath $oldFile) {
        Move-Item -LiteralPath $oldFile -Destination $dstFile -Force -ErrorAction SilentlyContinue
    }
}

Start-Sleep -Seconds 2
Log-Msg "=== 업데이트 프로세스 종료 ==="
)ps";

// POSIX sh: the same steps, log lines and waits. Values stand in single
// quotes; the placed file is made executable for everyone, as an installed
// program is; the new build starts detached in its directory.
constexpr std::string_view ShellTemplate = R"sh(#!/bin/sh
logFile1='%s'
logFile2='%s'

logMsg() {
    line="[$(date '+%%Y-%%m-%%d %%H:%%M:%%S')] $1"
    for logFile in "$logFile1" "$logFile2"; do
        { printf '%%s\n' "$line" >>"$logFile"; } 2>/dev/null || :
    done
}

# A process that has ended but is not yet reaped counts as gone.
isRunning() {
    kill -0 "$1" 2>/dev/null || return 1
    state=$(sed -n 's/^.*) \([A-Za-z]\).*$/\1/p' "/proc/$1/stat" 2>/dev/null)
    [ "$state" != Z ]
}

logMsg "=== Orbel 자동 업데이트 시작 ==="

targetPid=%d
procName='%s'
srcFile='%s'
dstFile='%s'
runDir='%s'

logMsg "Target PID: $targetPid, ProcName: $procName, Src: $srcFile, Dst: $dstFile"

i=0
while [ "$i" -lt 40 ]; do
    if ! isRunning "$targetPid"; then
        logMsg "메인 프로세스 PID $targetPid 종료 감지됨 (시도 $i)"
        break
    fi
    sleep 0.25
    i=$((i + 1))
done

kill -9 "$targetPid" 2>/dev/null
if [ -n "$procName" ]; then
    # The system keeps the first 15 bytes of a process's name.
    shortName=$(printf '%%.15s' "$procName")
    for proc in /proc/[0-9]*; do
        [ "${proc#/proc/}" = "$$" ] && continue
        [ "$(cat "$proc/comm" 2>/dev/null)" = "$shortName" ] && kill -9 "${proc#/proc/}" 2>/dev/null
    done
fi
sleep 0.5

oldFile="$dstFile.old"
if [ -e "$oldFile" ] || [ -L "$oldFile" ]; then
    rm -f -- "$oldFile" 2>/dev/null
fi

placeByRename() {
    if [ -e "$dstFile" ] || [ -L "$dstFile" ]; then
        failure=$(mv -f -- "$dstFile" "$oldFile" 2>&1) || return 1
        logMsg "기존 파일 백업 리네임 성공: $oldFile"
    fi
    failure=$(cp -f -- "$srcFile" "$dstFile" 2>&1 && chmod 755 -- "$dstFile" 2>&1) || return 1
    logMsg "새 버전 파일 배치 성공: $dstFile"
}

copied=false
if placeByRename; then
    copied=true
else
    logMsg "1차 리네임 교체 예외: $failure"
fi

if [ "$copied" != true ]; then
    i=1
    while [ "$i" -le 30 ]; do
        if failure=$(cp -f -- "$srcFile" "$dstFile" 2>&1 && chmod 755 -- "$dstFile" 2>&1); then
            logMsg "표준 파일 복사 성공 (시도 $i 회차)"
            copied=true
            break
        fi
        logMsg "표준 파일 복사 실패 (시도 $i): $failure"
        sleep 0.5
        i=$((i + 1))
    done
fi

if [ "$copied" = true ]; then
    rm -f -- "$srcFile" "$oldFile" 2>/dev/null
    logMsg "새 버전 실행 명령 전달"
    if ! failure=$(cd -- "$runDir" 2>&1); then
        logMsg "Start 실패: $failure"
    elif [ ! -f "$dstFile" ] || [ ! -x "$dstFile" ]; then
        logMsg "Start 실패: $dstFile: not an executable file"
    else
        (cd -- "$runDir" && exec "$dstFile" </dev/null >/dev/null 2>&1) &
        logMsg "새 버전 프로세스 시작 완료: $dstFile"
    fi
else
    logMsg "치명적 오류: 최대 재시도 후에도 파일 교체 실패"
    if [ -e "$oldFile" ]; then
        mv -f -- "$oldFile" "$dstFile" 2>/dev/null
    fi
fi

sleep 2
logMsg "=== 업데이트 프로세스 종료 ==="
)sh";

// Building from a u8string makes the bytes read as UTF-8 on every system, not in the local narrow
// encoding.
fs::path fromUtf8(std::string_view text) { return fs::path(std::u8string(text.begin(), text.end())); }

// lexically_normal works on the text only and touches no file.
fs::path joined(const fs::path& dir, std::string_view name) { return (dir / fromUtf8(name)).lexically_normal(); }

} // namespace

std::string downloadUrl(std::string_view address, std::string_view origin)
{
    // With origin O, an empty address gives O/static/download/Orbel.exe and "/x" gives O/x; an
    // address not starting with "/" passes through unchanged.
    std::string url = address.empty() ? std::string(DefaultDownloadPath) : std::string(address);
    if (url.starts_with('/'))
        url.insert(0, origin);
    return url;
}

std::string processName(std::string_view fileName)
{
    // Cuts at the last dot: "Orbel.exe" gives "Orbel", "a.b.exe" gives "a.b", and ".hidden" gives
    // an empty name, which both scripts treat as no name to kill.
    const auto dot = fileName.rfind('.');
    return std::string(dot == std::string_view::npos ? fileName : fileName.substr(0, dot));
}

// Each backslash is written twice, so C:\a\b becomes C:\\a\\b; every other character passes
// unchanged.
std::string doubleBackslashes(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        out += c;
        if (c == '\\')
            out += c;
    }
    return out;
}

// Copying the char8_t units byte for byte gives UTF-8 in a plain string, also where paths are held
// as wide text.
std::string utf8(const fs::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// For LinuxFlavor, exe /opt/o/Orbel, temp /tmp and 12345 seconds give procName "Orbel", the
// download /tmp/Orbel_update_12345, the script /tmp/orbel_update.sh, and the logs
// /tmp/orbel_update.log and /opt/o/orbel_update.log.
Names deriveNames(const Flavor& flavor, const fs::path& exe, const fs::path& tempDir, std::int64_t seconds)
{
    Names names;
    names.executable = exe;
    names.executableDir = exe.parent_path();
    names.procName = processName(utf8(exe.filename()));
    names.downloadFile = joined(tempDir, std::string(flavor.downloadPrefix) + std::to_string(seconds) +
                                             std::string(flavor.downloadSuffix));
    // The script's name is fixed, so a later update writes over an earlier one's script.
    names.script = joined(tempDir, flavor.scriptName);
    names.firstLog = joined(tempDir, LogFileName);
    names.secondLog = joined(names.executableDir, LogFileName);
    return names;
}

std::string_view scriptTemplate(ScriptKind kind)
{
    // Any kind other than PowerShell gets the sh template.
    return kind == ScriptKind::PowerShell ? PowerShellTemplate : ShellTemplate;
}

// Trace: "a%sb%%c%d" with {"X", "7"} gives "aXb%c7"; with only {"X"} the %d becomes empty.
std::string fillTemplate(std::string_view text, std::span<const std::string> values)
{
    std::string out;
    out.reserve(text.size() + 512);
    std::size_t next = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // A lone "%" as the last character has no kind character after it and is copied as is.
        if (c != '%' || i + 1 == text.size()) {
            out += c;
            continue;
        }
        const char kind = text[i + 1];
        if (kind == '%') {
            out += '%';
        } else if (kind == 's' || kind == 'd') {
            if (next < values.size())
                out += values[next];
            // next advances even past the values, so every later placeholder stays empty while the
            // order still matches the template.
            ++next;
        } else {
            // An unknown pair such as "%x" keeps the "%" and lets the loop copy "x" on its next
            // step.
            out += c;
            continue;
        }
        // Skips the kind character that was just consumed.
        ++i;
    }
    return out;
}

std::string powerShellQuoted(std::string_view value)
{
    // U+201C, U+201D and U+201E end a double-quoted string for PowerShell too.
    static constexpr std::string_view quotes[] = {"\xE2\x80\x9C", "\xE2\x80\x9D", "\xE2\x80\x9E"};
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '`' || c == '$' || c == '"') {
            out += '`';
        } else {
            // The backtick goes before a multi-byte quote's first byte only; its remaining bytes
            // follow in later steps, where they match nothing.
            for (auto q : quotes) {
                if (value.substr(i).starts_with(q)) {
                    out += '`';
                    break;
                }
            }
        }
        out += c;
    }
    return out;
}

std::string shellQuoted(std::string_view value)
{
    std::string out;
    out.reserve(value.size());
    for (char c : value) {
        // Inside single quotes "it's" becomes it'\''s: the quote closes the string, \' adds one
        // literal quote, and the next quote reopens it.
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out;
}

std::string scriptFile(const Flavor& flavor, const Names& names, std::int64_t pid)
{
    // Doubling runs before quoting, so the quoting's own backticks are never doubled; procName and
    // the pid skip this step.
    const auto path = [&](const fs::path& p) {
        const std::string text = utf8(p);
        return flavor.windowsPaths ? doubleBackslashes(text) : text;
    };
    const auto quoted = [&](const std::string& v) {
        return flavor.script == ScriptKind::PowerShell ? powerShellQuoted(v) : shellQuoted(v);
    };
    // The order matches the seven placeholders of both templates: the two logs, the pid, the
    // process name, then the source, destination and working directory.
    const std::string values[] = {
        quoted(path(names.firstLog)),     quoted(path(names.secondLog)),  std::to_string(pid),
        quoted(names.procName),           quoted(path(names.downloadFile)), quoted(path(names.executable)),
        quoted(path(names.executableDir)),
    };
    // The byte-order mark is added outside the template, so fillTemplate never sees it.
    return std::string(flavor.byteOrderMark ? "\xEF\xBB\xBF" : "") + fillTemplate(scriptTemplate(flavor.script), values);
}

std::vector<std::string> updaterArguments(const Flavor& flavor, const fs::path& script)
{
    // PowerShell runs the file hidden, without the user profile and bypassing the execution
    // policy; sh gets the script path as its only argument.
    if (flavor.script == ScriptKind::PowerShell)
        return {"-NoProfile", "-WindowStyle", "Hidden", "-ExecutionPolicy", "Bypass", "-File", utf8(script)};
    return {utf8(script)};
}

} // namespace orbel::update
