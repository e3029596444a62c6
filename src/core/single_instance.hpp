#pragma once

#include <chrono>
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
    NoAnswer,    // an instance holds the id but did not take the notice in time;
                 // this process should say so and end, not open a second window
    Unclaimed,   // neither could be done; run as an instance of its own
};

// The most a later launch waits for the running instance (connecting and the
// whole hand-over together), and the most the running instance gives one
// later launch to deliver its notice.
inline constexpr std::chrono::milliseconds HandOverLimit{2000};

// Claims `id`. Returns within about HandOverLimit whatever other processes
// do. Only processes of the same user reach the instance, and each side
// checks the other's user. In the first instance `onNotice` runs for every
// later launch, one notice after the other, on a background task of its own.
// Called once per process, before any window exists.
InstanceClaim claimSingleInstance(std::string_view id, const LaunchNotice& self,
                                  std::function<void(LaunchNotice)> onNotice);

} // namespace orbel
