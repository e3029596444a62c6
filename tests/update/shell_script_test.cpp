// The Linux replacement script, really run by /bin/sh in a directory of its
// own, with paths that would change what a carelessly quoted script does.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "core/update/update_plan.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace orbel::update;

std::string readAll(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const fs::path& file, const std::string& text, fs::perms mode)
{
    std::ofstream(file, std::ios::binary) << text;
    fs::permissions(file, mode);
}

// The id of a process that has ended and been reaped.
pid_t endedPid()
{
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    int status = 0;
    waitpid(child, &status, 0);
    return child;
}

int runScript(const fs::path& script)
{
    const std::string path = script.string();
    char sh[] = "/bin/sh";
    char* argv[] = {sh, const_cast<char*>(path.c_str()), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, sh, nullptr, nullptr, argv, environ) != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct ScriptRun {
    Names names;
    pid_t pid;
    std::string log;
};

// Lays out an old executable in `exeDir`, a new one in `tempDir` (unless
// `withoutNewFile`), writes the script as the client does and runs it.
ScriptRun runUpdate(const fs::path& tempDir, const fs::path& exeDir, const std::string& exeName, bool withoutNewFile = false)
{
    fs::create_directories(tempDir);
    fs::create_directories(exeDir);
    ScriptRun run{deriveNames(LinuxFlavor, exeDir / exeName, tempDir, 1700000000), endedPid(), {}};
    writeFile(run.names.executable, "#!/bin/sh\necho old\n", fs::perms(0755));
    if (!withoutNewFile)
        writeFile(run.names.downloadFile, "#!/bin/sh\npwd > started-new\n", fs::perms(0600));
    writeFile(run.names.script, scriptFile(LinuxFlavor, run.names, run.pid), fs::perms(0644));
    EXPECT_EQ(runScript(run.names.script), 0);
    run.log = readAll(run.names.firstLog);
    EXPECT_EQ(readAll(run.names.secondLog), run.log);
    return run;
}

bool has(const std::string& log, const std::string& line) { return log.find("] " + line + "\n") != std::string::npos; }

TEST(ShellScript, SwapsAndStartsTheNewBuildWhateverThePathsHold)
{
    const fs::path root = fs::temp_directory_path() / ("orbel-sh-" + std::to_string(getpid()));
    fs::remove_all(root);
    struct Case {
        std::string tempDir, exeDir, exeName;
    } const cases[] = {
        {"t $(touch pwned) `touch pwned2`", "app \"dq\" 'sq' $HOME ;|&<>*?[a]", "or'bel$IFS.beta"},
        {"line\nbreak 한글", "-dash \\back\\slash", "-orbel"},
        {"plain", "오르벨 음악", "orbel-sh-test"}, // names no other process: the script stops by name
    };
    std::vector<std::future<ScriptRun>> runs;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const fs::path base = root / std::to_string(i);
        runs.push_back(std::async(std::launch::async, [=, c = cases[i]] {
            return runUpdate(base / c.tempDir, base / c.exeDir, c.exeName);
        }));
    }
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const ScriptRun run = runs[i].get();
        const Names& n = run.names;
        const std::string dst = utf8(n.executable);
        EXPECT_TRUE(has(run.log, "=== Orbel 자동 업데이트 시작 ===")) << run.log;
        EXPECT_TRUE(has(run.log, "Target PID: " + std::to_string(run.pid) + ", ProcName: " + n.procName +
                                     ", Src: " + utf8(n.downloadFile) + ", Dst: " + dst))
            << run.log;
        EXPECT_TRUE(has(run.log, "메인 프로세스 PID " + std::to_string(run.pid) + " 종료 감지됨 (시도 0)")) << run.log;
        EXPECT_TRUE(has(run.log, "기존 파일 백업 리네임 성공: " + dst + ".old")) << run.log;
        EXPECT_TRUE(has(run.log, "새 버전 파일 배치 성공: " + dst)) << run.log;
        EXPECT_TRUE(has(run.log, "새 버전 실행 명령 전달")) << run.log;
        EXPECT_TRUE(has(run.log, "새 버전 프로세스 시작 완료: " + dst)) << run.log;
        EXPECT_TRUE(has(run.log, "=== 업데이트 프로세스 종료 ===")) << run.log;
        // Every line is "[yyyy-MM-dd HH:mm:ss] message".
        EXPECT_TRUE(run.log.starts_with("[2")) << run.log;
        EXPECT_EQ(run.log[20], ']');

        EXPECT_EQ(readAll(n.executable), "#!/bin/sh\npwd > started-new\n");
        EXPECT_EQ(fs::status(n.executable).permissions() & fs::perms::all, fs::perms(0755));
        EXPECT_FALSE(fs::exists(n.downloadFile));
        EXPECT_FALSE(fs::exists(dst + ".old"));
        // The new build ran in its own directory.
        const fs::path started = n.executableDir / "started-new";
        for (int t = 0; t < 100 && readAll(started).empty(); ++t)
            std::this_thread::sleep_for(50ms);
        EXPECT_EQ(readAll(started), utf8(n.executableDir) + "\n");
    }
    // Nothing in a path was run as a command.
    for (const auto& e : fs::recursive_directory_iterator(root))
        EXPECT_FALSE(e.path().filename().string().starts_with("pwned")) << e.path();
    EXPECT_FALSE(fs::exists("pwned"));
    fs::remove_all(root);
}

TEST(ShellScript, RestoresTheOldBuildWhenTheNewOneCannotBePlaced)
{
    // The new file is missing: the old one is moved aside, every copy fails,
    // and the old one is put back; nothing is started.
    const fs::path root = fs::temp_directory_path() / ("orbel-sh-restore-" + std::to_string(getpid()));
    fs::remove_all(root);
    const ScriptRun run = runUpdate(root / "tmp", root / "app", "orbel-sh-test", /*withoutNewFile=*/true);
    const std::string dst = utf8(run.names.executable);
    EXPECT_TRUE(has(run.log, "기존 파일 백업 리네임 성공: " + dst + ".old")) << run.log;
    EXPECT_NE(run.log.find("] 1차 리네임 교체 예외: "), std::string::npos) << run.log;
    EXPECT_NE(run.log.find("] 표준 파일 복사 실패 (시도 30): "), std::string::npos) << run.log;
    EXPECT_TRUE(has(run.log, "치명적 오류: 최대 재시도 후에도 파일 교체 실패")) << run.log;
    EXPECT_EQ(run.log.find("새 버전 실행 명령 전달"), std::string::npos);
    EXPECT_TRUE(has(run.log, "=== 업데이트 프로세스 종료 ===")) << run.log;
    EXPECT_EQ(readAll(run.names.executable), "#!/bin/sh\necho old\n");
    EXPECT_FALSE(fs::exists(dst + ".old"));
    fs::remove_all(root);
}

} // namespace
