#pragma once

#include <windows.h>

#include <atomic>

namespace orbel::win32 {

// The shell's own procedure for the main window, in place before ours;
// 0 until the installer task has published it (once it is non-zero it stays).
extern std::atomic<LONG_PTR> prevWndProc;

// Replaces the main window's procedure: the user's minimise command, in the
// main state, becomes compact mini mode; everything else goes to the shell's
// procedure. Runs on the window's thread; it never waits.
LRESULT CALLBACK customWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// WM_SYSCOMMAND with SC_MINIMIZE; the low four bits of wParam are the system's own.
constexpr bool isMinimiseCommand(UINT message, WPARAM wParam)
{
    return message == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_MINIMIZE;
}

} // namespace orbel::win32
