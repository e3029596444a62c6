// Finding the installed web engine, and the start-up check that offers its
// installer when it is missing or too old.
#include "platform/windows/webview_runtime.hpp"

#include <windows.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

#include "core/error.hpp"
#include "core/health.hpp"
#include "core/http_client.hpp"
#include "core/runtime_check.hpp"
#include "platform/windows/system_message.hpp"
#include "platform/windows/utf16.hpp"

namespace orbel::win32 {
namespace {

// Both keys are prefixes that RuntimeClientGuid completes: the Clients key holds the version in
// "pv", and the ClientState key holds the folder in "EBWebView".
constexpr wchar_t ClientsKey[] = L"Software\\Microsoft\\EdgeUpdate\\Clients\\";
constexpr wchar_t ClientStateKey[] = L"Software\\Microsoft\\EdgeUpdate\\ClientState\\";
// Taken relative to the registered folder to get the engine file's full path.
constexpr wchar_t EngineDll[] = L"EBWebView\\x64\\EmbeddedBrowserWebView.dll";
// A registered text longer than this is not a version or a folder.
constexpr DWORD MaxValueBytes = 64 * 1024;

// A REG_SZ value in the 32-bit view, where the runtime's updater writes.
std::optional<std::wstring> readString(HKEY root, const std::wstring& subkey, const wchar_t* name)
{
    constexpr DWORD flags = RRF_RT_REG_SZ | RRF_SUBKEY_WOW6432KEY;
    DWORD size = 0;
    // The first call passes no buffer and only learns the size in bytes, terminator included.
    // Anything over 64 KiB is refused before memory is allocated.
    if (RegGetValueW(root, subkey.c_str(), name, flags, nullptr, nullptr, &size) != ERROR_SUCCESS ||
        size > MaxValueBytes)
        return std::nullopt;
    // One character more than reported. For example, 10 bytes gives 5 + 1 = 6 characters and a
    // stated size of 12 bytes. If the value grew between the two calls, the second call fails and
    // the result is nullopt.
    std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
    size = static_cast<DWORD>(value.size() * sizeof(wchar_t));
    if (RegGetValueW(root, subkey.c_str(), name, flags, nullptr, value.data(), &size) != ERROR_SUCCESS)
        return std::nullopt;
    // Cuts at the first NUL, which drops the terminator and the spare character.
    value.resize(wcsnlen(value.c_str(), value.size()));
    return value;
}

struct Registration {
    RuntimeRegistration facts;
    WebViewRuntime runtime;
};

std::optional<Registration> readRegistration(HKEY root)
{
    const auto version = readString(root, std::wstring(ClientsKey) + RuntimeClientGuid, L"pv");
    const auto folder = readString(root, std::wstring(ClientStateKey) + RuntimeClientGuid, L"EBWebView");
    // Either value alone is enough to count as registered under this root.
    if (!version && !folder)
        return std::nullopt;

    Registration reg;
    namespace fs = std::filesystem;
    std::error_code ec;
    // An empty or relative folder leaves the folder and the DLL path empty and engineFilePresent
    // at its default.
    if (folder && !folder->empty()) {
        fs::path dir(*folder);
        // A relative folder would name a DLL wherever the process happens to run.
        if (dir.is_absolute()) {
            reg.runtime.folder = *folder;
            reg.runtime.dllPath = (dir / EngineDll).wstring();
            // Through ec, a failed check reads as no file rather than throwing.
            reg.facts.engineFilePresent = fs::is_regular_file(reg.runtime.dllPath, ec);
        }
    }
    // The "pv" value wins. Without it, a folder ending in "\120.0.2210.91" gives the version text
    // "120.0.2210.91".
    if (version && !version->empty())
        reg.facts.versionText = narrow(*version);
    else if (!reg.runtime.folder.empty())
        // The version folder is named after the version it holds.
        reg.facts.versionText = narrow(fs::path(reg.runtime.folder).filename().wstring());
    if (reg.facts.versionText)
        reg.runtime.version = parseRuntimeVersion(*reg.facts.versionText).value_or(RuntimeVersion{});
    return reg;
}

Error failure(std::string_view phrase, DWORD code)
{
    return withCause(phrase, narrow(win32::systemMessage(code)));
}

// Owns a handle; closes it when done.
struct Handle {
    HANDLE h = nullptr;
    explicit Handle(HANDLE handle) : h(handle) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle()
    {
        if (h && h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
    }
    bool valid() const { return h && h != INVALID_HANDLE_VALUE; }
};

constexpr std::string_view DownloadPhrase = "Failed to download the WebView2 runtime installer";
// The installer is about 2 MB; this leaves room for a slow line.
constexpr auto DownloadTimeLimit = std::chrono::minutes(10);

// Fetches the installer with a limit covering the whole body, demands status 200, and streams each
// body block straight into the file.
std::expected<void, Error> download(std::string_view address, const std::wstring& path)
{
    const auto url = parseUrl(address);
    if (!url)
        return std::unexpected(withCause(DownloadPhrase, url.error()));
    http::ClientOptions options;
    options.timeout = DownloadTimeLimit;
    options.limit = http::TimeLimit::UntilBodyEnd;
    auto response = http::get(options, *url, {{"User-Agent", std::string(ProbeUserAgent)}});
    if (!response)
        return std::unexpected(withCause(DownloadPhrase, response.error().text));
    if (response->status() != 200)
        return std::unexpected(
            Error{std::string(DownloadPhrase) + " (HTTP " + std::to_string(response->status()) + ")"});

    Handle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid())
        return std::unexpected(failure("Failed to save the WebView2 runtime installer", GetLastError()));
    DWORD writeError = 0;
    // Returning false stops the read when a write fails. writeError is checked before the body
    // result, so a save failure is what gets reported.
    auto body = response->readBody([&](std::string_view block) {
        DWORD written = 0;
        if (!WriteFile(file.h, block.data(), static_cast<DWORD>(block.size()), &written, nullptr) ||
            written != block.size()) {
            writeError = GetLastError();
            return false;
        }
        return true;
    });
    if (writeError)
        return std::unexpected(failure("Failed to save the WebView2 runtime installer", writeError));
    if (!body)
        return std::unexpected(withCause(DownloadPhrase, body.error().text));
    return {};
}

// The installer may still hold its file for a moment after it ended.
void removeFile(const std::wstring& path)
{
    // Up to 20 attempts 100 ms apart, about two seconds. A file that is already gone counts as
    // removed, and after the last attempt it gives up silently.
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (DeleteFileW(path.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

std::expected<int, Error> runInstaller(const std::wstring& path)
{
    // The path is quoted so a temporary folder with spaces stays one argument. The installer runs
    // in its own folder.
    std::wstring commandLine = L"\"" + path + L"\" /silent /install";
    const std::wstring folder = std::filesystem::path(path).parent_path().wstring();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(path.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(),
                        &startup, &process))
        return std::unexpected(failure("Failed to start the WebView2 runtime installer", GetLastError()));
    Handle processHandle(process.hProcess), threadHandle(process.hThread);
    // The wait has no limit; both handles close on return.
    WaitForSingleObject(process.hProcess, INFINITE);
    // An exit code that cannot be read is reported as 1.
    DWORD code = 1;
    if (!GetExitCodeProcess(process.hProcess, &code))
        code = 1;
    return static_cast<int>(code);
}

// The steps that checkRuntime drives. probe keeps its latest discovery so ensureWebViewRuntime can
// return the runtime from the last probe.
class SystemInstallSteps final : public RuntimeInstallSteps {
public:
    explicit SystemInstallSteps(std::string_view installerUrl) : m_installerUrl(installerUrl) {}

    RuntimeState probe() override
    {
        m_found = findWebViewRuntime();
        return m_found.state;
    }

    bool askToInstall(std::string_view text) override
    {
        const std::wstring wtext = widen(text), title = widen(RuntimePromptTitle);
        // Only OK counts as consent; Cancel or closing the box returns false.
        return MessageBoxW(nullptr, wtext.c_str(), title.c_str(), MB_OKCANCEL) == IDOK;
    }

    void showError(std::string_view text) override
    {
        const std::wstring wtext = widen(text), title = widen(RuntimeErrorTitle);
        MessageBoxW(nullptr, wtext.c_str(), title.c_str(), MB_OK | MB_ICONERROR);
    }

    std::expected<int, Error> downloadAndRunInstaller() override
    {
        std::error_code ec;
        const auto temp = std::filesystem::temp_directory_path(ec);
        if (ec)
            return std::unexpected(Error{std::string(DownloadPhrase) + ": no temporary folder"});
        // The file has a fixed name in the temporary folder. It is removed after a failed download
        // and after the installer ends, whatever the exit code.
        const std::wstring path = (temp / RuntimeInstallerFileName).wstring();
        auto saved = download(m_installerUrl, path);
        if (!saved) {
            removeFile(path);
            return std::unexpected(saved.error());
        }
        auto code = runInstaller(path);
        removeFile(path);
        return code;
    }

    const RuntimeDiscovery& found() const { return m_found; }

private:
    // Only a view: the caller's URL must outlive this object, as the argument of
    // ensureWebViewRuntime does.
    std::string_view m_installerUrl;
    RuntimeDiscovery m_found;
};

} // namespace

RuntimeDiscovery findWebViewRuntime()
{
    std::vector<Registration> registrations;
    // Machine first, then user. This order is the index space for verdict.chosen.
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER})
        if (auto reg = readRegistration(root))
            registrations.push_back(std::move(*reg));
    std::vector<RuntimeRegistration> facts;
    for (const auto& reg : registrations)
        facts.push_back(reg.facts);
    const RuntimeVerdict verdict = judgeRuntime(facts);
    RuntimeDiscovery discovery;
    discovery.state = verdict.state;
    // chosen indexes registrations only when some runtime was judged present; otherwise the
    // runtime stays default.
    if (verdict.state != RuntimeState::Missing)
        discovery.runtime = registrations[verdict.chosen].runtime;
    return discovery;
}

std::expected<WebViewRuntime, Error> ensureWebViewRuntime(std::string_view installerUrl)
{
    SystemInstallSteps steps(installerUrl);
    // On success the runtime comes from the last probe, which may follow an install.
    if (auto checked = checkRuntime(steps); !checked)
        return std::unexpected(checked.error());
    return steps.found().runtime;
}

} // namespace orbel::win32
