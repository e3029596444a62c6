#pragma once

#include <windows.h>

#include <atomic>

#include "core/window_control.hpp"

namespace orbel::win32 {

// The shell's own procedure for the main window, in place before ours;
// 0 until the installer task has published it (once it is non-zero it stays).
extern std::atomic<LONG_PTR> prevWndProc;
// Asked for every minimise command; published before the procedure is
// installed, never replaced once set (it lives as long as the process).
extern std::atomic<const MinimiseHandler*> minimiseHandler;

// Replaces the main window's procedure: the user's minimise command goes to
// the handler first and is swallowed when the handler takes it; everything
// else goes to the shell's procedure. Runs on the window's thread; it never
// waits.
LRESULT CALLBACK customWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// WM_SYSCOMMAND with SC_MINIMIZE; the low four bits of wParam are the system's own.
constexpr bool isMinimiseCommand(UINT message, WPARAM wParam)
{
    return message == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_MINIMIZE;
}

} // namespace orbel::win32
