// The Linux single instance against processes that play every part at its
// endpoint: the real first instance, later launches, a holder of this user
// that never answers or drips, another user's squatter, a crashed holder.
// Each launch is a process of its own (a fork calling the claim), as each
// launch of the client is.
#include "core/single_instance.hpp"
#include "platform/linux/single_instance_linux.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <list>
#include <string>
#include <thread>
#include <vector>

using namespace orbel;
using namespace std::chrono_literals;
namespace ep = orbel::instance_endpoint;

namespace {

constexpr std::string_view Id = "Orbel-Desktop-App-UniqueKey";
constexpr uid_t OtherUser = 65534;
// Far beyond the hand-over limit: a launch still running then is hanging.
constexpr auto Hang = 8s;

enum class Mode { Directory, Abstract };
const char* modeName(Mode m) { return m == Mode::Directory ? "directory" : "abstract"; }

void say(const std::string& line)
{
    const std::string text = line + "\n";
    (void)!::write(1, text.data(), text.size());
}

const char* claimName(InstanceClaim c)
{
    switch (c) {
    case InstanceClaim::First: return "First";
    case InstanceClaim::HandedOver: return "HandedOver";
    case InstanceClaim::NoAnswer: return "NoAnswer";
    case InstanceClaim::Unclaimed: return "Unclaimed";
    }
    return "?";
}

// A forked process whose standard output and error come back through a pipe.
struct Proc {
    pid_t pid = -1;
    int out = -1;
    std::string text;

    // Reads until `needle` has appeared or `cap` has passed.
    bool waitFor(std::string_view needle, std::chrono::milliseconds cap = Hang)
    {
        const auto end = std::chrono::steady_clock::now() + cap;
        while (text.find(needle) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left <= 0ms)
                return false;
            pollfd p{out, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                continue;
            char buf[512];
            const ssize_t n = ::read(out, buf, sizeof buf);
            if (n <= 0) {
                std::this_thread::sleep_for(10ms);
                if (n == 0 && text.find(needle) == std::string::npos && exited())
                    return false;
                continue;
            }
            text.append(buf, static_cast<std::size_t>(n));
        }
        return true;
    }

    // The outcome line of a launch, or "still running" when it hangs.
    std::string outcome()
    {
        const auto end = std::chrono::steady_clock::now() + Hang;
        while (std::chrono::steady_clock::now() < end) {
            for (const char* o : {"First", "HandedOver", "NoAnswer", "Unclaimed"})
                if (text.find(std::string("claim ") + o + "\n") != std::string::npos)
                    return o;
            waitFor("claim ", 200ms);
            if (text.find("claim ") != std::string::npos)
                waitFor("\n", 200ms);
        }
        return "still running";
    }

    bool exited()
    {
        int status = 0;
        return ::waitpid(pid, &status, WNOHANG) == pid;
    }

    void kill()
    {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            pid = -1;
        }
        if (out >= 0)
            ::close(out);
        out = -1;
    }
};

Proc spawn(const std::function<void()>& body)
{
    int p[2];
    if (::pipe2(p, O_CLOEXEC) != 0)
        std::abort();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(p[1], 1);
        ::dup2(p[1], 2);
        body();
        ::_exit(0);
    }
    ::close(p[1]);
    return Proc{pid, p[0], {}};
}

[[noreturn]] void idleForever()
{
    for (;;)
        ::pause();
}

// One launch of the client as far as the single instance goes.
Proc launch(const std::string& tag)
{
    return spawn([tag] {
        const auto claim = claimSingleInstance(Id, LaunchNotice{{"--from", tag}, "/"},
                                               [](LaunchNotice n) { say("notice " + n.args.at(1)); });
        say(std::string("claim ") + claimName(claim));
        if (claim == InstanceClaim::First)
            idleForever();
    });
}

sockaddr_un addressOf(const std::string& name, socklen_t& len)
{
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path, name.data(), name.size());
    len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size() + (name[0] == '\0' ? 0 : 1));
    return a;
}

// Binds `name` (a path, or an abstract name with its leading NUL); listens
// unless `backlog` is negative. Returns the socket, or -errno.
int bindAt(const std::string& name, int backlog)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    socklen_t len = 0;
    const sockaddr_un a = addressOf(name, len);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&a), len) != 0 || (backlog >= 0 && ::listen(fd, backlog) != 0)) {
        const int e = errno;
        ::close(fd);
        return -e;
    }
    return fd;
}

