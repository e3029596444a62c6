// The shell host's rules with an engine that has no web engine behind it:
// which messages reach a method, where results and events go, the navigation,
// new-window and download policy, the served files, the call pool's bounds.
#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <string>
#include <thread>

#include "core/app.hpp"
#include "core/call_pool.hpp"
#include "core/log_limit.hpp"
#include "core/shell_host.hpp"
#include "fake_engine.hpp"

using namespace orbel;
using orbel::testing::FakeEngine;

namespace {

constexpr const char* IndexHtml = "<!doctype html><title>launcher</title>";
const EmbeddedFile Files[] = {
    {"frontend/dist/index.html", IndexHtml},
    {"frontend/dist/img/logo.svg", "<svg/>"},
};

struct HostFixture : ::testing::Test {
    App app;
    FakeEngine engine;
    ShellHost* host = nullptr;
    std::string token;

    void SetUp() override
    {
        ShellConfig config;
        config.allowedOrigins = "https://music.orbel.example, http://127.0.0.1:5002/,,http://localhost:5002";
        config.files = Files;
        config.app = &app;
        // Never freed, as in the client: pool workers may still hold it.
        host = new ShellHost(std::move(config), engine);
        std::smatch m;
        const std::string script = host->bridgeScript();
        ASSERT_TRUE(std::regex_search(script, m, std::regex(R"re("token":"([0-9a-f]{64})")re")));
        token = m[1];
    }

    std::string call(std::int64_t id, const std::string& method, const std::string& args) const
    {
        return R"({"token":")" + token + R"(","id":)" + std::to_string(id) + R"(,"method":")" + method +
               R"(","args":)" + args + "}";
    }
    // Runs the user-interface thread's tasks until a script names `id`'s result.
    bool settled(std::int64_t id, std::chrono::milliseconds limit = std::chrono::seconds(5))
    {
        const std::string needle = "{\"id\":" + std::to_string(id) + ",";
        return engine.runUntil(
            [&] {
                for (const auto& s : engine.scripts)
                    if (s.find(needle) != std::string::npos)
                        return true;
                return false;
            },
            limit);
    }
};

TEST_F(HostFixture, OnlyMessagesWithTheTokenFromAllowedCommittedDocumentsReachAMethod)
{
    host->onTopLevelCommitted("app://orbel/index.html");
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::string> sender;
        bool answered;
    };
    const std::string other(64, '0');
    const Case cases[] = {
        {"the launcher page", call(1, "Greet", R"(["a"])"), std::nullopt, true},
        {"an allowed sender", call(2, "Greet", R"(["b"])"), "http://127.0.0.1:5002/app", true},
        {"no token", R"({"id":3,"method":"Greet","args":["c"]})", std::nullopt, false},
        {"another token", R"({"token":")" + other + R"(","id":4,"method":"Greet","args":["d"]})", std::nullopt, false},
        // The prefix is fixed: the token must be the first member, without blanks.
        {"token not first", R"({"id":5,"token":")" + token + R"(","method":"Greet","args":["e"]})", std::nullopt, false},
        {"a sender of a foreign origin", call(6, "Greet", R"(["f"])"), "https://evil.example/x", false},
        // Scheme, host and port: another port of an allowed host is another origin.
        {"a sender on another port", call(7, "Greet", R"(["g"])"), "http://127.0.0.1:5003/", false},
        {"a sender without an origin", call(8, "Greet", R"(["h"])"), "about:blank", false},
        {"not a string", "", std::nullopt, false},
    };
    for (const auto& c : cases) {
        engine.scripts.clear();
        host->onScriptMessage(c.text, c.sender ? std::optional<std::string_view>(*c.sender) : std::nullopt);
        const auto id = &c - cases + 1;
        EXPECT_EQ(settled(id, std::chrono::milliseconds(c.answered ? 5000 : 200)), c.answered) << c.name;
    }
}

TEST_F(HostFixture, TheCommittedDocumentCountsNotTheNavigationUnderWay)
{
    // A foreign document is committed; a navigation to our own page has begun
    // but not committed: the foreign document's messages are still refused.
    host->onTopLevelCommitted("https://evil.example/");
    ASSERT_EQ(engine.navigations, std::vector<std::string>{"app://orbel/index.html"});
    EXPECT_TRUE(host->allowTopLevelNavigation("app://orbel/index.html"));
    host->onScriptMessage(call(1, "Greet", R"(["x"])"), std::nullopt);
    EXPECT_FALSE(settled(1, std::chrono::milliseconds(200)));

    // Results and events reach only a committed document that may have them.
    host->onTopLevelCommitted("app://orbel/index.html");
    // (A call answered on a task: a quick read would be answered at once.)
    host->onScriptMessage(call(2, "GetAppVersion", "[]"), std::nullopt);
    host->onTopLevelCommitted("http://127.0.0.1:5003/");  // replaced before the result came back
    engine.runUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_TRUE(engine.scripts.empty());
    host->emitEvent("RESTORE_MAIN_WINDOW", {});
    engine.runPosted();
    EXPECT_TRUE(engine.scripts.empty());
    host->onTopLevelCommitted("http://localhost:5002/player");
    host->emitEvent("RESTORE_MAIN_WINDOW", {"\"compact\""});
    engine.runPosted();
    ASSERT_EQ(engine.scripts.size(), 1u);
    EXPECT_NE(engine.scripts[0].find(R"("event":"RESTORE_MAIN_WINDOW","data":["compact"])"), std::string::npos);
}

