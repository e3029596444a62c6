/*
 * Builds the GET client on the transport seam. get opens one exchange per hop and follows
 * redirects by resolving Location against the current URL and asking the redirect policy. It hands
 * the final exchange to a Response, which later streams its body under the deadline chosen by the
 * call's TimeLimit. One deadline is set at the start and covers the whole chain, while the stall
 * limit is applied afresh to each request.
 */
#include "core/http_client.hpp"

#include <algorithm>
#include <string_view>

namespace orbel::http {

Failure makeFailure(FailureKind kind, Phase phase)
{
    // Only Timeout, Broken and Stalled have wording that depends on the phase.
    const bool body = phase == Phase::Body;
    switch (kind) {
    case FailureKind::UnsupportedScheme:
        return {kind, "the URL is not an http or https address with a host"};
    case FailureKind::Resolve:
        return {kind, "the server name could not be resolved"};
    case FailureKind::Connect:
        return {kind, "the connection could not be made"};
    case FailureKind::Tls:
        return {kind, "the secure connection failed (certificate or handshake)"};
    case FailureKind::Timeout:
        return {kind, body ? "timed out while reading the body" : "timed out waiting for the answer"};
    case FailureKind::Broken:
        return {kind, body ? "the connection closed before the body was complete"
                           : "the connection closed before the answer was complete"};
    case FailureKind::Redirect:
        return {kind, "the redirect could not be followed"};
    case FailureKind::Stopped:
        return {kind, "the body was not wanted"};
    case FailureKind::Stalled:
        return {kind, body ? "no data arrived for too long while reading the body"
                           : "no answer arrived for too long"};
    }
    return {kind, "the request failed"};
}

std::optional<std::string> defaultRedirectPolicy(const Url&, std::span<const Url> sent)
{
    // The span includes the first request, so `sent` reaches 10 when the 10th answer is itself a
    // redirect. That redirect is refused, and the chain never sends an 11th request.
    if (sent.size() >= 10)
        return "stopped after 10 redirects";
    return std::nullopt;
}

Response::Response(std::unique_ptr<Exchange> exchange, std::optional<Clock::time_point> bodyDeadline,
                   Clock::duration stallLimit)
    : m_exchange(std::move(exchange)), m_bodyDeadline(bodyDeadline), m_stallLimit(stallLimit)
{
}

std::expected<void, Failure> Response::readBody(const BodySink& sink)
{
    // Without a body deadline (UntilHeaders or None) the body may take any time, and only the
    // stall limit can end it.
    return m_exchange->readBody(sink, m_bodyDeadline.value_or(Clock::time_point::max()), m_stallLimit);
}

namespace {

bool isFollowedRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool isBlank(std::string_view text)
{
    return text.find_first_not_of(" \t") == std::string_view::npos;
}

} // namespace

std::expected<Response, Failure> get(const ClientOptions& options, const Url& url, const Headers& headers)
{
    const bool unlimited = options.limit == TimeLimit::None;
    // For None the deadline is the clock's maximum, so the later checks against it never fire.
    const auto deadline = unlimited ? Clock::time_point::max() : Clock::now() + options.timeout;
    const auto stall = std::chrono::duration_cast<Clock::duration>(options.stallLimit);
    HttpTransport& transport = options.transport ? *options.transport : defaultTransport();

    std::vector<Url> sent;
    Url next = url;
    for (;;) {
        // Checked here rather than in each backend, so both refuse the same URLs.
        if ((next.scheme != "http" && next.scheme != "https") || next.host.empty())
            return std::unexpected(makeFailure(FailureKind::UnsupportedScheme));
        if (next.effectivePort() == 0)
            return std::unexpected(makeFailure(FailureKind::Connect));

        // Without a stall limit the deadline alone bounds the wait for the answer.
        const bool stallFirst = stall > Clock::duration::zero() && Clock::now() + stall < deadline;
        auto exchange = transport.open(next, headers, stallFirst ? Clock::now() + stall : deadline);
        if (!exchange) {
            if (stallFirst && exchange.error().kind == FailureKind::Timeout)
                return std::unexpected(makeFailure(FailureKind::Stalled));
            return std::unexpected(exchange.error());
        }
        // Recorded only after the transport answered, so the policy sees each request that got a
        // response, the current one last.
        sent.push_back(next);

        const int status = (*exchange)->status();
        auto location = isFollowedRedirect(status) ? (*exchange)->location() : std::nullopt;
        // An empty Location names nothing to follow; taken as a reference it
        // would point back at the same URL until the redirect limit.
        if (location && isBlank(*location))
            location.reset();
        if (!location) {
            auto bodyDeadline = options.limit == TimeLimit::UntilBodyEnd ? std::optional(deadline) : std::nullopt;
            return Response(std::move(*exchange), bodyDeadline, stall);
        }
        // Destroying the redirect's exchange before the next open drops its connection, since its
        // body is unread.
        exchange->reset(); // the redirect's own body is of no use

        auto ref = parseUrl(*location);
        if (!ref)
            return std::unexpected(Failure{FailureKind::Redirect, "the redirect's Location is not a valid URL"});
        next = resolveReference(next, *ref);
        // Cleared so the URL handed to the policy and to the next open carries no fragment,
        // whether or not the reference had one.
        next.fragment.reset();
        if (options.redirectPolicy) {
            if (auto refusal = options.redirectPolicy(next, sent))
                return std::unexpected(Failure{FailureKind::Redirect, std::move(*refusal)});
        }
        // Checked after the policy, so a refusal is reported as such even when time has also run
        // out.
        if (Clock::now() >= deadline)
            return std::unexpected(makeFailure(FailureKind::Timeout));
    }
}

} // namespace orbel::http
