#include "platform/linux/window_x11.hpp"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <atomic>
#include <utility>

#include "core/window_control.hpp"

namespace orbel::x11 {

namespace {

// Per thread, since Xlib reports an error on the thread that reads the reply.
thread_local Display* tl_ownDisplay = nullptr;
thread_local bool tl_errorSeen = false;
thread_local Display* tl_brokenDisplay = nullptr;

std::atomic<XErrorHandler> previousErrorHandler{nullptr};
std::atomic<XIOErrorHandler> previousIoErrorHandler{nullptr};

// A window can vanish between lookup and use; the default handler would end
// the process for that. Errors of other connections (the toolkit's) go to
// whatever handler was there before.
int noteOwnErrors(Display* display, XErrorEvent* event)
{
    if (display == tl_ownDisplay) {
        tl_errorSeen = true;
        return 0;
    }
    const XErrorHandler previous = previousErrorHandler.load();
    return previous ? previous(display, event) : 0;
}

// The server went away. For our connections, returning lets Xlib call the
// connection's exit handler below instead of ending the process; other
// connections keep the handling they had.
int noteOwnIoError(Display* display)
{
    if (display == tl_ownDisplay)
        return 0;
    const XIOErrorHandler previous = previousIoErrorHandler.load();
    return previous ? previous(display) : 0;
}

// End this connection's work instead of the process.
void noteBrokenConnection(Display* display, void*) { tl_brokenDisplay = display; }

// Put in front again whenever a connection opens: the toolkit (or a test)
// may have installed a handler of its own since, which then comes after ours.
void installErrorHandlers()
{
    if (const XErrorHandler previous = XSetErrorHandler(&noteOwnErrors); previous != &noteOwnErrors)
        previousErrorHandler.store(previous);
    if (const XIOErrorHandler previous = XSetIOErrorHandler(&noteOwnIoError); previous != &noteOwnIoError)
        previousIoErrorHandler.store(previous);
}

} // namespace

std::optional<Connection> Connection::open()
{
    installErrorHandlers();
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return std::nullopt;
    XSetIOErrorExitHandler(display, &noteBrokenConnection, nullptr);
    tl_errorSeen = false;
    Connection c(display);
    c.bindToThisThread();
    return c;
}

Connection::Connection(Connection&& other) noexcept
    : m_display(std::exchange(other.m_display, nullptr))
    , m_previousOwn(other.m_previousOwn)
    , m_bound(std::exchange(other.m_bound, false))
{
    // The claim moves along; a thread that hands the connection over never
    // reads from it again, so its stale claim can never match an error.
}

void Connection::bindToThisThread()
{
    m_previousOwn = tl_ownDisplay;
    tl_ownDisplay = m_display;
    m_bound = true;
}

Connection::~Connection()
{
    if (!m_display)
        return;
    XCloseDisplay(m_display);
    if (m_bound && tl_ownDisplay == m_display)
        tl_ownDisplay = m_previousOwn;
    if (tl_brokenDisplay == m_display)
        tl_brokenDisplay = nullptr;
}

bool Connection::syncFailed()
{
    XSync(m_display, False);
    return std::exchange(tl_errorSeen, false) || broken();
}

bool Connection::broken() const { return tl_brokenDisplay == m_display; }

std::optional<std::vector<long>> readLongs(Connection& c, ::Window window, Atom property, Atom type)
{
    Atom actualType = None;
    int actualFormat = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(c.display(), window, property, 0, 4096, False, type, &actualType,
                                          &actualFormat, &count, &remaining, &data);
    std::optional<std::vector<long>> out;
    if (status == Success && actualType == type && actualFormat == 32 && data) {
        const auto* values = reinterpret_cast<const long*>(data);
        out.emplace(values, values + count);
    }
    if (data)
        XFree(data);
    return out;
}

bool isViewable(Connection& c, ::Window window)
{
    XWindowAttributes attributes{};
    return XGetWindowAttributes(c.display(), window, &attributes) && attributes.map_state == IsViewable;
}

bool hasWindowManager(Connection& c)
{
    auto check = readLongs(c, c.root(), c.atom("_NET_SUPPORTING_WM_CHECK"), XA_WINDOW);
    if (!check || check->empty())
        return false;
    // A stale property outlives its window manager; its check window does not.
    const auto self = readLongs(c, static_cast<::Window>(check->front()), c.atom("_NET_SUPPORTING_WM_CHECK"), XA_WINDOW);
    return self && !self->empty() && self->front() == check->front();
}

::Window ownWindow(Connection& c)
{
    const auto window = static_cast<::Window>(orbel::ownWindow());
    if (!window)
        return 0;
    XWindowAttributes attributes{};
    const bool exists = XGetWindowAttributes(c.display(), window, &attributes) != 0;
    // A window that is gone answers with an error; it says nothing more.
    c.syncFailed();
    return exists ? window : 0;
}

bool isIconic(Connection& c, ::Window window)
{
    const Atom wmState = c.atom("WM_STATE");
    if (auto state = readLongs(c, window, wmState, wmState); state && !state->empty() && state->front() == IconicState)
        return true;
    auto net = readLongs(c, window, c.atom("_NET_WM_STATE"), XA_ATOM);
    const long hidden = static_cast<long>(c.atom("_NET_WM_STATE_HIDDEN"));
    return net && std::ranges::find(*net, hidden) != net->end();
}

void sendToWindowManager(Connection& c, ::Window window, Atom type, long d0, long d1, long d2, long d3)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = type;
    event.xclient.format = 32;
    event.xclient.data.l[0] = d0;
    event.xclient.data.l[1] = d1;
    event.xclient.data.l[2] = d2;
    event.xclient.data.l[3] = d3;
    XSendEvent(c.display(), c.root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

} // namespace orbel::x11
