#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orbel {

// A native window: the HWND on Windows, the X window id on Linux; 0 for none.
using WindowHandle = std::uintptr_t;

struct ScreenSize {
    int width;
    int height;
};

// The window operations App needs. Each web engine implements them for its
// window (src/shell/<engine>); the shell context hands them on.
//
// Every operation may be called from any thread. Operations that report a
// state or change the window's geometry complete before they return; show is
// queued to the user-interface thread and returns at once.
class WindowOperations {
public:
    // True when the window covers exactly the whole monitor that holds it.
    virtual bool isFullscreen() = 0;
    // Enter or leave fullscreen; nothing when already in the wanted state.
    virtual void setFullscreen(bool on) = 0;
    virtual bool isMinimised() = 0;
    // Outer size in device-independent pixels, kept within the current
    // minimum (and maximum); the top-left corner stays.
    virtual void setSize(int width, int height) = 0;
    virtual void setMinSize(int width, int height) = 0;
    // Moves the window's outer top-left corner to (x, y). Win32: physical
    // pixels from the top-left corner of the work area of the window's
    // monitor. GTK: the toolkit's pixels from the top-left corner of the
    // primary monitor, the units and origin of screenSize on every desktop.
    virtual void setPosition(int x, int y) = 0;
    // The primary monitor's size as mini mode places the window against it
    // (Win32: the primary screen's physical pixels; GTK: in the units of
    // setPosition). 0 for a dimension the system cannot tell.
    virtual ScreenSize screenSize() = 0;
    virtual void centre() = 0;
    // Restores a minimised window; nothing in fullscreen.
    virtual void unminimise() = 0;
    // Makes the window visible, frontmost and focused. Queued.
    virtual void show() = 0;
    virtual void setAlwaysOnTop(bool on) = 0;

protected:
    ~WindowOperations() = default;
};

// The handle through which App reaches the window and the page. The shell
// host implements it; App receives it once through the start-up hook.
class ShellContext : public WindowOperations {
public:
    // Delivers an event to the page's subscribers, each data item (a JSON
    // text) as one argument. Queued; any thread.
    virtual void emitEvent(std::string_view name, std::vector<std::string> jsonItems = {}) = 0;
    // The quit operation: runs the before-close hook on the calling thread
    // and, when it lets the window close, ends the shell's message loop.
    virtual void quit() = 0;

protected:
    ~ShellContext() = default;
};

} // namespace orbel
