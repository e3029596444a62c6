// Single instance on Windows: a named mutex in the session's own namespace is
// the claim, and a named pipe of the first instance takes the later launches'
// notices. Both names carry the user's SID (the pipe also the session, since
// pipe names are machine-wide), both objects admit only that user, the pipe
// refuses remote clients and takes one client at a time, and every step of a
// hand-over has a time limit, so no other process can hang a launch. The
// later launch checks that the pipe's server runs as the same user before it
// sends anything, and lets the server identify it but not act as it.
#include "core/single_instance.hpp"
#include "platform/windows/single_instance_win32.hpp"

#include <windows.h>
#include <sddl.h>
#include <shellapi.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <utility>

#include "platform/windows/utf16.hpp"

namespace orbel {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A whole hand-over, seen from either side; also the most a later launch
// spends on its claim, trying again while the first instance is still
// starting (its pipe not yet there) or just ending (its claim about to go).
constexpr milliseconds ConnectionTimeLimit = HandOverLimit;

struct Handle {
    HANDLE h = nullptr;
    Handle() = default;
    explicit Handle(HANDLE handle) : h(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
    Handle(Handle&& other) noexcept : h(std::exchange(other.h, nullptr)) {}
    Handle& operator=(Handle&& other) noexcept
    {
        std::swap(h, other.h);
        return *this;
    }
    ~Handle()
    {
        if (h)
            CloseHandle(h);
    }
    explicit operator bool() const { return h != nullptr; }
    HANDLE release() { return std::exchange(h, nullptr); }
};

std::wstring sidOfToken(HANDLE token)
{
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    if (size == 0)
        return {};
    auto buffer = std::make_unique<unsigned char[]>(size);
    if (!GetTokenInformation(token, TokenUser, buffer.get(), size, &size))
        return {};
    wchar_t* text = nullptr;
    if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.get())->User.Sid, &text))
        return {};
    std::wstring sid(text);
    LocalFree(text);
    return sid;
}

std::wstring sidOfProcess(DWORD pid)
{
    Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    HANDLE token = nullptr;
    if (!process || !OpenProcessToken(process.h, TOKEN_QUERY, &token))
        return {};
    Handle owned(token);
    return sidOfToken(token);
}

// Owner and sole grantee: the user. No inheritance from the namespace's default.
struct UserOnlySecurity {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};

    explicit UserOnlySecurity(const std::wstring& sid)
    {
        const std::wstring sddl = L"O:" + sid + L"D:P(A;;GA;;;" + sid + L")";
        if (ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
            attributes.lpSecurityDescriptor = descriptor;
    }
    UserOnlySecurity(const UserOnlySecurity&) = delete;
    UserOnlySecurity& operator=(const UserOnlySecurity&) = delete;
    ~UserOnlySecurity()
    {
        if (descriptor)
            LocalFree(descriptor);
    }
    bool valid() const { return descriptor != nullptr; }
};

// Waits for an overlapped operation until `deadline`; cancels it when late.
// A message longer than the buffer ends with ERROR_MORE_DATA and its bytes.
bool finish(HANDLE file, OVERLAPPED& ov, BOOL started, Clock::time_point deadline, DWORD& bytes, DWORD& error)
{
    bytes = 0;
    if (!started) {
        error = GetLastError();
        if (error == ERROR_IO_PENDING) {
            const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
            if (WaitForSingleObject(ov.hEvent, static_cast<DWORD>(left > 0 ? left : 0)) != WAIT_OBJECT_0) {
                CancelIoEx(file, &ov);
                GetOverlappedResult(file, &ov, &bytes, TRUE);
                error = ERROR_TIMEOUT;
                return false;
            }
        } else if (error != ERROR_MORE_DATA) {
            return false;
        }
    }
    if (!GetOverlappedResult(file, &ov, &bytes, TRUE)) {
        error = GetLastError();
        return false;
    }
    error = ERROR_SUCCESS;
    return true;
}

