#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orbel {

// What a later launch hands to the running instance.
struct LaunchNotice {
    std::vector<std::string> args;  // without the program path
    std::string workingDirectory;
};

// The hand-over message, JSON {"args": [...], "cwd": "..."}. Decoding refuses
// anything else (and anything over MaxNoticeBytes).
inline constexpr std::size_t MaxNoticeBytes = 1024 * 1024;
std::string encodeNotice(const LaunchNotice& notice);
std::optional<LaunchNotice> decodeNotice(std::string_view message);

// One instance per id within the user's session. Implemented per platform.
enum class InstanceClaim {
    First,       // this process holds the id and listens for later launches
    HandedOver,  // a running instance took the notice; this process should end
    Unclaimed,   // neither could be done; run as an instance of its own
};

// Claims `id`. In the first instance `onNotice` runs for every later launch,
// one notice after the other, on a background task of its own.
InstanceClaim claimSingleInstance(std::string_view id, const LaunchNotice& self,
                                  std::function<void(LaunchNotice)> onNotice);

} // namespace orbel
