/*
 * Tests the startup helpers: extending the browser-arguments environment variable, taking the
 * origin of an address and matching it against an allow-list, serving files from an embedded tree
 * by request path, and encoding and decoding launch notices. Most tests call pure functions and
 * compare their results with literal values. ApplyChangesTheProcessEnvironment is the exception:
 * it sets the real process variable with process::setEnv, lets applyBrowserArguments rewrite it,
 * then reads it back.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/browser_arguments.hpp"
#include "core/embedded_tree.hpp"
#include "core/origin.hpp"
#include "core/process.hpp"
#include "core/single_instance.hpp"

using namespace orbel;

namespace {

// The exact text that webEngineArguments returns; every extension case below is built from it.
const std::string Args =
    "--enable-gpu-rasterization --enable-zero-copy --ignore-gpu-blocklist "
    "--enable-features=VaapiVideoDecoder,D3D11VideoDecoder,MediaFoundationD3D11VideoCapture,D3D11VideoProcessor,"
    "UseD3D11VideoProcessor --enable-gpu-memory-buffer-video-frames --gpu-driver-bug-workarounds=0 "
    "--user-agent=\"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/120.0.0.0 Safari/537.36 OrbelNativeApp/1.2.3 (Windows; DesktopClient)\"";

TEST(BrowserArguments, ExtendTheVariableInEachCase)
{
    EXPECT_EQ(webEngineArguments(), Args);
    // An unset variable and an empty one give the same result: Args alone, with no separator in
    // front.
    EXPECT_EQ(extendBrowserArguments(std::nullopt), Args);
    EXPECT_EQ(extendBrowserArguments(""), Args);  // no leading space
    // A non-empty existing value is kept first, then one space, then Args, so "--mine=1" becomes
    // "--mine=1 " followed by Args.
    EXPECT_EQ(extendBrowserArguments("--mine=1"), "--mine=1 " + Args);
    // A restart after an update inherits the extended value and appends again.
    EXPECT_EQ(extendBrowserArguments(Args), Args + " " + Args);
}

TEST(BrowserArguments, ApplyChangesTheProcessEnvironment)
{
    // ASSERT rather than EXPECT, because if the variable could not be set, the checks after
    // applyBrowserArguments would test nothing.
    ASSERT_TRUE(process::setEnv(BrowserArgumentsVariable, "--user-own"));
    applyBrowserArguments();
    EXPECT_EQ(process::getEnv(BrowserArgumentsVariable), "--user-own " + Args);
    // An empty value must behave like the unset case and get no leading space.
    ASSERT_TRUE(process::setEnv(BrowserArgumentsVariable, ""));
    applyBrowserArguments();
    EXPECT_EQ(process::getEnv(BrowserArgumentsVariable), Args);
}

TEST(Origins, OfAddresses)
{
    // Each pair is an address and its expected origin: scheme, host and optional port only, with
    // user info, path, query, fragment and trailing slash dropped. Schemes with no host part,
    // empty input and input with no scheme all give the empty string.
    const std::pair<const char*, const char*> cases[] = {
        {"http://127.0.0.1:5002/orbel?native=1", "http://127.0.0.1:5002"},
        {"https://music.orbel.example", "https://music.orbel.example"},
        {"https://music.orbel.example/", "https://music.orbel.example"},
        {"app://orbel/index.html", "app://orbel"},
        {"http://user:pw@host:8/x", "http://host:8"},
        {"http://localhost:5002#x", "http://localhost:5002"},
        {"about:blank", ""},
        {"data:text/html,<p>", ""},
        {"", ""},
        {"://host", ""},
    };
    for (const auto& [url, origin] : cases)
        EXPECT_EQ(originOf(url), origin) << url;
}

TEST(Origins, AllowedListIsTrimmedAndMatchedExactly)
{
    const AllowedOrigins allowed("app://orbel", " https://a.example/ ,,http://127.0.0.1:5002, http://localhost:5002//");
    EXPECT_EQ(allowed.entries(), (std::vector<std::string>{"app://orbel", "https://a.example", "http://127.0.0.1:5002",
                                                           "http://localhost:5002/"}));
    // Matching compares the origin of the address with the entries as text, so scheme, host and
    // port must all be equal.
    EXPECT_TRUE(allowed.allowsUrl("app://orbel/index.html"));
    EXPECT_TRUE(allowed.allowsUrl("https://a.example/orbel?native=1"));
    EXPECT_TRUE(allowed.allowsUrl("http://127.0.0.1:5002/"));
    EXPECT_FALSE(allowed.allowsUrl("http://127.0.0.2:5002/"));
    EXPECT_FALSE(allowed.allowsUrl("http://127.0.0.1:5003/"));
    EXPECT_FALSE(allowed.allowsUrl("https://A.example/"));  // the same text only
    EXPECT_FALSE(allowed.allowsUrl("http://a.example/"));
    EXPECT_FALSE(allowed.allowsUrl("about:blank"));
}

TEST(EmbeddedTreeServing, RootIsTheShortestIndexAndPathsStayInside)
{
    // The shortest path ending in index.html decides the root: "frontend/dist/index.html" is
    // shorter than the "sub" one, so the root is "frontend/dist/" and "frontend/secret.txt" lies
    // outside it.
    const EmbeddedFile files[] = {
        {"frontend/dist/sub/index.html", "deep"},
        {"frontend/dist/index.html", "<html>"},
        {"frontend/dist/app.js", "js"},
        {"frontend/secret.txt", "outside"},
    };
    const EmbeddedTree tree(files);
    EXPECT_EQ(tree.root(), "frontend/dist/");
    // Requests are percent-decoded ("%61" is 'a') and their dot segments resolved before lookup,
    // and a path ending in "/" serves that directory's index.html.
    const std::pair<const char*, const char*> found[] = {
        {"/", "<html>"},          {"/index.html", "<html>"}, {"/app.js", "js"},
        {"/sub/", "deep"},        {"/sub/index.html", "deep"}, {"/%61pp.js", "js"},
        {"/./sub/../app.js", "js"},
    };
    for (const auto& [path, data] : found) {
        const auto r = tree.find(path);
        ASSERT_TRUE(r) << path;
        EXPECT_EQ(r->data, data) << path;
    }
    // Refused: leaving the root with ".." (plain or encoded), a bad or truncated percent escape,
    // an encoded slash, and unknown files.
    for (const char* path : {"/../secret.txt", "/%2e%2e/secret.txt", "/missing.js", "/app.js%", "/%zz", "/..%2fsecret.txt"})
        EXPECT_FALSE(tree.find(path)) << path;
    // The MIME type follows the file extension and carries a UTF-8 charset.
    EXPECT_EQ(tree.find("/")->mimeType, "text/html; charset=utf-8");
    EXPECT_EQ(tree.find("/app.js")->mimeType, "text/javascript; charset=utf-8");
}

TEST(LaunchNotices, RoundTripAndRefuseAnythingElse)
{
    // The arguments hold a blank and a non-ASCII character, and the directory holds a blank, so
    // the round trip covers quoting and encoding.
    const LaunchNotice n{{"--x", "a b", "ü"}, "/home/u dir"};
    const auto back = decodeNotice(encodeNotice(n));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->args, n.args);
    EXPECT_EQ(back->workingDirectory, n.workingDirectory);
    // Decoding needs an object whose "args" is an array of strings and whose "cwd" is a string; a
    // wrong type, a missing key or broken JSON gives an empty result.
    for (const char* bad : {"", "[]", R"({"args":"x","cwd":""})", R"({"args":[1],"cwd":""})", R"({"args":[]})",
                            R"({"args":[],"cwd":5})", "{"})
        EXPECT_FALSE(decodeNotice(bad)) << bad;
    // Length is checked on its own: one byte over MaxNoticeBytes is refused even though the text
    // is only blanks.
    EXPECT_FALSE(decodeNotice(std::string(MaxNoticeBytes + 1, ' ')));
}

} // namespace
