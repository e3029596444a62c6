// HTTP transport on WinHTTP. One asynchronous session holds the process-wide
// connection pool. Each request waits on an event with the time left, since
// blocking calls ignore receive time-outs under wine and cannot be cancelled.
#include "core/http_client.hpp"
#include "platform/windows/utf16.hpp"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <array>
#include <memory>

namespace orbel::http {
namespace {

FailureKind kindOf(DWORD error)
{
    switch (error) {
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
        return FailureKind::Resolve;
    case ERROR_WINHTTP_CANNOT_CONNECT:
        return FailureKind::Connect;
    case ERROR_WINHTTP_TIMEOUT:
    case WSAETIMEDOUT:
        return FailureKind::Timeout;
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
    case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE:
    case ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED:
        return FailureKind::Tls;
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
    case ERROR_WINHTTP_INVALID_URL:
        return FailureKind::UnsupportedScheme;
    default:
        return FailureKind::Broken;
    }
}

// State of one request that WinHTTP's worker threads report into. It belongs
// to the request handle and is freed on HANDLE_CLOSING, which may come long
// after the caller gave up and returned.
struct Call {
    enum class Outcome { Pending, Sent, Headers, DataAvailable, Read, Failed };

    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    Outcome outcome = Outcome::Pending;
    DWORD error = 0;
    DWORD bytes = 0; // available or read, by the outcome
    std::array<char, 64 * 1024> buffer{};

    ~Call() { CloseHandle(event); }
    void finish(Outcome o, DWORD err = 0)
    {
        outcome = o;
        error = err;
        SetEvent(event);
    }
};

void CALLBACK onStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD infoLength)
{
    auto* call = reinterpret_cast<Call*>(context);
    if (!call)
        return;
    switch (status) {
    // The callback calls no WinHTTP function: for a request the caller already
    // closed, `handle` may by now name another request (wine reuses values).
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
        call->finish(Call::Outcome::Sent);
        break;
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
        call->finish(Call::Outcome::Headers);
        break;
    case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
        call->bytes = *static_cast<DWORD*>(info);
        call->finish(Call::Outcome::DataAvailable);
        break;
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
        call->bytes = infoLength;
        call->finish(Call::Outcome::Read);
        break;
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
        call->finish(Call::Outcome::Failed, static_cast<WINHTTP_ASYNC_RESULT*>(info)->dwError);
        break;
    case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING:
        delete call;
        break;
    default:
        break;
    }
}

// Waits for the call's pending operation; false when the deadline passed first.
bool waitFor(Call& call, Clock::time_point deadline)
{
    const auto now = Clock::now();
    const auto left = deadline <= now ? 0 : std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
    const DWORD wait = static_cast<DWORD>(std::min<long long>(left, INFINITE - 1));
    return WaitForSingleObject(call.event, wait) == WAIT_OBJECT_0;
}

class WinHttpExchange final : public Exchange {
public:
    WinHttpExchange(HINTERNET connection, HINTERNET request, Call* call)
        : m_connection(connection), m_request(request), m_call(call)
    {
    }
    ~WinHttpExchange() override
    {
        // From here on the call belongs to WinHTTP until HANDLE_CLOSING.
        if (m_request)
            WinHttpCloseHandle(m_request);
        if (m_connection)
            WinHttpCloseHandle(m_connection);
    }
    WinHttpExchange(const WinHttpExchange&) = delete;
    WinHttpExchange& operator=(const WinHttpExchange&) = delete;

