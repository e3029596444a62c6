#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/http_client.hpp"
#include "core/records.hpp"

namespace orbel {

inline constexpr std::chrono::milliseconds UpdateCheckTimeout{4000};
// The answer is a small record; anything larger is not one, and reading it
// would only hold memory for the rest of the 4 seconds.
inline constexpr std::size_t UpdateCheckBodyLimit = std::size_t{1} << 20;
// Objects and arrays nested deeper than this are refused before they cost
// anything; the record itself is one level deep.
inline constexpr int UpdateCheckMaxDepth = 512;

std::string updateCheckUrl(std::string_view origin, std::string_view versionText);

// Decodes the first JSON value of `body` into a fresh record: exact key
// match preferred, else one differing only in ASCII letter case; unknown keys
// skipped; null leaves a field as it is; wrong types, fractions, exponents
// and out-of-range integers fail. The error is the decoder's own text.
std::expected<UpdateCheckResponse, std::string> decodeUpdateCheck(std::string_view body);

// One check against the update service at `origin`: GET, 4 s over the whole
// exchange, status 200 only. Errors carry the finished user message. Any
// thread; only the transport's pool is shared.
std::expected<UpdateCheckResponse, Error> checkForUpdate(std::string_view origin, std::string_view versionText,
                                                         http::HttpTransport* transport = nullptr);

} // namespace orbel
