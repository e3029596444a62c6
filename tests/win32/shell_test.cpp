// Orbel.exe, with its real launcher page, on the test double of the web-view
// runtime, under wine on an Xvfb display of its own. The double is registered
// in this test's own wine prefix the way an installed runtime registers; each
// case launches the client with a scenario for the double and watches the
// window from outside, as a user's desktop would, and the double's transcript.
#include <gtest/gtest.h>
#include <windows.h>
#include <wincrypt.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/browser_arguments.hpp"

namespace {

using namespace std::chrono_literals;

constexpr wchar_t ClientGuid[] = L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
constexpr char RuntimeVersion[] = "120.0.2210.91";

std::wstring widen(const std::string& s) { return std::wstring(s.begin(), s.end()); }

std::string narrow(const std::wstring& s)
{
    const int n = WideCharToMultiByte(CP_UTF8, 0, s.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n > 0 ? n - 1 : 0), '\0');
    if (n > 1)
        WideCharToMultiByte(CP_UTF8, 0, s.c_str(), -1, out.data(), n, nullptr, nullptr);
    return out;
}

// A path of the build tree (a Unix path) as this process sees it.
std::wstring hostPath(const char* variable)
{
    const char* unix = std::getenv(variable);
    if (!unix || !*unix)
        return {};
    std::wstring out = L"Z:" + widen(unix);
    for (auto& c : out)
        if (c == L'/')
            c = L'\\';
    return out;
}

std::wstring tempDir()
{
    wchar_t buffer[MAX_PATH];
    GetTempPathW(MAX_PATH, buffer);
    return buffer;
}

std::string readFile(const std::wstring& path)
{
    std::ifstream in(narrow(path), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = 10s)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (condition())
            return true;
        std::this_thread::sleep_for(20ms);
    }
    return condition();
}

void setRegistryText(const std::wstring& key, const wchar_t* name, const std::wstring& value)
{
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_WRITE | KEY_WOW64_32KEY, nullptr, &k,
                              nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(k);
}

// Puts `dll` where a runtime of version `RuntimeVersion` keeps its engine and
// registers that folder for the current user.
void installRuntime(const std::wstring& dll)
{
    const std::wstring folder = tempDir() + L"orbel-runtime\\" + widen(RuntimeVersion);
    const std::wstring engineDir = folder + L"\\EBWebView\\x64";
    std::filesystem::create_directories(std::filesystem::path(engineDir));
    ASSERT_TRUE(CopyFileW(dll.c_str(), (engineDir + L"\\EmbeddedBrowserWebView.dll").c_str(), FALSE))
        << narrow(dll);
    setRegistryText(std::wstring(L"Software\\Microsoft\\EdgeUpdate\\Clients\\") + ClientGuid, L"pv",
                    widen(RuntimeVersion));
    setRegistryText(std::wstring(L"Software\\Microsoft\\EdgeUpdate\\ClientState\\") + ClientGuid, L"EBWebView", folder);
}

// One run of Orbel.exe on the double with a scenario.
class Client {
public:
    explicit Client(const std::string& scenario)
    {
        static int runs = 0;
        const std::wstring base = tempDir() + L"orbel-shell-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                  std::to_wstring(++runs);
        m_log = base + L".log";
        m_stderr = base + L".err";
        const std::wstring script = base + L".scenario";
        std::ofstream(narrow(script), std::ios::binary) << scenario;
        DeleteFileW(m_log.c_str());
        SetEnvironmentVariableW(L"ORBEL_WEBVIEW_DOUBLE_SCRIPT", script.c_str());
        SetEnvironmentVariableW(L"ORBEL_WEBVIEW_DOUBLE_LOG", m_log.c_str());

        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE err = CreateFileW(m_stderr.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
        STARTUPINFOW si{};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdError = err;
        si.hStdOutput = err;
        si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        std::wstring command = L"\"" + hostPath("ORBEL_CLIENT") + L"\"";
        const BOOL started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &m_process);
        CloseHandle(err);
        EXPECT_TRUE(started) << "cannot start " << narrow(command);
    }
    ~Client()
    {
        if (m_process.hProcess) {
            if (WaitForSingleObject(m_process.hProcess, 0) == WAIT_TIMEOUT)
                TerminateProcess(m_process.hProcess, 99);
            CloseHandle(m_process.hProcess);
            CloseHandle(m_process.hThread);
        }
    }