TEST_F(HostFixture, CallsSettleWithResultsAndRejections)
{
    host->onTopLevelCommitted("app://orbel/");
    host->onScriptMessage(call(10, "Greet", R"(["Orbel"])"), std::nullopt);
    host->onScriptMessage(call(11, "Greet", R"([])"), std::nullopt);
    host->onScriptMessage(call(12, "Nope", R"([])"), std::nullopt);
    ASSERT_TRUE(settled(10) && settled(11) && settled(12));
    const std::string all = [&] {
        std::string s;
        for (const auto& x : engine.scripts)
            s += x + "\n";
        return s;
    }();
    EXPECT_NE(all.find(R"({"id":10,"ok":true,"value":"Hello Orbel, It's show time!"})"), std::string::npos) << all;
    EXPECT_NE(all.find(R"({"id":11,"ok":false,"error":"main.App.Greet: takes 1 argument, got 0"})"), std::string::npos);
    EXPECT_NE(all.find(R"({"id":12,"ok":false,"error":"main.App.Nope: no such bound method"})"), std::string::npos);
}

// Everything handed to the page so far, in order.
std::string allScripts(const FakeEngine& engine)
{
    std::string all;
    for (const auto& x : engine.scripts)
        all += x + "\n";
    return all;
}

TEST_F(HostFixture, QuickReadsAreAnsweredOnTheUserInterfaceThreadWithoutATask)
{
    app.ctx.store(host);
    host->onTopLevelCommitted("app://orbel/index.html");
    // Nothing waits: the answer goes to the page within the message's own handling.
    host->onScriptMessage(call(1, "IsAppFullscreen", "[]"), std::nullopt);
    ASSERT_EQ(engine.scripts.size(), 1u);
    EXPECT_NE(engine.scripts[0].find(R"(f([{"id":1,"ok":true,"value":false}]))"), std::string::npos) << engine.scripts[0];
    // The ones that follow before the user-interface thread's next turn go together, in order.
    host->onScriptMessage(call(2, "IsMiniMode", "[]"), std::nullopt);
    host->onScriptMessage(call(3, "IsWindowMinimised", "[]"), std::nullopt);
    EXPECT_EQ(engine.scripts.size(), 1u);
    engine.runPosted();
    ASSERT_EQ(engine.scripts.size(), 2u);
    EXPECT_NE(engine.scripts[1].find(R"(f([{"id":2,"ok":true,"value":false},{"id":3,"ok":true,"value":false}]))"),
              std::string::npos)
        << engine.scripts[1];
    EXPECT_EQ(engine.stateReadsOffUi, 0);
}

TEST_F(HostFixture, ResultsAndEventsReachThePageInBatchesInTheirOrder)
{
    host->onTopLevelCommitted("app://orbel/index.html");
    host->onScriptMessage(call(1, "Greet", R"(["a"])"), std::nullopt);
    host->emitEvent("RESTORE_MAIN_WINDOW", {});
    host->onScriptMessage(call(2, "Greet", R"(["b"])"), std::nullopt);
    std::thread([&] { host->emitEvent("ENTER_MINI_MODE_TRIGGERED", {"\"compact\""}); }).join();
    host->onScriptMessage(call(3, "Greet", R"(["c"])"), std::nullopt);
    engine.runPosted();
    // The first went at once, the four that came meanwhile in one evaluation.
    ASSERT_EQ(engine.scripts.size(), 2u);
    const std::string s = allScripts(engine);
    const std::size_t at[] = {s.find(R"({"id":1,)"), s.find(R"("event":"RESTORE_MAIN_WINDOW")"), s.find(R"({"id":2,)"),
                              s.find(R"("event":"ENTER_MINI_MODE_TRIGGERED")"), s.find(R"({"id":3,)")};
    for (std::size_t i = 0; i < std::size(at); ++i) {
        ASSERT_NE(at[i], std::string::npos) << i << ": " << s;
        if (i) {
            EXPECT_LT(at[i - 1], at[i]) << s;
        }
    }

    // Results of the pool's tasks join the same queue: each reaches the page
    // once, whatever evaluation carries it.
    engine.scripts.clear();
    for (int id = 10; id < 60; ++id)
        host->onScriptMessage(call(id, "GetAppVersion", "[]"), std::nullopt);
    for (int id = 10; id < 60; ++id)
        ASSERT_TRUE(settled(id)) << id;
    const std::string pooled = allScripts(engine);
    for (int id = 10; id < 60; ++id) {
        const std::string needle = "{\"id\":" + std::to_string(id) + ",";
        EXPECT_EQ(pooled.find(needle), pooled.rfind(needle)) << id;
    }
}

TEST_F(HostFixture, ALargeBatchIsSplitInOrderOverSeveralEvaluations)
{
    host->onTopLevelCommitted("app://orbel/index.html");
    const std::string name(300 * 1024, 'n');
    for (int id = 1; id <= 10; ++id)
        host->onScriptMessage(call(id, "Greet", "[\"" + name + "\"]"), std::nullopt);
    engine.runPosted();
    ASSERT_GE(engine.scripts.size(), 4u);
    int next = 1;
    for (const auto& s : engine.scripts) {
        EXPECT_LE(s.size(), ShellHost::MaxDeliveryBytes + name.size() + 200);
        for (std::size_t at = s.find("{\"id\":"); at != std::string::npos; at = s.find("{\"id\":", at + 1))
            EXPECT_EQ(std::stoi(s.substr(at + 6)), next++);
    }
    EXPECT_EQ(next, 11);
}

TEST_F(HostFixture, AResultForADocumentThatWentAwayIsDropped)
{
    host->onTopLevelCommitted("app://orbel/index.html");
    host->onScriptMessage(call(1, "Greet", R"(["first"])"), std::nullopt);  // handed over at once
    host->onScriptMessage(call(2, "Greet", R"(["old"])"), std::nullopt);    // waits for the next batch
    host->onScriptMessage(call(3, "GetAppVersion", "[]"), std::nullopt);    // on a task
    // The page reloads (same origin, a new document with calls and ids of its
    // own) before those results are handed over: they answer nobody there.
    host->onTopLevelCommitted("app://orbel/index.html");
    host->onScriptMessage(call(2, "Greet", R"(["new"])"), std::nullopt);
    host->emitEvent("RESTORE_MAIN_WINDOW", {});
    engine.runUntil([] { return false; }, std::chrono::milliseconds(300));
    const std::string all = allScripts(engine);
    EXPECT_NE(all.find("Hello first"), std::string::npos) << all;
    EXPECT_EQ(all.find("Hello old"), std::string::npos) << all;
    EXPECT_EQ(all.find(R"({"id":3,)"), std::string::npos) << all;
    EXPECT_NE(all.find("Hello new"), std::string::npos) << all;
    EXPECT_NE(all.find(R"("event":"RESTORE_MAIN_WINDOW")"), std::string::npos) << all;
}

TEST_F(HostFixture, TheCloseCommandRunsTheQuitOperation)
{
    host->onTopLevelCommitted("app://orbel/index.html");
    host->onScriptMessage(R"({"token":")" + token + R"(","command":"close"})", std::nullopt);
    // Not in mini mode: the before-close hook lets the window close.
    EXPECT_TRUE(engine.runUntil([&] { return engine.loopQuit; }));
}

TEST_F(HostFixture, TheWindowAppearsAfterTheFirstCompletedNavigationOnly)
{
    host->onLoadFinished();
    host->onLoadFinished();
    EXPECT_EQ(engine.shown.size(), 1u);
    host->onRendererGone();  // the window stays visible
    EXPECT_EQ(engine.shown.size(), 2u);
}

TEST_F(HostFixture, TopLevelNavigationGoesOnlyToOurOwnAndTheAllowedOrigins)
{
    const std::pair<const char*, bool> cases[] = {
        {"app://orbel/index.html", true},
        {"https://music.orbel.example/player?x=1", true},
        {"http://127.0.0.1:5002/", true},
        {"http://localhost:5002/a#b", true},
        {"http://127.0.0.1:5003/", false},            // another port of an allowed host
        {"https://music.orbel.example:8443/", false},  // the same
        {"http://music.orbel.example/", false},        // another scheme
        {"https://evil.example/", false},
        {"https://music.orbel.example.evil.example/", false},
        {"app://other/index.html", false},
        {"about:blank", false},
        {"data:text/html,<p>x", false},
        {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},
    };
    for (const auto& [url, allowed] : cases)
        EXPECT_EQ(host->allowTopLevelNavigation(url), allowed) << url;
    // A document that got past the policy anyway is replaced by the launcher page.
    host->onTopLevelCommitted("https://evil.example/");
    EXPECT_EQ(engine.navigations, std::vector<std::string>{"app://orbel/index.html"});
    host->onTopLevelCommitted("http://127.0.0.1:5002/");
    EXPECT_EQ(engine.navigations.size(), 1u);
}

TEST(NewWindows, OpenInTheBrowserOnlyForWebAddressesTheUserAskedFor)
{
    const std::tuple<const char*, bool, bool> cases[] = {
        {"https://example.com/help", true, true},
        {"http://127.0.0.1:5002/x", true, true},
        {"https://example.com/help", false, false},  // a script's own window.open
        {"mailto:a@example.com", true, false},
        {"file:///etc/passwd", true, false},
        {"javascript:alert(1)", true, false},
        {"app://orbel/index.html", true, false},
        {"about:blank", true, false},
        {"", true, false},
    };
    for (const auto& [url, gesture, browser] : cases)
        EXPECT_EQ(newWindowGoesToBrowser(url, gesture), browser) << url << " gesture " << gesture;
}

TEST_F(HostFixture, ServesTheEmbeddedTreeOnlyFromItsOwnOrigin)
{
    const std::tuple<const char*, const char*> cases[] = {
        {"app://orbel/", IndexHtml},
        {"app://orbel", IndexHtml},
        {"app://orbel/index.html?x=1#top", IndexHtml},
        {"app://orbel/img/logo.svg", "<svg/>"},
        {"app://orbel/img/%6Cogo.svg", "<svg/>"},
        {"app://orbel/../frontend/dist/index.html", nullptr},
        {"app://orbel/missing.js", nullptr},
        {"app://other/index.html", nullptr},
        {"https://orbel/index.html", nullptr},
    };
    for (const auto& [url, body] : cases) {
        const auto served = host->serve(url);
        if (!body) {
            EXPECT_FALSE(served) << url;
            continue;
        }
        ASSERT_TRUE(served) << url;
        EXPECT_EQ(served->data, body) << url;
    }
}

TEST_F(HostFixture, DroppedMessagesAreLoggedAtAFixedRate)
{
    host->onTopLevelCommitted("app://orbel/index.html");
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 1000; ++i)
        host->onScriptMessage(R"({"token":"guess"})", std::nullopt);
    const std::string err = ::testing::internal::GetCapturedStderr();
    const auto lines = std::count(err.begin(), err.end(), '\n');
    EXPECT_GE(lines, 1);
    EXPECT_LE(lines, 6) << err;
    EXPECT_NE(err.find("dropped a bridge message: missing or wrong token"), std::string::npos);
}

TEST(LogLimit, ABurstThenOneLinePerIntervalAndACountOfWhatWasLeftOut)
{
    using namespace std::chrono_literals;
    LogLimit limit(2, 1s);
    const auto t0 = LogLimit::Clock::time_point{} + 100s;
    EXPECT_EQ(limit.admit("a", t0), "a");
    EXPECT_EQ(limit.admit("b", t0), "b");
    EXPECT_EQ(limit.admit("c", t0), "");
    EXPECT_EQ(limit.admit("d", t0 + 500ms), "");
    EXPECT_EQ(limit.admit("e", t0 + 1s), "e (2 similar lines left out before)");
    EXPECT_EQ(limit.admit("f", t0 + 1s), "");
    EXPECT_EQ(limit.admit("g", t0 + 10s), "g (1 similar line left out before)");
    EXPECT_EQ(limit.admit("h", t0 + 10s), "h");
    // A clock that goes back earns nothing.
    EXPECT_EQ(limit.admit("i", t0), "");
}

TEST(CallPool, RunsEveryTaskOnABoundedNumberOfWorkers)
{
    CallPool pool(4, 1000);
    std::atomic<int> running{0}, most{0}, done{0};
    for (int i = 0; i < 200; ++i) {
        ASSERT_TRUE(pool.submit([&] {
            const int now = ++running;
            int seen = most.load();
            while (now > seen && !most.compare_exchange_weak(seen, now)) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            --running;
            ++done;
        }));
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (done < 200 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(done, 200);
    EXPECT_LE(most, 4);
    EXPECT_LE(pool.workers(), 4u);
}

TEST(CallPool, RefusesWhenTheQueueIsFullOrNoWorkerCanStart)
{
    // Workers that never run anything: the queue fills up.
    CallPool stuck(1, 3, [](std::function<void()>) { return true; });
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(stuck.submit([] {}));
    EXPECT_FALSE(stuck.submit([] {}));

    // The system refuses every thread: the call is refused, the process goes on.
    CallPool none(4, 100, [](std::function<void()>) { return false; });
    EXPECT_FALSE(none.submit([] {}));
    EXPECT_EQ(none.workers(), 0u);

    // A task that throws leaves its worker working.
    CallPool pool(1, 10);
    std::atomic<bool> ran{false};
    EXPECT_TRUE(pool.submit([] { throw std::runtime_error("call failed"); }));
    EXPECT_TRUE(pool.submit([&] { ran = true; }));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!ran && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(ran);
}

} // namespace
