/*
 * Asks the update service whether a newer build exists and turns its JSON answer into an
 * UpdateCheckResponse. checkForUpdate builds the request URL, parses it with parseUrl, performs
 * one GET, reads the body up to UpdateCheckBodyLimit and hands it to decodeUpdateCheck. Decoding
 * is a SAX pass: the Decoder receives parser events, remembers through m_field which top-level key
 * it is on, and writes matching values straight into its record through member pointers from the
 * Fields table. Each failure becomes one sentence, which checkForUpdate wraps in an Error whose
 * prefix tells a failed request from a failed parse.
 */
#include "core/update_check.hpp"

#include <array>
#include <limits>
#include <variant>

#include <nlohmann/json.hpp>

namespace orbel {
namespace {

using Json = nlohmann::json;
using Target = std::variant<std::string UpdateCheckResponse::*, std::int64_t UpdateCheckResponse::*,
                            bool UpdateCheckResponse::*>;

// Binds a JSON key to the record member it fills; the variant alternative held is also the JSON
// type that key accepts.
struct Field {
    std::string_view key;
    Target target;
};

// Scanned in order by findField; the case-insensitive pass returns the first entry that matches.
constexpr std::array<Field, 10> Fields{{
    {"app", &UpdateCheckResponse::App},
    {"platform", &UpdateCheckResponse::Platform},
    {"latest_version", &UpdateCheckResponse::LatestVersion},
    {"version_code", &UpdateCheckResponse::VersionCode},
    {"has_update", &UpdateCheckResponse::HasUpdate},
    {"download_url", &UpdateCheckResponse::DownloadURL},
    {"file_name", &UpdateCheckResponse::FileName},
    {"file_size", &UpdateCheckResponse::FileSize},
    {"release_notes", &UpdateCheckResponse::ReleaseNotes},
    {"force_update", &UpdateCheckResponse::ForceUpdate},
}};

std::string quoted(std::string_view key)
{
    std::string out(1, '"');
    out.append(key);
    out.push_back('"');
    return out;
}

// Lengths must match and each byte must match after folding A-Z to lower case, so "Has_Update"
// equals "has_update"; other bytes compare unchanged.
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

// The whole table is tried for an exact match before any case-folded one; null means an unknown
// key, whose value is then skipped.
const Field* findField(std::string_view key)
{
    for (const auto& f : Fields)
        if (f.key == key)
            return &f;
    for (const auto& f : Fields)
        if (equalsIgnoringAsciiCase(f.key, key))
            return &f;
    return nullptr;
}

// Names the JSON type a target wants, for error text; the last branch covers the remaining
// alternative, the int64 member.
std::string_view expectedType(const Target& t)
{
    return std::visit(
        [](auto member) -> std::string_view {
            using M = decltype(member);
            if constexpr (std::is_same_v<M, std::string UpdateCheckResponse::*>)
                return "a string";
            else if constexpr (std::is_same_v<M, bool UpdateCheckResponse::*>)
                return "a boolean";
            else
                return "an integer";
        },
        t);
}

// SAX events straight into the record: no document is built, unknown values
// are only counted through, and nesting is bounded by our own counter.
class Decoder final : public nlohmann::json_sax<Json> {
public:
    UpdateCheckResponse record;
    std::string error;

