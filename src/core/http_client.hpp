#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/url.hpp"

// The one HTTP client of the native side: GET only, with a per-call deadline,
// a redirect policy, fixed headers and a streamed body. The transport below
// it is chosen at link time (libcurl on Linux, WinHTTP on Windows).
namespace orbel::http {

using Clock = std::chrono::steady_clock;

// Why a request got no usable answer. The text is our own wording from a
// closed list, so every backend reports the same failure the same way.
enum class FailureKind {
    UnsupportedScheme, // not http or https, or no host
    Resolve,           // the host name did not resolve
    Connect,           // refused, unreachable, bad port
    Tls,               // handshake or certificate verification
    Timeout,           // the call's deadline passed
    Broken,            // reset or closed before the answer (or the body) was complete
    Redirect,          // the redirect policy refused, or a Location was unusable
    Stopped,           // the body sink asked to stop
    Stalled,           // no data arrived within the call's stall limit
};

struct Failure {
    FailureKind kind;
    std::string text;
};

// Where in the exchange a failure struck; it only changes the wording.
enum class Phase { Answer, Body };

// The failure with its standard text.
Failure makeFailure(FailureKind kind, Phase phase = Phase::Answer);

struct Header {
    std::string name;
    std::string value;
};
using Headers = std::vector<Header>;

// Receives the body in blocks; false stops the transfer.
using BodySink = std::function<bool(std::string_view block)>;

// ---- The transport seam: one request, no redirects followed. ----

// An answer whose headers have arrived. Destroying it closes the body: a
// fully read body leaves the connection in the pool, an unread one drops it.
class Exchange {
public:
    virtual ~Exchange() = default;
    virtual int status() const = 0;
    // The Location header as sent, if any.
    virtual std::optional<std::string> location() const = 0;
    // The length of the body as it will reach the sink, when the answer
    // announced one (Content-Length, and no content coding in between).
    virtual std::optional<std::uint64_t> contentLength() const = 0;
    // Streams the body to `sink` until its end, the deadline, or a false from
    // the sink. With a non-zero `stallLimit`, a wait of that long without a
    // byte of the body ends the transfer (FailureKind::Stalled). Call at most once.
    virtual std::expected<void, Failure> readBody(const BodySink& sink, Clock::time_point deadline,
                                                  Clock::duration stallLimit) = 0;
};

// One process-wide instance per backend; its connection pool is shared by
// every caller and every method is safe to call from any thread at once.
class HttpTransport {
public:
    virtual ~HttpTransport() = default;
    // Sends a GET for `url` (http or https, host present, usable port: checked
    // by the caller) and waits until the answer's headers or the deadline.
    virtual std::expected<std::unique_ptr<Exchange>, Failure> open(const Url& url, const Headers& headers,
                                                                   Clock::time_point deadline) = 0;
};

// Defined by the platform backend that the build links.
HttpTransport& defaultTransport();

// ---- The client: redirects, deadlines, policy. ----

// Asked before each redirect is followed, with the request about to be sent
// and the requests already sent in this chain (first one first). A returned
// text refuses the redirect and becomes the failure's text.
using RedirectPolicy = std::function<std::optional<std::string>(const Url& next, std::span<const Url> sent)>;

// At most 10 requests in a chain: the 10th redirect answer is refused.
std::optional<std::string> defaultRedirectPolicy(const Url& next, std::span<const Url> sent);

// What the call's time limit covers.
enum class TimeLimit {
    UntilHeaders, // connection, TLS, every redirect and the final headers
    UntilBodyEnd, // all of that and the whole body
    None,         // no overall limit (`timeout` is not used): only the stall limit applies
};

struct ClientOptions {
    std::chrono::milliseconds timeout{0};
    TimeLimit limit = TimeLimit::UntilHeaders;
    // Zero: none. Otherwise no wait for the answer of one request, and no wait
    // between two blocks of the body, may last longer than this.
    std::chrono::milliseconds stallLimit{0};
    RedirectPolicy redirectPolicy = defaultRedirectPolicy;
    HttpTransport* transport = nullptr; // null: defaultTransport()
};

// The final answer of a chain. Its body is closed when it is destroyed.
class Response {
public:
    Response(std::unique_ptr<Exchange> exchange, std::optional<Clock::time_point> bodyDeadline,
             Clock::duration stallLimit = Clock::duration::zero());
    int status() const { return m_exchange->status(); }
    std::optional<std::uint64_t> contentLength() const { return m_exchange->contentLength(); }
    std::expected<void, Failure> readBody(const BodySink& sink);

private:
    std::unique_ptr<Exchange> m_exchange;
    std::optional<Clock::time_point> m_bodyDeadline;
    Clock::duration m_stallLimit;
};

// GET `url` with `headers` (which replace nothing the transport adds but the
// same names), following redirects of status 301, 302, 303, 307 and 308 that
// carry a Location that is not blank, as the policy allows. Thread-safe; no
// state survives.
std::expected<Response, Failure> get(const ClientOptions& options, const Url& url, const Headers& headers);

} // namespace orbel::http
