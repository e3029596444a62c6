// Window control on Win32: the main window found by its title with the
// user32 procedures looked up at run time, and the minimise interception by
// subclassing the shell's window procedure.
#include "core/window_control.hpp"

#include <string>

#include "core/mini_mode.hpp"
#include "platform/windows/user32.hpp"
#include "platform/windows/utf16.hpp"
#include "platform/windows/window_procedure.hpp"

namespace orbel {

namespace u32 = win32::user32;

namespace {

HWND toHwnd(WindowHandle handle) { return reinterpret_cast<HWND>(handle); }

struct EnumSlot {
    DWORD processId;
    HWND found;
};

BOOL CALLBACK pickProcessWindow(HWND window, LPARAM argument)
{
    auto& slot = *reinterpret_cast<EnumSlot*>(argument);
    DWORD owner = 0;
    u32::GetWindowThreadProcessId(window, &owner);
    if (owner != slot.processId)
        return TRUE;
    if (u32::GetWindow(window, GW_OWNER))
        return TRUE;  // dialogs and other owned windows
    if (u32::IsWindowVisible(window)) {
        slot.found = window;
        return FALSE;
    }
    if (!slot.found)
        slot.found = window;
    return TRUE;
}

} // namespace

WindowHandle findMainWindow(std::string_view title)
{
    if (!title.empty() && title.find('\0') == std::string_view::npos) {
        const std::wstring wide = win32::widen(title);
        if (HWND window = u32::FindWindowW(nullptr, wide.c_str()))
            return reinterpret_cast<WindowHandle>(window);
    }
    EnumSlot slot{GetCurrentProcessId(), nullptr};
    // Stopping early makes EnumWindows report failure; the slot is the answer.
    u32::EnumWindows(&pickProcessWindow, reinterpret_cast<LPARAM>(&slot));
    return reinterpret_cast<WindowHandle>(slot.found);
}

void bringWindowToForeground(std::string_view title)
{
    HWND window = toHwnd(findMainWindow(title));
    if (!window)
        return;
    const DWORD ownThread = GetCurrentThreadId();
    HWND foreground = u32::GetForegroundWindow();
    const DWORD foregroundThread = foreground ? u32::GetWindowThreadProcessId(foreground, nullptr) : 0;
    // Sharing the foreground thread's input state lets SetForegroundWindow
    // pass the system's foreground lock.
    bool attached = false;
    if (foregroundThread != 0 && foregroundThread != ownThread)
        attached = u32::AttachThreadInput(ownThread, foregroundThread, TRUE) != FALSE;
    constexpr UINT keepPlaceShow = SWP_NOSIZE | SWP_NOMOVE | SWP_SHOWWINDOW;
    u32::ShowWindow(window, SW_RESTORE);
    u32::SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, keepPlaceShow);
    u32::SetWindowPos(window, HWND_NOTOPMOST, 0, 0, 0, 0, keepPlaceShow);
    u32::BringWindowToTop(window);
    u32::SetForegroundWindow(window);
    u32::SetFocus(window);
    if (attached)
        u32::AttachThreadInput(ownThread, foregroundThread, FALSE);
}

bool setWindowMaximizeEnabled(std::string_view title, bool enabled)
{
    HWND window = toHwnd(findMainWindow(title));
    if (!window)
        return false;
    const LONG style = u32::GetWindowLongW(window, GWL_STYLE);
    if (style == 0)
        return false;
    const LONG box = static_cast<LONG>(WS_MAXIMIZEBOX);
    u32::SetWindowLongW(window, GWL_STYLE, enabled ? (style | box) : (style & ~box));
    // The frame is drawn from the style only when asked to recompute it.
    u32::SetWindowPos(window, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_FRAMECHANGED);
    return true;
}

ScreenSize getScreenSize()
{
    return screenOrFallback(u32::GetSystemMetrics(SM_CXSCREEN), u32::GetSystemMetrics(SM_CYSCREEN));
}

} // namespace orbel
