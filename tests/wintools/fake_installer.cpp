// Test tool: stands in for the web engine's installer. Records how it was
// started (its path and arguments, into %TEMP%\orbel-installer-run.txt),
// registers a runtime for the user when ORBEL_FAKE_INSTALL_VERSION is set
// (version folder under C:\orbel-fake-runtime) and exits with
// ORBEL_FAKE_INSTALL_EXIT (default 0).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

std::wstring env(const wchar_t* name)
{
    wchar_t value[512] = {};
    const DWORD n = GetEnvironmentVariableW(name, value, 512);
    return n && n < 512 ? std::wstring(value, n) : std::wstring();
}

void setValue(const std::wstring& key, const wchar_t* name, const std::wstring& value)
{
    RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), name, REG_SZ, value.c_str(),
                    static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

} // namespace

int wmain(int, wchar_t**)
{
    namespace fs = std::filesystem;
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    {
        std::wofstream record(fs::temp_directory_path() / L"orbel-installer-run.txt");
        record << L"path: " << self << L"\ncommand line: " << GetCommandLineW() << L"\n";
    }
    const std::wstring version = env(L"ORBEL_FAKE_INSTALL_VERSION");
    if (!version.empty()) {
        const fs::path folder = fs::path(L"C:\\orbel-fake-runtime") / version;
        fs::create_directories(folder / L"EBWebView" / L"x64");
        std::ofstream(folder / L"EBWebView" / L"x64" / L"EmbeddedBrowserWebView.dll") << "MZ";
        const std::wstring guid = L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
        setValue(L"Software\\Microsoft\\EdgeUpdate\\Clients\\" + guid, L"pv", version);
        setValue(L"Software\\Microsoft\\EdgeUpdate\\ClientState\\" + guid, L"EBWebView", folder.wstring());
    }
    const std::wstring code = env(L"ORBEL_FAKE_INSTALL_EXIT");
    return code.empty() ? 0 : _wtoi(code.c_str());
}
