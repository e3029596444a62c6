// The HTTP client, the probe and the update check against the live
// fault-injecting server that run_with_server.sh starts. The same table runs
// on libcurl (Linux) and on WinHTTP (the .exe under wine).
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/app.hpp"
#include "core/health.hpp"
#include "core/http_client.hpp"
#include "core/update_check.hpp"
#include "core/version.hpp"

#include <orbel/build_config.hpp>

namespace orbel {
namespace {

using namespace std::chrono_literals;
// The probe table below expects this one text for every failure that is not a URL syntax error: a
// refused port, an out-of-range port, an unresolvable host, an empty or non-http URL, a rejected
// certificate and a redirect chain that runs too long.
constexpr std::string_view Offline = ProbeOfflineMessage;

// An unset variable comes back as an empty string, so callers test with empty(). A variable that
// is set to an empty value looks exactly the same.
std::string env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// SetUp ends the test with a fatal failure when the HTTP port is missing, so the test body never
// runs. A run without the server shows up as failures instead of as silent passes.
class Live : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (env("ORBEL_TEST_HTTP_PORT").empty()) {
            GTEST_FAIL() << "run through run_with_server.sh (ORBEL_TEST_HTTP_PORT is not set)";
        }
    }
    // Both helpers read the port from the environment on every call. http targets the numeric
    // loopback address, while https targets the name localhost.
    static std::string http(std::string_view path) { return "http://127.0.0.1:" + env("ORBEL_TEST_HTTP_PORT") + std::string(path); }
    static std::string https(std::string_view path) { return "https://localhost:" + env("ORBEL_TEST_HTTPS_PORT") + std::string(path); }

    // A body fetched with the client itself (a GET with a 5 s limit).
    static nlohmann::json fetchJson(std::string_view path)
    {
        // The server's bookkeeping answers are read with the client under test. Failures are
        // recorded with EXPECT rather than ASSERT, so the function still returns. The dereference
        // of the parsed URL assumes that http() always builds a valid address.
        auto url = parseUrl(http(path));
        auto response = http::get({.timeout = 5000ms, .limit = http::TimeLimit::UntilBodyEnd}, *url, {});
        EXPECT_TRUE(response) << (response ? "" : response.error().text);
        std::string body;
        if (response) {
            // The callback receives the body chunk by chunk and returns true to keep reading.
            EXPECT_TRUE(response->readBody([&](std::string_view b) { body.append(b); return true; }));
        }
        // Parsing without exceptions turns an empty or malformed body into a discarded value.
        // Callers detect this with is_object().
        return nlohmann::json::parse(body, nullptr, false);
    }
    // This is the server's running count of accepted connections, or -1 when the answer lacks the
    // key. OverlappingProbesRunInParallelOnOnePool compares two readings to count new connections.
    static long connectionsAccepted() { return fetchJson("/connections").value("accepted", -1L); }

    // Arbitrary bytes, such as JSON bodies or blanks, are encoded into a path segment with the
    // URL-safe alphabet and no '=' padding. For example, "  " (0x20 0x20) skips the loop, and the
    // tail gives v = 0x202000, so the characters 8, 2 and 0 form "ICA".
    static std::string base64url(std::string_view in)
    {
        static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
        std::string out;
        std::size_t i = 0;
        // Each full group of three bytes becomes four characters. The condition i + 2 < size stops
        // before a partial group, so no byte past the end is read.
        for (; i + 2 < in.size(); i += 3) {
            unsigned v = unsigned(std::uint8_t(in[i])) << 16 | unsigned(std::uint8_t(in[i + 1])) << 8 | std::uint8_t(in[i + 2]);
            for (int s : {18, 12, 6, 0})
                out += alphabet[(v >> s) & 63];
        }
        // One leftover byte yields two characters, and two leftover bytes yield three.
        if (i < in.size()) {
            unsigned v = unsigned(std::uint8_t(in[i])) << 16 | (i + 1 < in.size() ? unsigned(std::uint8_t(in[i + 1])) << 8 : 0u);
            out += alphabet[(v >> 18) & 63];
            out += alphabet[(v >> 12) & 63];
            if (i + 1 < in.size())
                out += alphabet[(v >> 6) & 63];
        }
        return out;
    }
};

