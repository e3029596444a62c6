#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

namespace orbel {

class App;

// Native window functions, implemented per platform (Win32: user32 looked up
// at run time; Linux: Xlib on an X connection of their own per call). Each
// finds the window afresh by its title; none keeps a window handle. All of
// them may be called from any thread at the same time as each other.

using WindowHandle = std::uintptr_t;  // 0: no window

// The main window: the window with this whole title (letter case ignored),
// else the first visible top-level window of this process, else 0.
WindowHandle findMainWindow(std::string_view title);
// Restores, raises and activates the window; drops its always-on-top state.
void bringWindowToForeground(std::string_view title);
// Switches the maximise box (Linux: the MWM maximise function and button).
// False when the window was not found or its style could not be read.
bool setWindowMaximizeEnabled(std::string_view title, bool enabled);

struct ScreenSize {
    int width;
    int height;
};
// The primary screen in physical pixels; 1920 × 1080 for what the system
// cannot tell.
ScreenSize getScreenSize();

// Starts the background installation of the minimise interception for the
// main window (up to 20 attempts 200 ms apart) and returns at once. Called
// once, by the start-up hook; writes `currentApp` before the task starts.
void hookWindowMinimize(App& app);

// ---- Between the shared layer and the platform hooks. ----

// The App that the minimise interception works on. Written once by
// hookWindowMinimize, read by the interception on any thread.
extern std::atomic<App*> currentApp;

// Platform hook, one attempt of the installer task (its own thread): finds
// the window and puts the interception in place. True when it is in place.
bool installMinimiseInterception(std::string_view title);

// Called by the interception when a minimise of the main window is to become
// compact mini mode: starts the entry task on a thread of its own and
// returns at once (the window procedure must never wait).
void startMinimiseEntryTask();

} // namespace orbel
