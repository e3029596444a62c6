/*
 * Parses URL text into the Url record, writes it back out in request and display forms, and
 * resolves relative references. parseUrl peels parts off in a fixed order (fragment, scheme,
 * query, authority, then path) and keeps `offset`, so error messages point at bytes of the
 * original text. Parts are stored as written: escaping for the wire happens only in requestTarget,
 * and dot segments are removed only by resolveReference.
 */
#include "core/url.hpp"

#include <algorithm>
#include <string>

namespace orbel {
namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

std::string fail(std::string_view what) { return "invalid URL: " + std::string(what); }

std::string at(std::size_t position) { return " at position " + std::to_string(position); }

// Every '%' must open a two-digit hex escape; `offset` places the part in the
// whole text so the message can point at the byte.
std::optional<std::string> checkEscapes(std::string_view part, std::size_t offset)
{
    for (std::size_t i = 0; i < part.size(); ++i) {
        if (part[i] != '%')
            continue;
        // Both hex digits must lie inside the part, so a trailing "%4" or a "%G1" fails; the skip
        // of two then makes "%25" count as one escape.
        if (i + 2 >= part.size() || !isHex(part[i + 1]) || !isHex(part[i + 2]))
            return fail("broken percent escape" + at(offset + i));
        i += 2;
    }
    return std::nullopt;
}

// Host bytes: unreserved, sub-delims, escapes and any non-ASCII byte (names
// in other scripts are left for the resolver to judge).
bool hostByteAllowed(char c)
{
    // '%' is allowed so that escapes get through here; checkEscapes then checks their form.
    if (static_cast<unsigned char>(c) >= 0x80 || isAlpha(c) || isDigit(c))
        return true;
    return std::string_view("-._~!$&'()*+,;=%").find(c) != std::string_view::npos;
}

bool mustEscapeOnWire(unsigned char c)
{
    // Controls, space, DEL and non-ASCII bytes are escaped, plus the listed characters; '%'
    // passes, so escapes already present go out unchanged.
    return c <= 0x20 || c >= 0x7f || std::string_view("\"<>\\^`{|}").find(static_cast<char>(c)) != std::string_view::npos;
}

void appendEscaped(std::string& out, std::string_view part)
{
    // Upper-case hex digits, high nibble first: byte 0xE2 becomes "%E2".
    static constexpr char digits[] = "0123456789ABCDEF";
    for (char ch : part) {
        auto c = static_cast<unsigned char>(ch);
        if (mustEscapeOnWire(c)) {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 0xF];
        } else {
            out += ch;
        }
    }
}

std::expected<void, std::string> parseAuthority(std::string_view auth, std::size_t offset, Url& url)
{
    // The last '@' ends the userinfo, so "a@b@host" gives userinfo "a@b"; the offset then moves
    // past it for host messages.
    if (auto at = auth.rfind('@'); at != std::string_view::npos) {
        url.userinfo = auth.substr(0, at);
        if (auto bad = checkEscapes(url.userinfo, offset))
            return std::unexpected(*bad);
        offset += at + 1;
        auth.remove_prefix(at + 1);
    }
    std::string_view host = auth;
    std::string_view port;
    // A bracketed host keeps its brackets, and after ']' only ":port" may follow.
    if (auth.starts_with('[')) {
        auto close = auth.find(']');
        if (close == std::string_view::npos)
            return std::unexpected(fail("unclosed \"[\" in the host"));
        host = auth.substr(0, close + 1);
        auto rest = auth.substr(close + 1);
        if (!rest.empty() && rest.front() != ':')
            return std::unexpected(fail("unexpected text after the IPv6 address"));
        if (!rest.empty())
            port = rest.substr(1);
        // Only hex digits, ':', '.' and '%' may stand between the brackets.
        for (std::size_t i = 1; i + 1 < host.size(); ++i) {
            char c = host[i];
            if (!isHex(c) && c != ':' && c != '.' && c != '%')
                return std::unexpected(fail("character not allowed in the host" + at(offset + i)));
        }
    } else {
        // The last colon starts the port: "host:8080" gives "8080", and "host:" an empty port.
        if (auto colon = auth.rfind(':'); colon != std::string_view::npos) {
            host = auth.substr(0, colon);
            port = auth.substr(colon + 1);
        }
        for (std::size_t i = 0; i < host.size(); ++i) {
            if (!hostByteAllowed(host[i]))
                return std::unexpected(fail("character not allowed in the host" + at(offset + i)));
        }
        if (auto bad = checkEscapes(host, offset))
            return std::unexpected(*bad);
    }
    // An empty port passes here; effectivePort then uses the scheme's default.
    if (!std::ranges::all_of(port, isDigit))
        return std::unexpected(fail("the port is not a number"));
    url.host = host;
    url.port = port;
    return {};
}

// RFC 3986 section 5.2.4.
std::string removeDotSegments(std::string_view in)
{
    std::string out;
    while (!in.empty()) {
        if (in.starts_with("../")) {
            in.remove_prefix(3);
        } else if (in.starts_with("./")) {
            in.remove_prefix(2);
        } else if (in.starts_with("/./")) {
            in.remove_prefix(2);
        } else if (in == "/.") {
            in = "/";
        } else if (in.starts_with("/../") || in == "/..") {
            in = in.size() == 3 ? std::string_view("/") : in.substr(3);
            // Drops the last output segment with its slash: out "/a/b" with in "/../c" leaves out
            // "/a" and in "/c".
            auto cut = out.rfind('/');
            out.erase(cut == std::string::npos ? 0 : cut);
        } else if (in == "." || in == "..") {
            in = {};
        } else {
            // Moves one segment with its leading slash to the output, e.g. "/a" from "/a/b".
            auto next = in.find('/', 1);
            auto seg = in.substr(0, next);
            out += seg;
            in.remove_prefix(seg.size());
        }
    }
    return out;
}

} // namespace

