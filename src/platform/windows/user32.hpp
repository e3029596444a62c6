#pragma once

// The user32.dll procedures that window control calls directly. The library
// is loaded from the system directory on the first call of any of them, and
// each procedure is looked up by name on its own first call and kept; no
// import of user32 is linked for them. A procedure the system lacks yields
// a null pointer, and its call returns the type's empty value.

#include <windows.h>

#include <cstddef>
#include <type_traits>
#include <utility>

namespace orbel::win32::user32 {

// Move-only handle of a library loaded from the system directory.
class SystemLibrary {
public:
    explicit SystemLibrary(const wchar_t* fileName) noexcept
        : m_module(LoadLibraryExW(fileName, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32))
    {
    }
    SystemLibrary(SystemLibrary&& other) noexcept : m_module(std::exchange(other.m_module, nullptr)) {}
    SystemLibrary& operator=(SystemLibrary&& other) noexcept
    {
        std::swap(m_module, other.m_module);
        return *this;
    }
    SystemLibrary(const SystemLibrary&) = delete;
    SystemLibrary& operator=(const SystemLibrary&) = delete;
    ~SystemLibrary()
    {
        if (m_module)
            FreeLibrary(m_module);
    }

    template <typename Fn>
    Fn find(const char* name) const noexcept
    {
        if (!m_module)
            return nullptr;
        // GetProcAddress hands out an untyped FARPROC; the caller names the type.
        return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(m_module, name)));
    }

private:
    HMODULE m_module;
};

// Loaded on first use; kept until the process ends.
inline const SystemLibrary& library()
{
    static const SystemLibrary user32(L"user32.dll");
    return user32;
}

// A procedure name usable as a template argument.
template <std::size_t N>
struct ProcName {
    constexpr ProcName(const char (&text)[N]) noexcept
    {
        for (std::size_t i = 0; i < N; ++i)
            value[i] = text[i];
    }
    char value[N];
};

template <ProcName Name, typename Fn>
struct Procedure;

template <ProcName Name, typename R, typename... Args>
struct Procedure<Name, R(WINAPI*)(Args...)> {
    using Pointer = R(WINAPI*)(Args...);

    // Looked up on the first call, from whichever thread makes it.
    static Pointer address() noexcept
    {
        static const Pointer resolved = library().find<Pointer>(Name.value);
        return resolved;
    }
    bool available() const noexcept { return address() != nullptr; }
    R operator()(Args... args) const noexcept
    {
        if (Pointer fn = address())
            return fn(args...);
        if constexpr (!std::is_void_v<R>)
            return R{};
    }
};

inline constexpr Procedure<"FindWindowW", decltype(&::FindWindowW)> FindWindowW;
inline constexpr Procedure<"GetForegroundWindow", decltype(&::GetForegroundWindow)> GetForegroundWindow;
inline constexpr Procedure<"GetWindowThreadProcessId", decltype(&::GetWindowThreadProcessId)> GetWindowThreadProcessId;
inline constexpr Procedure<"AttachThreadInput", decltype(&::AttachThreadInput)> AttachThreadInput;
inline constexpr Procedure<"ShowWindow", decltype(&::ShowWindow)> ShowWindow;
inline constexpr Procedure<"SetForegroundWindow", decltype(&::SetForegroundWindow)> SetForegroundWindow;
inline constexpr Procedure<"BringWindowToTop", decltype(&::BringWindowToTop)> BringWindowToTop;
inline constexpr Procedure<"SetFocus", decltype(&::SetFocus)> SetFocus;
inline constexpr Procedure<"EnumWindows", decltype(&::EnumWindows)> EnumWindows;
inline constexpr Procedure<"IsWindowVisible", decltype(&::IsWindowVisible)> IsWindowVisible;
inline constexpr Procedure<"GetWindow", decltype(&::GetWindow)> GetWindow;
inline constexpr Procedure<"SetWindowPos", decltype(&::SetWindowPos)> SetWindowPos;
inline constexpr Procedure<"GetWindowLongW", decltype(&::GetWindowLongW)> GetWindowLongW;
inline constexpr Procedure<"SetWindowLongW", decltype(&::SetWindowLongW)> SetWindowLongW;
inline constexpr Procedure<"SetWindowLongPtrW", decltype(&::SetWindowLongPtrW)> SetWindowLongPtrW;
// Not among the procedures declared at start: read before subclassing so the
// previous procedure is known before the first message reaches ours.
inline constexpr Procedure<"GetWindowLongPtrW", decltype(&::GetWindowLongPtrW)> GetWindowLongPtrW;
inline constexpr Procedure<"CallWindowProcW", decltype(&::CallWindowProcW)> CallWindowProcW;
inline constexpr Procedure<"GetSystemMetrics", decltype(&::GetSystemMetrics)> GetSystemMetrics;

} // namespace orbel::win32::user32
