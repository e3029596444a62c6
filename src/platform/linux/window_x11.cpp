#include "platform/linux/window_x11.hpp"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <utility>

namespace orbel::x11 {

namespace {

// Per thread, since Xlib reports an error on the thread that reads the reply.
thread_local Display* tl_ownDisplay = nullptr;
thread_local bool tl_errorSeen = false;
thread_local Display* tl_brokenDisplay = nullptr;

XErrorHandler previousErrorHandler = nullptr;

// A window can vanish between lookup and use; the default handler would end
// the process for that. Errors of other connections (the toolkit's) go to
// whatever handler was there before.
int noteOwnErrors(Display* display, XErrorEvent* event)
{
    if (display == tl_ownDisplay) {
        tl_errorSeen = true;
        return 0;
    }
    return previousErrorHandler ? previousErrorHandler(display, event) : 0;
}

// The server went away: end this connection's work instead of the process.
void noteBrokenConnection(Display* display, void*) { tl_brokenDisplay = display; }

void installErrorHandlerOnce()
{
    static const bool installed = [] {
        previousErrorHandler = XSetErrorHandler(&noteOwnErrors);
        return true;
    }();
    (void)installed;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    return std::ranges::equal(a, b, [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

std::vector<::Window> candidateWindows(Connection& c)
{
    // With a window manager its client list holds exactly the managed
    // top-level windows; without one, walk the tree two levels deep.
    if (auto clients = readLongs(c, c.root(), c.atom("_NET_CLIENT_LIST"), XA_WINDOW); clients && !clients->empty())
        return {clients->begin(), clients->end()};
    std::vector<::Window> found;
    auto children = [&](::Window parent) {
        ::Window rootReturn = 0, parentReturn = 0, *list = nullptr;
        unsigned int count = 0;
        std::vector<::Window> out;
        if (XQueryTree(c.display(), parent, &rootReturn, &parentReturn, &list, &count) && list) {
            out.assign(list, list + count);
            XFree(list);
        }
        return out;
    };
    for (::Window top : children(c.root())) {
        found.push_back(top);
        for (::Window inner : children(top))
            found.push_back(inner);
    }
    return found;
}

bool ownedByThisProcess(Connection& c, ::Window window)
{
    auto pid = readLongs(c, window, c.atom("_NET_WM_PID"), XA_CARDINAL);
    return pid && !pid->empty() && static_cast<pid_t>(pid->front()) == getpid();
}

} // namespace

std::optional<Connection> Connection::open()
{
    installErrorHandlerOnce();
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

std::string windowTitle(Connection& c, ::Window window)
{
    for (const auto& [name, type] : {std::pair{"_NET_WM_NAME", "UTF8_STRING"}, std::pair{"WM_NAME", ""}}) {
        Atom actualType = None;
        int actualFormat = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        const Atom wanted = *type ? c.atom(type) : AnyPropertyType;
        const int status = XGetWindowProperty(c.display(), window, c.atom(name), 0, 1024, False, wanted, &actualType,
                                              &actualFormat, &count, &remaining, &data);
        std::string title;
        if (status == Success && actualType != None && actualFormat == 8 && data)
            title.assign(reinterpret_cast<const char*>(data), count);
        if (data)
            XFree(data);
        if (!title.empty())
            return title;
    }
    return {};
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

::Window findWindow(Connection& c, std::string_view title)
{
    const std::vector<::Window> windows = candidateWindows(c);
    ::Window anyMatch = 0, ownMatch = 0, ownVisibleMatch = 0, ownFirst = 0, ownVisible = 0;
    for (::Window window : windows) {
        const std::string name = windowTitle(c, window);
        if (name.empty())
            continue;  // the toolkit's helper windows carry no title
        const bool own = ownedByThisProcess(c, window);
        if (!title.empty() && equalsIgnoringCase(name, title)) {
            if (!anyMatch)
                anyMatch = window;
            if (own && !ownMatch)
                ownMatch = window;
            if (own && !ownVisibleMatch && isViewable(c, window))
                ownVisibleMatch = window;
            continue;
        }
        ::Window transientFor = 0;
        if (!own || XGetTransientForHint(c.display(), window, &transientFor))
            continue;  // dialogs and other owned windows
        if (!ownFirst)
            ownFirst = window;
        if (!ownVisible && isViewable(c, window))
            ownVisible = window;
    }
    // Candidates may vanish while we look; those errors say nothing about the pick.
    c.syncFailed();
    // Our own window first where another client shows the same title.
    for (::Window pick : {ownVisibleMatch, ownMatch, anyMatch, ownVisible, ownFirst})
        if (pick)
            return pick;
    return 0;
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
