#pragma once

#include <cstdint>
#include <string_view>

namespace orbel {

class App;

// Native window functions, implemented per platform (Win32: user32 looked up
// at run time; Linux: Xlib on an X connection of their own). Each finds the
// window afresh by its title; none keeps a window handle. Any thread.

using WindowHandle = std::uintptr_t;  // 0: no window

WindowHandle findMainWindow(std::string_view title);
void bringWindowToForeground(std::string_view title);
bool setWindowMaximizeEnabled(std::string_view title, bool enabled);

struct ScreenSize {
    int width;
    int height;
};
ScreenSize getScreenSize();

// Starts the background installation of the minimise interception for the
// main window and returns at once. Called once, by the start-up hook.
void hookWindowMinimize(App& app);

} // namespace orbel
