#pragma once

// Xlib plumbing shared by the window-control functions and the minimise
// watcher. Every user opens a Connection of its own and uses it on one
// thread at a time, which keeps Xlib safe without XInitThreads.

#include <X11/Xlib.h>

#include <optional>
#include <vector>

namespace orbel::x11 {

class Connection {
public:
    // Null when no X display can be opened (DISPLAY unset, server gone).
    static std::optional<Connection> open();

    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&&) = delete;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    // Claims the connection for the calling thread: its X errors are then
    // ignored and noted instead of reaching the process-wide handler.
    void bindToThisThread();

    Display* display() const { return m_display; }
    ::Window root() const { return DefaultRootWindow(m_display); }
    Atom atom(const char* name) const { return XInternAtom(m_display, name, False); }

    // Waits for the server and tells whether an X error arrived since the
    // last check (a window that vanished in between, for instance).
    bool syncFailed();
    // The server closed the connection; nothing more will arrive.
    bool broken() const;

private:
    explicit Connection(Display* display) : m_display(display) {}
    Display* m_display;
    Display* m_previousOwn = nullptr;
    bool m_bound = false;
};

// The values of a 32-bit property (longs as Xlib returns them); nullopt when
// absent or of another type.
std::optional<std::vector<long>> readLongs(Connection& c, ::Window window, Atom property, Atom type);
bool isViewable(Connection& c, ::Window window);
// An EWMH window manager is running (its check window exists).
bool hasWindowManager(Connection& c);
// The shell's own window (window_control.hpp) while it exists; else 0.
::Window ownWindow(Connection& c);
// Iconified by the window manager: WM_STATE Iconic or _NET_WM_STATE_HIDDEN.
bool isIconic(Connection& c, ::Window window);
// A request to the window manager about a client window (EWMH client message).
void sendToWindowManager(Connection& c, ::Window window, Atom type, long d0, long d1 = 0, long d2 = 0, long d3 = 0);

} // namespace orbel::x11
