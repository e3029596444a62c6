// Window control on X11: the shell's own window, published by the shell, on
// an X connection of each call's own; the window manager does the rest
// through EWMH requests, and without one the calls act on the window
// directly. Titles are not looked at: the toolkit's leader window and any
// other program may carry ours.
#include "core/window_control.hpp"

#include <X11/Xatom.h>

#include "platform/linux/window_x11.hpp"

namespace orbel {

namespace {

// _MOTIF_WM_HINTS: flags, functions, decorations, input mode, status.
constexpr long kMwmHintsFunctions = 1L << 0;
constexpr long kMwmHintsDecorations = 1L << 1;
constexpr long kMwmFuncAll = 1L << 0;
constexpr long kMwmFuncMaximize = 1L << 4;
constexpr long kMwmEveryFunction = 0x3E;  // resize, move, minimise, maximise, close
constexpr long kMwmDecorAll = 1L << 0;
constexpr long kMwmDecorMaximize = 1L << 6;
constexpr long kMwmEveryDecoration = 0x7E;  // border, resize handle, title, menu, minimise, maximise
constexpr long kNetWmStateRemove = 0, kNetWmStateAdd = 1;
constexpr long kSourcePager = 2;  // a request on the user's behalf, not the application's

// The hints' "all" bit turns the listed bits into exclusions; spell them out.
long explicitBits(long flags, long flag, long value, long all, long every)
{
    if (!(flags & flag))
        return every;
    return (value & all) ? (every & ~value) : (value & every);
}

} // namespace

WindowHandle findMainWindow(std::string_view)
{
    auto c = x11::Connection::open();
    return c ? static_cast<WindowHandle>(x11::ownWindow(*c)) : 0;
}

void bringWindowToForeground(std::string_view)
{
    auto c = x11::Connection::open();
    if (!c)
        return;
    const ::Window window = x11::ownWindow(*c);
    if (!window)
        return;
    Display* display = c->display();
    if (x11::hasWindowManager(*c)) {
        const Atom wmState = c->atom("WM_STATE");
        if (!x11::isViewable(*c, window) && !x11::readLongs(*c, window, wmState, wmState))
            XMapWindow(display, window);  // never shown yet: restoring shows it
        // Above and back again, as on Windows: on top of the ordinary
        // windows, and no longer always on top.
        const Atom state = c->atom("_NET_WM_STATE"), above = c->atom("_NET_WM_STATE_ABOVE");
        x11::sendToWindowManager(*c, window, state, kNetWmStateAdd, static_cast<long>(above), 0, kSourcePager);
        x11::sendToWindowManager(*c, window, state, kNetWmStateRemove, static_cast<long>(above), 0, kSourcePager);
        // Activation deiconifies, raises and focuses the window.
        x11::sendToWindowManager(*c, window, c->atom("_NET_ACTIVE_WINDOW"), kSourcePager, CurrentTime);
    } else {
        XMapRaised(display, window);
        if (!c->syncFailed() && x11::isViewable(*c, window))
            XSetInputFocus(display, window, RevertToParent, CurrentTime);
    }
    c->syncFailed();
}

bool setWindowMaximizeEnabled(std::string_view, bool enabled)
{
    auto c = x11::Connection::open();
    if (!c)
        return false;
    const ::Window window = x11::ownWindow(*c);
    XWindowAttributes attributes{};
    if (!window || !XGetWindowAttributes(c->display(), window, &attributes))
        return false;
    const Atom hintsAtom = c->atom("_MOTIF_WM_HINTS");
    std::vector<long> hints = x11::readLongs(*c, window, hintsAtom, hintsAtom).value_or(std::vector<long>{});
    hints.resize(5, 0);
    long functions = explicitBits(hints[0], kMwmHintsFunctions, hints[1], kMwmFuncAll, kMwmEveryFunction);
    long decorations = explicitBits(hints[0], kMwmHintsDecorations, hints[2], kMwmDecorAll, kMwmEveryDecoration);
    functions = enabled ? (functions | kMwmFuncMaximize) : (functions & ~kMwmFuncMaximize);
    decorations = enabled ? (decorations | kMwmDecorMaximize) : (decorations & ~kMwmDecorMaximize);
    hints[0] |= kMwmHintsFunctions | kMwmHintsDecorations;
    hints[1] = functions;
    hints[2] = decorations;
    // Written also when unchanged: the window manager re-reads it on every change.
    XChangeProperty(c->display(), window, hintsAtom, hintsAtom, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(hints.data()), 5);
    return !c->syncFailed();
}

} // namespace orbel
