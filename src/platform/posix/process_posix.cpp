/*
 * Process services for POSIX hosts: environment access through the C library, an exit that flushes
 * C streams but skips atexit handlers and static destructors, the executable's path read from
 * /proc/self/exe, and detached child launches through posix_spawnp. startDetached builds a
 * null-terminated argv, sets up the descriptor and signal attributes, spawns, and destroys both
 * attribute objects whether or not the spawn succeeded.
 */
#include "core/process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

extern char** environ;

namespace orbel::process {

std::optional<std::string> getEnv(std::string_view name)
{
    // std::getenv needs a null-terminated name, hence the temporary string; an unset variable
    // gives nullopt, a set but empty one an empty string.
    const char* value = std::getenv(std::string(name).c_str());
    if (!value)
        return std::nullopt;
    return std::string(value);
}

bool setEnv(std::string_view name, std::string_view value)
{
    // The final 1 overwrites an existing value; any nonzero return from setenv becomes false.
    return ::setenv(std::string(name).c_str(), std::string(value).c_str(), 1) == 0;
}

void exitNow(int code)
{
    std::fflush(nullptr);
    std::_Exit(code);
}

std::expected<std::filesystem::path, std::string> executablePath()
{
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return std::unexpected(ec.message());
    return path;
}

std::int64_t currentProcessId() { return static_cast<std::int64_t>(::getpid()); }

std::expected<void, std::string> startDetached(std::string_view program, std::span<const std::string> args)
{
    const std::string name(program);
    std::vector<char*> argv;
    // argv[0] is the program as given. The const_casts only satisfy the posix_spawn signature, and
    // the pointers stay valid because name and args outlive the spawn call.
    argv.push_back(const_cast<char*>(name.c_str()));
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    // The null device for the standard streams, and none of our descriptors
    // (the single-instance lock among them) beyond them.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // A session of its own, no signal blocked, the usual stop signals default.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int sig : {SIGHUP, SIGINT, SIGTERM, SIGPIPE, SIGCHLD, SIGQUIT})
        sigaddset(&defaults, sig);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = 0;
    // posix_spawnp searches PATH when the name has no slash, and it returns an error number
    // instead of setting errno, which is why rc goes to strerror.
    const int rc = posix_spawnp(&pid, name.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0)
        return std::unexpected(name + ": " + std::strerror(rc));
    // Not waited for: it outlives us, and when we end first it is reparented.
    return {};
}

} // namespace orbel::process
