#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// Versions of the system web engine ("94.0.992.31") and the rule that decides
// whether an installed engine can be used. Pure: the platform reads the
// registry and the file system and hands the facts in.
namespace orbel {

struct RuntimeVersion {
    std::array<std::uint32_t, 4> parts{};  // major, minor, build, patch
    auto operator<=>(const RuntimeVersion&) const = default;
};

// The oldest engine the client runs on.
inline constexpr RuntimeVersion MinimumRuntimeVersion{{94, 0, 992, 31}};

// One to four dot-separated decimal numbers, compared numerically part by
// part; missing trailing parts count as 0. Anything from the first blank on
// is a channel name (" beta") and is ignored. Empty parts, signs, other
// characters, more than four parts or a part over 2^32-1 make the text
// unparsable.
std::optional<RuntimeVersion> parseRuntimeVersion(std::string_view text);
std::string formatRuntimeVersion(const RuntimeVersion& version);

// What one registration of the engine says (one per registry hive).
struct RuntimeRegistration {
    std::optional<std::string> versionText;  // the registered version, if any
    bool engineFilePresent = false;          // its folder holds the engine DLL
};

enum class RuntimeState {
    Ready,     // a registration of a new enough version whose engine file is there
    Outdated,  // only registrations of older versions
    Missing,   // nothing usable: absent, empty, 0.0.0.0, unparsable, or files gone
};

struct RuntimeVerdict {
    RuntimeState state = RuntimeState::Missing;
    std::size_t chosen = 0;  // index of the registration used (Ready, Outdated)
};

// Ready wins over Outdated, and among equals the highest version wins. A
// registration of a new enough version whose files are gone counts as
// missing: the install would have to be repaired, not updated.
RuntimeVerdict judgeRuntime(std::span<const RuntimeRegistration> registrations,
                            RuntimeVersion minimum = MinimumRuntimeVersion);

} // namespace orbel