struct Overlapped {
    Handle event{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    OVERLAPPED ov{};
    Overlapped() { ov.hEvent = event.h; }
    OVERLAPPED* reset()
    {
        ResetEvent(event.h);
        HANDLE e = ov.hEvent;
        ov = {};
        ov.hEvent = e;
        return &ov;
    }
};

bool writeMessage(HANDLE pipe, std::string_view data, Clock::time_point deadline)
{
    Overlapped io;
    DWORD bytes = 0, error = 0;
    const BOOL started = WriteFile(pipe, data.data(), static_cast<DWORD>(data.size()), nullptr, io.reset());
    return finish(pipe, io.ov, started, deadline, bytes, error) && bytes == data.size();
}

// One whole message, at most `limit` bytes.
std::optional<std::string> readMessage(HANDLE pipe, std::size_t limit, Clock::time_point deadline)
{
    Overlapped io;
    std::string message;
    char buffer[4096];
    for (;;) {
        DWORD bytes = 0, error = 0;
        const BOOL started = ReadFile(pipe, buffer, sizeof buffer, nullptr, io.reset());
        const bool done = finish(pipe, io.ov, started, deadline, bytes, error);
        message.append(buffer, bytes);
        if (message.size() > limit)
            return std::nullopt;
        if (done)
            return message;
        if (error != ERROR_MORE_DATA)
            return std::nullopt;
    }
}

struct Names {
    std::wstring sid;
    std::wstring mutex;
    std::wstring pipe;
};

std::optional<Names> namesFor(std::string_view id)
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return std::nullopt;
    Handle owned(token);
    Names names;
    names.sid = sidOfToken(token);
    DWORD session = 0;
    if (names.sid.empty() || !ProcessIdToSessionId(GetCurrentProcessId(), &session))
        return std::nullopt;
    std::wstring base = win32::widen(id);
    for (auto& c : base)
        if (c == L'\\')
            c = L'_';  // a backslash would name another namespace or folder
    base += L"-" + names.sid;
    names.mutex = L"Local\\" + base;
    names.pipe = L"\\\\.\\pipe\\" + base + L"-" + std::to_wstring(session);
    return names;
}

HANDLE createPipe(const Names& names, const UserOnlySecurity& security)
{
    return CreateNamedPipeW(names.pipe.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                            PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                            1, 64, 64 * 1024, 0, const_cast<SECURITY_ATTRIBUTES*>(&security.attributes));
}

// One client after the other, for as long as the process lives. Each notice is
// handled before the next client is taken.
void serve(HANDLE rawPipe, std::function<void(LaunchNotice)> onNotice)
{
    Handle pipe(rawPipe);
    Overlapped io;
    for (;;) {
        BOOL connected = ConnectNamedPipe(pipe.h, io.reset());
        DWORD error = connected ? ERROR_SUCCESS : GetLastError();
        if (!connected && error == ERROR_IO_PENDING) {
            DWORD bytes = 0;
            connected = GetOverlappedResult(pipe.h, &io.ov, &bytes, TRUE);
            error = connected ? ERROR_SUCCESS : GetLastError();
        }
        if (!connected && error != ERROR_PIPE_CONNECTED) {
            DisconnectNamedPipe(pipe.h);
            std::this_thread::sleep_for(milliseconds(50));
            continue;
        }
        const auto deadline = Clock::now() + ConnectionTimeLimit;
        const auto message = readMessage(pipe.h, MaxNoticeBytes, deadline);
        auto notice = message ? decodeNotice(*message) : std::nullopt;
        if (notice && writeMessage(pipe.h, "1", deadline)) {
            // Disconnecting drops what the client has not read yet: wait
            // (within the limit) until it has closed its end.
            (void)readMessage(pipe.h, 0, deadline);
        } else if (!notice) {
            std::fputs("orbel: dropped a malformed or late launch notice\n", stderr);
        }
        DisconnectNamedPipe(pipe.h);
        if (notice)
            onNotice(std::move(*notice));
    }
}

