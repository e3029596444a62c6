/*
 * Probes one server for availability. probeServer times a single GET that stops at the headers,
 * then classifies its status with isAvailableStatus and turns an unavailable status into text with
 * statusMessage.
 */
#include "core/health.hpp"

#include <string>

namespace orbel {

bool isAvailableStatus(std::int64_t status)
{
    // Example: 199 gives -1, which wraps to a huge unsigned value; 399 gives 199 and is available;
    // 400 gives exactly 200 and is not.
    return static_cast<std::uint64_t>(status - 200) < 200;
}

std::string statusMessage(std::int64_t status)
{
    switch (status) {
    case 500:
        return "HTTP 500 Internal Server Error (서버 내부 오류)";
    case 502:
        return "HTTP 502 Bad Gateway (서버 응답 없음)";
    case 503:
        return "HTTP 503 Service Unavailable (서버 점검 중)";
    case 504:
        return "HTTP 504 Gateway Timeout (게이트웨이 응답 지연)";
    default:
        // Statuses without a fixed wording, including any below 200, read as "HTTP " and the
        // number.
        return "HTTP " + std::to_string(status);
    }
}

ServerHealth probeServer(const std::string& url, http::HttpTransport* transport)
{
    const auto start = http::Clock::now();
    auto latencyMs = [start] {
        // duration_cast truncates toward zero, as the record promises.
        return static_cast<std::int64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(http::Clock::now() - start).count());
    };

    ServerHealth health;
    health.URL = url;
    auto parsed = parseUrl(url);
    // A URL that does not parse still gets a latency (the parse time) and the parser's error text.
    if (!parsed) {
        health.LatencyMs = latencyMs();
        health.Error = parsed.error();
        return health;
    }

    const http::ClientOptions options{.timeout = ProbeTimeout,
                                      .limit = http::TimeLimit::UntilHeaders,
                                      .redirectPolicy = http::defaultRedirectPolicy,
                                      .transport = transport};
    const http::Headers headers{{"User-Agent", std::string(ProbeUserAgent)}, {"Cache-Control", "no-cache"}};
    auto response = http::get(options, *parsed, headers);
    health.LatencyMs = latencyMs();
    if (!response) {
        // Every failure kind the client reports, whether resolve, TLS, timeout or redirect,
        // collapses into the one offline message.
        health.Error = ProbeOfflineMessage;
        return health;
    }
    // The response (and its unread body) is closed when it leaves this scope.
    health.StatusCode = response->status();
    health.Available = isAvailableStatus(health.StatusCode);
    if (!health.Available)
        health.Error = statusMessage(health.StatusCode);
    return health;
}

} // namespace orbel
