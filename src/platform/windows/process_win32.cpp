/*
 * Process services for Windows, built on the wide-character Win32 API with UTF-8 strings at the
 * interface and converted through widen and narrow. startDetached resolves the program with
 * findProgram and opens an inheritable null device for the child's standard streams. Where an
 * attribute list can be built, inheritance is limited to that one handle. The child starts hidden
 * in a new process group, and its handles are closed without waiting. OwnedHandle closes the null
 * device on every return path.
 */
#include "core/process.hpp"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/command_line.hpp"
#include "platform/windows/system_message.hpp"
#include "platform/windows/utf16.hpp"

namespace orbel::process {

std::optional<std::string> getEnv(std::string_view name)
{
    const std::wstring wname = win32::widen(name);
    DWORD size = GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
    // A zero return is either an unset variable (nullopt) or any other case, such as a variable
    // with an empty value, which gives an empty string.
    if (size == 0)
        return GetLastError() == ERROR_ENVVAR_NOT_FOUND ? std::nullopt : std::optional<std::string>("");
    std::wstring value(size, L'\0');
    // The first call gave the length including the terminator, and this one returns the copied
    // length without it, so the resize drops the terminator: a 3-character value gives 4, then 3.
    size = GetEnvironmentVariableW(wname.c_str(), value.data(), size);
    value.resize(size);
    return win32::narrow(value);
}

bool setEnv(std::string_view name, std::string_view value)
{
    // Both the Win32 block (inherited by CreateProcess) and the C runtime's copy.
    const std::wstring wname = win32::widen(name), wvalue = win32::widen(value);
    const bool ok = SetEnvironmentVariableW(wname.c_str(), wvalue.c_str()) != 0;
    // Only the SetEnvironmentVariableW result is returned; the C runtime copy is updated so
    // getenv-style reads in this process see the same value.
    _wputenv_s(wname.c_str(), wvalue.c_str());
    return ok;
}

void exitNow(int code)
{
    std::fflush(nullptr);
    ExitProcess(static_cast<UINT>(code));
}

std::expected<std::filesystem::path, std::string> executablePath()
{
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
        if (n == 0)
            return std::unexpected(win32::narrow(win32::systemMessage(GetLastError())));
        // A result equal to the buffer size means the name was cut off. The buffer doubles from
        // MAX_PATH (260, 520, ... 16640, 33280), and if it still truncates at a size of at least
        // 32768 the call gives up.
        if (n < name.size()) {
            name.resize(n);
            return std::filesystem::path(name);
        }
        if (name.size() >= 32768) // the longest path the system has
            return std::unexpected(std::string("the path is longer than the system allows"));
        name.resize(name.size() * 2);
    }
}

std::int64_t currentProcessId() { return static_cast<std::int64_t>(GetCurrentProcessId()); }

namespace {

std::string lastError() { return win32::narrow(win32::systemMessage(GetLastError())); }

// `program` when it names a path, else the first regular file of that name
// in the directories of PATH, in order. The current directory and the
// executable's own directory are not searched, so a file dropped there
// cannot stand in for the program.
std::optional<std::wstring> findProgram(const std::wstring& program)
{
    // A backslash, slash or colon marks a relative, absolute or drive-qualified path, which is
    // used as given with no search.
    if (program.find_first_of(L"\\/:") != std::wstring::npos)
        return program;
    const auto path = getEnv("PATH");
    if (!path)
        return std::nullopt;
    const std::wstring dirs = win32::widen(*path);
    std::size_t start = 0;
    // PATH is split on semicolons. The <= test lets the last segment run to the end, and the empty
    // segments left by doubled or trailing semicolons are skipped. The name is tried exactly as
    // given with no extension added, so "tool" does not match tool.exe.
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(L';', start);
        if (end == std::wstring::npos)
            end = dirs.size();
        std::wstring dir = dirs.substr(start, end - start);
        start = end + 1;
        if (dir.size() >= 2 && dir.front() == L'"' && dir.back() == L'"')
            dir = dir.substr(1, dir.size() - 2);
        if (dir.empty())
            continue;
        if (dir.back() != L'\\' && dir.back() != L'/')
            dir += L'\\';
        const std::wstring candidate = dir + program;
        const DWORD attributes = GetFileAttributesW(candidate.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY))
            return candidate;
    }
    return std::nullopt;
}

// Closes a handle when it leaves scope; both null and INVALID_HANDLE_VALUE count as no handle,
// since Win32 functions use either one to signal failure.
struct OwnedHandle {
    HANDLE h = INVALID_HANDLE_VALUE;
    ~OwnedHandle()
    {
        if (h && h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
    }
};

} // namespace

std::expected<void, std::string> startDetached(std::string_view program, std::span<const std::string> args)
{
    const auto file = findProgram(win32::widen(program));
    if (!file)
        return std::unexpected(std::string(program) + ": not found on the executable search path (PATH)");

    // The null device for the three standard streams, the only handle the
    // new process inherits.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    OwnedHandle null{CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                 OPEN_EXISTING, 0, nullptr)};
    if (null.h == INVALID_HANDLE_VALUE)
        return std::unexpected("the null device: " + lastError());

    STARTUPINFOEXW info{};
    info.StartupInfo.cb = sizeof(info);
    info.StartupInfo.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
    info.StartupInfo.wShowWindow = SW_HIDE;
    info.StartupInfo.hStdInput = info.StartupInfo.hStdOutput = info.StartupInfo.hStdError = null.h;

    DWORD flags = CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT;
    SIZE_T listSize = 0;
    // This first call only reports the needed size in listSize and fails by design, so its result
    // is not checked.
    InitializeProcThreadAttributeList(nullptr, 1, 0, &listSize);
    std::vector<char> list(listSize);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list.data());
    // The attribute list refers to this array, so it must live until CreateProcessW has run.
    HANDLE inherited[] = {null.h};
    // EXTENDED_STARTUPINFO_PRESENT is set only when the list was both built and filled, so
    // CreateProcessW reads lpAttributeList only then; cb above already gives the size of the
    // extended structure.
    bool haveList = listSize > 0 && InitializeProcThreadAttributeList(attributes, 1, 0, &listSize);
    if (haveList &&
        UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited, sizeof(inherited),
                                  nullptr, nullptr)) {
        info.lpAttributeList = attributes;
        flags |= EXTENDED_STARTUPINFO_PRESENT;
    }

    std::wstring commandLine = win32::widen(command_line::windowsCommandLine(win32::narrow(*file), args));
    PROCESS_INFORMATION started{};
    // No environment block given: the new process gets ours.
    const BOOL ok = CreateProcessW(file->c_str(), commandLine.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr,
                                   &info.StartupInfo, &started);
    // The error text is taken before DeleteProcThreadAttributeList, which could otherwise
    // overwrite the last error.
    const std::string failure = ok ? std::string() : lastError();
    if (haveList)
        DeleteProcThreadAttributeList(attributes);
    if (!ok)
        return std::unexpected(win32::narrow(*file) + ": " + failure);
    // The child is not waited for; closing both handles leaves it running and lets the system free
    // its objects when it ends.
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    return {};
}

} // namespace orbel::process