int connectTo(const std::string& name)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    socklen_t len = 0;
    const sockaddr_un a = addressOf(name, len);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&a), len) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void becomeOtherUser()
{
    if (::setgroups(0, nullptr) != 0 || ::setresgid(OtherUser, OtherUser, OtherUser) != 0 ||
        ::setresuid(OtherUser, OtherUser, OtherUser) != 0) {
        say("cannot change user");
        ::_exit(1);
    }
}

// The test's own environment: a fresh private runtime directory (or none)
// and a display name of its own, so that no two cases share an endpoint.
class SingleInstance : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/orbel-instance-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        m_root = tmpl;
        static int counter = 0;
        ::setenv("DISPLAY", (":instance-" + std::to_string(::getpid()) + "-" + std::to_string(++counter)).c_str(), 1);
    }
    void TearDown() override
    {
        for (auto& p : m_procs)
            p.kill();
        std::error_code ec;
        std::filesystem::remove_all(m_root, ec);
    }

    void use(Mode mode)
    {
        for (auto& p : m_procs)
            p.kill();
        m_procs.clear();
        static int counter = 0;
        ::setenv("DISPLAY", (":instance-" + std::to_string(::getpid()) + "-m" + std::to_string(++counter)).c_str(), 1);
        if (mode == Mode::Directory) {
            const std::string dir = m_root + "/run" + std::to_string(counter);
            ::mkdir(dir.c_str(), 0700);
            ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
            ASSERT_TRUE(ep::privateDirectory());
        } else {
            ::unsetenv("XDG_RUNTIME_DIR");
        }
    }

    Proc& keep(Proc p) { return m_procs.emplace_back(std::move(p)); }

    std::string socketPath() const { return *ep::privateDirectory() + "/" + ep::socketName(Id); }
    std::string lockPath() const { return *ep::privateDirectory() + "/" + ep::lockName(Id); }

    // A process of this user that holds the endpoint as the first instance
    // would, then treats each connection with `behave`.
    Proc& holder(Mode mode, int backlog, const std::function<void(int)>& behave)
    {
        const std::string name = mode == Mode::Directory ? socketPath() : ep::abstractName(Id, 0);
        const std::string lock = mode == Mode::Directory ? lockPath() : std::string();
        Proc& p = keep(spawn([=] {
            if (!lock.empty()) {
                const int l = ::open(lock.c_str(), O_RDWR | O_CREAT, 0600);
                if (l < 0 || ::flock(l, LOCK_EX) != 0)
                    ::_exit(1);
                ::unlink(name.c_str());
            }
            const int fd = bindAt(name, backlog);
            if (fd < 0)
                ::_exit(1);
            say("holding");
            if (!behave)
                idleForever();
            for (;;) {
                const int c = ::accept(fd, nullptr, nullptr);
                if (c >= 0)
                    std::thread(behave, c).detach();
            }
        }));
        EXPECT_TRUE(p.waitFor("holding")) << p.text;
        return p;
    }

    std::string m_root;
    std::list<Proc> m_procs; // stable: cases hold references to their processes
};

bool runningAsRoot() { return ::geteuid() == 0; }

// --- the normal case ------------------------------------------------------

TEST_F(SingleInstance, LaterLaunchesHandOverToTheFirst)
{
    for (Mode mode : {Mode::Directory, Mode::Abstract}) {
        SCOPED_TRACE(modeName(mode));
        use(mode);
        Proc& first = keep(launch("first"));
        ASSERT_EQ(first.outcome(), "First") << first.text;
        for (const char* tag : {"second", "third"}) {
            Proc& later = keep(launch(tag));
            EXPECT_EQ(later.outcome(), "HandedOver") << later.text;
            EXPECT_TRUE(first.waitFor(std::string("notice ") + tag)) << first.text;
        }
        if (mode == Mode::Directory) {
            // Nobody else may enter the endpoint's directory.
            struct stat st{};
            ASSERT_EQ(::stat(ep::privateDirectory()->c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0700u);
        }
    }
}

// --- a holder of this user that does not take the notice --------------------
// Whatever it does, a later launch ends within the limit, says so and opens
// no window: it neither hangs nor becomes a second first instance.

TEST_F(SingleInstance, AHolderThatDoesNotAnswerEndsTheLaunchInTime)
{
    const auto drip = [](int c) {
        for (;;) {
            if (::send(c, ".", 1, MSG_NOSIGNAL) != 1)
                break;
            std::this_thread::sleep_for(1500ms);
        }
        ::close(c);
    };
    const auto readSlowly = [](int c) {
        char b;
        while (::recv(c, &b, 1, 0) == 1)
            std::this_thread::sleep_for(1500ms);
        ::close(c);
    };
    const auto silent = [](int) { idleForever(); };
    const auto closeAtOnce = [](int c) { ::close(c); };
    struct Case {
        const char* name;
        int backlog;
        std::function<void(int)> behave; // empty: never accepts
    };
    const std::vector<Case> cases{
        {"never accepts", 16, {}},
        {"accepts and never answers", 16, silent},
        {"drips a byte every 1.5 s", 16, drip},
        {"reads a byte every 1.5 s", 16, readSlowly},
        {"closes every connection at once", 16, closeAtOnce},
    };
    for (Mode mode : {Mode::Directory, Mode::Abstract}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(modeName(mode)) + ": " + c.name);
            use(mode);
            holder(mode, c.backlog, c.behave);
            const auto started = std::chrono::steady_clock::now();
            Proc& later = keep(launch("later"));
            EXPECT_EQ(later.outcome(), "NoAnswer") << later.text;
            // Well within the launch's cap: one limit, not one per step.
            EXPECT_LT(std::chrono::steady_clock::now() - started, HandOverLimit + 3s);
        }
    }
}

