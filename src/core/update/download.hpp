#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "core/error.hpp"
#include "core/http_client.hpp"

// The download of an update into a file, the first half of the hand-off.
namespace orbel::update {

// Bytes so far and the whole size when the answer announced it.
using ProgressSink = std::function<void(std::uint64_t received, std::optional<std::uint64_t> total)>;

// Progress reports are at least this far apart (at most ten a second).
inline constexpr std::chrono::milliseconds ProgressInterval{100};

// Lets a report through when the last one let through is at least
// ProgressInterval old. Not thread-safe: one per download.
class ProgressThrottle {
public:
    bool due(http::Clock::time_point now);

private:
    std::optional<http::Clock::time_point> m_last;
};

struct DownloadOptions {
    // A wait this long for the answer or for the next block fails the download.
    std::chrono::milliseconds stallLimit;
    http::HttpTransport* transport = nullptr; // null: the process-wide default
    ProgressSink progress;                    // may be empty; called through a ProgressThrottle
};

// GETs `url` with the default client (no overall time limit, the default
// redirect rule, no headers of our own) and streams a 200 answer's body into
// a new file at `file` in blocks, without a size limit. Nothing is left on
// disk on failure. Messages: "다운로드 요청 실패: ", "다운로드 실패 (HTTP n)",
// "임시 파일 생성 실패: ", "파일 저장 실패: " with the cause.
std::expected<void, Error> downloadToFile(std::string_view url, const std::filesystem::path& file,
                                          const DownloadOptions& options);

} // namespace orbel::update