// The later launch's side: true when the running instance took the notice.
// Gives up at `deadline`, and at once when the pipe's server is not our user.
bool handOver(const Names& names, const std::string& message, Clock::time_point deadline)
{
    while (Clock::now() < deadline) {
        // Identification only: a server may learn who we are but never act as us.
        Handle pipe(CreateFileW(names.pipe.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
        if (!pipe) {
            const DWORD error = GetLastError();
            const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
            if (error == ERROR_PIPE_BUSY && left > 0)
                WaitNamedPipeW(names.pipe.c_str(), static_cast<DWORD>(std::min<long long>(left, 250)));
            else
                std::this_thread::sleep_for(milliseconds(50));  // not listening yet, or just gone
            continue;
        }
        ULONG serverPid = 0;
        if (!GetNamedPipeServerProcessId(pipe.h, &serverPid) || sidOfProcess(serverPid) != names.sid) {
            std::fputs("orbel: the single-instance pipe is held by another user's process\n", stderr);
            return false;
        }
        DWORD mode = PIPE_READMODE_MESSAGE;
        SetNamedPipeHandleState(pipe.h, &mode, nullptr, nullptr);
        const auto connectionDeadline = std::min(deadline, Clock::now() + ConnectionTimeLimit);
        if (!writeMessage(pipe.h, message, connectionDeadline))
            return false;
        const auto ack = readMessage(pipe.h, 1, connectionDeadline);
        return ack && *ack == "1";
    }
    return false;
}

} // namespace

InstanceClaim claimSingleInstance(std::string_view id, const LaunchNotice& self,
                                  std::function<void(LaunchNotice)> onNotice)
{
    const auto names = namesFor(id);
    if (!names)
        return InstanceClaim::Unclaimed;
    const UserOnlySecurity security(names->sid);
    if (!security.valid())
        return InstanceClaim::Unclaimed;
    const std::string message = encodeNotice(self);

    const auto deadline = Clock::now() + HandOverLimit;
    do {
        Handle mutex(CreateMutexW(const_cast<SECURITY_ATTRIBUTES*>(&security.attributes), FALSE, names->mutex.c_str()));
        const DWORD error = GetLastError();
        if (mutex && error != ERROR_ALREADY_EXISTS) {
            // Ours until the process ends: the handle is never closed.
            (void)mutex.release();
            Handle pipe(createPipe(*names, security));
            if (!pipe) {
                std::fputs("orbel: the single-instance pipe is taken; later launches cannot hand over\n", stderr);
                return InstanceClaim::First;
            }
            std::thread(serve, pipe.release(), std::move(onNotice)).detach();
            return InstanceClaim::First;
        }
        // Our handle of the first instance's mutex goes now, or it would keep
        // the claim alive after that instance has ended.
        mutex = Handle();
        const auto slice = std::min(deadline, Clock::now() + milliseconds(500));
        if (handOver(*names, message, slice))
            return InstanceClaim::HandedOver;
    } while (Clock::now() < deadline);
    // Someone holds the claim but took no notice: say so rather than open a
    // second window beside it.
    return InstanceClaim::NoAnswer;
}

namespace win32 {

LaunchNotice currentLaunchNotice()
{
    LaunchNotice notice;
    int count = 0;
    if (wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count)) {
        for (int i = 1; i < count; ++i)
            notice.args.push_back(narrow(args[i]));
        LocalFree(args);
    }
    const DWORD size = GetCurrentDirectoryW(0, nullptr);
    if (size > 0) {
        std::wstring cwd(size, L'\0');
        cwd.resize(GetCurrentDirectoryW(size, cwd.data()));
        notice.workingDirectory = narrow(cwd);
    }
    return notice;
}

std::wstring singleInstancePipeName(std::string_view id)
{
    const auto names = namesFor(id);
    return names ? names->pipe : std::wstring();
}

} // namespace win32
} // namespace orbel