    bool null() override { return value(Kind::Null); }
    bool boolean(bool v) override { return value(Kind::Bool, v); }
    bool number_integer(number_integer_t v) override { return integer(v, "an integer"); }
    bool number_unsigned(number_unsigned_t v) override
    {
        // An unsigned value above the int64 maximum, e.g. 9223372036854775808, cannot fit the
        // int64 fields and is refused instead of being narrowed.
        if (v > static_cast<number_unsigned_t>(std::numeric_limits<std::int64_t>::max()))
            return integerFailure("out of the 64-bit range");
        return integer(static_cast<std::int64_t>(v), "an integer");
    }
    bool number_float(number_float_t, const string_t& text) override
    {
        // Numbers under unknown keys or inside nested values are skipped like any other value.
        if (!m_field || m_depth != 1)
            return value(Kind::Other);
        if (!std::holds_alternative<std::int64_t UpdateCheckResponse::*>(m_field->target))
            return typeFailure("a number");
        // The lexer hands integers beyond 64 bits over as floats too.
        bool written = text.find_first_of(".eE") != string_t::npos;
        // A float is never stored: text with a point or exponent, such as "1.5" or "1e3", is not a
        // whole number, while bare digits such as "99999999999999999999" only arrive here after
        // overflowing the integer types.
        return integerFailure(written ? "not a whole number" : "out of the 64-bit range");
    }
    bool string(string_t& v) override
    {
        if (!m_field || m_depth != 1)
            return value(Kind::Other);
        if (auto* member = std::get_if<std::string UpdateCheckResponse::*>(&m_field->target)) {
            // The parser's string is moved in, and clearing m_field marks the key as consumed.
            record.*(*member) = std::move(v);
            m_field = nullptr;
            return true;
        }
        return typeFailure("a string");
    }
    bool binary(binary_t&) override { return value(Kind::Other); }

    bool start_object(std::size_t) override { return open("an object"); }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open("an array"); }
    bool end_array() override { return close(); }
    bool key(string_t& k) override
    {
        // Only keys of the top-level object select a field; deeper keys are ignored, and m_field
        // is already null there because open refuses a container under a known key.
        if (m_depth == 1)
            m_field = findField(k);
        return true;
    }

    bool parse_error(std::size_t position, const std::string& lastToken, const nlohmann::detail::exception& ex) override
    {
        constexpr int NumberOverflow = 406;
        // Only the first message is kept; returning false stops the parse.
        if (error.empty()) {
            if (ex.id == NumberOverflow)
                error = "a number is out of range";
            else if (position > m_size || lastToken.empty())
                error = "the JSON ends before the value is complete";
            else
                error = "invalid JSON at byte " + std::to_string(position);
        }
        return false;
    }

    // The body size lets parse_error tell input that ran out from bad bytes.
    explicit Decoder(std::size_t size) : m_size(size) {}

private:
    enum class Kind { Null, Bool, Other };

    // Handles scalars that string and integer do not store. At depth 0 the answer itself is a
    // scalar: null is accepted and yields a default record, anything else fails. For a known
    // top-level key, null consumes the key and leaves the field untouched, and a boolean fills a
    // bool member. For any other mismatch m_field is restored so that typeFailure can name the
    // key.
    bool value(Kind kind, bool v = false)
    {
        if (m_depth == 0) {
            if (kind == Kind::Null)
                return true;
            error = "the answer is not a JSON object";
            return false;
        }
        if (m_depth != 1 || !m_field)
            return true;
        const Field* field = std::exchange(m_field, nullptr);
        if (kind == Kind::Null)
            return true;
        if (auto* member = std::get_if<bool UpdateCheckResponse::*>(&field->target); member && kind == Kind::Bool) {
            record.*(*member) = v;
            return true;
        }
        m_field = field;
        return typeFailure(kind == Kind::Bool ? "a boolean" : "of another type");
    }

    // Stores into an int64 member; any other target is a type error reported as "a number".
    bool integer(std::int64_t v, std::string_view)
    {
        if (!m_field || m_depth != 1)
            return value(Kind::Other);
        if (auto* member = std::get_if<std::int64_t UpdateCheckResponse::*>(&m_field->target)) {
            record.*(*member) = v;
            m_field = nullptr;
            return true;
        }
        return typeFailure("a number");
    }

    // Only an object may start the answer, and a container given as a known key's value is a type
    // error. Depth counts open levels, so the 513th nested open fails with the 512 limit.
    bool open(std::string_view what)
    {
        if (m_depth == 0 && what != "an object") {
            error = "the answer is not a JSON object";
            return false;
        }
        if (m_depth == 1 && m_field)
            return typeFailure(what);
        if (++m_depth > UpdateCheckMaxDepth) {
            error = "the JSON is nested deeper than " + std::to_string(UpdateCheckMaxDepth) + " levels";
            return false;
        }
        return true;
    }

