#pragma once

#include <cstdint>
#include <string>

namespace orbel {

struct AppVersion {
    std::string text; // "%d.%d.%d"
    std::int64_t code = 0; // major*100 + minor*10 + patch
};

// Stands in whenever the running executable's version cannot be read.
AppVersion fallbackAppVersion();

// The version of the running executable. Stateless, any thread. Until the
// version block is read this is the fallback pair.
AppVersion getRunningAppVersion();

} // namespace orbel
