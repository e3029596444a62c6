/*
 * Table-driven unit tests, with no network access, for the URL parser, resolution of redirect
 * references, the probe's status classification and wording, the redirect limit, and the
 * update-check URL builder and JSON decoder. Each test feeds a list of cases through one function.
 * It compares either the decoded value or the exact error text, so any change in wording fails
 * here as well as in the live tests, which match the same strings.
 */
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/health.hpp"
#include "core/http_client.hpp"
#include "core/update_check.hpp"
#include "core/url.hpp"

namespace orbel {
namespace {

// The scheme is lower-cased while the host keeps its case. Userinfo and the fragment are parsed
// but left out of wireForm(). effectivePort() takes the explicit port.
TEST(UrlParser, SplitsAbsoluteUrls)
{
    auto url = parseUrl("HTTPS://user:pw@Example.org:8443/a%20b/c?x=1&y#frag");
    ASSERT_TRUE(url) << url.error();
    EXPECT_EQ(url->scheme, "https");
    EXPECT_EQ(url->userinfo, "user:pw");
    EXPECT_EQ(url->host, "Example.org");
    EXPECT_EQ(url->port, "8443");
    EXPECT_EQ(url->path, "/a%20b/c");
    EXPECT_EQ(url->query, "x=1&y");
    EXPECT_EQ(url->fragment, "frag");
    EXPECT_EQ(url->wireForm(), "https://Example.org:8443/a%20b/c?x=1&y");
    EXPECT_EQ(url->effectivePort(), 8443u);

    // hostName() drops the IPv6 brackets, and an empty path becomes the request target "/".
    auto v6 = parseUrl("http://[::1]:5002");
    ASSERT_TRUE(v6) << v6.error();
    EXPECT_EQ(v6->hostName(), "::1");
    EXPECT_EQ(v6->requestTarget(), "/");
}

TEST(UrlParser, AcceptsOrRefusesWithItsOwnText)
{
    struct Case {
        std::string text;
        std::string error; // empty: parses
    };
    const std::vector<Case> cases{
        {"", ""},                      // parses; the transport refuses it
        {"javascript:alert(1)", ""},   // likewise
        {"ftp://127.0.0.1/file", ""},  // likewise
        {"http://127.0.0.1:5002/orbel?native=1", ""},
        {"http://h/ü?q=한글", ""},      // non-ASCII travels escaped
        {"http://h/100%?q=50%", "invalid URL: broken percent escape at position 12"},
        {"http://h/a?q=50%", ""},      // queries are passed on as written
        {"http://h/%zz", "invalid URL: broken percent escape at position 9"},
        {"http://h/x#%4", "invalid URL: broken percent escape at position 11"},
        {std::string("http://h/\x01"), "invalid URL: control character at position 9"},
        {"http://h/\x7f", "invalid URL: control character at position 9"},
        {"http://h/a\nb", "invalid URL: control character at position 10"},
        {"http://a b/", "invalid URL: character not allowed in the host at position 8"},
        {"http://h:80x/", "invalid URL: the port is not a number"},
        {"http://[::1/", "invalid URL: unclosed \"[\" in the host"},
        {"://h/", "invalid URL: the scheme is empty"},
        {"127.0.0.1:5002/x", "invalid URL: a colon in the first path segment of a URL without a scheme"},
    };
    for (const auto& c : cases) {
        auto url = parseUrl(c.text);
        if (c.error.empty())
            EXPECT_TRUE(url) << c.text << ": " << url.error();
        else
            EXPECT_EQ(url ? std::string("parsed") : url.error(), c.error) << c.text;
    }
}

TEST(UrlParser, SurvivesHostileText)
{
    // The only requirement is that none of these inputs crashes or hangs the parser or wireForm().
    // SUCCEED records a pass when the loop ends.
    const std::string huge(100 * 1024, 'a');
    for (const std::string& text : {"http://h/" + huge, "http://" + huge, huge + ":" + huge, std::string(1000, '%'),
                                    std::string("http://h/\xff\xfe"), std::string(1000, '[')}) {
        auto url = parseUrl(text);
        if (url)
            (void)url->wireForm();
    }
    SUCCEED();
}

TEST(UrlParser, EscapesWhatMayNotTravelRaw)
{
    auto url = parseUrl("http://h/a b/ü\"?q=x y|z");
    ASSERT_TRUE(url);
    // Space becomes %20, the UTF-8 bytes of ü become %C3%BC, '"' becomes %22 and '|' becomes %7C.
    // Escaping applies in both the path and the query.
    EXPECT_EQ(url->requestTarget(), "/a%20b/%C3%BC%22?q=x%20y%7Cz");
}

TEST(UrlParser, ResolvesRedirectTargets)
{
    struct Case {
        std::string base, ref, expected;
    };
    // A '..' above the root is dropped, so "../../../g" still gives "/g". A trailing "." keeps the
    // final slash, and a base without a path resolves "r" to "/r".
    const std::vector<Case> cases{
        {"http://a/b/c/d;p?q", "g", "http://a/b/c/g"},
        {"http://a/b/c/d;p?q", "/g", "http://a/g"},
        {"http://a/b/c/d;p?q", "//g", "http://g"},
        {"http://a/b/c/d;p?q", "?y", "http://a/b/c/d;p?y"},
        {"http://a/b/c/d;p?q", "../../g", "http://a/g"},
        {"http://a/b/c/d;p?q", "../../../g", "http://a/g"},
        {"http://a/b/c/d;p?q", "./g/.", "http://a/b/c/g/"},
        {"http://a:1/x", "https://b/y?z#f", "https://b/y?z#f"},
        {"http://a", "r", "http://a/r"},
    };
    for (const auto& c : cases) {
        auto base = parseUrl(c.base);
        auto ref = parseUrl(c.ref);
        ASSERT_TRUE(base && ref) << c.ref;
        EXPECT_EQ(resolveReference(*base, *ref).toString(), c.expected) << c.ref;
    }
}

TEST(ProbeRules, ClassifiesStatusesAndWordsMessages)
{
    struct Case {
        std::int64_t status;
        bool available;
        std::string message;
    };
    // Everything outside 200 to 399 is unavailable, including 1xx, zero, negative values and the
    // smallest int64, which is printed in full. Only 500, 502, 503 and 504 get a worded suffix.
    const std::vector<Case> cases{
        {200, true, ""},
        {204, true, ""},
        {301, true, ""},
        {399, true, ""},
        {199, false, "HTTP 199"}, // below 200 wraps to a huge unsigned difference
        {100, false, "HTTP 100"},
        {0, false, "HTTP 0"},
        {-1, false, "HTTP -1"},
        {std::numeric_limits<std::int64_t>::min(), false, "HTTP -9223372036854775808"},
        {400, false, "HTTP 400"},
        {404, false, "HTTP 404"},
        {500, false, "HTTP 500 Internal Server Error (서버 내부 오류)"},
        {501, false, "HTTP 501"},
        {502, false, "HTTP 502 Bad Gateway (서버 응답 없음)"},
        {503, false, "HTTP 503 Service Unavailable (서버 점검 중)"},
        {504, false, "HTTP 504 Gateway Timeout (게이트웨이 응답 지연)"},
        {999, false, "HTTP 999"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isAvailableStatus(c.status), c.available) << c.status;
        if (!c.available) {
            EXPECT_EQ(statusMessage(c.status), c.message) << c.status;
        }
    }
}

TEST(ProbeRules, RedirectPolicyStopsAtTheTenthRequest)
{
    const Url next;
    // With default-constructed Urls, the outcome depends only on how many URLs the chain holds.
    // Nine lets the redirect proceed, and ten or more stop it with the same text.
    const std::vector<Url> nine(9), ten(10), eleven(11);
    EXPECT_EQ(http::defaultRedirectPolicy(next, nine), std::nullopt);
    EXPECT_EQ(http::defaultRedirectPolicy(next, ten), "stopped after 10 redirects");
    EXPECT_EQ(http::defaultRedirectPolicy(next, eleven), "stopped after 10 redirects");
}

TEST(UpdateCheckRules, FormsTheUrl)
{
    // The query parameters appear in a fixed order, and the version is inserted exactly as given.
    EXPECT_EQ(updateCheckUrl("https://music.orbel.example", "1.2.6"),
              "https://music.orbel.example/api/update/check?platform=desktop&app=music&current_version=1.2.6");
}

TEST(UpdateCheckRules, DecodesByTheRules)
{
    const UpdateCheckResponse full{.App = "music",
                                   .Platform = "desktop",
                                   .LatestVersion = "1.3.0",
                                   .VersionCode = 130,
                                   .HasUpdate = true,
                                   .DownloadURL = "/downloads/Orbel.exe",
                                   .FileName = "Orbel.exe",
                                   .FileSize = 12345678,
                                   .ReleaseNotes = "노트",
                                   .ForceUpdate = true};
    const std::string fullJson =
        R"({"app":"music","platform":"desktop","latest_version":"1.3.0","version_code":130,"has_update":true,)"
        R"("download_url":"/downloads/Orbel.exe","file_name":"Orbel.exe","file_size":12345678,)"
        R"("release_notes":"노트","force_update":true})";
    struct Case {
        std::string body;
        std::optional<UpdateCheckResponse> record; // nullopt: fails with `error`
        std::string error;
    };
    // Missing keys keep their default values, and a JSON null body decodes to the default record.
    // Keys match regardless of case. A later duplicate that is null does not clear an earlier
    // true. Only the first JSON value is read, so trailing text is ignored. Integer fields must be
    // whole numbers within int64, so 1.0 and 1e2 are refused.
    const std::vector<Case> cases{
        {fullJson, full, ""},
        {"null", UpdateCheckResponse{}, ""},
        {"{}", UpdateCheckResponse{}, ""},
        {R"({"Has_Update": true})", UpdateCheckResponse{.HasUpdate = true}, ""},
        {R"({"HAS_UPDATE": false, "has_update": true})", UpdateCheckResponse{.HasUpdate = true}, ""},
        {R"({"has_update": true, "has_update": null})", UpdateCheckResponse{.HasUpdate = true}, ""},
        {R"({"extra": {"deep": [1, 2.5, "x", null, {"a": []}]}, "app": "a", "more": 1e300})",
         UpdateCheckResponse{.App = "a"}, ""},
        {R"({"version_code": -9223372036854775808})",
         UpdateCheckResponse{.VersionCode = std::numeric_limits<std::int64_t>::min()}, ""},
        {R"({"file_size": 9223372036854775807})",
         UpdateCheckResponse{.FileSize = std::numeric_limits<std::int64_t>::max()}, ""},
        {R"({"app": "first"} {"app": "second"})", UpdateCheckResponse{.App = "first"}, ""},
        {R"({"app": "x"} trailing garbage)", UpdateCheckResponse{.App = "x"}, ""},
        {"  \n null", UpdateCheckResponse{}, ""},
        {R"({"has_update": "true"})", std::nullopt, R"("has_update" is a string, not a boolean)"},
        {R"({"has_update": 1})", std::nullopt, R"("has_update" is a number, not a boolean)"},
        {R"({"app": 5})", std::nullopt, R"("app" is a number, not a string)"},
        {R"({"app": true})", std::nullopt, R"("app" is a boolean, not a string)"},
        {R"({"app": ["x"]})", std::nullopt, R"("app" is an array, not a string)"},
        {R"({"file_size": {}})", std::nullopt, R"("file_size" is an object, not an integer)"},
        {R"({"version_code": 1.0})", std::nullopt, R"("version_code" is not a whole number)"},
        {R"({"version_code": 1e2})", std::nullopt, R"("version_code" is not a whole number)"},
        {R"({"version_code": 9223372036854775808})", std::nullopt, R"("version_code" is out of the 64-bit range)"},
        {R"({"file_size": -9223372036854775809})", std::nullopt, R"("file_size" is out of the 64-bit range)"},
        {R"({"file_size": 123456789012345678901234567890})", std::nullopt,
         R"("file_size" is out of the 64-bit range)"},
        // A double beyond its range stops the parser, even under a skipped key.
        {R"({"more": 1e400})", std::nullopt, "a number is out of range"},
        {"", std::nullopt, "the answer is empty"},
        {"   ", std::nullopt, "the answer is empty"},
        {R"({"app": "mus)", std::nullopt, "the JSON ends before the value is complete"},
        {R"({"app": "music",)", std::nullopt, "the JSON ends before the value is complete"},
        {"nul", std::nullopt, "the JSON ends before the value is complete"},
        {R"({"app" "x"})", std::nullopt, "invalid JSON at byte 10"},
        {"{'app': 1}", std::nullopt, "invalid JSON at byte 2"},
        {"[]", std::nullopt, "the answer is not a JSON object"},
        {"true", std::nullopt, "the answer is not a JSON object"},
        {R"("text")", std::nullopt, "the answer is not a JSON object"},
        {"42", std::nullopt, "the answer is not a JSON object"},
        {"{\"app\": \"a\x01\"}", std::nullopt, "invalid JSON at byte 11"},
    };
    for (const auto& c : cases) {
        auto decoded = decodeUpdateCheck(c.body);
        if (c.record) {
            ASSERT_TRUE(decoded) << c.body << ": " << decoded.error();
            EXPECT_EQ(*decoded, *c.record) << c.body;
        } else {
            EXPECT_EQ(decoded ? std::string("decoded") : decoded.error(), c.error) << c.body;
        }
    }
}

// Deep nesting must end in an error, never in a stack overflow.
TEST(UpdateCheckRules, RefusesDeepNestingCleanly)
{
    // Each opener is repeated 200000 times without being closed. A top-level array may be refused
    // as "not an object" before the depth limit is reached, so either message passes.
    for (const std::string_view open : {"[", "{\"a\":", "{\"extra\":"}) {
        std::string body;
        for (int i = 0; i < 200000; ++i)
            body += open;
        auto decoded = decodeUpdateCheck(body);
        ASSERT_FALSE(decoded);
        EXPECT_TRUE(decoded.error() == "the JSON is nested deeper than 512 levels" ||
                    decoded.error() == "the answer is not a JSON object")
            << decoded.error();
    }
    // One object wrapping 511 arrays makes 512 levels, which is the deepest input that must still
    // decode.
    std::string ok = "{\"extra\":" + std::string(511, '[') + std::string(511, ']') + "}";
    EXPECT_TRUE(decodeUpdateCheck(ok));
}

} // namespace
} // namespace orbel
