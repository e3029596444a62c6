// Minimise interception on Win32: the shell's window procedure subclassed
// from the installer task.
#include "platform/windows/window_procedure.hpp"

#include "core/window_control.hpp"
#include "platform/windows/user32.hpp"

namespace orbel {

namespace u32 = win32::user32;

namespace win32 {

std::atomic<LONG_PTR> prevWndProc{0};
std::atomic<const MinimiseHandler*> minimiseHandler{nullptr};

LRESULT CALLBACK customWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (isMinimiseCommand(message, wParam)) {
        const MinimiseHandler* handler = minimiseHandler.load();
        if (handler && (*handler)())
            return 0;  // taken: swallowed, the window stays as it is
    }
    const LONG_PTR previous = prevWndProc.load();
    if (previous == 0)
        return 0;  // unreachable: published before this procedure is installed
    return u32::CallWindowProcW(reinterpret_cast<WNDPROC>(previous), window, message, wParam, lParam);
}

} // namespace win32

bool installMinimiseInterception(WindowHandle handle, MinimiseHandler onMinimise)
{
    HWND window = reinterpret_cast<HWND>(handle);
    if (!window || !onMinimise)
        return false;
    // Messages reach the window on its own thread while we replace the
    // procedure here, so the previous one is published before ours is live.
    const bool wide = u32::SetWindowLongPtrW.available();
    const LONG_PTR current = wide ? u32::GetWindowLongPtrW(window, GWLP_WNDPROC)
                                  : static_cast<LONG_PTR>(u32::GetWindowLongW(window, GWLP_WNDPROC));
    const auto ours = reinterpret_cast<LONG_PTR>(&win32::customWndProc);
    if (current == ours)
        return true;  // already in place; ours must never become its own predecessor
    if (current == 0)
        return false;
    // The first handler stays: the procedure may be reading it at any time.
    if (!win32::minimiseHandler.load()) {
        const MinimiseHandler* expected = nullptr;
        auto* handler = new MinimiseHandler(std::move(onMinimise));
        if (!win32::minimiseHandler.compare_exchange_strong(expected, handler))
            delete handler;
    }
    win32::prevWndProc.store(current);
    // A system with only the 32-bit call keeps procedures in 32 bits.
    const LONG_PTR previous = wide ? u32::SetWindowLongPtrW(window, GWLP_WNDPROC, ours)
                                   : static_cast<LONG_PTR>(u32::SetWindowLongW(window, GWLP_WNDPROC, static_cast<LONG>(ours)));
    if (previous == 0)
        return false;
    if (previous != current)
        win32::prevWndProc.store(previous);  // changed in between: the call's answer is the truth
    return true;
}

} // namespace orbel