// --- a client of this user that drips into the first instance ---------------

TEST_F(SingleInstance, ADrippingClientIsCutOffAndLaterLaunchesStillHandOver)
{
    for (Mode mode : {Mode::Directory, Mode::Abstract}) {
        SCOPED_TRACE(modeName(mode));
        use(mode);
        Proc& first = keep(launch("first"));
        ASSERT_EQ(first.outcome(), "First") << first.text;
        const std::string name = mode == Mode::Directory ? socketPath() : ep::abstractName(Id, 0);
        Proc& dripper = keep(spawn([name] {
            const int fd = connectTo(name);
            for (int sent = 0; fd >= 0; ++sent) {
                if (::send(fd, "{", 1, MSG_NOSIGNAL) != 1) {
                    say("cut off after " + std::to_string(sent) + " bytes");
                    ::_exit(0);
                }
                std::this_thread::sleep_for(1500ms);
            }
        }));
        // A launch meanwhile ends without a window of its own.
        Proc& during = keep(launch("during"));
        const std::string outcome = during.outcome();
        EXPECT_TRUE(outcome == "HandedOver" || outcome == "NoAnswer") << during.text;
        EXPECT_TRUE(dripper.waitFor("cut off after")) << dripper.text;
        EXPECT_TRUE(first.waitFor("dropped a launch notice that did not arrive in time")) << first.text;
        Proc& after = keep(launch("after"));
        EXPECT_EQ(after.outcome(), "HandedOver") << after.text;
        EXPECT_TRUE(first.waitFor("notice after")) << first.text;
    }
}

// --- a crashed holder ---------------------------------------------------------

TEST_F(SingleInstance, ACrashedHolderNeverBlocksAndOnlyOneLaunchTakesOver)
{
    for (Mode mode : {Mode::Directory, Mode::Abstract}) {
        SCOPED_TRACE(modeName(mode));
        use(mode);
        Proc& crashed = keep(launch("crashed"));
        ASSERT_EQ(crashed.outcome(), "First") << crashed.text;
        crashed.kill();
        if (mode == Mode::Directory) {
            // Its socket file stays behind, stale.
            struct stat st{};
            EXPECT_EQ(::stat(socketPath().c_str(), &st), 0);
        }
        // Launches racing for the stale endpoint: exactly one becomes first,
        // round after round.
        for (int round = 0; round < 5; ++round) {
            std::vector<Proc*> racers;
            for (int i = 0; i < 3; ++i)
                racers.push_back(&keep(launch("racer" + std::to_string(i))));
            int firsts = 0;
            for (Proc* r : racers) {
                const std::string o = r->outcome();
                firsts += o == "First";
                EXPECT_TRUE(o == "First" || o == "HandedOver") << o << r->text;
            }
            EXPECT_EQ(firsts, 1) << "round " << round;
            for (Proc* r : racers)
                r->kill();
        }
    }
}

// --- another user -----------------------------------------------------------------

