// The user's default browser on Linux desktops: xdg-open, started without a
// shell; a task of its own reaps it. It gets the client's environment without
// GDK_BACKEND, which the client sets to "x11" for itself: the browser picks
// its own backend (Wayland on a Wayland desktop).
#include "core/open_in_browser.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

extern char** environ;

namespace orbel::process {

std::expected<void, Error> openInBrowser(std::string_view url)
{
    const std::string address(url);
    char program[] = "xdg-open";
    char* argv[] = {program, const_cast<char*>(address.c_str()), nullptr};
    std::vector<char*> environment;
    for (char** entry = environ; *entry; ++entry)
        if (!std::string_view(*entry).starts_with("GDK_BACKEND="))
            environment.push_back(*entry);
    environment.push_back(nullptr);
    pid_t pid = 0;
    if (const int rc = posix_spawnp(&pid, program, nullptr, nullptr, argv, environment.data()); rc != 0)
        return std::unexpected(Error{std::string("cannot open the browser: ") + std::strerror(rc)});
    try {
        std::thread([pid] {
            int status = 0;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
        // Left unreaped until the client ends; the browser opens all the same.
    }
    return {};
}

} // namespace orbel::process
