/*
 * Tests the bridge layer that sits between the page and App. invoke decodes a Call's JSON
 * arguments for a bound method or rejects them with an exact message before the method runs.
 * methods() and findMethod list the bound methods, and script builds the page-side functions from
 * that list. parseMessage accepts only well-formed messages carrying the launch token. The settle
 * and event texts are encoded as JSON data, and randomHex produces tokens.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "core/app.hpp"
#include "core/bridge.hpp"
#include "core/bridge_codec.hpp"

using orbel::App;
using namespace orbel::bridge;

namespace {

// Builds a call with the fixed id 1 and the parsed argument array, then hands it to invoke, so
// only the method name and the arguments vary between cases.
Outcome callWith(App& app, const std::string& method, const std::string& argsJson)
{
    Call call;
    call.id = 1;
    call.method = method;
    call.args = Json::parse(argsJson);
    return invoke(app, call);
}

// One table row: the method to call, its argument array as JSON text, and whether the call should
// succeed.
struct InvokeCase {
    const char* method;
    const char* args;
    bool ok;
    const char* payload;  // the JSON result, or the exact rejection message
};

class BridgeInvoke : public ::testing::TestWithParam<InvokeCase> {};

TEST_P(BridgeInvoke, DecodesArgumentsOrRejectsBeforeTheMethodRuns)
{
    App app;  // no shell context: the window methods touch nothing
    const InvokeCase& c = GetParam();
    const Outcome out = callWith(app, c.method, c.args);
    EXPECT_EQ(out.ok, c.ok);
    EXPECT_EQ(out.payload, c.payload);
}

// null counts as the empty value, so Greet gets an empty name and SetWindowSize accepts two nulls.
// Both int64 limits are accepted. One past the maximum is rejected with the number echoed as
// written, while one below the minimum is echoed as the double -9.223372036854776e+18. 1e3 is
// rejected as a non-integer even though it is whole. Hook names such as BeforeClose and startup
// are unknown to invoke.
INSTANTIATE_TEST_SUITE_P(
    Table, BridgeInvoke,
    ::testing::Values(
        InvokeCase{"Greet", R"(["Orbel"])", true, R"("Hello Orbel, It's show time!")"},
        InvokeCase{"Greet", R"([""])", true, R"("Hello , It's show time!")"},
        // A name that looks like a format stays text.
        InvokeCase{"Greet", R"(["%d %s"])", true, R"("Hello %d %s, It's show time!")"},
        // undefined and null arrive as the empty value.
        InvokeCase{"Greet", R"([null])", true, R"("Hello , It's show time!")"},
        InvokeCase{"Greet", R"([])", false, "main.App.Greet: takes 1 argument, got 0"},
        InvokeCase{"Greet", R"(["a","b"])", false, "main.App.Greet: takes 1 argument, got 2"},
        InvokeCase{"Greet", R"([5])", false, "main.App.Greet: argument 1: expected a string, got a number"},
        InvokeCase{"Greet", R"([{"a":1}])", false, "main.App.Greet: argument 1: expected a string, got an object"},
        InvokeCase{"EnterMiniMode", R"([])", false, "main.App.EnterMiniMode: takes 1 argument, got 0"},
        InvokeCase{"EnterMiniMode", R"([null])", true, "null"},
        InvokeCase{"IsMiniMode", R"([])", true, "false"},
        InvokeCase{"IsMiniMode", R"([1])", false, "main.App.IsMiniMode: takes 0 arguments, got 1"},
        InvokeCase{"ToggleAppFullscreen", R"([])", true, "false"},
        InvokeCase{"SetMaximizeEnabled", R"(["yes"])", false,
                   "main.App.SetMaximizeEnabled: argument 1: expected a boolean, got a string"},
        InvokeCase{"SetWindowSize", R"([800, 600])", true, "null"},
        InvokeCase{"SetWindowSize", R"([null, null])", true, "null"},
        InvokeCase{"SetWindowSize", R"([9223372036854775807, -9223372036854775808])", true, "null"},
        InvokeCase{"SetWindowSize", R"([9223372036854775808, 1])", false,
                   "main.App.SetWindowSize: argument 1: number 9223372036854775808 is out of the 64-bit integer range"},
        InvokeCase{"SetWindowSize", R"([1, -9223372036854775809])", false,
                   "main.App.SetWindowSize: argument 2: number -9.223372036854776e+18 is out of the 64-bit integer range"},
        InvokeCase{"SetWindowSize", R"([1.5, 2])", false,
                   "main.App.SetWindowSize: argument 1: expected an integer, got the number 1.5"},
        InvokeCase{"SetWindowSize", R"([1e3, 2])", false,
                   "main.App.SetWindowSize: argument 1: expected an integer, got the number 1000.0"},
        InvokeCase{"SetWindowSize", R"([true, 2])", false,
                   "main.App.SetWindowSize: argument 1: expected an integer, got a boolean"},
        // The first argument that fails is the one reported.
        InvokeCase{"SetWindowSize", R"(["1", "2"])", false,
                   "main.App.SetWindowSize: argument 1: expected an integer, got a string"},
        InvokeCase{"BeforeClose", R"([])", false, "main.App.BeforeClose: no such bound method"},
        InvokeCase{"startup", R"([])", false, "main.App.startup: no such bound method"},
        InvokeCase{"toString", R"([])", false, "main.App.toString: no such bound method"}));

// Checks that each listed bound method can be reached, and that neither the hooks nor their names
// reach the page script.
TEST(BridgeMethods, ExposeEveryBoundMethodAndNoHook)
{
    std::vector<std::string> names;
    for (const auto& m : methods())
        names.emplace_back(m.name);
    for (const char* expected : {"Greet", "ToggleAppFullscreen", "IsAppFullscreen", "IsWindowMinimised", "CloseApp",
                                 "SetWindowSize", "GetAppVersion", "GetCurrentAppVersionCode", "IsMiniMode", "BringToForeground", "SetMaximizeEnabled",
                                 "EnterMiniMode", "ExitMiniMode", "CheckServerHealth", "CheckCandidateServers",
                                 "CheckForUpdate"})
        EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end()) << expected;
    EXPECT_EQ(findMethod("BeforeClose"), nullptr);
    EXPECT_EQ(findMethod("startup"), nullptr);
    // The page-side functions are generated from the same list.
    const std::vector<std::string> origins{"app://orbel"};
    // The script gets a token, an entry name, the allowed origins and a channel expression. Here
    // only the quoted method names in its text are checked.
    const std::string js = script("tok", "__entry", origins, "() => (t) => {}");
    for (const auto& n : names)
        EXPECT_NE(js.find('"' + n + '"'), std::string::npos) << n;
    EXPECT_EQ(js.find("BeforeClose"), std::string::npos);
}

struct MessageCase {
    const char* name;
    std::string message;
    bool accepted;
};

TEST(BridgeMessages, OnlyWellFormedCallsWithTheLaunchTokenAreAccepted)
{
    const std::string token = "5ecret";
    // The oversize case fills a string argument with exactly MaxMessageBytes characters, so the
    // whole message is beyond the limit. The nested case is accepted by parseMessage.
    const MessageCase cases[] = {
        {"call", R"({"token":"5ecret","id":7,"method":"Greet","args":["x"]})", true},
        {"close command", R"({"token":"5ecret","command":"close"})", true},
        {"unknown command", R"({"token":"5ecret","command":"reboot"})", false},
        {"wrong token", R"({"token":"guess","id":7,"method":"Greet","args":["x"]})", false},
        {"no token", R"({"id":7,"method":"Greet","args":["x"]})", false},
        {"token of another type", R"({"token":1,"id":7,"method":"Greet","args":["x"]})", false},
        {"not JSON", "Greet('x')", false},
        {"truncated", R"({"token":"5ecret","id":7,"method":"Gr)", false},
        {"not an object", R"(["5ecret"])", false},
        {"args not an array", R"({"token":"5ecret","id":7,"method":"Greet","args":"x"})", false},
        {"id not an integer", R"({"token":"5ecret","id":"7","method":"Greet","args":[]})", false},
        {"over the size limit", R"({"token":"5ecret","id":7,"method":"Greet","args":[")" +
                                    std::string(MaxMessageBytes, 'a') + R"("]})", false},
        // Deep nesting must neither crash nor reach a method.
        {"deeply nested", R"({"token":"5ecret","id":7,"method":"Greet","args":[)" + std::string(200000, '[') +
                              std::string(200000, ']') + "]}", true},
    };
    for (const auto& c : cases) {
        const auto parsed = parseMessage(c.message, token);
        EXPECT_EQ(parsed.has_value(), c.accepted) << c.name;
    }
    // The deeply nested message parses, but its one argument is an array, so invoke rejects the
    // Greet call instead of running it.
    App app;
    const auto nested = parseMessage(cases[std::size(cases) - 1].message, token);
    ASSERT_TRUE(nested);
    EXPECT_FALSE(invoke(app, *nested).ok);
    // An empty launch token never matches.
    EXPECT_FALSE(parseMessage(R"({"token":"","id":1,"method":"Greet","args":[""]})", ""));
}

TEST(BridgeScripts, SettleAndEventTextsAreValidJavaScriptData)
{
    // A successful payload is embedded as a raw JSON value under value, not as a string.
    const std::string ok = settleScript("__e", 3, Outcome{true, R"({"url":"x"})"});
    EXPECT_NE(ok.find(R"({"id":3,"ok":true,"value":{"url":"x"}})"), std::string::npos) << ok;
    // An error text becomes a JSON string: its quotes are escaped, and the non-ASCII text and the
    // closing script tag are found unchanged.
    const std::string err = settleScript("__e", 4, Outcome{false, "서버 확인 실패: \"quoted\"</script>"});
    EXPECT_NE(err.find(R"("error":"서버 확인 실패: \"quoted\"</script>")"), std::string::npos) << err;
    const std::vector<std::string> items{R"("compact")", "not json"};
    // Event items are JSON texts, and an item that is not valid JSON is sent as null.
    const std::string ev = eventScript("__e", "ENTER_MINI_MODE_TRIGGERED", items);
    EXPECT_NE(ev.find(R"({"event":"ENTER_MINI_MODE_TRIGGERED","data":["compact",null]})"), std::string::npos) << ev;
    // Invalid UTF-8 from a lower layer is replaced, never thrown on.
    EXPECT_NO_THROW(encodeResult(std::string("\xff\xfe")));
}

TEST(BridgeTokens, AreFreshRandomHex)
{
    // 32 bytes give 64 lowercase hex digits, two per byte, and two calls in a row differ.
    const std::string a = randomHex(32), b = randomHex(32);
    EXPECT_EQ(a.size(), 64u);
    EXPECT_NE(a, b);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
}

} // namespace
