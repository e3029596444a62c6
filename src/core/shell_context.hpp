#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orbel {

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
    // Physical pixels from the top-left corner of the work area.
    virtual void setPosition(int x, int y) = 0;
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
