#include "core/update/download.hpp"

#include <system_error>

#include "core/update/update_files.hpp"
#include "core/url.hpp"

namespace orbel::update {
namespace {

// The downloaded file is readable and writable by its owner only while it
// waits for verification and the swap (the umask cannot widen it).
constexpr unsigned DownloadFileMode = 0600;

std::string causeOf(const http::Failure& failure, std::chrono::milliseconds stallLimit)
{
    if (failure.kind != http::FailureKind::Stalled)
        return failure.text;
    const auto ms = stallLimit.count();
    const std::string limit = ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
    return "no data arrived for " + limit;
}

} // namespace

bool ProgressThrottle::due(http::Clock::time_point now)
{
    if (m_last && now - *m_last < ProgressInterval)
        return false;
    m_last = now;
    return true;
}

std::expected<void, Error> downloadToFile(std::string_view url, const std::filesystem::path& file,
                                          const DownloadOptions& options)
{
    constexpr std::string_view RequestFailed = "다운로드 요청 실패";
    auto parsed = parseUrl(url);
    if (!parsed)
        return std::unexpected(withCause(RequestFailed, parsed.error()));

    const http::ClientOptions client{.timeout = {},
                                     .limit = http::TimeLimit::None,
                                     .stallLimit = options.stallLimit,
                                     .redirectPolicy = http::defaultRedirectPolicy,
                                     .transport = options.transport};
    auto response = http::get(client, *parsed, {});
    if (!response)
        return std::unexpected(withCause(RequestFailed, causeOf(response.error(), options.stallLimit)));
    // From here on the body is closed when `response` goes, on every path.
    if (response->status() != 200)
        return std::unexpected(Error{"다운로드 실패 (HTTP " + std::to_string(response->status()) + ")"});

    auto out = OutputFile::create(file, DownloadFileMode);
    if (!out)
        return std::unexpected(withCause("임시 파일 생성 실패", out.error()));

    const auto total = response->contentLength();
    std::uint64_t received = 0;
    ProgressThrottle throttle;
    const auto report = [&] {
        if (options.progress && throttle.due(http::Clock::now()))
            options.progress(received, total);
    };
    report();
    std::string writeFailure;
    auto body = response->readBody([&](std::string_view block) {
        if (auto written = out->write(block); !written) {
            writeFailure = written.error();
            return false;
        }
        received += block.size();
        report();
        return true;
    });
    out->close();
    // A body that ended short of its announced length was cut, whatever the
    // transport made of the early end (WinHTTP under wine reports none).
    if (writeFailure.empty() && body && total && received != *total)
        body = std::unexpected(http::makeFailure(http::FailureKind::Broken, http::Phase::Body));
    if (!writeFailure.empty() || !body) {
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
        return std::unexpected(
            withCause("파일 저장 실패", writeFailure.empty() ? causeOf(body.error(), options.stallLimit) : writeFailure));
    }
    return {};
}

} // namespace orbel::update
