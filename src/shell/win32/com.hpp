#pragma once

// Small COM helpers for the web-view runtime's objects: an owning reference,
// handler objects around a callable, and the runtime's strings.

#include <windows.h>
#include <objbase.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <utility>

namespace orbel::win32 {

// Owns one reference to a COM object.
template <typename T>
class ComRef {
public:
    ComRef() = default;
    ComRef(const ComRef& other) : m_ptr(other.m_ptr) { addRef(); }
    ComRef(ComRef&& other) noexcept : m_ptr(std::exchange(other.m_ptr, nullptr)) {}
    ComRef& operator=(ComRef other) noexcept
    {
        std::swap(m_ptr, other.m_ptr);
        return *this;
    }
    ~ComRef() { reset(); }

    // Takes a reference the caller already holds (an out-parameter's).
    static ComRef adopt(T* ptr)
    {
        ComRef r;
        r.m_ptr = ptr;
        return r;
    }
    // Adds a reference of our own to a borrowed pointer.
    static ComRef share(T* ptr)
    {
        ComRef r;
        r.m_ptr = ptr;
        r.addRef();
        return r;
    }

    T* get() const { return m_ptr; }
    T* operator->() const { return m_ptr; }
    explicit operator bool() const { return m_ptr != nullptr; }
    // For out-parameters: drops the current object first.
    T** put()
    {
        reset();
        return &m_ptr;
    }
    void reset()
    {
        if (m_ptr)
            std::exchange(m_ptr, nullptr)->Release();
    }

    // QueryInterface for a later version; empty when the object lacks it.
    template <typename U>
    ComRef<U> query(const GUID& iid) const
    {
        ComRef<U> out;
        if (m_ptr && FAILED(m_ptr->QueryInterface(iid, reinterpret_cast<void**>(out.put()))))
            out.reset();
        return out;
    }

private:
    void addRef()
    {
        if (m_ptr)
            m_ptr->AddRef();
    }
    T* m_ptr = nullptr;
};

// Implementations of the runtime's interfaces: see webview2_abi.hpp for why
// they have no virtual destructor.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

// A handler object of interface `I` (IID `iid`) whose Invoke(Args...) calls
// `fn`. Created with one reference, which the creator hands on or drops; the
// runtime holds references of its own as long as it needs the handler.
template <typename I, const GUID& iid, typename... Args>
class Handler final : public I {
public:
    using Function = std::function<HRESULT(Args...)>;

    static ComRef<I> make(Function fn) { return ComRef<I>::adopt(new Handler(std::move(fn))); }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override
    {
        if (!out)
            return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, iid)) {
            *out = static_cast<I*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const ULONG left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return m_fn(args...); }

private:
    explicit Handler(Function fn) : m_fn(std::move(fn)) {}
    ~Handler() = default;
    std::atomic<ULONG> m_refs{1};
    Function m_fn;
};

#pragma GCC diagnostic pop

// Takes a runtime string (CoTaskMemAlloc'ed) and frees it.
inline std::wstring takeString(LPWSTR text)
{
    std::wstring out = text ? text : L"";
    CoTaskMemFree(text);
    return out;
}

// A copy the runtime frees with CoTaskMemFree.
inline LPWSTR taskString(const std::wstring& text)
{
    auto* out = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    if (out)
        std::copy(text.c_str(), text.c_str() + text.size() + 1, out);
    return out;
}

} // namespace orbel::win32
