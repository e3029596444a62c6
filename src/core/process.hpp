#pragma once

#include <optional>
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

} // namespace orbel::process