TEST_F(SingleInstance, AnotherUserCanNeitherBlockNorReachTheInstance)
{
    if (!runningAsRoot()) {
        GTEST_SKIP() << "needs root to act as another user";
    }
    struct Case {
        const char* name;
        Mode mode;
        int candidates; // abstract names the squatter holds
        int backlog;    // -1: bound without listening
        bool fillQueue; // the squatter fills its own queue, so connects find it full
        const char* outcome;
    };
    const std::vector<Case> cases{
        {"listens on the name, never accepts", Mode::Abstract, 1, 16, false, "First"},
        {"binds the name without listening", Mode::Abstract, 1, -1, false, "First"},
        {"keeps its queue full", Mode::Abstract, 1, 0, true, "First"},
        {"holds every name", Mode::Abstract, ep::AbstractCandidates, 16, false, "Unclaimed"},
        {"holds every name, queues full", Mode::Abstract, ep::AbstractCandidates, 0, true, "Unclaimed"},
        {"holds every abstract name; the directory is ours", Mode::Directory, ep::AbstractCandidates, 16, false, "First"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        use(c.mode);
        std::vector<std::string> names;
        for (int i = 0; i < c.candidates; ++i)
            names.push_back(ep::abstractName(Id, i));
        const std::string path = c.mode == Mode::Directory ? socketPath() : std::string();
        Proc& squatter = keep(spawn([=] {
            becomeOtherUser();
            if (!path.empty())
                say(bindAt(path, 16) == -EACCES ? "path refused" : "path taken");
            for (const auto& n : names) {
                const int fd = bindAt(n, c.backlog);
                if (fd < 0)
                    ::_exit(1);
                if (c.fillQueue)
                    (void)connectTo(n);
            }
            say("squatting");
            idleForever();
        }));
        ASSERT_TRUE(squatter.waitFor("squatting")) << squatter.text;
        if (!path.empty()) {
            EXPECT_NE(squatter.text.find("path refused"), std::string::npos) << squatter.text;
        }

        const auto started = std::chrono::steady_clock::now();
        Proc& first = keep(launch("first"));
        EXPECT_EQ(first.outcome(), c.outcome) << first.text;
        EXPECT_LT(std::chrono::steady_clock::now() - started, HandOverLimit + 3s);
        if (std::string_view(c.outcome) == "First") {
            Proc& later = keep(launch("later"));
            EXPECT_EQ(later.outcome(), "HandedOver") << later.text;
            EXPECT_TRUE(first.waitFor("notice later")) << first.text;
        }
    }
}

TEST_F(SingleInstance, TheInstanceRefusesNoticesFromAnotherUser)
{
    if (!runningAsRoot()) {
        GTEST_SKIP() << "needs root to act as another user";
    }
    // Only the abstract name is reachable by another user at all.
    use(Mode::Abstract);
    Proc& first = keep(launch("first"));
    ASSERT_EQ(first.outcome(), "First") << first.text;
    const std::string name = ep::abstractName(Id, 0);
    const std::string notice = encodeNotice(LaunchNotice{{"--from", "stranger"}, "/"});
    Proc& stranger = keep(spawn([=] {
        becomeOtherUser();
        const int fd = connectTo(name);
        if (fd < 0)
            ::_exit(1);
        (void)::send(fd, notice.data(), notice.size(), MSG_NOSIGNAL);
        ::shutdown(fd, SHUT_WR);
        char ack = 0;
        say(::recv(fd, &ack, 1, 0) == 1 ? "taken" : "not taken");
    }));
    EXPECT_TRUE(stranger.waitFor("taken")) << stranger.text;
    EXPECT_NE(stranger.text.find("not taken"), std::string::npos) << stranger.text;
    EXPECT_TRUE(first.waitFor("refused a launch notice from another user")) << first.text;
    EXPECT_EQ(first.text.find("notice stranger"), std::string::npos) << first.text;
}

// --- runtime directories that are not private ------------------------------------

TEST_F(SingleInstance, ARuntimeDirectoryOthersMayEnterIsNotUsed)
{
    for (mode_t loose : {0777, 0755, 0710}) {
        SCOPED_TRACE(loose);
        use(Mode::Abstract);
        const std::string dir = m_root + "/loose" + std::to_string(loose);
        ::mkdir(dir.c_str(), 0700);
        ::chmod(dir.c_str(), loose);
        ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
        EXPECT_FALSE(ep::privateDirectory());
        Proc& first = keep(launch("first"));
        EXPECT_EQ(first.outcome(), "First") << first.text;
        // Nothing was made there for others to replace.
        EXPECT_TRUE(std::filesystem::is_empty(dir));
    }
    // An endpoint directory that is not ours is not used either.
    if (runningAsRoot()) {
        use(Mode::Abstract);
        const std::string dir = m_root + "/run-other";
        ::mkdir(dir.c_str(), 0700);
        ::mkdir((dir + "/orbel").c_str(), 0700);
        ASSERT_EQ(::chown((dir + "/orbel").c_str(), OtherUser, OtherUser), 0);
        ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
        EXPECT_FALSE(ep::privateDirectory());
    }
}

} // namespace
