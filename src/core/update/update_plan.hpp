#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The portable rules of an update's hand-off: the download address, the names
// of the transient files, and the replacement script filled in with them.
// Pure functions; any thread.
namespace orbel::update {

using namespace std::chrono_literals;

inline constexpr std::string_view DefaultDownloadPath = "/static/download/Orbel.exe";
inline constexpr std::string_view LogFileName = "orbel_update.log";
inline constexpr std::string_view SuccessMessage = "업데이트가 시작됩니다. 잠시 후 재실행됩니다.";
inline constexpr std::string_view BusyMessage = "업데이트가 이미 진행 중입니다";
// A download that receives nothing for this long has stalled and fails. It
// has no overall limit: a large file takes as long as the line needs.
inline constexpr std::chrono::milliseconds StallLimit = 30s;
// The shell event that reports the download's progress to the page, with one
// data item {"received": bytes so far, "total": bytes or null when unknown}.
inline constexpr std::string_view ProgressEvent = "UPDATE_DOWNLOAD_PROGRESS";
// Between a successful call's return and the end of the process.
inline constexpr std::chrono::milliseconds ExitDelay = 1s;

// The script language that replaces the executable.
enum class ScriptKind {
    PowerShell, // Windows: run by powershell.exe
    PosixShell, // Linux: run by /bin/sh
};

// What differs between the systems' hand-offs.
struct Flavor {
    ScriptKind script;
    std::string_view downloadPrefix; // + whole seconds since 1970 + suffix
    std::string_view downloadSuffix;
    std::string_view scriptName;
    std::string_view program; // runs the script
    bool windowsPaths;        // path values reach the script with every backslash doubled
    // The file starts with the UTF-8 byte-order mark, which tells Windows
    // PowerShell the encoding; sh would read it as part of a command name.
    bool byteOrderMark;
};

inline constexpr Flavor WindowsFlavor{ScriptKind::PowerShell, "Orbel_update_", ".exe", "orbel_update.ps1",
                                      "powershell.exe", true, true};
inline constexpr Flavor LinuxFlavor{ScriptKind::PosixShell, "Orbel_update_", "", "orbel_update.sh", "/bin/sh",
                                    false, false};

// The flavor of the system the build runs on (one definition per system).
const Flavor& hostFlavor();

// The URL to download: the default path for an empty address; the primary
// origin put in front of an address that begins with "/"; anything else as given.
std::string downloadUrl(std::string_view address, std::string_view origin);

// The file name without its extension (from its last "."; none: unchanged).
std::string processName(std::string_view fileName);

std::string doubleBackslashes(std::string_view text);

// A path as UTF-8 text, on every system.
std::string utf8(const std::filesystem::path& path);

// The transient files of one update and what the script needs to know.
struct Names {
    std::filesystem::path downloadFile; // in the temporary directory
    std::filesystem::path script;       // in the temporary directory
    std::filesystem::path firstLog;     // in the temporary directory
    std::filesystem::path secondLog;    // in the executable's directory
    std::filesystem::path executable;   // links resolved
    std::filesystem::path executableDir;
    std::string procName;
};

// The names for the executable `exe` (resolved) and the temporary directory,
// at `seconds` since 1970. Joined paths are cleaned of "." and ".." elements
// and of doubled separators.
Names deriveNames(const Flavor& flavor, const std::filesystem::path& exe, const std::filesystem::path& tempDir,
                  std::int64_t seconds);

// The template of the script, with its seven placeholders ("%s" texts,
// "%d" the process id; "%%" stands for a literal "%").
std::string_view scriptTemplate(ScriptKind kind);

// Fills the placeholders of `text` in order, in one pass: an inserted value
// is never read for placeholders. Values beyond the placeholders are ignored;
// placeholders beyond the values stay empty.
std::string fillTemplate(std::string_view text, std::span<const std::string> values);

// A value written inside a PowerShell double-quoted string so that it reads
// back unchanged: "`", "$" and the double quotes (also the typographic ones
// PowerShell honours) get a backtick in front.
std::string powerShellQuoted(std::string_view value);
// A value written inside a POSIX shell single-quoted string: "'" as '\''.
std::string shellQuoted(std::string_view value);

// The script file's bytes: the UTF-8 byte-order mark (when the flavor has
// one) and the filled template, line feeds only. Path values have their backslashes doubled when the flavor
// says so; then every value is quoted for the script's language.
std::string scriptFile(const Flavor& flavor, const Names& names, std::int64_t pid);

// The arguments that start the script at `script`.
std::vector<std::string> updaterArguments(const Flavor& flavor, const std::filesystem::path& script);

} // namespace orbel::update
