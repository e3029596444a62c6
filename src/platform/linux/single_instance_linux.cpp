// Single instance on Linux.
//
// The endpoint is a socket in a directory of the user's own under
// $XDG_RUNTIME_DIR, which no other user can enter. The instance that listens
// there holds an exclusive lock on a file beside it for as long as it lives.
// The kernel drops the lock with its holder, so the socket file of a crashed
// instance is known to be stale and is replaced; and since only the lock's
// holder ever replaces it, two launches after a crash cannot both become the
// first.
//
// Without that directory the endpoint is an abstract socket name. Abstract
// names are visible to every user, so a name that another user holds is
// skipped for the next of a few candidates.
//
// Both sides check the other's user, and every wait for the other side has a
// deadline: no process, of this user or another, can hold a launch.
#include "platform/linux/single_instance_linux.hpp"

#include "core/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

namespace orbel {

namespace instance_endpoint {

namespace {

// The display is part of the name, so instances on different displays stay
// apart; it never names a path.
std::string stem(std::string_view id)
{
    std::string name(id);
    if (const char* display = std::getenv("DISPLAY"); display && *display) {
        name += '.';
        for (const char* c = display; *c; ++c)
            name += (*c == '/' || *c == '\0') ? '_' : *c;
    }
    return name;
}

bool isPrivate(int fd)
{
    struct stat st{};
    return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

} // namespace

std::optional<std::string> privateDirectory()
{
    const char* base = std::getenv("XDG_RUNTIME_DIR");
    if (!base || base[0] != '/')
        return std::nullopt;
    const int baseFd = ::open(base, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (baseFd < 0)
        return std::nullopt;
    std::optional<std::string> dir;
    if (isPrivate(baseFd)) {
        (void)::mkdirat(baseFd, "orbel", 0700);
        const int fd = ::openat(baseFd, "orbel", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            if (isPrivate(fd))
                dir = std::string(base) + "/orbel";
            ::close(fd);
        }
    }
    ::close(baseFd);
    return dir;
}

std::string socketName(std::string_view id) { return stem(id) + ".socket"; }
std::string lockName(std::string_view id) { return stem(id) + ".lock"; }

std::string abstractName(std::string_view id, int candidate)
{
    std::string name(1, '\0');
    name += stem(id);
    name += '.';
    name += std::to_string(::getuid());
    if (candidate > 0) {
        name += '.';
        name += std::to_string(candidate);
    }
    return name;
}

} // namespace instance_endpoint

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto RetryPause = std::chrono::milliseconds(20);
// Rounds of RetryPause an abstract name may be held without a listener that
// takes connections before it counts as someone else's: our own instance
// shows that only between its bind and its listen.
constexpr int UnreachableRounds = 5;

class Fd {
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    Fd(Fd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Fd& operator=(Fd&& other) noexcept
    {
        std::swap(m_fd, other.m_fd);
        return *this;
    }
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }
    explicit operator bool() const { return m_fd >= 0; }

private:
    int m_fd;
};

void logLine(const char* text) { std::fprintf(stderr, "orbel: %s\n", text); }

// The listener's refusals are logged at most once a second, so that nobody
// fills the log by knocking.
void logRefusal(const char* text)
{
    static Clock::time_point next{};
    const auto now = Clock::now();
    if (now < next)
        return;
    next = now + std::chrono::seconds(1);
    logLine(text);
}

bool peerIsSameUser(int fd)
{
    ucred cred{};
    socklen_t len = sizeof cred;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && len == sizeof cred && cred.uid == ::getuid();
}

int millisecondsLeft(Clock::time_point deadline)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
}

// True when `fd` is ready for `events` (or has failed) before the deadline.
bool waitReady(int fd, short events, Clock::time_point deadline)
{
    for (;;) {
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, millisecondsLeft(deadline));
        if (n > 0)
            return true;
        if (n == 0 || errno != EINTR)
            return false;
    }
}

void pauseUntilNextTry(Clock::time_point deadline)
{
    std::this_thread::sleep_for(std::min<Clock::duration>(RetryPause, deadline - Clock::now()));
}

struct Address {
    sockaddr_un addr{};
    socklen_t len = 0;
    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&addr); }
};

