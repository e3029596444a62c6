#pragma once

#include <functional>
#include <string_view>

#include "core/shell_context.hpp"

namespace orbel {

class App;

// Native window functions, implemented per platform (Win32: user32 looked up
// at run time; Linux: Xlib on an X connection of their own per call). All of
// them may be called from any thread at the same time as each other.
//
// Which window they act on: Win32 finds the window afresh by its title on
// every call and keeps no handle. Linux acts only on the shell's own window,
// published by the shell once it exists (publishOwnWindow): a title names
// the toolkit's hidden leader window and any other program's window as well,
// so the title is not looked at there.

// The shell's own top-level window, published once by the shell right after
// creating it and before the page loads. Read by any thread.
void publishOwnWindow(WindowHandle window);
WindowHandle ownWindow();

// The main window, or 0. Win32: the window with this whole title (letter case
// ignored), else the first visible unowned top-level window of this process,
// else the first unowned one. Linux: the published own window while it
// exists.
WindowHandle findMainWindow(std::string_view title);
// Restores, raises and activates the window; drops its always-on-top state.
void bringWindowToForeground(std::string_view title);
// Switches the maximise box (Linux: the MWM maximise function and button).
// False when the window was not found or its style could not be read.
bool setWindowMaximizeEnabled(std::string_view title, bool enabled);

// Win32: the primary screen in physical pixels; 1920 × 1080 for what the
// system cannot tell. (The GTK shell measures its primary monitor itself.)
ScreenSize getScreenSize();

// The portable answer to "a minimise of the main window was asked for": true
// when it was taken (it becomes compact mini mode, started on a task of its
// own), false to let the window minimise. Any thread; it never waits.
using MinimiseHandler = std::function<bool()>;

// Starts the background installation of the minimise interception for the
// main window (up to 20 attempts 200 ms apart) and returns at once. Called
// once, by the start-up hook.
void hookWindowMinimize(App& app);

// ---- Platform hook ----

// One attempt of the installer task (its own thread): puts the interception
// in place on `window`, asking `onMinimise` for every minimise of it. True
// when it is in place; false leaves nothing behind.
bool installMinimiseInterception(WindowHandle window, MinimiseHandler onMinimise);

} // namespace orbel