TEST_F(Live, ProbeTable)
{
    struct Case {
        std::string url;
        bool available;
        std::int64_t status;
        std::string error;
    };
    // Statuses from 200 to 399 count as available, and 400 and above do not. Only 500, 502, 503
    // and 504 get a worded suffix. Malformed escapes and control characters carry the parser's own
    // text with the position.
    const std::vector<Case> cases{
        {http("/status/200"), true, 200, ""},
        {http("/status/204"), true, 204, ""},
        {http("/status/301"), true, 301, ""}, // no Location: not followed, still available
        {http("/status/302"), true, 302, ""},
        {http("/status/304"), true, 304, ""},
        {http("/status/399"), true, 399, ""},
        {http("/status/400"), false, 400, "HTTP 400"},
        {http("/status/404"), false, 404, "HTTP 404"},
        {http("/status/500"), false, 500, "HTTP 500 Internal Server Error (서버 내부 오류)"},
        {http("/status/501"), false, 501, "HTTP 501"},
        {http("/status/502"), false, 502, "HTTP 502 Bad Gateway (서버 응답 없음)"},
        {http("/status/503"), false, 503, "HTTP 503 Service Unavailable (서버 점검 중)"},
        {http("/status/504"), false, 504, "HTTP 504 Gateway Timeout (게이트웨이 응답 지연)"},
        {http("/redirect/1/status/503"), false, 503, "HTTP 503 Service Unavailable (서버 점검 중)"},
        {http("/redirect/9"), true, 200, ""},       // 10 requests: the most a chain may send
        {http("/redirect/10"), false, 0, std::string(Offline)}, // the 10th redirect answer is refused
        // A blank Location is no Location: the answer stands (it was once followed ten times).
        {http("/location/"), true, 302, ""},
        {http("/location/" + base64url("  ")), true, 302, ""},
        {http("/redirect/2/location/"), true, 302, ""},
        {http("/huge/1000000000"), true, 200, ""},  // the body is never read
        {http("/reset"), true, 200, ""},            // headers arrived; the body's fate is not ours
        {https("/status/200"), false, 0, std::string(Offline)}, // certificate of an untrusted CA
        {"http://127.0.0.1:1/", false, 0, std::string(Offline)},
        {"http://127.0.0.1:99999/", false, 0, std::string(Offline)},
        {"http://host.invalid/", false, 0, std::string(Offline)},
        {"", false, 0, std::string(Offline)},
        {"ftp://127.0.0.1/", false, 0, std::string(Offline)},
        {"javascript:alert(1)", false, 0, std::string(Offline)},
        {"http:///nohost", false, 0, std::string(Offline)},
        {"http://h/%zz", false, 0, "invalid URL: broken percent escape at position 9"},
        {"http://h/\x01", false, 0, "invalid URL: control character at position 9"},
    };
    // Every record must echo the URL exactly and leave Name empty. Its latency must stay under
    // 2500 ms, even for refused, invalid or unresolvable addresses.
    for (const auto& c : cases) {
        const ServerHealth h = probeServer(c.url);
        EXPECT_EQ(h.URL, c.url);
        EXPECT_EQ(h.Name, "");
        EXPECT_EQ(h.Available, c.available) << c.url;
        EXPECT_EQ(h.StatusCode, c.status) << c.url;
        EXPECT_EQ(h.Error, c.error) << c.url;
        EXPECT_GE(h.LatencyMs, 0) << c.url;
        EXPECT_LT(h.LatencyMs, 2500) << c.url;
    }
}

// Whatever the text, a record comes back whose fields agree with each other.
TEST_F(Live, ProbeSurvivesHostileUrls)
{
    // The inputs are a 100 KiB path, a 100 KiB host, non-ASCII text with a raw 0xFF byte, an
    // unclosed IPv6 bracket, a host made of dots, control bytes and a non-http scheme.
    const std::vector<std::string> urls{
        http(std::string("/").append(100 * 1024, 'a')),
        std::string("http://").append(100 * 1024, 'a').append("/"),
        http("/한글/ü?q=é&x=\xff"),
        "http://한글.invalid/",
        std::string(100 * 1024, ':'),
        "http://[::1/",
        std::string("https://").append(300, '.').append("/"),
        "\x01\x02",
        "javascript:void(0)",
    };
    for (const auto& url : urls) {
        const ServerHealth h = probeServer(url);
        EXPECT_EQ(h.URL, url);
        // The first check requires Available exactly when Error is empty. The second requires a
        // zero status exactly when there was no answer, and a nonzero status below 400 only
        // together with Available.
        EXPECT_EQ(h.Available, h.Error.empty()) << h.Error;
        EXPECT_EQ(h.Available || h.StatusCode >= 400, h.StatusCode != 0) << h.Error;
        EXPECT_LT(h.LatencyMs, 3500);
    }
}

