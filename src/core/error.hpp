#pragma once

#include <string>

namespace orbel {

// A failure as the user sees it: the finished message, composed where the
// failure happened ("fixed phrase: cause").
struct Error {
    std::string message;
};

} // namespace orbel
