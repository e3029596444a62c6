// HTTP transport on libcurl. One CURLSH holds the process-wide connection
// pool, DNS cache and TLS sessions; each request drives its own easy handle
// through a private multi handle, so it can stop right after the headers.
#include "core/http_client.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <mutex>

#include <curl/curl.h>

namespace orbel::http {
namespace {

FailureKind kindOf(CURLcode code)
{
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return FailureKind::Resolve;
    case CURLE_COULDNT_CONNECT:
        return FailureKind::Connect;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
        return FailureKind::Tls;
    case CURLE_OPERATION_TIMEDOUT:
        return FailureKind::Timeout;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
        return FailureKind::UnsupportedScheme;
    default:
        return FailureKind::Broken;
    }
}

class CurlExchange final : public Exchange {
public:
    CurlExchange(CURLSH* share, const Url& url, const Headers& headers)
        : m_multi(curl_multi_init()), m_easy(curl_easy_init())
    {
        for (const auto& h : headers)
            m_headers = curl_slist_append(m_headers, (h.name + ": " + h.value).c_str());
        // libcurl's own "Accept: */*" is dropped: the request carries only what we set.
        m_headers = curl_slist_append(m_headers, "Accept:");

        const std::string wire = url.wireForm();
        curl_easy_setopt(m_easy, CURLOPT_URL, wire.c_str());
        curl_easy_setopt(m_easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(m_easy, CURLOPT_SHARE, share);
        curl_easy_setopt(m_easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(m_easy, CURLOPT_PATH_AS_IS, 1L);
        curl_easy_setopt(m_easy, CURLOPT_FOLLOWLOCATION, 0L);
        // HTTP/1.1 on both backends, so both pools behave alike.
        curl_easy_setopt(m_easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
        curl_easy_setopt(m_easy, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
        curl_easy_setopt(m_easy, CURLOPT_HTTPHEADER, m_headers);
        curl_easy_setopt(m_easy, CURLOPT_HEADERFUNCTION, &CurlExchange::onHeader);
        curl_easy_setopt(m_easy, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(m_easy, CURLOPT_WRITEFUNCTION, &CurlExchange::onBody);
        curl_easy_setopt(m_easy, CURLOPT_WRITEDATA, this);
        // Blocks of up to 128 KiB (libcurl's default is 16): a large download
        // reaches its file in an eighth of the writes.
        curl_easy_setopt(m_easy, CURLOPT_BUFFERSIZE, 128L * 1024L);
        // The shared pool keeps at most num_easy*4 idle connections per multi
        // unless told otherwise; one easy per multi would cap it at 4.
        curl_multi_setopt(m_multi, CURLMOPT_MAXCONNECTS, 64L);
        curl_multi_add_handle(m_multi, m_easy);
    }

    ~CurlExchange() override
    {
        // An unfinished transfer is cut here, and libcurl closes its connection.
        curl_multi_remove_handle(m_multi, m_easy);
        curl_easy_cleanup(m_easy);
        curl_multi_cleanup(m_multi);
        curl_slist_free_all(m_headers);
    }

    CurlExchange(const CurlExchange&) = delete;
    CurlExchange& operator=(const CurlExchange&) = delete;

    // Runs the transfer until the final headers arrived (true) or it failed.
    std::expected<void, Failure> waitForHeaders(Clock::time_point deadline)
    {
        if (auto ran = run(deadline, Clock::duration::zero(), [this] { return m_headersDone; }); !ran)
            return std::unexpected(makeFailure(ran.error()));
        if (!m_headersDone) // finished without a final answer
            return std::unexpected(makeFailure(kindOf(m_result == CURLE_OK ? CURLE_GOT_NOTHING : m_result)));
        return {};
    }

    int status() const override { return m_status; }
    std::optional<std::string> location() const override { return m_location; }
    std::optional<std::uint64_t> contentLength() const override
    {
        // libcurl decodes a content coding; the announced length is then not what the sink gets.
        return m_encoded ? std::nullopt : m_contentLength;
    }

    std::expected<void, Failure> readBody(const BodySink& sink, Clock::time_point deadline,
                                          Clock::duration stallLimit) override
    {
        m_sink = &sink;
        m_reading = true;
        m_lastData = Clock::now();
        if (m_paused) {
            m_paused = false;
            curl_easy_pause(m_easy, CURLPAUSE_CONT);
        }
        auto ran = run(deadline, stallLimit, [] { return false; });
        m_sink = nullptr;
        if (!ran)
            return std::unexpected(makeFailure(ran.error(), Phase::Body));
        if (m_sinkStopped)
            return std::unexpected(makeFailure(FailureKind::Stopped, Phase::Body));
        if (m_result != CURLE_OK)
            return std::unexpected(makeFailure(kindOf(m_result), Phase::Body));
        return {};
    }

private:
    // Drives the multi handle until the transfer is done or `enough` holds.
    // With a stall limit, the time since the last block of the body counts too.
    template <typename Enough>
    std::expected<void, FailureKind> run(Clock::time_point deadline, Clock::duration stallLimit, Enough enough)
    {
        while (!m_done && !enough()) {
            int running = 0;
            curl_multi_perform(m_multi, &running);
            int queued = 0;
            while (CURLMsg* msg = curl_multi_info_read(m_multi, &queued)) {
                if (msg->msg == CURLMSG_DONE) {
                    m_done = true;
                    m_result = msg->data.result;
                }
            }
            if (m_done || enough())
                break;
            const auto now = Clock::now();
            if (now >= deadline)
                return std::unexpected(FailureKind::Timeout);
            auto until = deadline;
            if (stallLimit > Clock::duration::zero()) {
                if (now - m_lastData >= stallLimit)
                    return std::unexpected(FailureKind::Stalled);
                until = std::min(until, m_lastData + stallLimit);
            }
            auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count() + 1;
            curl_multi_poll(m_multi, nullptr, 0, static_cast<int>(std::min<long long>(wait, 1000)), nullptr);
        }
        return {};
    }

    static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* self)
    {
        auto* ex = static_cast<CurlExchange*>(self);
        std::string_view line(data, size * count);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.remove_suffix(1);
        if (line.starts_with("HTTP/")) { // a new answer (interim or final) begins
            ex->m_location.reset();
            ex->m_contentLength.reset();
            ex->m_encoded = false;
        } else if (auto length = headerValue(line, "content-length:")) {
            std::uint64_t n = 0;
            const auto [end, error] = std::from_chars(length->data(), length->data() + length->size(), n);
            if (error == std::errc() && end == length->data() + length->size())
                ex->m_contentLength = n;
        } else if (auto coding = headerValue(line, "content-encoding:")) {
            ex->m_encoded = !coding->empty() && *coding != "identity";
        } else if (line.empty()) {
            long code = 0;
            curl_easy_getinfo(ex->m_easy, CURLINFO_RESPONSE_CODE, &code);
            if (code >= 200) {
                ex->m_status = static_cast<int>(code);
                ex->m_headersDone = true;
            }
        } else if (line.size() > 9 && std::ranges::equal(line.substr(0, 9), std::string_view("location:"),
                                                         [](char a, char b) { return (a | 0x20) == b; })) {
            auto value = line.substr(9);
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
                value.remove_prefix(1);
            while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
                value.remove_suffix(1);
            ex->m_location = std::string(value);
        }
        return size * count;
    }

    // The trimmed value of `line` when it is the header `prefix` (lower case, with the colon).
    static std::optional<std::string_view> headerValue(std::string_view line, std::string_view prefix)
    {
        if (line.size() < prefix.size() || !std::ranges::equal(line.substr(0, prefix.size()), prefix,
                                                                [](char a, char b) { return (a | 0x20) == b; }))
            return std::nullopt;
        auto value = line.substr(prefix.size());
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.remove_prefix(1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
            value.remove_suffix(1);
        return value;
    }

    static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* self)
    {
        auto* ex = static_cast<CurlExchange*>(self);
        if (!ex->m_reading) { // nobody asked for the body (yet): leave it on the wire
            ex->m_paused = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        ex->m_lastData = Clock::now();
        if (!(*ex->m_sink)(std::string_view(data, size * count))) {
            ex->m_sinkStopped = true;
            return 0;
        }
        return size * count;
    }

    CURLM* m_multi;
    CURL* m_easy;
    curl_slist* m_headers = nullptr;
    int m_status = 0;
    std::optional<std::string> m_location;
    std::optional<std::uint64_t> m_contentLength;
    bool m_encoded = false;
    Clock::time_point m_lastData;
    bool m_headersDone = false;
    bool m_done = false;
    CURLcode m_result = CURLE_OK;
    bool m_reading = false;
    bool m_paused = false;
    bool m_sinkStopped = false;
    const BodySink* m_sink = nullptr;
};

class CurlTransport final : public HttpTransport {
public:
    CurlTransport()
    {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        m_share = curl_share_init();
        curl_share_setopt(m_share, CURLSHOPT_LOCKFUNC, &CurlTransport::lock);
        curl_share_setopt(m_share, CURLSHOPT_UNLOCKFUNC, &CurlTransport::unlock);
        curl_share_setopt(m_share, CURLSHOPT_USERDATA, this);
        curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
        curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
    // The transport lives until the process ends; connections close with it.
    ~CurlTransport() override = default;
    CurlTransport(const CurlTransport&) = delete;
    CurlTransport& operator=(const CurlTransport&) = delete;

    std::expected<std::unique_ptr<Exchange>, Failure> open(const Url& url, const Headers& headers,
                                                           Clock::time_point deadline) override
    {
        auto exchange = std::make_unique<CurlExchange>(m_share, url, headers);
        if (auto ok = exchange->waitForHeaders(deadline); !ok)
            return std::unexpected(ok.error());
        return exchange;
    }

private:
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self)
    {
        static_cast<CurlTransport*>(self)->m_locks.at(static_cast<std::size_t>(data)).lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* self)
    {
        static_cast<CurlTransport*>(self)->m_locks.at(static_cast<std::size_t>(data)).unlock();
    }

    CURLSH* m_share = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> m_locks;
};

} // namespace

HttpTransport& defaultTransport()
{
    // Never destroyed: worker threads may still be using it while the process ends.
    static auto* transport = new CurlTransport();
    return *transport;
}

} // namespace orbel::http