TEST_F(Live, ProbeGivesUpOnSlowHeadersAtThreeSeconds)
{
    // The latency window of 3000 to 3500 ms shows the probe stops at its own three-second limit,
    // long before the six-second delay ends.
    const ServerHealth h = probeServer(http("/slow/6000"));
    EXPECT_FALSE(h.Available);
    EXPECT_EQ(h.StatusCode, 0);
    EXPECT_EQ(h.Error, Offline);
    EXPECT_GE(h.LatencyMs, 3000);
    EXPECT_LT(h.LatencyMs, 3500);
}

TEST_F(Live, ProbeSendsOnlyItsTwoHeaders)
{
    // /record/probe stores the request it receives, and /last/probe returns it. The headers come
    // back as a flat array of alternating names and values.
    ASSERT_TRUE(probeServer(http("/record/probe")).Available);
    const auto seen = fetchJson("/last/probe");
    ASSERT_TRUE(seen.is_object()) << seen.dump();
    EXPECT_EQ(seen["method"], "GET");
    EXPECT_EQ(seen["url"], "/record/probe");
    const auto& raw = seen["headers"];
    std::map<std::string, std::string> headers;
    // Names are lower-cased because header names are case-insensitive. The condition i + 1 < size
    // ignores a trailing name that has no value.
    for (std::size_t i = 0; i + 1 < raw.size(); i += 2) {
        std::string name = raw[i];
        for (auto& ch : name)
            ch = char(std::tolower(static_cast<unsigned char>(ch)));
        headers[name] = raw[i + 1];
    }
    EXPECT_EQ(headers["user-agent"], "OrbelNativeApp/1.2.6 (Windows; DesktopClient)");
    EXPECT_EQ(headers["cache-control"], "no-cache");
    // Besides ours, only what the HTTP stack always adds.
    for (const auto& [name, value] : headers)
        EXPECT_TRUE(name == "user-agent" || name == "cache-control" || name == "host" || name == "accept-encoding" ||
                    name == "connection")
            << name << ": " << value;
}

TEST_F(Live, OverlappingProbesRunInParallelOnOnePool)
{
    // The warm-up probe runs before the first counter reading, so its connection is not counted as
    // new.
    probeServer(http("/status/204")); // warm the pool
    const long before = connectionsAccepted();
    const auto start = http::Clock::now();
    // Each thread writes only its own element. Leaving the inner block joins both jthreads before
    // the clock is read again.
    std::vector<ServerHealth> results(2);
    {
        std::jthread a([&] { results[0] = probeServer(http("/slow/1000")); });
        std::jthread b([&] { results[1] = probeServer(http("/slow/1000")); });
    }
    const auto elapsed = http::Clock::now() - start;
    for (const auto& h : results) {
        EXPECT_TRUE(h.Available);
        EXPECT_GE(h.LatencyMs, 1000);
    }
    // Each probe takes at least 1000 ms, so two sequential runs would need at least 2000 ms.
    EXPECT_LT(elapsed, 1900ms); // side by side, not one after the other
    // Sequential probes with empty bodies reuse pooled connections.
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(probeServer(http("/status/204")).Available);
    // The two overlapping probes may need two connections. The five sequential probes, and the
    // counter fetch itself, must open none beyond those two.
    EXPECT_LE(connectionsAccepted() - before, 2);
}

TEST_F(Live, BoundMethodsFillNames)
{
    App app;
    // A probe called with a raw URL stays unnamed. Names come only from the configured table.
    EXPECT_EQ(app.CheckServerHealth(http("/status/200")).Name, "");
    // The configured servers are not reachable from the tests; whatever each
    // probe gives, the three records come back in table order with their names.
    const auto all = app.CheckCandidateServers();
    // CheckCandidateServers returns one record per entry of config::Endpoints, in the same order.
    ASSERT_EQ(all.size(), 3u);
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i].Name, config::Endpoints[i].name);
        EXPECT_EQ(all[i].URL, config::Endpoints[i].url);
    }
    EXPECT_EQ(config::Endpoints[2].url, "http://127.0.0.1:5002/orbel?native=1");
}