std::optional<Address> makeAddress(std::string_view name)
{
    Address a;
    a.addr.sun_family = AF_UNIX;
    const bool abstract = !name.empty() && name.front() == '\0';
    // A path needs its terminating NUL; an abstract name is counted exactly.
    if (name.size() + (abstract ? 0 : 1) > sizeof a.addr.sun_path)
        return std::nullopt;
    std::memcpy(a.addr.sun_path, name.data(), name.size());
    a.len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size() + (abstract ? 0 : 1));
    return a;
}

Fd newSocket(int flags = 0) { return Fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | flags, 0)); }

enum class Reach {
    Connected,
    NoListener,  // nothing there, a stale socket file, or a name bound without listening
    Busy,        // the listener's queue is full
};

Reach connectTo(const Address& address, Fd& out)
{
    out = newSocket(SOCK_NONBLOCK);
    if (!out)
        return Reach::NoListener;
    // A Unix socket connects at once or not at all: there is no connection in progress.
    if (::connect(out.get(), address.get(), address.len) == 0)
        return Reach::Connected;
    return errno == EAGAIN || errno == EINTR ? Reach::Busy : Reach::NoListener;
}

enum class HandOver {
    Taken,    // the instance confirmed the notice
    Vanished, // the other side closed without confirming: an instance that is ending
    Silent,   // no confirmation in time, or something else answered
};

// The later launch's side of one hand-over, on a connected non-blocking socket.
HandOver handOver(int fd, std::string_view message, Clock::time_point deadline)
{
    while (!message.empty()) {
        const ssize_t n = ::send(fd, message.data(), message.size(), MSG_NOSIGNAL);
        if (n >= 0) {
            message.remove_prefix(static_cast<std::size_t>(n));
        } else if (errno == EAGAIN || errno == EINTR) {
            if (!waitReady(fd, POLLOUT, deadline))
                return HandOver::Silent;
        } else {
            return HandOver::Vanished;
        }
    }
    if (::shutdown(fd, SHUT_WR) != 0)
        return HandOver::Vanished;
    // The instance answers one byte once it has read the whole notice.
    for (;;) {
        char ack = 0;
        const ssize_t n = ::recv(fd, &ack, 1, 0);
        if (n == 1)
            return ack == '1' ? HandOver::Taken : HandOver::Silent;
        if (n == 0 || (errno != EAGAIN && errno != EINTR))
            return HandOver::Vanished;
        if (!waitReady(fd, POLLIN, deadline))
            return HandOver::Silent;
    }
}

// The running instance's side: one later launch gets HandOverLimit to deliver
// its notice, however it drips it.
void serveOne(Fd conn, const std::function<void(LaunchNotice)>& onNotice)
{
    const auto deadline = Clock::now() + HandOverLimit;
    if (!peerIsSameUser(conn.get())) {
        logRefusal("refused a launch notice from another user");
        return;
    }
    const int flags = ::fcntl(conn.get(), F_GETFL);
    if (flags < 0 || ::fcntl(conn.get(), F_SETFL, flags | O_NONBLOCK) != 0)
        return;
    std::string message;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::recv(conn.get(), buf, sizeof buf, 0);
        if (n == 0)
            break;
        if (n > 0) {
            message.append(buf, static_cast<std::size_t>(n));
            if (message.size() > MaxNoticeBytes) {
                logRefusal("dropped a launch notice: too large");
                return;
            }
        } else if (errno == EAGAIN || errno == EINTR) {
            if (!waitReady(conn.get(), POLLIN, deadline)) {
                logRefusal("dropped a launch notice that did not arrive in time");
                return;
            }
        } else {
            return;
        }
    }
    auto notice = decodeNotice(message);
    if (!notice) {
        logRefusal("dropped a malformed launch notice");
        return;
    }
    // One byte always fits an empty send buffer.
    (void)::send(conn.get(), "1", 1, MSG_NOSIGNAL);
    conn = Fd();
    onNotice(std::move(*notice));
}