    std::string transcript() const { return readFile(m_log); }
    std::string errors() const { return readFile(m_stderr); }
    bool says(const std::string& line) const { return transcript().find(line) != std::string::npos; }

    // The exit code, once the process has ended within `limit`.
    std::optional<DWORD> exitCode(std::chrono::milliseconds limit = 20s) const
    {
        if (WaitForSingleObject(m_process.hProcess, static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0)
            return std::nullopt;
        DWORD code = 0;
        GetExitCodeProcess(m_process.hProcess, &code);
        return code;
    }

    // A top-level window of the client with this title (visible or not).
    HWND window(const wchar_t* title = L"Orbel") const
    {
        struct Search {
            DWORD pid;
            const wchar_t* title;
            HWND found;
        } search{m_process.dwProcessId, title, nullptr};
        EnumWindows(
            [](HWND w, LPARAM p) -> BOOL {
                auto* s = reinterpret_cast<Search*>(p);
                DWORD pid = 0;
                GetWindowThreadProcessId(w, &pid);
                wchar_t text[64] = {};
                GetWindowTextW(w, text, 64);
                if (pid == s->pid && std::wstring_view(text) == s->title) {
                    s->found = w;
                    return FALSE;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&search));
        return search.found;
    }

private:
    std::wstring m_log, m_stderr;
    PROCESS_INFORMATION m_process{};
};

RECT workArea()
{
    RECT area{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    return area;
}

SIZE sizeOf(HWND w)
{
    RECT r{};
    GetWindowRect(w, &r);
    return {r.right - r.left, r.bottom - r.top};
}

// A call's outcome as the page receives it: {"id":N,"ok":...,"value"|"error":...},
// one message of a delivery that may carry several ([..., ...]).
struct Settled {
    bool ok;
    std::string payload;
};

std::optional<Settled> settled(const std::string& transcript, int id)
{
    const std::regex pattern("\\{\"id\":" + std::to_string(id) +
                             ",\"ok\":(true|false),\"(?:value|error)\":(.*?)\\}(?=,\\{\"(?:id|event)\"|\\]\\);)");
    std::istringstream lines(transcript);
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (line.starts_with("script ") && std::regex_search(line, m, pattern))
            return Settled{m[1] == "true", m[2]};
    }
    return std::nullopt;
}

class ShellTest : public testing::Test {
protected:
    static void SetUpTestSuite() { installRuntime(hostPath("ORBEL_WEBVIEW_DOUBLE")); }
};

constexpr char PageUrl[] = "https://orbel.invalid/index.html";

TEST_F(ShellTest, WindowStaysHiddenUntilTheLauncherPageHasLoadedThenShowsCentredAtItsSize)
{
    Client client("navigation-delay 1500\n");
    HWND w = nullptr;
    ASSERT_TRUE(eventually([&] { return (w = client.window()) != nullptr; })) << client.errors();
    // Created, with its web view, but not shown while the page is loading.
    EXPECT_FALSE(IsWindowVisible(w));
    ASSERT_TRUE(eventually([&] { return client.says("navigate "); }));
    EXPECT_FALSE(IsWindowVisible(w));
    ASSERT_TRUE(eventually([&] { return IsWindowVisible(w) != FALSE; }));

    const std::string t = client.transcript();
    EXPECT_NE(t.find(std::string("completed ") + PageUrl + " success=1 window-visible=0"), std::string::npos) << t;
    const SIZE size = sizeOf(w);
    EXPECT_EQ(size.cx, 1400);
    EXPECT_EQ(size.cy, 900);
    RECT r{};
    GetWindowRect(w, &r);
    const RECT area = workArea();
    EXPECT_NEAR(r.left - area.left, (area.right - area.left - 1400) / 2, 1);
    EXPECT_NEAR(r.top - area.top, (area.bottom - area.top - 900) / 2, 1);
    EXPECT_FALSE(IsIconic(w));
    EXPECT_FALSE(IsZoomed(w));

    // The launcher page itself, served by the client from its own origin.
    EXPECT_NE(t.find(std::string("served ") + PageUrl + " 200 "), std::string::npos) << t;
    EXPECT_NE(t.find("Content-Type: text/html; charset=utf-8"), std::string::npos) << t;
    EXPECT_NE(t.find("filter https://orbel.invalid/*"), std::string::npos) << t;
    // The engine as the client sets it up.
    EXPECT_NE(t.find("entry flag=1 kind=0 user-data="), std::string::npos) << t;
    EXPECT_NE(t.find("\\Orbel.exe\n"), std::string::npos) << "user data named after the executable:\n" << t;
    EXPECT_NE(t.find("target=94.0.992.31 newer-options=refused"), std::string::npos) << t;
    EXPECT_NE(t.find(orbel::webEngineArguments()), std::string::npos) << t;
    EXPECT_NE(t.find("settings dev-tools=0 context-menus=0 status-bar=0 zoom-control=0 accelerator-keys=0 swipe=0 "
                     "pinch-zoom=1 host-objects=0"),
              std::string::npos)
        << t;
    EXPECT_NE(t.find("user-agent " + std::string(orbel::WebViewUserAgent) + "\n"), std::string::npos) << t;
    EXPECT_NE(t.find("background 255 11 17 32"), std::string::npos) << t;
    EXPECT_NE(t.find("document-script token=found top-only=yes"), std::string::npos) << t;

    // The close button ends the process with exit code 0.
    PostMessageW(w, WM_CLOSE, 0, 0);
    EXPECT_EQ(client.exitCode(), 0u) << client.errors();
    EXPECT_TRUE(client.says("controller-closed"));
}

TEST_F(ShellTest, BridgeCallsRoundTripForeignOrSubFrameCallsGetNoAnswerForeignPagesStayOut)
{
    const std::string own = PageUrl;
    const auto call = [](int id, const char* method, const char* args, bool token = true) {
        return std::string("{") + (token ? "\"token\":\"$TOKEN\"," : "") + "\"id\":" + std::to_string(id) +
               ",\"method\":\"" + method + "\",\"args\":" + args + "}";
    };
    Client client("wait 300\n"
                  "post " + own + " " + call(1, "Greet", "[\"wine\"]") + "\n" +
                  "post " + own + " " + call(2, "Greet", "[]") + "\n" +
                  "post " + own + " " + call(3, "SetWindowSize", "[\"wide\",10]") + "\n" +
                  "post " + own + " " + call(4, "IsMiniMode", "[]") + "\n" +
                  "post " + own + " " + call(5, "Greet", "[null]") + "\n" +
                  "post " + own + " " + call(6, "NoSuchMethod", "[]") + "\n" +
                  // A document of another origin, with the launch's token.
                  "post https://evil.example/page " + call(7, "Greet", "[\"foreign\"]") + "\n" +
                  // A sub-frame of an allowed origin: the bridge and its token are not there.
                  "post http://127.0.0.1:5002/app " + call(8, "Greet", "[\"frame\"]", false) + "\n" +
                  // Not a text message.
                  "post-json " + own + " " + call(9, "Greet", "[\"json\"]") + "\n" +
                  "wait 1000\n"
                  // The top-level document went elsewhere: nothing is accepted from it.
                  "top https://evil.example/\n" +
                  "post " + own + " " + call(10, "Greet", "[\"moved\"]") + "\n" +
                  "wait 500\n"
                  "top " + own + "\n" +
                  "post " + own + " " + call(11, "SetWindowSize", "[100,100]") + "\n" +
                  // Calls run at the same time: one at a time where the order matters.
                  "wait 500\n"
                  "post " + own + " " + call(12, "ToggleAppFullscreen", "[]") + "\n" +
                  "wait 500\n"
                  "post " + own + " " + call(13, "IsAppFullscreen", "[]") + "\n" +
                  "wait 500\n"
                  "post " + own + " " + call(14, "ToggleAppFullscreen", "[]") + "\n" +
                  "wait 500\n"
                  "post " + own + " " + call(15, "IsAppFullscreen", "[]") + "\n" +
                  "post " + own + " " + call(16, "IsWindowMinimised", "[]") + "\n" +
                  // The window shows only allowed pages and opens no window of the engine's own.
                  "navigate https://evil.example/\n"
                  "new-window https://evil.example/popup 0\n"
                  "wait 1000\n"
                  "mark done\n");
    ASSERT_TRUE(eventually([&] { return client.says("mark done"); }, 20s)) << client.transcript() << client.errors();
    const std::string t = client.transcript();

    struct Case {
        int id;
        bool ok;
        const char* payload;  // part of the payload
    } cases[] = {
        {1, true, "\"Hello wine, It's show time!\""},
        {2, false, "takes 1 argument, got 0"},
        {3, false, "SetWindowSize"},
        {4, true, "false"},
        {5, true, "\"Hello , It's show time!\""},
        {6, false, "no such bound method"},
        {11, true, "null"},
        {12, true, "true"},
        {13, true, "true"},
        {14, true, "false"},
        {15, true, "false"},
        {16, true, "false"},
    };
    for (const Case& c : cases) {
        const auto s = settled(t, c.id);
        ASSERT_TRUE(s) << "call " << c.id << " got no answer\n" << t;
        EXPECT_EQ(s->ok, c.ok) << "call " << c.id << ": " << s->payload;
        EXPECT_NE(s->payload.find(c.payload), std::string::npos) << "call " << c.id << ": " << s->payload;
    }
    for (int dropped : {7, 8, 9, 10})
        EXPECT_FALSE(settled(t, dropped)) << "call " << dropped << " was answered\n" << t;
    EXPECT_NE(t.find("cancelled https://evil.example/\n"), std::string::npos) << t;
    EXPECT_NE(t.find("new-window https://evil.example/popup handled=1"), std::string::npos) << t;

    // SetWindowSize(100, 100) stopped at the minimum size, and leaving
    // fullscreen brought that size back.
    HWND w = client.window();
    ASSERT_TRUE(w);
    const SIZE size = sizeOf(w);
    EXPECT_EQ(size.cx, 300);
    EXPECT_EQ(size.cy, 200);
    PostMessageW(w, WM_CLOSE, 0, 0);
    EXPECT_EQ(client.exitCode(), 0u);
}

TEST_F(ShellTest, MinimiseBecomesMiniModeAndCloseInMiniModeReturnsToTheMainWindow)
{
    Client client("");
    HWND w = nullptr;
    ASSERT_TRUE(eventually([&] { return (w = client.window()) && IsWindowVisible(w); })) << client.errors();
    // The start-up hook installs the interception within a few of its attempts.
    std::this_thread::sleep_for(1500ms);
    PostMessageW(w, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    ASSERT_TRUE(eventually([&] { return client.says("ENTER_MINI_MODE_TRIGGERED"); })) << client.transcript();
    EXPECT_TRUE(eventually([&] { return sizeOf(w).cx == 480 && sizeOf(w).cy == 270; }));
    EXPECT_FALSE(IsIconic(w));
    EXPECT_TRUE(IsWindowVisible(w));
    EXPECT_TRUE(GetWindowLongW(w, GWL_EXSTYLE) & WS_EX_TOPMOST);

    // In mini mode the close button brings the main window back instead.
    PostMessageW(w, WM_CLOSE, 0, 0);
    ASSERT_TRUE(eventually([&] { return client.says("RESTORE_MAIN_WINDOW"); })) << client.transcript();
    EXPECT_TRUE(eventually([&] { return sizeOf(w).cx == 1400 && sizeOf(w).cy == 900; }));
    // Brought to the front, briefly always on top, then an ordinary window.
    EXPECT_TRUE(eventually([&] { return (GetWindowLongW(w, GWL_EXSTYLE) & WS_EX_TOPMOST) == 0; }));
    EXPECT_FALSE(client.exitCode(300ms));

    PostMessageW(w, WM_CLOSE, 0, 0);
    EXPECT_EQ(client.exitCode(), 0u);
}

TEST_F(ShellTest, BrowserProcessFailureShowsTheBoxThenEndsWithMinusOne)
{
    Client client("wait 300\nprocess-failed 0\n");
    HWND box = nullptr;
    ASSERT_TRUE(eventually([&] { return (box = client.window(L"Error")) != nullptr; })) << client.errors();
    EXPECT_EQ(GetWindow(box, GW_OWNER), client.window());
    std::wstring text;
    EnumChildWindows(
        box,
        [](HWND child, LPARAM p) -> BOOL {
            wchar_t buffer[256] = {};
            GetWindowTextW(child, buffer, 256);
            if (std::wstring_view(buffer).find(L"WebView2") != std::wstring_view::npos)
                *reinterpret_cast<std::wstring*>(p) = buffer;
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&text));
    EXPECT_EQ(text, L"The WebView2 process crashed and the application needs to be restarted.");
    EXPECT_FALSE(client.exitCode(300ms)) << "the process waits for the box";

    PostMessageW(box, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(client.exitCode(), static_cast<DWORD>(-1));
}

TEST_F(ShellTest, RendererFailureKeepsTheWindowVisible)
{
    Client client("wait 300\nprocess-failed 1\nwait 300\nprocess-failed 2\nwait 300\nmark done\n");
    ASSERT_TRUE(eventually([&] { return client.says("mark done"); })) << client.errors();
    HWND w = client.window();
    ASSERT_TRUE(w);
    EXPECT_TRUE(IsWindowVisible(w));
    EXPECT_FALSE(client.window(L"Error"));
    EXPECT_FALSE(client.exitCode(300ms));
    PostMessageW(w, WM_CLOSE, 0, 0);
    EXPECT_EQ(client.exitCode(), 0u);
}

// A runtime that cannot give a view ends the start with the "Error:" line and
// exit code 0: no crash, no hidden process left behind.
TEST_F(ShellTest, RuntimeThatCannotStartEndsWithTheErrorLine)
{
    struct Case {
        const char* scenario;
        const char* message;
    } cases[] = {
        {"entry-result 0x80004005\n", "Error: cannot start the WebView2 runtime (0x80004005)"},
        {"environment-result 0x80070002\n", "Error: cannot create the WebView2 environment (0x80070002)"},
        {"controller-result 0x80070005\n", "Error: cannot create the WebView2 view (0x80070005)"},
    };
    for (const Case& c : cases) {
        Client client(c.scenario);
        EXPECT_EQ(client.exitCode(), 0u) << c.scenario;
        EXPECT_NE(client.errors().find(c.message), std::string::npos) << c.scenario << client.errors();
        EXPECT_FALSE(client.window()) << c.scenario;
    }
}

TEST_F(ShellTest, RuntimeLibraryWithoutTheEntryPointEndsWithTheErrorLine)
{
    installRuntime(hostPath("ORBEL_WEBVIEW_NO_ENTRY"));
    Client client("");
    const auto code = client.exitCode();
    installRuntime(hostPath("ORBEL_WEBVIEW_DOUBLE"));
    EXPECT_EQ(code, 0u);
    EXPECT_NE(client.errors().find("Error: the WebView2 runtime has no entry point"), std::string::npos)
        << client.errors();
}

// ApplyUpdate on the real client: WinHTTP fetches from a local server, the
// Authenticode check (against the update tests' throw-away CA, added to this
// prefix's roots) passes a signed newer build, the script is written, and a
// recording stand-in for powershell.exe, first on PATH, is started with the
// fixed arguments in the client's environment; the client then ends with 0.
// Wine's own powershell.exe is an empty stub, so the script itself is not run
// here (the Linux script runs for real in tests/update).
TEST_F(ShellTest, ApplyUpdateVerifiesTheDownloadHandsOverToPowerShellAndEndsWithZero)
{
    const char* port = std::getenv("ORBEL_TEST_HTTP_PORT");
    ASSERT_TRUE(port) << "run through run_with_server.sh";
    {
        const std::string der = readFile(hostPath("ORBEL_UPDATE_TEST_CA"));
        ASSERT_FALSE(der.empty());
        HCERTSTORE root = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
        ASSERT_NE(root, nullptr);
        CertAddEncodedCertificateToStore(root, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
                                         static_cast<DWORD>(der.size()), CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
        CertCloseStore(root, 0);
    }
    const std::wstring temp = tempDir();
    const std::wstring bin = temp + L"orbel-ps-" + std::to_wstring(GetCurrentProcessId());
    const std::wstring empty = bin + L"-empty";
    CreateDirectoryW(bin.c_str(), nullptr);
    CreateDirectoryW(empty.c_str(), nullptr);
    ASSERT_TRUE(CopyFileW(hostPath("ORBEL_UPDATE_RECORDER").c_str(), (bin + L"\\powershell.exe").c_str(), FALSE));
    const std::wstring record = bin + L"\\record";
    const std::wstring script = temp + L"orbel_update.ps1";
    // The downloaded files the client left in the temporary directory.
    const auto downloadFiles = [&] {
        std::vector<std::filesystem::path> found;
        for (const auto& e : std::filesystem::directory_iterator(temp))
            if (e.path().filename().wstring().starts_with(L"Orbel_update_"))
                found.push_back(e.path());
        return found;
    };
    const auto downloads = [&] { return static_cast<int>(downloadFiles().size()); };
    const auto clean = [&] {
        DeleteFileW(record.c_str());
        DeleteFileW(script.c_str());
        for (const auto& file : downloadFiles())
            std::filesystem::remove(file);
    };
    clean();
    wchar_t savedPath[8192] = {};
    GetEnvironmentVariableW(L"PATH", savedPath, 8192);
    SetEnvironmentVariableW(L"ORBEL_RECORDER_OUT", record.c_str());
    SetEnvironmentVariableW(L"ORBEL_RECORDER_PROBE", L"the client's environment");

    const std::string origin = std::string("http://127.0.0.1:") + port;
    const auto apply = [&](int id, const std::string& path) {
        return "post " + std::string(PageUrl) + " {\"token\":\"$TOKEN\",\"id\":" + std::to_string(id) +
               ",\"method\":\"ApplyUpdate\",\"args\":[\"" + origin + path + "\"]}\n";
    };

    // Without a powershell.exe on PATH: the file and the script stay, the client runs on.
    SetEnvironmentVariableW(L"PATH", empty.c_str());
    {
        Client client("wait 300\n" + apply(1, "/file/good") + "wait 200\nmark sent\n");
        SetEnvironmentVariableW(L"PATH", savedPath);
        ASSERT_TRUE(eventually([&] { return settled(client.transcript(), 1).has_value(); }, 60s)) << client.transcript();
        const auto missing = settled(client.transcript(), 1);
        EXPECT_FALSE(missing->ok);
        EXPECT_NE(missing->payload.find("powershell.exe: not found on the executable search path"), std::string::npos)
            << missing->payload;
        EXPECT_EQ(client.exitCode(2s), std::nullopt) << "the client keeps running";
        EXPECT_EQ(downloads(), 1);
        EXPECT_TRUE(std::filesystem::exists(script));
    }
    clean();

    // With the stand-in first on PATH: a refused download first, then the update.
    SetEnvironmentVariableW(L"PATH", (bin + L";" + savedPath).c_str());
    Client client("wait 300\n" + apply(2, "/status/404") + "wait 1500\n" + apply(3, "/file/unsigned") + "wait 3000\n" +
                  apply(4, "/file/good") + "wait 10000\n");
    SetEnvironmentVariableW(L"PATH", savedPath);
    const auto code = client.exitCode(90s);
    const std::string t = client.transcript();
    ASSERT_EQ(code, 0u) << t << client.errors();
    const auto notFound = settled(t, 2), unsignedFile = settled(t, 3), good = settled(t, 4);
    ASSERT_TRUE(notFound && unsignedFile && good) << t;
    EXPECT_FALSE(notFound->ok);
    EXPECT_NE(notFound->payload.find("(HTTP 404)"), std::string::npos) << notFound->payload;
    EXPECT_FALSE(unsignedFile->ok);
    EXPECT_TRUE(good->ok) << good->payload;

    // The runner's record: the fixed arguments, and the client's environment.
    ASSERT_TRUE(eventually([&] { return !readFile(record).empty(); }, 10s));
    const std::string recorded = readFile(record);
    std::vector<std::string> items;
    for (std::size_t start = 0, end; (end = recorded.find('\0', start)) != std::string::npos; start = end + 1)
        items.push_back(recorded.substr(start, end - start));
    const std::vector<std::string> expected{"-NoProfile", "-WindowStyle", "Hidden", "-ExecutionPolicy", "Bypass", "-File",
                                            narrow(script), "the client's environment"};
    EXPECT_EQ(items, expected);

    // The script: byte-order mark, no carriage return, the executable's path with doubled backslashes.
    const std::string text = readFile(script);
    EXPECT_TRUE(text.starts_with("\xEF\xBB\xBF")) << text.substr(0, 16);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    std::string exe = narrow(hostPath("ORBEL_CLIENT")), doubled;
    for (char c : exe)
        doubled += c == '\\' ? std::string("\\\\") : std::string(1, c);
    EXPECT_NE(text.find("$dstFile = \"" + doubled + "\""), std::string::npos) << text.substr(0, 600);
    EXPECT_NE(text.find("$procName = \"Orbel\""), std::string::npos);
    EXPECT_EQ(downloads(), 1) << "the refused downloads left nothing";
    clean();
}

} // namespace
