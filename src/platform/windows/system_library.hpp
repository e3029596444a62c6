#pragma once

// Procedures of Windows system libraries, looked up at run time. Each library
// is loaded from the system directory on the first call of any of its
// procedures, and each procedure is looked up by name on its own first call
// and kept; no import library is linked for them. A procedure the system
// lacks yields a null pointer, and its call returns the type's empty value.
// The per-library headers (user32.hpp, version_dll.hpp, wintrust.hpp) only
// list their procedures.

#include <windows.h>

#include <cstddef>
#include <type_traits>
#include <utility>

namespace orbel::win32 {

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

// A fixed text usable as a template argument (a library's file name, a
// procedure's name).
template <typename Char, std::size_t N>
struct FixedName {
    constexpr FixedName(const Char (&text)[N]) noexcept
    {
        for (std::size_t i = 0; i < N; ++i)
            value[i] = text[i];
    }
    Char value[N];
};

template <std::size_t N>
FixedName(const wchar_t (&)[N]) -> FixedName<wchar_t, N>;
template <std::size_t N>
FixedName(const char (&)[N]) -> FixedName<char, N>;

// The library named `Dll`, loaded on first use and kept until the process ends.
template <FixedName Dll>
const SystemLibrary& systemLibrary()
{
    static const SystemLibrary library(Dll.value);
    return library;
}

template <FixedName Dll, FixedName Name, typename Fn>
struct Procedure;

template <FixedName Dll, FixedName Name, typename R, typename... Args>
struct Procedure<Dll, Name, R(WINAPI*)(Args...)> {
    using Pointer = R(WINAPI*)(Args...);

    // Looked up on the first call, from whichever thread makes it.
    static Pointer address() noexcept
    {
        static const Pointer resolved = systemLibrary<Dll>().template find<Pointer>(Name.value);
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

} // namespace orbel::win32