void listenForLaunches(int fd, std::function<void(LaunchNotice)> onNotice)
{
    for (;;) {
        const int raw = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (raw >= 0) {
            serveOne(Fd(raw), onNotice);
        } else if (errno != EINTR && errno != ECONNABORTED) {
            // Out of descriptors or memory for a moment: try again shortly.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
}

// Binds `address` and listens there; true when this process is now the first.
bool startListening(const Address& address, std::function<void(LaunchNotice)>& onNotice)
{
    Fd listener = newSocket();
    if (!listener || ::bind(listener.get(), address.get(), address.len) != 0 || ::listen(listener.get(), 16) != 0)
        return false;
    std::thread(listenForLaunches, listener.release(), std::move(onNotice)).detach();
    return true;
}

// The claim in the private directory; nothing when the endpoint's path does
// not fit a socket address (the abstract name serves then).
std::optional<InstanceClaim> claimInDirectory(const std::string& dir, std::string_view id, std::string_view message,
                                              Clock::time_point deadline,
                                              std::function<void(LaunchNotice)>& onNotice)
{
    const std::string socketPath = dir + "/" + instance_endpoint::socketName(id);
    const auto address = makeAddress(socketPath);
    if (!address)
        return std::nullopt;
    const std::string lockPath = dir + "/" + instance_endpoint::lockName(id);
    Fd lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!lock) {
        logLine("cannot open the single-instance lock");
        return InstanceClaim::Unclaimed;
    }
    for (;;) {
        if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) {
            // The id is ours; a socket file still there was left by an instance that died.
            if (::unlink(socketPath.c_str()) != 0 && errno != ENOENT) {
                logLine("cannot remove a stale single-instance socket");
                return InstanceClaim::Unclaimed;
            }
            if (!startListening(*address, onNotice)) {
                logLine("cannot listen for later launches");
                return InstanceClaim::Unclaimed;
            }
            // Held for the life of the process; not inherited by what it starts.
            (void)lock.release();
            return InstanceClaim::First;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            logLine("cannot lock the single-instance lock");
            return InstanceClaim::Unclaimed;
        }
        // Another process holds the id: hand over to it. Until its socket
        // takes connections, it is still starting or already ending.
        Fd conn;
        if (connectTo(*address, conn) == Reach::Connected) {
            if (!peerIsSameUser(conn.get())) {
                logLine("the single-instance socket belongs to another user; running on our own");
                return InstanceClaim::Unclaimed;
            }
            switch (handOver(conn.get(), message, deadline)) {
            case HandOver::Taken:
                return InstanceClaim::HandedOver;
            case HandOver::Silent:
                return InstanceClaim::NoAnswer;
            case HandOver::Vanished:
                break;
            }
        }
        if (Clock::now() >= deadline)
            return InstanceClaim::NoAnswer;
        pauseUntilNextTry(deadline);
    }
}

InstanceClaim claimAbstract(std::string_view id, std::string_view message, Clock::time_point deadline,
                            std::function<void(LaunchNotice)>& onNotice)
{
    std::array<int, instance_endpoint::AbstractCandidates> unreachable{};
    bool foreignLogged = false;
    for (;;) {
        bool retry = false;
        for (int c = 0; c < instance_endpoint::AbstractCandidates && !retry; ++c) {
            const auto address = makeAddress(instance_endpoint::abstractName(id, c).substr(0, sizeof(sockaddr_un::sun_path)));
            if (startListening(*address, onNotice))
                return InstanceClaim::First;
            Fd conn;
            switch (connectTo(*address, conn)) {
            case Reach::Connected:
                if (!peerIsSameUser(conn.get())) {
                    if (!std::exchange(foreignLogged, true))
                        logLine("another user holds the single-instance name; trying the next one");
                    break;
                }
                switch (handOver(conn.get(), message, deadline)) {
                case HandOver::Taken:
                    return InstanceClaim::HandedOver;
                case HandOver::Silent:
                    return InstanceClaim::NoAnswer;
                case HandOver::Vanished:
                    retry = true; // its name is about to be free
                    break;
                }
                break;
            case Reach::NoListener:
            case Reach::Busy:
                // Not passed over at once: it may be an instance of ours
                // between its bind and its listen.
                if (++unreachable[static_cast<std::size_t>(c)] < UnreachableRounds)
                    retry = true;
                break;
            }
        }
        if (!retry) {
            logLine("every single-instance name is held by another user; running on our own");
            return InstanceClaim::Unclaimed;
        }
        if (Clock::now() >= deadline)
            return InstanceClaim::NoAnswer;
        pauseUntilNextTry(deadline);
    }
}

} // namespace

InstanceClaim claimSingleInstance(std::string_view id, const LaunchNotice& self,
                                  std::function<void(LaunchNotice)> onNotice)
{
    const auto deadline = Clock::now() + HandOverLimit;
    const std::string message = encodeNotice(self);
    if (const auto dir = instance_endpoint::privateDirectory()) {
        if (auto claim = claimInDirectory(*dir, id, message, deadline, onNotice))
            return *claim;
    }
    return claimAbstract(id, message, deadline, onNotice);
}

} // namespace orbel
