#pragma once

#include <expected>
#include <string_view>

#include "core/error.hpp"

namespace orbel::process {

// Opens `url` (an http or https address, checked by the caller) in the user's
// default browser, without a shell in between and without waiting for it.
// Implemented per platform.
std::expected<void, Error> openInBrowser(std::string_view url);

} // namespace orbel::process