    bool close()
    {
        // Returning to a shallower level leaves no key pending; the next key event selects afresh.
        --m_depth;
        m_field = nullptr;
        return true;
    }

    // Needs m_field set; every caller checks it or has just restored it.
    bool typeFailure(std::string_view got)
    {
        error = quoted(m_field->key) + " is " + std::string(got) + ", not " + std::string(expectedType(m_field->target));
        return false;
    }

    bool integerFailure(std::string_view why)
    {
        // number_unsigned calls this without checking first, so the skip rules are repeated here.
        if (!m_field || m_depth != 1)
            return value(Kind::Other);
        if (!std::holds_alternative<std::int64_t UpdateCheckResponse::*>(m_field->target))
            return typeFailure("a number");
        error = quoted(m_field->key) + " is " + std::string(why);
        return false;
    }

    std::size_t m_size;
    // 0 outside the answer, 1 inside the top-level object, higher inside nested values.
    int m_depth = 0;
    // Key awaiting its value at level 1, or null when the key is unknown or already consumed.
    const Field* m_field = nullptr;
};

} // namespace

std::string updateCheckUrl(std::string_view origin, std::string_view versionText)
{
    // The version text is appended as given; parseUrl refuses control characters and broken '%'
    // escapes in it.
    return std::string(origin) + "/api/update/check?platform=desktop&app=music&current_version=" + std::string(versionText);
}

std::expected<UpdateCheckResponse, std::string> decodeUpdateCheck(std::string_view body)
{
    // A blank body gets its own message instead of a parser error.
    if (body.find_first_not_of(" \t\r\n") == std::string_view::npos)
        return std::unexpected(std::string("the answer is empty"));
    Decoder decoder(body.size());
    // Not strict: only the first value counts, whatever follows it.
    const bool ok = Json::sax_parse(body.begin(), body.end(), &decoder, nlohmann::detail::input_format_t::json, false);
    if (!ok)
        return std::unexpected(decoder.error.empty() ? std::string("invalid JSON") : decoder.error);
    return decoder.record;
}

std::expected<UpdateCheckResponse, Error> checkForUpdate(std::string_view origin, std::string_view versionText,
                                                         http::HttpTransport* transport)
{
    // checkFailed covers failures to reach the server, parseFailed failures of the body; each
    // prefixes the cause with its own user-facing phrase.
    auto checkFailed = [](std::string_view cause) { return std::unexpected(Error{"서버 확인 실패: " + std::string(cause)}); };
    auto parseFailed = [](std::string_view cause) {
        return std::unexpected(Error{"업데이트 정보 파싱 실패: " + std::string(cause)});
    };

    auto url = parseUrl(updateCheckUrl(origin, versionText));
    if (!url)
        return checkFailed(url.error());

    const http::ClientOptions options{.timeout = UpdateCheckTimeout,
                                      .limit = http::TimeLimit::UntilBodyEnd,
                                      .redirectPolicy = http::defaultRedirectPolicy,
                                      .transport = transport};
    auto response = http::get(options, *url, {});
    if (!response)
        return checkFailed(response.error().text);
    // Any status but 200 ends the check with the code in the message, and the body is never read.
    if (response->status() != 200)
        return std::unexpected(Error{"서버 오류 응답 (HTTP " + std::to_string(response->status()) + ")"});

    std::string body;
    bool tooLarge = false;
    auto read = response->readBody([&](std::string_view block) {
        // Comparing the block with the room left avoids overflow in a sum: with 1,048,000 bytes
        // held, only 576 remain under the 1 MiB limit, so a 600-byte block stops the read.
        if (block.size() > UpdateCheckBodyLimit - body.size()) {
            tooLarge = true;
            return false;
        }
        body.append(block);
        return true;
    });
    // Checked first so an oversized body reports its size rather than whatever result the stopped
    // read gives.
    if (tooLarge)
        return parseFailed("the answer is larger than 1 MiB");
    if (!read)
        return parseFailed(read.error().text);

    auto decoded = decodeUpdateCheck(body);
    if (!decoded)
        return parseFailed(decoded.error());
    return *decoded;
}

} // namespace orbel