TEST_F(Live, UpdateCheckTable)
{
    // "Has_Update" in mixed case and the unknown key "x" still decode into the expected record.
    // This shows that key matching ignores case and that extra keys are dropped.
    const std::string record =
        R"({"app":"music","platform":"desktop","latest_version":"1.3.0","version_code":130,"Has_Update":true,)"
        R"("download_url":"/d/Orbel.exe","file_name":"Orbel.exe","file_size":42,"release_notes":"n","force_update":false,"x":1})";
    const UpdateCheckResponse decoded{.App = "music", .Platform = "desktop", .LatestVersion = "1.3.0", .VersionCode = 130,
                                      .HasUpdate = true, .DownloadURL = "/d/Orbel.exe", .FileName = "Orbel.exe",
                                      .FileSize = 42, .ReleaseNotes = "n"};
    struct Case {
        std::string origin;
        std::optional<UpdateCheckResponse> record;
        std::string error;
    };
    // Only a 2xx answer with a body decodes. 204, 304 and an unfollowed 301 are reported as server
    // errors. The message prefix tells transport failures apart from decode failures, and
    // redirects are followed up to the limit.
    const std::vector<Case> cases{
        {http("/body/" + base64url(record)), decoded, ""},
        {http("/redirect/3/body/" + base64url(record)), decoded, ""},
        {http("/body/" + base64url("null")), UpdateCheckResponse{}, ""},
        {http("/status/204"), std::nullopt, "서버 오류 응답 (HTTP 204)"},
        {http("/status/304"), std::nullopt, "서버 오류 응답 (HTTP 304)"},
        {http("/status/404"), std::nullopt, "서버 오류 응답 (HTTP 404)"},
        {http("/status/301"), std::nullopt, "서버 오류 응답 (HTTP 301)"},
        {http("/redirect/1/status/500"), std::nullopt, "서버 오류 응답 (HTTP 500)"},
        {http("/redirect/10"), std::nullopt, "서버 확인 실패: stopped after 10 redirects"},
        {http("/status/200"), std::nullopt, "업데이트 정보 파싱 실패: the answer is empty"},
        {http("/body/" + base64url(R"({"has_update":"true"})")), std::nullopt,
         R"(업데이트 정보 파싱 실패: "has_update" is a string, not a boolean)"},
        {http("/huge/1000000000"), std::nullopt, "업데이트 정보 파싱 실패: the answer is larger than 1 MiB"},
        {http("/reset"), std::nullopt, "업데이트 정보 파싱 실패: the connection closed before the body was complete"},
        {http("/slow/6000"), std::nullopt, "서버 확인 실패: timed out waiting for the answer"},
        {"http://127.0.0.1:1", std::nullopt, "서버 확인 실패: the connection could not be made"},
        {https(""), std::nullopt, "서버 확인 실패: the secure connection failed (certificate or handshake)"},
        {"ftp://127.0.0.1", std::nullopt, "서버 확인 실패: the URL is not an http or https address with a host"},
    };
    for (const auto& c : cases) {
        auto result = checkForUpdate(c.origin, "1.0.0");
        if (c.record) {
            ASSERT_TRUE(result) << c.origin << ": " << result.error().message;
            EXPECT_EQ(*result, *c.record) << c.origin;
        } else {
            // An unexpected success is shown as "succeeded", so a mismatch prints readable text
            // instead of reading error() from a value.
            EXPECT_EQ(result ? std::string("succeeded") : result.error().message, c.error) << c.origin;
        }
    }
}

TEST_F(Live, UpdateCheckSendsTheVersionAndNothingOfItsOwn)
{
    // /record/check answers 204 and records the request. The check path is appended after the
    // origin's own path. The expected query requires the running version text to be 1.0.0.
    auto result = checkForUpdate(http("/record/check"), getRunningAppVersion().text);
    EXPECT_EQ(result ? std::string("succeeded") : result.error().message, "서버 오류 응답 (HTTP 204)");
    const auto seen = fetchJson("/last/check");
    ASSERT_TRUE(seen.is_object());
    EXPECT_EQ(seen["url"], "/record/check/api/update/check?platform=desktop&app=music&current_version=1.0.0");
    const auto& raw = seen["headers"];
    // Unlike the probe, the update check adds no user-agent or cache-control header. Only headers
    // the HTTP stack adds on its own may appear.
    for (std::size_t i = 0; i < raw.size(); i += 2) {
        std::string name = raw[i];
        for (auto& ch : name)
            ch = char(std::tolower(static_cast<unsigned char>(ch)));
        EXPECT_TRUE(name == "host" || name == "accept-encoding" || name == "connection") << name;
    }
}

// The 4-second limit runs to the end of the body.
TEST_F(Live, UpdateCheckTimesOutOnATricklingBody)
{
    const auto start = http::Clock::now();
    auto result = checkForUpdate(http("/trickle"), "1.0.0");
    const auto elapsed = http::Clock::now() - start;
    EXPECT_EQ(result ? std::string("succeeded") : result.error().message,
              "업데이트 정보 파싱 실패: timed out while reading the body");
    // The 3900 ms lower bound leaves room for clock granularity. The 5000 ms upper bound shows the
    // limit cuts off a body that keeps arriving.
    EXPECT_GE(elapsed, 3900ms);
    EXPECT_LT(elapsed, 5000ms);
}

} // namespace
} // namespace orbel
