// Minimise interception on X11. The window manager iconifies a window
// without asking its client first, so the watcher turns the iconified
// window back into the mini window as soon as it sees the change.
#include <X11/Xatom.h>
#include <poll.h>

#include <cerrno>
#include <thread>

#include "core/app.hpp"
#include "core/window_control.hpp"
#include "platform/linux/window_x11.hpp"

namespace orbel {

namespace {

// Runs for the life of the window on its own thread and connection.
void watchForIconify(x11::Connection c, ::Window window, bool wasIconic)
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
            if (iconic && !wasIconic) {
                // In mini mode a minimise stays a minimise.
                App* app = currentApp.load();
                if (app && !app->isMiniMode.load())
                    startMinimiseEntryTask();
            }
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

bool installMinimiseInterception(std::string_view title)
{
    auto c = x11::Connection::open();
    if (!c)
        return false;
    const ::Window window = x11::findWindow(*c, title);
    if (!window)
        return false;
    // Event masks are kept per client: this one leaves the shell's own intact.
    XSelectInput(c->display(), window, PropertyChangeMask | StructureNotifyMask);
    if (c->syncFailed())
        return false;
    const bool iconic = x11::isIconic(*c, window);
    std::thread(watchForIconify, std::move(*c), window, iconic).detach();
    return true;
}

} // namespace orbel
