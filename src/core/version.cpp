#include "core/version.hpp"

namespace orbel {

AppVersion fallbackAppVersion() { return {"1.0.0", 100}; }

AppVersion getRunningAppVersion() { return fallbackAppVersion(); }

} // namespace orbel
