// The user's default browser on Windows: ShellExecuteW with the "open" verb,
// shell32 loaded from the system directory on first use.
#include "core/open_in_browser.hpp"

#include <windows.h>

#include <cstdint>
#include <string>

#include "platform/windows/utf16.hpp"

namespace orbel::process {

std::expected<void, Error> openInBrowser(std::string_view url)
{
    using ShellExecuteWFn = HINSTANCE(WINAPI*)(HWND, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, INT);
    static const ShellExecuteWFn shellExecute = [] {
        HMODULE shell32 = LoadLibraryExW(L"shell32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        return shell32 ? reinterpret_cast<ShellExecuteWFn>(reinterpret_cast<void*>(GetProcAddress(shell32, "ShellExecuteW")))
                       : nullptr;
    }();
    if (!shellExecute)
        return std::unexpected(Error{"cannot open the browser: ShellExecuteW is missing"});
    const std::wstring address = win32::widen(url);
    const auto result = reinterpret_cast<std::intptr_t>(
        shellExecute(nullptr, L"open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    // Values up to 32 are errors.
    if (result <= 32)
        return std::unexpected(Error{"cannot open the browser: error " + std::to_string(result)});
    return {};
}

} // namespace orbel::process
