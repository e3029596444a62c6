// Single instance on Linux: an abstract Unix socket named after the id, the
// user and the X display. The kernel drops the name when its holder dies, so a
// crashed instance leaves nothing behind that could block the next launch.
// Both sides check the peer's user, since abstract names are visible to every
// user of the machine.
#include "core/single_instance.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace orbel {

namespace {

struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { if (fd >= 0) ::close(fd); }
};

socklen_t makeAddress(std::string_view id, sockaddr_un& addr)
{
    std::string name(1, '\0');  // abstract namespace
    name += std::string(id) + "." + std::to_string(::getuid());
    if (const char* display = std::getenv("DISPLAY"))
        name += std::string(".") + display;
    name = name.substr(0, sizeof(addr.sun_path));
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, name.data(), name.size());
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size());
}

bool peerIsSameUser(int fd)
{
    ucred cred{};
    socklen_t len = sizeof cred;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::getuid();
}

void setTimeouts(int fd, std::chrono::milliseconds limit)
{
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(limit.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((limit.count() % 1000) * 1000);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

std::optional<std::string> readAll(int fd)
{
    std::string data;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n == 0)
            return data;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        data.append(buf, static_cast<size_t>(n));
        if (data.size() > MaxNoticeBytes)
            return std::nullopt;
    }
}

bool writeAll(int fd, std::string_view data)
{
    while (!data.empty()) {
        const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// The later launch's side: true when the running instance took the notice.
bool handOver(const sockaddr_un& addr, socklen_t len, const LaunchNotice& self)
{
    Fd sock(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (sock.fd < 0 || ::connect(sock.fd, reinterpret_cast<const sockaddr*>(&addr), len) != 0)
        return false;
    if (!peerIsSameUser(sock.fd))
        return false;
    setTimeouts(sock.fd, std::chrono::seconds(5));
    if (!writeAll(sock.fd, encodeNotice(self)) || ::shutdown(sock.fd, SHUT_WR) != 0)
        return false;
    // The listener answers one byte once it has read the whole notice.
    char ack = 0;
    return ::read(sock.fd, &ack, 1) == 1 && ack == '1';
}

void listen(int fd, std::function<void(LaunchNotice)> onNotice)
{
    for (;;) {
        const int raw = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (raw < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        Fd conn(raw);
        if (!peerIsSameUser(conn.fd)) {
            std::fputs("orbel: refused a launch notice from another user\n", stderr);
            continue;
        }
        setTimeouts(conn.fd, std::chrono::seconds(2));
        const auto message = readAll(conn.fd);
        const auto notice = message ? decodeNotice(*message) : std::nullopt;
        if (!notice) {
            std::fputs("orbel: dropped a malformed launch notice\n", stderr);
            continue;
        }
        (void)writeAll(conn.fd, "1");
        onNotice(*notice);
    }
}

} // namespace

InstanceClaim claimSingleInstance(std::string_view id, const LaunchNotice& self,
                                  std::function<void(LaunchNotice)> onNotice)
{
    sockaddr_un addr{};
    const socklen_t len = makeAddress(id, addr);
    // A holder that is just ending may still own the name for a moment: try a
    // few times, then run on our own.
    for (int attempt = 0; attempt < 10; ++attempt) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return InstanceClaim::Unclaimed;
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), len) == 0 && ::listen(fd, 16) == 0) {
            std::thread(listen, fd, std::move(onNotice)).detach();
            return InstanceClaim::First;
        }
        ::close(fd);
        if (handOver(addr, len, self))
            return InstanceClaim::HandedOver;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return InstanceClaim::Unclaimed;
}

} // namespace orbel