    std::expected<void, Failure> waitForHeaders(const std::wstring& headers, Clock::time_point deadline)
    {
        if (!WinHttpSendRequest(m_request, headers.c_str(), static_cast<DWORD>(-1L), WINHTTP_NO_REQUEST_DATA, 0, 0,
                                reinterpret_cast<DWORD_PTR>(m_call)))
            return std::unexpected(makeFailure(kindOf(GetLastError())));
        if (!waitFor(*m_call, deadline))
            return std::unexpected(makeFailure(FailureKind::Timeout));
        if (m_call->outcome != Call::Outcome::Sent)
            return std::unexpected(makeFailure(kindOf(m_call->error)));
        if (!WinHttpReceiveResponse(m_request, nullptr))
            return std::unexpected(makeFailure(kindOf(GetLastError())));
        if (!waitFor(*m_call, deadline))
            return std::unexpected(makeFailure(FailureKind::Timeout));
        if (m_call->outcome != Call::Outcome::Headers)
            return std::unexpected(makeFailure(kindOf(m_call->error)));

        DWORD code = 0;
        DWORD size = sizeof(code);
        WinHttpQueryHeaders(m_request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                            &code, &size, WINHTTP_NO_HEADER_INDEX);
        m_status = static_cast<int>(code);

        size = 0;
        WinHttpQueryHeaders(m_request, WINHTTP_QUERY_LOCATION, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size,
                            WINHTTP_NO_HEADER_INDEX);
        if (GetLastError() == ERROR_INSUFFICIENT_BUFFER && size > 0) {
            std::wstring value(size / sizeof(wchar_t), L'\0');
            if (WinHttpQueryHeaders(m_request, WINHTTP_QUERY_LOCATION, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &size,
                                    WINHTTP_NO_HEADER_INDEX)) {
                value.resize(size / sizeof(wchar_t));
                m_location = win32::narrow(value);
            }
        }
        // WinHTTP pools a connection only once the end of its answer was seen;
        // an empty body costs nothing to see the end of.
        if (bodyIsEmpty())
            (void)nextBlock(deadline);
        return {};
    }

    int status() const override { return m_status; }
    std::optional<std::string> location() const override { return m_location; }

    std::optional<std::uint64_t> contentLength() const override
    {
        // Where WinHTTP decodes a content coding, the announced length is not what the sink gets.
        wchar_t coding[64] = {};
        DWORD size = sizeof(coding);
        if (WinHttpQueryHeaders(m_request, WINHTTP_QUERY_CONTENT_ENCODING, WINHTTP_HEADER_NAME_BY_INDEX, coding, &size,
                                WINHTTP_NO_HEADER_INDEX) &&
            coding[0] != L'\0' && std::wstring_view(coding) != L"identity")
            return std::nullopt;
        wchar_t value[32] = {};
        size = sizeof(value);
        if (!WinHttpQueryHeaders(m_request, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, value, &size,
                                 WINHTTP_NO_HEADER_INDEX))
            return std::nullopt;
        std::uint64_t n = 0;
        const std::wstring_view text(value);
        if (text.empty())
            return std::nullopt;
        for (wchar_t c : text) {
            if (c < L'0' || c > L'9' || n > (UINT64_MAX - 9) / 10)
                return std::nullopt;
            n = n * 10 + static_cast<std::uint64_t>(c - L'0');
        }
        return n;
    }

    std::expected<void, Failure> readBody(const BodySink& sink, Clock::time_point deadline,
                                          Clock::duration stallLimit) override
    {
        for (;;) {
            // Each wait for the next block is bounded by the stall limit as well.
            const bool stallFirst = stallLimit > Clock::duration::zero() && Clock::now() + stallLimit < deadline;
            auto block = nextBlock(stallFirst ? Clock::now() + stallLimit : deadline);
            if (!block && stallFirst && block.error().kind == FailureKind::Timeout)
                return std::unexpected(makeFailure(FailureKind::Stalled, Phase::Body));
            if (!block)
                return std::unexpected(block.error());
            if (block->empty())
                return {};
            if (!sink(*block))
                return std::unexpected(makeFailure(FailureKind::Stopped, Phase::Body));
        }
    }

private:
    bool bodyIsEmpty() const
    {
        if (m_status == 204 || m_status == 304)
            return true;
        wchar_t value[32] = {};
        DWORD size = sizeof(value);
        return WinHttpQueryHeaders(m_request, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, value, &size,
                                   WINHTTP_NO_HEADER_INDEX) &&
               std::wstring_view(value) == L"0";
    }

