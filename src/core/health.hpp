#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/http_client.hpp"
#include "core/records.hpp"

namespace orbel {

// "서버 연결 불가 (타임아웃 또는 오프라인)": no answer of any kind arrived.
inline constexpr std::string_view ProbeOfflineMessage = "서버 연결 불가 (타임아웃 또는 오프라인)";
inline constexpr std::string_view ProbeUserAgent = "OrbelNativeApp/1.2.6 (Windows; DesktopClient)";
inline constexpr std::chrono::milliseconds ProbeTimeout{3000};

// True for 200..399: the difference from 200 taken unsigned, so a status
// below 200 wraps to a huge number and is not available.
bool isAvailableStatus(std::int64_t status);
// The user's message for a status outside 200..399.
std::string statusMessage(std::int64_t status);

// One probe of `url`: GET with the fixed headers, 3 s up to the headers, the
// body never read. Never fails; `Name` is left empty. Any thread, no shared
// state but the transport's pool.
ServerHealth probeServer(const std::string& url, http::HttpTransport* transport = nullptr);

} // namespace orbel
