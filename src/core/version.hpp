#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/version_record.hpp"

namespace orbel {

struct AppVersion {
    std::string text; // "%d.%d.%d"
    std::int64_t code = 0; // major*100 + minor*10 + patch

    bool operator==(const AppVersion&) const = default;
};

// Stands in whenever a version cannot be read: "1.0.0", 100.
AppVersion fallbackAppVersion();

// The version of the running executable, read afresh from its file on every
// call (the path the system gives, symbolic links resolved). Stateless, any
// thread; every failure gives the fallback pair.
AppVersion getRunningAppVersion();

// The version pair of the executable file at `path`. Stateless, any thread;
// every failure gives the fallback pair.
AppVersion getFileVersionInfo(const std::filesystem::path& path);

// The version numbers of the executable file at `path`, or nothing when the
// file carries no readable version record (no fallback stands in here, so a
// caller comparing versions can tell "unknown" from 1.0.0).
std::optional<VersionNumber> readFileVersion(const std::filesystem::path& path);

// The same for the running executable.
std::optional<VersionNumber> readRunningVersion();

} // namespace orbel
