// Minimise interception on X11. The window manager iconifies a window
// without asking its client first (title-bar button, window menu, a pager,
// xdotool), so the watcher asks the handler as soon as it sees our window
// become iconic; a minimise the handler takes turns the window back into the
// mini window.
#include <X11/Xatom.h>
#include <poll.h>

#include <cerrno>
#include <thread>

#include "core/window_control.hpp"
#include "platform/linux/window_x11.hpp"

namespace orbel {

namespace {

// Runs for the life of the window on its own thread and connection.
void watchForIconify(x11::Connection c, ::Window window, bool wasIconic, MinimiseHandler onMinimise)
{
    c.bindToThisThread();
    Display* display = c.display();
    const Atom wmState = c.atom("WM_STATE"), netWmState = c.atom("_NET_WM_STATE");
    for (;;) {
        while (XPending(display) > 0 && !c.broken()) {
            XEvent event{};
            XNextEvent(display, &event);
            if (event.type == DestroyNotify && event.xdestroywindow.window == window)
                return;
            if (event.type != PropertyNotify || event.xproperty.window != window)
                continue;
            if (event.xproperty.atom != wmState && event.xproperty.atom != netWmState)
                continue;
            const bool iconic = x11::isIconic(c, window);
            if (iconic && !wasIconic)
                onMinimise();  // taken or not, the window's state tells the rest
            wasIconic = iconic;
        }
        if (c.broken())
            return;
        pollfd ready{ConnectionNumber(display), POLLIN, 0};
        if (poll(&ready, 1, -1) < 0 && errno != EINTR)
            return;
        if (ready.revents & (POLLERR | POLLHUP | POLLNVAL))
            return;
    }
}

} // namespace

bool installMinimiseInterception(WindowHandle handle, MinimiseHandler onMinimise)
{
    auto c = x11::Connection::open();
    if (!c || !handle || !onMinimise)
        return false;
    const auto window = static_cast<::Window>(handle);
    // Event masks are kept per client: this one leaves the shell's own intact.
    XSelectInput(c->display(), window, PropertyChangeMask | StructureNotifyMask);
    if (c->syncFailed())
        return false;
    const bool iconic = x11::isIconic(*c, window);
    std::thread(watchForIconify, std::move(*c), window, iconic, std::move(onMinimise)).detach();
    return true;
}

} // namespace orbel
