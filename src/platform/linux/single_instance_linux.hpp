#pragma once

// Where the Linux single instance lives, for the code that claims it and for
// tests that play other processes at the same endpoint.

#include <optional>
#include <string>
#include <string_view>

namespace orbel::instance_endpoint {

// The private directory under $XDG_RUNTIME_DIR that holds the endpoint, when
// the runtime directory is usable: absolute, a directory of this user that
// nobody else may enter. Created (0700) when missing.
std::optional<std::string> privateDirectory();

// File names in that directory: the listener's socket and the lock its holder
// keeps for as long as it lives. Both are named after the id and the display.
std::string socketName(std::string_view id);
std::string lockName(std::string_view id);

// The fallback without a private directory: abstract socket names (leading
// NUL included). Another user may hold one of them; the claim then moves to
// the next of these few candidates.
inline constexpr int AbstractCandidates = 4;
std::string abstractName(std::string_view id, int candidate);

} // namespace orbel::instance_endpoint
