// ApplyUpdate's download, verification and hand-off against a live local
// server (tests/http/test_server.mjs) and files signed at test time by a
// throw-away CA: on Linux with libcurl, under wine with WinHTTP and
// Authenticode. The program that runs the script is a recording stand-in
// placed first on PATH (on Windows under the name powershell.exe).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/process.hpp"
#include "core/update/apply_update.hpp"
#include "core/version_source.hpp"
#include "trust_setup.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace orbel::update;

// The directory of the running test binary, where the recorder, the CA and the fixtures are looked
// for; if the binary's path is unknown, the result is empty and those paths become relative.
fs::path here() { return orbel::version_source::runningExecutableFile().value_or(fs::path{}).parent_path(); }

std::string readAll(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The names directly inside dir, used to show that a failed update leaves the temporary directory
// empty.
std::set<std::string> listing(const fs::path& dir)
{
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.insert(e.path().filename().string());
    return names;
}

// Splits the recorder's output on NUL terminators; text after the last NUL is dropped, so "a\0b\0"
// gives {"a","b"} but "a\0b" gives {"a"}.
std::vector<std::string> splitNul(const std::string& text)
{
    std::vector<std::string> items;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\0') {
            items.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return items;
}

#ifdef _WIN32
// The recorder is copied to this name, and this name is the program the update code starts on
// PATH.
constexpr const char* RecorderName = "powershell.exe";
constexpr char PathSeparator = ';';
#else
constexpr const char* RecorderName = "orbel-update-recorder";
constexpr char PathSeparator = ':';
#endif

// Each test gets its own root under the original temporary directory, named by process id and test
// name. TMPDIR, TMP and TEMP point into that root so the update writes there, and PATH starts with
// the root's bin directory.
class ApplyUpdate : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Trust must be in place before any test downloads a signed fixture.
        orbel::testing::trustTestCa(here() / "update-ca");
        // Captured once, before SetUp redirects TMPDIR, TMP and TEMP; temp_directory_path reads
        // those variables, so calling it later would nest each root inside the previous test's
        // directory.
        base() = fs::temp_directory_path();
    }
    // The temporary directory before the tests point it elsewhere.
    static fs::path& base()
    {
        static fs::path dir;
        return dir;
    }

    void SetUp() override
    {
        const char* port = std::getenv("ORBEL_TEST_HTTP_PORT");
        ASSERT_TRUE(port) << "run through run_with_server.sh";
        m_origin = std::string("http://127.0.0.1:") + port;
        // The process id and test name keep parallel runs and separate tests from sharing a
        // directory.
        m_root = base() / ("orbel-apply-" + std::to_string(orbel::process::currentProcessId()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what a run that crashed under the same name left behind.
        fs::remove_all(m_root);
        m_temp = m_root / fs::path(u8"temp dir 임시"); // as user names put blanks and letters of all kinds there
        m_bin = m_root / "bin";
        fs::create_directories(m_temp);
        fs::create_directories(m_bin);
        // Saved so TearDown can restore the search path that the test changes.
        m_savedPath = orbel::process::getEnv("PATH").value_or("");
        for (const char* name : {"TMPDIR", "TMP", "TEMP"})
            orbel::process::setEnv(name, m_temp.string());
        // bin comes first, so the recorder copied there is found before any system program of the
        // same name.
        orbel::process::setEnv("PATH", m_bin.string() + PathSeparator + m_savedPath);
        // The recorder writes its output to this file and reports the probe's value, which shows
        // that the runner inherited this process's environment.
        orbel::process::setEnv("ORBEL_RECORDER_OUT", (m_root / "record").string());
        orbel::process::setEnv("ORBEL_RECORDER_PROBE", "inherited 환경 $x");
    }

    void TearDown() override
    {
        orbel::process::setEnv("PATH", m_savedPath);
        std::error_code ignored;
        // The error_code overload keeps TearDown from throwing if cleanup fails.
        fs::remove_all(m_root, ignored);
    }

    void installRecorder()
    {
#ifdef _WIN32
        const fs::path recorder = here() / "orbel_update_recorder.exe";
#else
        const fs::path recorder = here() / "orbel_update_recorder";
#endif
        fs::copy_file(recorder, m_bin / RecorderName, fs::copy_options::overwrite_existing);
    }

    // Each call builds fresh settings, but they all point at the same flavor, busy flag and
    // counters in the fixture, so a second applyUpdate sees the state the first one left.
    ApplySettings settings()
    {
        ApplySettings s;
        s.origin = m_origin;
        s.stallLimit = 2s; // the product waits 30 s
        s.flavor = &m_flavor;
        s.busy = &m_busy;
        s.handOff = [this] { ++m_handOffs; };
        // Records every progress report as a (received, total) pair for later checks.
        s.progress = [this](std::uint64_t received, std::optional<std::uint64_t> total) {
            m_progress.emplace_back(received, total);
        };
        return s;
    }

    fs::path fixture(const char* name) const { return here() / "update-fixtures" / name; }

#ifdef _WIN32
    Flavor m_flavor = WindowsFlavor;
#else
    // A copy of LinuxFlavor in which the fifth member is replaced by RecorderName, so the recorder
    // on PATH is the program started.
    Flavor m_flavor{LinuxFlavor.script, LinuxFlavor.downloadPrefix, LinuxFlavor.downloadSuffix, LinuxFlavor.scriptName,
                    RecorderName, LinuxFlavor.windowsPaths, LinuxFlavor.byteOrderMark};
#endif
    std::string m_origin, m_savedPath;
    fs::path m_root, m_temp, m_bin;
    // Atomic because ASecondCallWhileOneIsUnderWayFailsAtOnce reads it while another thread runs
    // applyUpdate.
    std::atomic<bool> m_busy{false};
    int m_handOffs = 0;
    std::vector<std::pair<std::uint64_t, std::optional<std::uint64_t>>> m_progress;
};

// For each case, the message must begin with the given prefix, the temporary directory must be
// empty, and the busy flag must be cleared. Across all cases there must be no hand-off and no
// record file, because the runner is never started.
TEST_F(ApplyUpdate, EveryBadDownloadFailsAndLeavesNothingBehind)
{
    installRecorder();
    struct Case {
        std::string address;
        std::string message; // the failure's beginning
    } const cases[] = {
        {"/status/404", "다운로드 실패 (HTTP 404)"},
        {"/redirect/2/status/500", "다운로드 실패 (HTTP 500)"},
        {"/file/no-such-file", "다운로드 실패 (HTTP 404)"},
        {"relative/Orbel.exe", "다운로드 요청 실패: "},
        {"ftp://127.0.0.1/Orbel.exe", "다운로드 요청 실패: "},
        {"http://127.0.0.1:1/Orbel.exe", "다운로드 요청 실패: "},
        {"/cut/40000", "파일 저장 실패: "},
        {"/reset", "파일 저장 실패: "},
        {"/stall/40000", "파일 저장 실패: no data arrived for 2 s"},
        {"/slow/20000/status/200", "다운로드 요청 실패: no data arrived for 2 s"},
        {"/file/unsigned", "업데이트 파일 검증 실패: 서명이 없습니다"},
        {"/file/text", "업데이트 파일 검증 실패: 서명이 없습니다"},
        {"/file/wrong-signer", "업데이트 파일 검증 실패: 서명자가 다릅니다"},
        {"/file/untrusted-ca", "업데이트 파일 검증 실패: "},
        {"/file/tampered", "업데이트 파일 검증 실패: "},
        {"/file/older", "업데이트 파일 검증 실패: 새 버전이 아닙니다"},
    };
    for (const auto& c : cases) {
        const auto result = applyUpdate(c.address, settings());
        ASSERT_FALSE(result) << c.address;
        // A prefix check, because the rest of the message carries details from the HTTP or
        // verification layer.
        EXPECT_TRUE(result.error().message.starts_with(c.message)) << c.address << ": " << result.error().message;
        EXPECT_EQ(listing(m_temp), std::set<std::string>{}) << c.address;
        EXPECT_FALSE(m_busy.load()) << c.address;
    }
    EXPECT_EQ(m_handOffs, 0);
    EXPECT_FALSE(fs::exists(m_root / "record"));
}

TEST_F(ApplyUpdate, AVerifiedDownloadWritesTheScriptAndStartsItsRunner)
{
    installRecorder();
    const auto result = applyUpdate("/file/good", settings());
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(*result, "업데이트가 시작됩니다. 잠시 후 재실행됩니다.");
    EXPECT_EQ(m_handOffs, 1);
    // The flag stays set after a successful hand-off, which is what refuses the repeated call at
    // the end of this test.
    EXPECT_TRUE(m_busy.load()) << "no second update after a successful one";

    // The downloaded file and the script, nothing else.
    const auto names = listing(m_temp);
    // Exactly two files: the downloaded file and the script.
    ASSERT_EQ(names.size(), 2u);
    const fs::path script = m_temp / std::string(m_flavor.scriptName);
    ASSERT_TRUE(names.contains(std::string(m_flavor.scriptName)));
    fs::path downloaded;
    for (const auto& n : names)
        if (n.starts_with("Orbel_update_"))
            downloaded = m_temp / n;
    ASSERT_FALSE(downloaded.empty());
    EXPECT_EQ(readAll(downloaded), readAll(fixture("good")));

    const std::string text = readAll(script);
    // The script must hold no carriage return, and must start with the byte-order mark exactly
    // when the flavor asks for one.
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_EQ(text.starts_with("\xEF\xBB\xBF"), m_flavor.byteOrderMark);
    // Canonical, because the script names the resolved executable: doubled backslashes inside
    // double quotes on Windows, single quotes on POSIX.
    const auto exe = fs::canonical(*orbel::process::executablePath());
    const std::string pid = std::to_string(orbel::process::currentProcessId());
#ifdef _WIN32
    EXPECT_NE(text.find("$targetPid = " + pid + "\n"), std::string::npos);
    EXPECT_NE(text.find("$dstFile = \"" + doubleBackslashes(utf8(exe)) + "\""), std::string::npos) << text;
    EXPECT_NE(text.find("$procName = \"orbel_apply_update_tests\""), std::string::npos);
#else
    EXPECT_NE(text.find("targetPid=" + pid + "\n"), std::string::npos);
    EXPECT_NE(text.find("dstFile='" + utf8(exe) + "'"), std::string::npos) << text;
    EXPECT_NE(text.find("procName='orbel_apply_update_tests'"), std::string::npos);
#endif

    // The runner was started with the fixed arguments, in our environment.
    for (int i = 0; i < 200 && !fs::exists(m_root / "record"); ++i)
        std::this_thread::sleep_for(50ms);
    // The record holds the runner's arguments, then the probe value, and on POSIX also the three
    // standard stream targets and a descriptor count.
    const auto record = splitNul(readAll(m_root / "record"));
    const auto args = updaterArguments(m_flavor, script);
    // At least the arguments and the probe; the POSIX branch below checks the exact count.
    ASSERT_GE(record.size(), args.size() + 1);
    EXPECT_EQ(std::vector<std::string>(record.begin(), record.begin() + static_cast<long>(args.size())), args);
    EXPECT_EQ(record[args.size()], "inherited 환경 $x");
#ifndef _WIN32
    ASSERT_EQ(record.size(), args.size() + 5);
    // The runner's standard input, output and error are bound to /dev/null.
    EXPECT_EQ(record[args.size() + 1], "/dev/null");
    EXPECT_EQ(record[args.size() + 2], "/dev/null");
    EXPECT_EQ(record[args.size() + 3], "/dev/null");
    EXPECT_EQ(record[args.size() + 4], "3") << "no descriptor of ours beyond the standard streams";
#endif

    // Progress: the whole size known from the first report on.
    ASSERT_FALSE(m_progress.empty());
    // The first report is made at 0 bytes and already carries the length sent by the server, which
    // equals the fixture's size.
    EXPECT_EQ(m_progress.front().first, 0u);
    EXPECT_EQ(m_progress.front().second, fs::file_size(fixture("good")));

    // Once started, the update is not started again.
    const auto again = applyUpdate("/file/good", settings());
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message, "업데이트가 이미 진행 중입니다");
}

