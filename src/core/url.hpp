#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace orbel {

// A URL split into its parts, as written (no case folding except the scheme,
// no escaping, no dot-segment removal). Both HTTP backends send requests from
// this record, so the same text gives the same request on every target.
struct Url {
    std::string scheme; // lower case; empty for a relative reference
    bool hasAuthority = false;
    std::string userinfo;
    std::string host; // IPv6 literals keep their brackets
    std::string port; // decimal digits, possibly empty
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    // Path and query for the request line: "/" when the path is empty, and
    // bytes that may not travel raw (space, non-ASCII, ...) percent-escaped.
    std::string requestTarget() const;
    // Host without IPv6 brackets, as a resolver wants it.
    std::string hostName() const;
    // The port written, else the scheme's default (80/443); 0 when neither
    // is a usable TCP port.
    unsigned effectivePort() const;
    // scheme://host[:port]requestTarget: what goes on the wire, with no
    // credentials and no fragment.
    std::string wireForm() const;
    // The reference as written back together (fragment included).
    std::string toString() const;

    bool operator==(const Url&) const = default;
};

// Parses an absolute URL or a relative reference. The error is a finished,
// human-readable sentence starting with "invalid URL: ".
std::expected<Url, std::string> parseUrl(std::string_view text);

// Resolves `ref` against `base` (RFC 3986 section 5), dot segments removed.
Url resolveReference(const Url& base, const Url& ref);

} // namespace orbel