std::expected<Url, std::string> parseUrl(std::string_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        // Controls and DEL are refused anywhere in the text; space (0x20) passes and is escaped
        // later for the wire.
        if (c < 0x20 || c == 0x7f)
            return std::unexpected(fail("control character" + at(i)));
    }

    Url url;
    std::string_view rest = text;
    std::size_t offset = 0;

    // The fragment is split at the first '#' before anything else, so a '?' or ':' after it
    // belongs to the fragment.
    if (auto hash = rest.find('#'); hash != std::string_view::npos) {
        url.fragment = std::string(rest.substr(hash + 1));
        if (auto bad = checkEscapes(*url.fragment, hash + 1))
            return std::unexpected(*bad);
        rest = rest.substr(0, hash);
    }

    // A scheme is a letter followed by letters, digits, "+", "-" or ".", then ":".
    if (auto colon = rest.find(':'); colon != std::string_view::npos) {
        auto candidate = rest.substr(0, colon);
        bool isScheme = !candidate.empty() && isAlpha(candidate.front()) &&
                        std::ranges::all_of(candidate, [](char c) { return isAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.'; });
        // A leading ':' always fails. A prefix that is not a valid scheme leaves the text
        // schemeless, and the first-segment check below then refuses, for example, "1x:y".
        if (colon == 0)
            return std::unexpected(fail("the scheme is empty"));
        if (isScheme) {
            url.scheme.resize(candidate.size());
            // Only the scheme is folded to lower case.
            std::ranges::transform(candidate, url.scheme.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
            rest.remove_prefix(colon + 1);
            offset = colon + 1;
        }
    }

    if (auto q = rest.find('?'); q != std::string_view::npos) {
        url.query = std::string(rest.substr(q + 1));
        rest = rest.substr(0, q);
    }

    // The authority runs from "//" to the next '/' or to the end; advancing offset past it keeps
    // path error positions right.
    if (rest.starts_with("//")) {
        url.hasAuthority = true;
        auto end = rest.find('/', 2);
        auto auth = rest.substr(2, end == std::string_view::npos ? std::string_view::npos : end - 2);
        if (auto ok = parseAuthority(auth, offset + 2, url); !ok)
            return std::unexpected(ok.error());
        offset += 2 + auth.size();
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
    } else if (url.scheme.empty()) {
        auto firstSegment = rest.substr(0, rest.find('/'));
        if (firstSegment.find(':') != std::string_view::npos)
            return std::unexpected(fail("a colon in the first path segment of a URL without a scheme"));
    }

    if (auto bad = checkEscapes(rest, offset))
        return std::unexpected(*bad);
    url.path = rest;
    return url;
}

std::string Url::requestTarget() const
{
    std::string out;
    appendEscaped(out, path.empty() ? std::string_view("/") : std::string_view(path));
    if (query) {
        out += '?';
        appendEscaped(out, *query);
    }
    return out;
}

std::string Url::hostName() const
{
    // Brackets are dropped only when both are present.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        return host.substr(1, host.size() - 2);
    return host;
}

unsigned Url::effectivePort() const
{
    if (port.empty())
        return scheme == "https" ? 443 : scheme == "http" ? 80 : 0;
    // More than five digits can never be 65535 or less, and checking the length first keeps stoul
    // away from overlong strings: "70000" gives 0, and an empty port with https gives 443.
    if (port.size() > 5)
        return 0;
    unsigned value = static_cast<unsigned>(std::stoul(port));
    return value <= 65535 ? value : 0;
}

std::string Url::wireForm() const
{
    std::string out = scheme + "://" + host;
    if (!port.empty())
        out += ":" + port;
    out += requestTarget();
    return out;
}

std::string Url::toString() const
{
    std::string out;
    if (!scheme.empty())
        out += scheme + ":";
    // Unlike wireForm, this keeps userinfo and fragment.
    if (hasAuthority) {
        out += "//";
        if (!userinfo.empty())
            out += userinfo + "@";
        out += host;
        if (!port.empty())
            out += ":" + port;
    }
    out += path;
    if (query)
        out += "?" + *query;
    if (fragment)
        out += "#" + *fragment;
    return out;
}

// A reference with a scheme is taken whole. One with an authority keeps only base's scheme.
// Otherwise base supplies the authority, and an empty ref path keeps base's path and query unless
// ref has a query. A relative path is merged after base's last '/': base "/a/b" with ref "c/../d"
// merges to "/a/c/../d" and resolves to "/a/d".
Url resolveReference(const Url& base, const Url& ref)
{
    Url target;
    if (!ref.scheme.empty()) {
        target = ref;
        target.path = removeDotSegments(ref.path);
        return target;
    }
    if (ref.hasAuthority) {
        target = ref;
        target.path = removeDotSegments(ref.path);
    } else {
        target = base;
        target.fragment.reset();
        if (ref.path.empty()) {
            if (ref.query)
                target.query = ref.query;
        } else {
            if (ref.path.starts_with('/')) {
                target.path = removeDotSegments(ref.path);
            } else if (base.hasAuthority && base.path.empty()) {
                target.path = removeDotSegments("/" + ref.path);
            } else {
                auto cut = base.path.rfind('/');
                std::string merged = cut == std::string::npos ? std::string() : base.path.substr(0, cut + 1);
                target.path = removeDotSegments(merged + ref.path);
            }
            target.query = ref.query;
        }
    }
    target.scheme = base.scheme;
    // The fragment always comes from the reference, even when it has none.
    target.fragment = ref.fragment;
    return target;
}

} // namespace orbel
