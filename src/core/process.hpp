#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// Process services, implemented per platform.
namespace orbel::process {

std::optional<std::string> getEnv(std::string_view name);
// Changes the variable in the process's own environment, so that processes
// started later inherit it. False when the system refused.
bool setEnv(std::string_view name, std::string_view value);
// Ends the process at once with `code`: no destructors, no atexit handlers,
// no waiting for other threads.
[[noreturn]] void exitNow(int code);

// The running executable's file as the system names it (symbolic links not
// resolved); the error is the cause's text.
std::expected<std::filesystem::path, std::string> executablePath();

std::int64_t currentProcessId();

// Starts `program` with `args` (each passed as one argument, in order) and
// does not wait for it. A bare name is looked up in the directories of PATH,
// in order, and nowhere else (not the current or the executable's directory).
// The new process gets no window, its standard streams on the null device,
// this process's environment, no other handle or descriptor of ours, and a
// session (POSIX) or process group (Windows) of its own, so it outlives us.
// The error is the cause's text.
std::expected<void, std::string> startDetached(std::string_view program, std::span<const std::string> args);

} // namespace orbel::process
