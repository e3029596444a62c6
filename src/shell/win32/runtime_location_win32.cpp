#include "shell/win32/runtime_location.hpp"

#include <windows.h>

#include <string_view>

namespace orbel::win32 {

namespace {

constexpr wchar_t ClientStateKey[] = L"Software\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

// A text value from the 32-bit view of the registry, where the runtime registers.
std::wstring readText(HKEY root, const wchar_t* key, const wchar_t* name)
{
    wchar_t buffer[MAX_PATH * 2] = {};
    DWORD size = sizeof buffer - sizeof(wchar_t);
    const LSTATUS status = RegGetValueW(root, key, name, RRF_RT_REG_SZ | RRF_SUBKEY_WOW6432KEY, nullptr, buffer, &size);
    return status == ERROR_SUCCESS ? std::wstring(buffer) : std::wstring();
}

} // namespace

std::expected<std::wstring, Error> findEngineLibrary()
{
    // The machine-wide installation first, then the user's own.
    std::wstring folder = readText(HKEY_LOCAL_MACHINE, ClientStateKey, L"EBWebView");
    if (folder.empty())
        folder = readText(HKEY_CURRENT_USER, ClientStateKey, L"EBWebView");
    if (folder.empty())
        return std::unexpected(Error{"WebView2 runtime not installed"});
    while (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/'))
        folder.pop_back();
    return folder + L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";
}

} // namespace orbel::win32
