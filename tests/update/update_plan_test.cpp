// The pure rules of the update hand-off: address, names, script filling and
// quoting, the Windows command line, the progress throttle. Both targets.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/command_line.hpp"
#include "core/update/download.hpp"
#include "core/update/update_plan.hpp"

namespace {

namespace fs = std::filesystem;
using namespace orbel::update;

// The origin used to complete addresses that start with "/".
constexpr std::string_view Origin = "https://music.orbel.example";

TEST(UpdateAddress, FollowsTheAddressRules)
{
    struct Case {
        std::string_view address, url;
    } const cases[] = {
        {"", "https://music.orbel.example/static/download/Orbel.exe"},
        {"/static/download/Orbel-1.2.7.exe", "https://music.orbel.example/static/download/Orbel-1.2.7.exe"},
        {"//evil.example/x.exe", "https://music.orbel.example//evil.example/x.exe"}, // appended unchanged
        {"https://cdn.orbel.example/Orbel.exe", "https://cdn.orbel.example/Orbel.exe"},
        {"static/download/Orbel.exe", "static/download/Orbel.exe"}, // fails at the request
        {"ftp://x/y", "ftp://x/y"},
    };
    // An empty address gives the default download path under the origin. An address starting with
    // "/" is appended to the origin as it stands, even "//", and anything else, including another
    // scheme, is returned unchanged.
    for (const auto& c : cases)
        EXPECT_EQ(downloadUrl(c.address, Origin), c.url) << c.address;
}

TEST(UpdateNames, ProcessNameIsTheFileNameWithoutItsLastExtension)
{
    struct Case {
        std::string_view file, name;
    } const cases[] = {
        {"Orbel.exe", "Orbel"}, {"Orbel.beta.exe", "Orbel.beta"}, {"Orbel", "Orbel"},
        {".exe", ""},           {"orbel.", "orbel"},                {"오르벨.exe", "오르벨"},
    };
    // Only the last extension is removed: ".exe" gives the empty name, and a trailing dot alone is
    // dropped.
    for (const auto& c : cases)
        EXPECT_EQ(processName(c.file), c.name) << c.file;
}

// `path` with the system's preferred separator, as the platform's join writes it.
std::string joinedPath(const char* path) { return utf8(fs::path(path).make_preferred()); }

TEST(UpdateNames, DerivesTheTransientFilesFromTheExecutableAndTheTemporaryDirectory)
{
    // The temporary directory is normalised ("/tmp/./x/../" becomes "/tmp"), the number is placed
    // in the download file's name, and the second log is written next to the executable.
    const Names linux = deriveNames(LinuxFlavor, "/opt/or.bel/orbel", "/tmp/./x/../", 1700000000);
    EXPECT_EQ(linux.procName, "orbel"); // a "." in the directory does not count
    EXPECT_EQ(utf8(linux.downloadFile), joinedPath("/tmp/Orbel_update_1700000000"));
    EXPECT_EQ(utf8(linux.script), joinedPath("/tmp/orbel_update.sh"));
    EXPECT_EQ(utf8(linux.firstLog), joinedPath("/tmp/orbel_update.log"));
    EXPECT_EQ(utf8(linux.secondLog), joinedPath("/opt/or.bel/orbel_update.log"));
    EXPECT_EQ(utf8(linux.executableDir), "/opt/or.bel");

    // The Windows flavor adds ".exe" to the download file and names the script with ".ps1".
    const Names windows = deriveNames(WindowsFlavor, "/apps/Orbel.beta.exe", "/tmp", 42);
    EXPECT_EQ(windows.procName, "Orbel.beta");
    EXPECT_EQ(windows.downloadFile.filename().string(), "Orbel_update_42.exe");
    EXPECT_EQ(windows.script.filename().string(), "orbel_update.ps1");
}

TEST(UpdateScript, DoublesBackslashesOnlyOnWindowsAndOnlyInPaths)
{
    // Every backslash is doubled, so a leading "\\" becomes four.
    EXPECT_EQ(doubleBackslashes(R"(C:\Apps\Orbel.exe)"), R"(C:\\Apps\\Orbel.exe)");
    EXPECT_EQ(doubleBackslashes(R"(\\server\share)"), R"(\\\\server\\share)");
    EXPECT_EQ(doubleBackslashes("no separators"), "no separators");

    Names n;
    n.firstLog = R"(C:\Temp\orbel_update.log)";
    n.secondLog = R"(C:\Apps\orbel_update.log)";
    n.procName = R"(Or\bel)"; // never doubled
    n.downloadFile = R"(C:\Temp\Orbel_update_1.exe)";
    n.executable = R"(C:\Apps\Orbel.exe)";
    n.executableDir = R"(C:\Apps)";
    // The PowerShell script puts paths inside double quotes with doubled backslashes, while the
    // shell script below single-quotes the same value unchanged.
    const std::string ps = scriptFile(WindowsFlavor, n, 4242);
    EXPECT_NE(ps.find(R"($logFiles = @("C:\\Temp\\orbel_update.log", "C:\\Apps\\orbel_update.log"))"), std::string::npos);
    EXPECT_NE(ps.find("$targetPid = 4242\n"), std::string::npos);
    EXPECT_NE(ps.find(R"($procName = "Or\bel")"), std::string::npos);
    EXPECT_NE(ps.find(R"($srcFile = "C:\\Temp\\Orbel_update_1.exe")"), std::string::npos);
    EXPECT_NE(ps.find(R"($dstFile = "C:\\Apps\\Orbel.exe")"), std::string::npos);
    EXPECT_NE(ps.find(R"($runDir = "C:\\Apps")"), std::string::npos);

    const std::string sh = scriptFile(LinuxFlavor, n, 4242);
    EXPECT_NE(sh.find(R"(dstFile='C:\Apps\Orbel.exe')"), std::string::npos);
}

TEST(UpdateScript, TemplatesHaveSevenPlaceholdersInOrderAndNoCarriageReturn)
{
    // Counts every "%" followed by another character, skipping "%%" as a literal percent sign.
    // Seven placeholders in the order s, s, d, s, s, s, s match the two log paths, the process id,
    // the process name, the source, the destination and the run directory.
    for (auto kind : {ScriptKind::PowerShell, ScriptKind::PosixShell}) {
        const std::string_view t = scriptTemplate(kind);
        std::vector<char> placeholders;
        for (std::size_t i = 0; i + 1 < t.size(); ++i) {
            if (t[i] != '%')
                continue;
            if (t[i + 1] == '%') {
                ++i;
                continue;
            }
            placeholders.push_back(t[i + 1]);
        }
        EXPECT_EQ(placeholders, (std::vector<char>{'s', 's', 'd', 's', 's', 's', 's'}));
        EXPECT_EQ(t.find('\r'), std::string_view::npos);
        EXPECT_TRUE(t.ends_with("\n"));
    }
    // PowerShell's template has no other "%" at all.
    const std::string_view ps = scriptTemplate(ScriptKind::PowerShell);
    // Exactly seven, so the PowerShell template contains no "%%" at all.
    EXPECT_EQ(std::count(ps.begin(), ps.end(), '%'), 7);
}

TEST(UpdateScript, FileStartsWithTheByteOrderMarkForPowerShellOnly)
{
    Names n;
    n.executable = "/a/b";
    // The Windows file starts with the UTF-8 byte-order mark; the shell file starts directly with
    // its interpreter line.
    const std::string ps = scriptFile(WindowsFlavor, n, 1);
    ASSERT_GE(ps.size(), 3u);
    EXPECT_EQ(ps.substr(0, 3), "\xEF\xBB\xBF");
    EXPECT_EQ(ps.find('\r'), std::string::npos);
    const std::string sh = scriptFile(LinuxFlavor, n, 1);
    EXPECT_TRUE(sh.starts_with("#!/bin/sh\n"));
    EXPECT_EQ(sh.find('\r'), std::string::npos);
}

TEST(UpdateScript, FillingIsOnePassAndValuesAreNeverReadForPlaceholders)
{
    // Values are inserted as they stand and never scanned again, a placeholder with no value left
    // becomes empty, and "%%" becomes "%": the first [%s] gets "%s%d%%", the second gets "b", and
    // the third is empty.
    const std::vector<std::string> values{"%s%d%%", "b"};
    EXPECT_EQ(fillTemplate("[%s][%s][%s] 100%%", values), "[%s%d%%][b][] 100%");
    // An unknown specifier and a lone trailing "%" are copied unchanged.
    EXPECT_EQ(fillTemplate("%x %", values), "%x %");
}

TEST(UpdateScript, HostilePathsAreEscapedNotRejected)
{
    // Each row: the value and how it must stand between the template's quotes.
    struct Case {
        // PowerShell puts a backtick before "$", the backtick itself, a double quote and the row's
        // typographic quote characters. The shell form rewrites only "'" as "'\''", which closes
        // the quote, adds an escaped quote and reopens it. Newlines and non-ASCII text pass
        // through both unchanged.
        std::string_view value, powershell, shell;
    } const cases[] = {
        {"C:\\a b\\Orbel.exe", "C:\\a b\\Orbel.exe", "C:\\a b\\Orbel.exe"},
        {"$env:TEMP$(calc)", "`$env:TEMP`$(calc)", "$env:TEMP$(calc)"},
        {"back`tick", "back``tick", "back`tick"},
        {"say \"hi\"", "say `\"hi`\"", "say \"hi\""},
        {"it's", "it's", "it'\\''s"},
        {"\xE2\x80\x9Csmart\xE2\x80\x9D \xE2\x80\x9E", "`\xE2\x80\x9Csmart`\xE2\x80\x9D `\xE2\x80\x9E",
         "\xE2\x80\x9Csmart\xE2\x80\x9D \xE2\x80\x9E"},
        {"line\nbreak", "line\nbreak", "line\nbreak"},
        {"오르벨 음악", "오르벨 음악", "오르벨 음악"},
        {"'; rm -rf ~; '", "'; rm -rf ~; '", "'\\''; rm -rf ~; '\\''"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(powerShellQuoted(c.value), c.powershell) << c.value;
        EXPECT_EQ(shellQuoted(c.value), c.shell) << c.value;
    }
}

TEST(UpdateScript, StartsTheScriptWithTheFixedArguments)
{
    // Windows starts the script with fixed PowerShell options followed by the script path; Linux
    // passes the script path as the only argument.
    EXPECT_EQ(updaterArguments(WindowsFlavor, "C:/Temp/orbel_update.ps1"),
              (std::vector<std::string>{"-NoProfile", "-WindowStyle", "Hidden", "-ExecutionPolicy", "Bypass", "-File",
                                        "C:/Temp/orbel_update.ps1"}));
    EXPECT_EQ(updaterArguments(LinuxFlavor, "/tmp/orbel_update.sh"), (std::vector<std::string>{"/tmp/orbel_update.sh"}));
}

TEST(WindowsCommandLine, QuotesSoTheRuntimeSplitsBackTheSameArguments)
{
    using orbel::command_line::quoteWindowsArgument;
    // An argument is quoted only if it is empty or holds a blank, tab, newline or double quote.
    // Backslashes are doubled only when they come before a double quote or before the closing
    // quote.
    struct Case {
        std::string_view arg, quoted;
    } const cases[] = {
        {"-NoProfile", "-NoProfile"},
        {"", "\"\""},
        {"a b", "\"a b\""},
        {"C:\\Temp\\orbel_update.ps1", "C:\\Temp\\orbel_update.ps1"}, // backslashes alone stay
        {"C:\\My Files\\", "\"C:\\My Files\\\\\""},                   // the run before the closing quote doubled
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"a\\\"b", "\"a\\\\\\\"b\""}, // a\"b: the run before a quote doubled, plus the quote's escape
        {"tab\there", "\"tab\there\""},
        {"new\nline", "\"new\nline\""},
        {"한글 경로", "\"한글 경로\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(quoteWindowsArgument(c.arg), c.quoted) << c.arg;

    const std::vector<std::string> args{"-File", "C:\\a b\\s.ps1"};
    // The program path follows the same rule, and the arguments are joined with single spaces;
    // with no arguments the result is just the program.
    EXPECT_EQ(orbel::command_line::windowsCommandLine("C:\\Windows\\powershell.exe", args),
              "C:\\Windows\\powershell.exe -File \"C:\\a b\\s.ps1\"");
    EXPECT_EQ(orbel::command_line::windowsCommandLine("C:\\Program Files\\p.exe", {}), "\"C:\\Program Files\\p.exe\"");
}

TEST(UpdateProgress, ReportsAtMostTenTimesASecond)
{
    ProgressThrottle throttle;
    const auto t0 = orbel::http::Clock::time_point{} + std::chrono::hours(1);
    int passed = 0;
    // A report is due once at least 100 ms have passed since the last one that was due. In 7 ms
    // steps that is 0, 105, 210 and so on up to 945: ten in total.
    for (int ms = 0; ms < 1000; ms += 7)
        passed += throttle.due(t0 + std::chrono::milliseconds(ms)) ? 1 : 0;
    EXPECT_EQ(passed, 10);
    // 1100 is at least 100 ms after 945 and so is due; 1199 falls 1 ms short of 1200 and is not.
    EXPECT_TRUE(throttle.due(t0 + std::chrono::milliseconds(1100)));
    EXPECT_FALSE(throttle.due(t0 + std::chrono::milliseconds(1199)));
}

} // namespace
