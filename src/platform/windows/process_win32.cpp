#include "core/process.hpp"

#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "platform/windows/utf16.hpp"

namespace orbel::process {

std::optional<std::string> getEnv(std::string_view name)
{
    const std::wstring wname = win32::widen(name);
    DWORD size = GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
    if (size == 0)
        return GetLastError() == ERROR_ENVVAR_NOT_FOUND ? std::nullopt : std::optional<std::string>("");
    std::wstring value(size, L'\0');
    size = GetEnvironmentVariableW(wname.c_str(), value.data(), size);
    value.resize(size);
    return win32::narrow(value);
}

bool setEnv(std::string_view name, std::string_view value)
{
    // Both the Win32 block (inherited by CreateProcess) and the C runtime's copy.
    const std::wstring wname = win32::widen(name), wvalue = win32::widen(value);
    const bool ok = SetEnvironmentVariableW(wname.c_str(), wvalue.c_str()) != 0;
    _wputenv_s(wname.c_str(), wvalue.c_str());
    return ok;
}

void exitNow(int code)
{
    std::fflush(nullptr);
    ExitProcess(static_cast<UINT>(code));
}

} // namespace orbel::process