    // The next block of the body, empty at its end. Asks what is available
    // first and reads no more than that: a larger read waits for the rest
    // inside WinHTTP, past any deadline (seen under wine).
    std::expected<std::string_view, Failure> nextBlock(Clock::time_point deadline)
    {
        if (!WinHttpQueryDataAvailable(m_request, nullptr))
            return std::unexpected(makeFailure(kindOf(GetLastError()), Phase::Body));
        if (!waitFor(*m_call, deadline))
            return std::unexpected(makeFailure(FailureKind::Timeout, Phase::Body));
        if (m_call->outcome != Call::Outcome::DataAvailable)
            return std::unexpected(makeFailure(kindOf(m_call->error), Phase::Body));
        // At the end a read of zero bytes still follows: only a read that
        // finds the end hands the connection back to the pool.
        const DWORD available = std::min<DWORD>(m_call->bytes, static_cast<DWORD>(m_call->buffer.size()));
        if (!WinHttpReadData(m_request, m_call->buffer.data(), std::max<DWORD>(available, 1), nullptr))
            return std::unexpected(makeFailure(kindOf(GetLastError()), Phase::Body));
        if (!waitFor(*m_call, deadline))
            return std::unexpected(makeFailure(FailureKind::Timeout, Phase::Body));
        if (m_call->outcome != Call::Outcome::Read)
            return std::unexpected(makeFailure(kindOf(m_call->error), Phase::Body));
        if (m_call->bytes == 0 && available != 0) // closed early
            return std::unexpected(makeFailure(FailureKind::Broken, Phase::Body));
        return std::string_view(m_call->buffer.data(), m_call->bytes);
    }

    HINTERNET m_connection;
    HINTERNET m_request;
    Call* m_call;
    int m_status = 0;
    std::optional<std::string> m_location;
};

class WinHttpTransport final : public HttpTransport {
public:
    WinHttpTransport()
    {
        // No agent: the User-Agent is a header of the caller's, or none at all.
        m_session = WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
        if (!m_session) // systems before 8.1 know only the default proxy setting
            m_session = WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                    WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
        if (m_session)
            WinHttpSetStatusCallback(m_session, &onStatus,
                                     WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES, 0);
    }
    ~WinHttpTransport() override = default;
    WinHttpTransport(const WinHttpTransport&) = delete;
    WinHttpTransport& operator=(const WinHttpTransport&) = delete;

    std::expected<std::unique_ptr<Exchange>, Failure> open(const Url& url, const Headers& headers,
                                                           Clock::time_point deadline) override
    {
        if (!m_session)
            return std::unexpected(makeFailure(FailureKind::Connect));
        HINTERNET connection =
            WinHttpConnect(m_session, win32::widen(url.hostName()).c_str(), static_cast<INTERNET_PORT>(url.effectivePort()), 0);
        if (!connection)
            return std::unexpected(makeFailure(kindOf(GetLastError())));
        // The target arrives escaped already; WinHTTP must not escape it again.
        const DWORD flags = (url.scheme == "https" ? WINHTTP_FLAG_SECURE : 0) | WINHTTP_FLAG_ESCAPE_DISABLE |
                            WINHTTP_FLAG_ESCAPE_DISABLE_QUERY;
        HINTERNET request = WinHttpOpenRequest(connection, L"GET", win32::widen(url.requestTarget()).c_str(), nullptr,
                                               WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, flags);
        if (!request) {
            const DWORD error = GetLastError();
            WinHttpCloseHandle(connection);
            return std::unexpected(makeFailure(kindOf(error)));
        }
        // Redirects are followed by the client so its policy sees each one.
        DWORD features = WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_COOKIES;
        WinHttpSetOption(request, WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof(features));
        // Compression is negotiated where the system supports it (not under wine).
        DWORD decompression = WINHTTP_DECOMPRESSION_FLAG_ALL;
        WinHttpSetOption(request, WINHTTP_OPTION_DECOMPRESSION, &decompression, sizeof(decompression));

        auto* call = new Call();
        DWORD_PTR context = reinterpret_cast<DWORD_PTR>(call);
        WinHttpSetOption(request, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof(context));
        auto exchange = std::make_unique<WinHttpExchange>(connection, request, call);

        std::wstring lines;
        for (const auto& h : headers)
            lines += win32::widen(h.name) + L": " + win32::widen(h.value) + L"\r\n";
        if (auto ok = exchange->waitForHeaders(lines, deadline); !ok)
            return std::unexpected(ok.error());
        return exchange;
    }

private:
    HINTERNET m_session = nullptr;
};

} // namespace

HttpTransport& defaultTransport()
{
    // Never destroyed: pending requests may still report into it at exit.
    static auto* transport = new WinHttpTransport();
    return *transport;
}

} // namespace orbel::http