TEST_F(ApplyUpdate, WithoutItsRunnerTheDownloadAndTheScriptStay)
{
    // PATH holds only an empty directory: the runner is not to be found.
    orbel::process::setEnv("PATH", m_bin.string());
    // The chunked route serves the same good file without a length, so verification passes and
    // only starting the runner fails.
    const auto result = applyUpdate("/chunked/good", settings());
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().message.starts_with("업데이터 실행 실패: ")) << result.error().message;
    // After a failed start, the download and the script are left in place rather than removed.
    EXPECT_EQ(listing(m_temp).size(), 2u);
    EXPECT_TRUE(fs::exists(m_temp / std::string(m_flavor.scriptName)));
    EXPECT_EQ(m_handOffs, 0);
    EXPECT_FALSE(m_busy.load());
    // Without a length the total stays unknown.
    ASSERT_FALSE(m_progress.empty());
    EXPECT_EQ(m_progress.front().second, std::nullopt);
}

TEST_F(ApplyUpdate, ASecondCallWhileOneIsUnderWayFailsAtOnce)
{
    std::optional<std::expected<std::string, orbel::Error>> first;
    // The stalled route keeps the first call waiting until the 2-second stall limit; its result is
    // written only before join, so reading it after join is ordered.
    std::thread stalled([&] { first = applyUpdate("/stall/1000", settings()); });
    // Waits up to 100 × 10 ms for the first call to set the busy flag, so the second call really
    // overlaps it.
    for (int i = 0; i < 100 && !m_busy.load(); ++i)
        std::this_thread::sleep_for(10ms);
    const auto second = applyUpdate("/file/good", settings());
    stalled.join();
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().message, "업데이트가 이미 진행 중입니다");
    // The first call ends with a save failure and, as the empty listing shows, removes its partial
    // download.
    ASSERT_TRUE(first && !*first);
    EXPECT_TRUE(first->error().message.starts_with("파일 저장 실패: ")) << first->error().message;
    EXPECT_EQ(listing(m_temp), std::set<std::string>{});
}

} // namespace
