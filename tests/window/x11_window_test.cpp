// Window control on X11 against plain Xlib windows on an Xvfb display of the
// test's own, without a window manager, with openbox, and with a window
// manager that honours the MWM maximise function (ORBEL_TEST_WM names it).
#include <gtest/gtest.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "core/app.hpp"
#include "core/window_control.hpp"
#include "recording_shell.hpp"
#include "window_cases.hpp"

namespace orbel {
namespace {

using namespace std::chrono_literals;
using testing::eventually;

// Returns the window manager named in ORBEL_TEST_WM, or "none" when the variable is unset or
// empty; tests compare the result against "none" and "openbox" to choose their checks.
std::string windowManager()
{
    const char* wm = std::getenv("ORBEL_TEST_WM");
    return wm && *wm ? wm : "none";
}

// The test's own connection; it tolerates errors so a vanished window in an
// assertion is a failure, not an exit.
class TestDisplay {
public:
    // XOpenDisplay(nullptr) uses the DISPLAY environment variable and yields null when no server
    // answers; SetUp asserts on that before any test touches the connection.
    TestDisplay() : m_display(XOpenDisplay(nullptr)) {}
    ~TestDisplay()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    Display* get() const { return m_display; }
    // With only_if_exists set to False the atom is created when missing, so lookups of names no
    // client has used yet still return a usable atom.
    Atom atom(const char* name) const { return XInternAtom(m_display, name, False); }
    // Reads up to 1024 items of a 32-bit property of the given type; a missing property, a type
    // mismatch, a failed request or a format other than 32 all give an empty vector.
    std::vector<long> longs(::Window w, const char* property, Atom type)
    {
        Atom actual = None;
        int format = 0;
        unsigned long count = 0, rest = 0;
        unsigned char* data = nullptr;
        std::vector<long> out;
        // Flushes this connection's own queued requests first, so a property written just before
        // on the same connection is visible to the read.
        XSync(m_display, False);
        // Xlib hands format-32 data back as an array of C long, so the cast to long* matches the
        // layout; anything past 1024 items is cut off.
        if (XGetWindowProperty(m_display, w, atom(property), 0, 1024, False, type, &actual, &format, &count, &rest,
                               &data) == Success &&
            data && format == 32)
            out.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + count);
        // Freed whenever Xlib returned data, including when the format check rejected it.
        if (data)
            XFree(data);
        return out;
    }
    bool hasAtom(::Window w, const char* property, const char* value)
    {
        auto list = longs(w, property, XA_ATOM);
        // The atom list holds atoms as longs, so the wanted atom is widened to long before the
        // search.
        return std::ranges::find(list, static_cast<long>(atom(value))) != list.end();
    }
    bool viewable(::Window w)
    {
        XWindowAttributes a{};
        XSync(m_display, False);
        // IsViewable needs the window and all its ancestors mapped; for a destroyed window the
        // request fails, the ignoring error handler swallows the error, and the result is false.
        return XGetWindowAttributes(m_display, w, &a) && a.map_state == IsViewable;
    }
    long wmState(::Window w)
    {
        // The window manager writes WM_STATE; without one the property never appears and the
        // result is -1, which matches no ICCCM state.
        auto s = longs(w, "WM_STATE", atom("WM_STATE"));
        return s.empty() ? -1 : s.front();
    }
    ::Window activeWindow()
    {
        // 0 means no active window is published, which is the case whenever no window manager
        // runs.
        auto a = longs(DefaultRootWindow(m_display), "_NET_ACTIVE_WINDOW", XA_WINDOW);
        return a.empty() ? 0 : static_cast<::Window>(a.front());
    }
    // A top-level window with a title and a process id, mapped.
    ::Window create(const char* title, long pid, int x = 100, int y = 80)
    {
        ::Window w = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), x, y, 1000, 700, 0, 0, 0);
        // The title goes into both WM_NAME and _NET_WM_NAME (as UTF8_STRING), so a lookup by
        // either property sees the same text.
        XStoreName(m_display, w, title);
        XChangeProperty(m_display, w, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(title), static_cast<int>(std::strlen(title)));
        // A format-32 property is passed as an array of long, so the address of the long pid
        // serves as a one-item array.
        XChangeProperty(m_display, w, atom("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&pid), 1);
        Atom deleteWindow = atom("WM_DELETE_WINDOW");
        // Announcing WM_DELETE_WINDOW lets a window manager ask the window to close with a message
        // instead of killing its client.
        XSetWMProtocols(m_display, w, &deleteWindow, 1);
        XMapWindow(m_display, w);
        XSync(m_display, False);
        // Under a window manager the map request is redirected, so the window becomes viewable
        // only after the manager acts; this waits for that.
        eventually([&] { return viewable(w); });
        return w;
    }
    void iconify(::Window w)
    {
        // XIconifyWindow only sends a WM_CHANGE_STATE request to the root; without a window
        // manager nothing iconifies, which is why those tests skip.
        XIconifyWindow(m_display, w, DefaultScreen(m_display));
        XSync(m_display, False);
    }

private:
    Display* m_display;
};

// Installed as the process-wide Xlib error handler; returning instead of exiting turns BadWindow
// on destroyed windows into ordinary failed calls.
int ignoreErrors(Display*, XErrorEvent*) { return 0; }

// The shell's operations done with Xlib, as far as these tests need them.
class X11Shell final : public ShellContext {
public:
    // Size, position, mapping and the above state go to the real window; fullscreen, minimised,
    // centre and quit do nothing; minimum size and emitted events are only recorded in events.
    explicit X11Shell(::Window window) : m_window(window) {}
    bool isFullscreen() override { return false; }
    void setFullscreen(bool) override {}
    bool isMinimised() override { return false; }
    void setSize(int w, int h) override { with([&](TestDisplay& d) { XResizeWindow(d.get(), m_window, w, h); }); }
    void setMinSize(int w, int h) override { events.setMinSize(w, h); }
    void setPosition(int x, int y) override { with([&](TestDisplay& d) { XMoveWindow(d.get(), m_window, x, y); }); }
    // The size is that of the default screen of a fresh connection, read inside with() so the
    // value is captured before that connection closes.
    ScreenSize screenSize() override
    {
        ScreenSize size{};
        with([&](TestDisplay& d) {
            size = {DisplayWidth(d.get(), DefaultScreen(d.get())), DisplayHeight(d.get(), DefaultScreen(d.get()))};
        });
        return size;
    }
    void centre() override {}
    // Mapping an iconified window asks the window manager to return it to the normal state.
    void unminimise() override { with([&](TestDisplay& d) { XMapWindow(d.get(), m_window); }); }
    void show() override { with([&](TestDisplay& d) { XMapRaised(d.get(), m_window); }); }
    // Records the request, then sends an EWMH _NET_WM_STATE client message to the root, where a
    // window manager listening for substructure redirect picks it up.
    void setAlwaysOnTop(bool on) override
    {
        events.setAlwaysOnTop(on);
        with([&](TestDisplay& d) {
            XEvent e{};
            e.xclient.type = ClientMessage;
            e.xclient.window = m_window;
            e.xclient.message_type = d.atom("_NET_WM_STATE");
            e.xclient.format = 32;
            // Action 1 adds the state and 0 removes it; data.l[2] stays 0 because only one state
            // is changed.
            e.xclient.data.l[0] = on ? 1 : 0;
            e.xclient.data.l[1] = static_cast<long>(d.atom("_NET_WM_STATE_ABOVE"));
            // Source indication 1 marks the request as coming from a normal application.
            e.xclient.data.l[3] = 1;
            XSendEvent(d.get(), DefaultRootWindow(d.get()), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
        });
    }
    void emitEvent(std::string_view name, std::vector<std::string> items) override
    {
        events.emitEvent(name, std::move(items));
    }
    void quit() override {}
    // The record tests read back through ops(), minSize() and clear().
    testing::RecordingShell events;

private:
    template <typename F>
    void with(F f)
    {
        // Each call opens and closes its own connection and syncs before closing, so every request
        // has reached the server when the call returns.
        TestDisplay d;  // a connection per call, like the shell's own thread hops
        f(d);
        XSync(d.get(), False);
    }
    ::Window m_window;
};

// One App shared by every test in the process; TearDown resets its context pointer and mini mode
// flag so no state leaks into the next test.
App g_app;

class X11Window : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(display.get(), nullptr) << "no X display (run through with-xvfb.sh)";
        // Set before any window operation, so calls on windows destroyed mid-test fail quietly
        // instead of ending the test process.
        XSetErrorHandler(&ignoreErrors);
        wm = windowManager();
    }
    void TearDown() override
    {
        // Gives tasks started by the test time to run before the context pointer is cleared and
        // the windows are destroyed.
        std::this_thread::sleep_for(200ms);  // release tasks of this test
        g_app.ctx.store(nullptr);
        g_app.isMiniMode = false;
        // Unpublishing leaves the next test starting with no window of ours, which
        // OnlyThePublishedWindowIsOurs checks before it publishes.
        publishOwnWindow(0);
        // Only windows still listed are destroyed; destroy() erases its window from the list, so
        // none is destroyed twice.
        for (::Window w : created)
            XDestroyWindow(display.get(), w);
        XSync(display.get(), False);
    }
    ::Window create(const char* title, long pid = getpid())
    {
        // The default pid is the test's own process id; tests pass 1 to stand for another
        // program's window.
        created.push_back(display.create(title, pid));
        return created.back();
    }
    // The shell's window: created and published as the shell does.
    ::Window createOurs(const char* title = "Orbel")
    {
        const ::Window w = create(title);
        // Published only after it is mapped and viewable, the order used for the shell's own
        // window.
        publishOwnWindow(w);
        return w;
    }
    void destroy(::Window w)
    {
        XDestroyWindow(display.get(), w);
        XSync(display.get(), False);
        // Removed from the list so TearDown does not destroy it again.
        std::erase(created, w);
    }
    TestDisplay display;
    std::vector<::Window> created;
    std::string wm;
};

// Titles name other windows too: the toolkit's hidden leader window and any
// other program's. Only the window the shell published is ours.
TEST_F(X11Window, OnlyThePublishedWindowIsOurs)
{
    create("orbel", 1);  // another program's, first in every list
    // A 1x1 window that is never mapped, named like the window reached through the title.
    const ::Window leader = XCreateSimpleWindow(display.get(), DefaultRootWindow(display.get()), 0, 0, 1, 1, 0, 0, 0);
    XStoreName(display.get(), leader, "orbel");  // ours, never mapped
    XSync(display.get(), False);
    created.push_back(leader);
    // Before anything is published, no title finds a window, not even an empty one or the exact
    // title the other windows carry.
    for (const char* title : {"Orbel", "orbel", ""})
        EXPECT_EQ(findMainWindow(title), 0u) << "nothing published yet: " << title;
    // Nothing is published, so the call fails and the leader keeps no Motif hints.
    EXPECT_FALSE(setWindowMaximizeEnabled("Orbel", false));
    EXPECT_TRUE(display.longs(leader, "_MOTIF_WM_HINTS", display.atom("_MOTIF_WM_HINTS")).empty());

    // The title differs from every lookup title, yet it is found: the published id decides, not
    // the name.
    const ::Window ours = createOurs("Something else");
    for (const char* title : {"Orbel", "orbel", ""})
        EXPECT_EQ(findMainWindow(title), ours) << title;
    destroy(ours);
    EXPECT_EQ(findMainWindow("Orbel"), 0u) << "our window is gone; no other takes its place";
}

TEST_F(X11Window, MaximiseFunctionAndButtonInTheMotifHints)
{
    const ::Window w = createOurs();
    // _MOTIF_WM_HINTS serves as both the property name and its type.
    const Atom hints = display.atom("_MOTIF_WM_HINTS");
    // before holds the five Motif fields: flags, functions, decorations, input mode and status.
    // Flag bit 1 marks functions as given and bit 2 marks decorations as given.
    struct Case {
        std::vector<long> before;  // empty: no hints yet
        bool enabled;
        long functions, decorations;
    };
    // Worked example: disabling turns the default functions 0x3E into 0x2E by clearing 0x10, and
    // enabling sets it again. With only decorations given (flags 2), functions fall back to 0x2E
    // and decorations 0x0A are kept. Functions 0x06 gain 0x10 and become 0x16.
    const Case cases[] = {
        {{}, false, 0x2E, 0x3E},
        {{}, true, 0x3E, 0x7E},
        {{3, 0x3E, 0x7E, 0, 0}, false, 0x2E, 0x3E},
        {{3, 0x2E, 0x3E, 0, 0}, true, 0x3E, 0x7E},
        {{3, 0x2E, 0x3E, 0, 0}, false, 0x2E, 0x3E},      // rewritten unchanged
        {{3, 0x21, 0x01, 0, 0}, false, 0x0E, 0x3E},      // "all but close" spelt out
        {{2, 0, 0x0A, 0, 0}, false, 0x2E, 0x0A},         // only decorations given: title and border stay
        {{1, 0x06, 0, 0, 0}, true, 0x16, 0x7E},          // a fixed dialog-like set gains maximise
    };
    for (const Case& c : cases) {
        // An empty before deletes the property, covering a window that has no hints yet.
        if (c.before.empty())
            XDeleteProperty(display.get(), w, hints);
        else
            XChangeProperty(display.get(), w, hints, hints, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(c.before.data()), 5);
        XSync(display.get(), False);
        EXPECT_TRUE(setWindowMaximizeEnabled("Orbel", c.enabled));
        const auto got = display.longs(w, "_MOTIF_WM_HINTS", hints);
        ASSERT_EQ(got.size(), 5u);
        // Whatever flags came in, both the functions and the decorations bits are set in the
        // result.
        EXPECT_EQ(got[0] & 3, 3);
        EXPECT_EQ(got[1], c.functions) << std::hex << (c.before.empty() ? -1 : c.before[1]) << " " << c.enabled;
        EXPECT_EQ(got[2], c.decorations) << std::hex << (c.before.empty() ? -1 : c.before[2]) << " " << c.enabled;
    }
}

TEST_F(X11Window, VanishedWindowNeverCrashes)
{
    // The window is published and then destroyed, so the published id names a window that no
    // longer exists.
    const ::Window w = createOurs();
    destroy(w);
    EXPECT_EQ(findMainWindow("Orbel"), 0u);
    EXPECT_FALSE(setWindowMaximizeEnabled("Orbel", false));
    bringWindowToForeground("Orbel");
    // Installing on a vanished window reports failure instead of attaching.
    EXPECT_FALSE(installMinimiseInterception(w, [] { return true; }));
    // Each App call below reaches the destroyed window through the shell; the test passes if none
    // of them crashes or hangs.
    X11Shell shell(w);  // operations on a window that is gone
    g_app.ctx.store(&shell);
    g_app.EnterMiniMode("compact");
    g_app.ExitMiniMode();
    g_app.BringToForeground();
}

TEST_F(X11Window, BringToForegroundRestoresAndActivates)
{
    const ::Window other = create("Other app", 1);
    const ::Window w = createOurs();
    // Without a window manager there is no iconify or active window, so focus and stacking are
    // checked directly.
    if (wm == "none") {
        XRaiseWindow(display.get(), other);
        XSync(display.get(), False);
        bringWindowToForeground("Orbel");
        ::Window focus = 0;
        int revert = 0;
        XGetInputFocus(display.get(), &focus, &revert);
        EXPECT_EQ(focus, w);
        // Top of the stacking order among the root's children.
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned n = 0;
        XQueryTree(display.get(), DefaultRootWindow(display.get()), &root, &parent, &children, &n);
        ASSERT_GT(n, 0u);
        // XQueryTree lists the root's children from bottom to top, so the last entry is the
        // topmost window.
        EXPECT_EQ(children[n - 1], w);
        XFree(children);
        return;
    }
    // Under a window manager the window is iconified first, so the call must both restore and
    // activate it.
    display.iconify(w);
    ASSERT_TRUE(eventually([&] { return display.wmState(w) == IconicState; }));
    bringWindowToForeground("Orbel");
    EXPECT_TRUE(eventually([&] { return display.viewable(w) && display.activeWindow() == w; }));
    // This free function leaves no above state behind, unlike App::BringToForeground in the next
    // test.
    EXPECT_FALSE(display.hasAtom(w, "_NET_WM_STATE", "_NET_WM_STATE_ABOVE"));
    EXPECT_FALSE(display.hasAtom(w, "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN"));
}

TEST_F(X11Window, BringToForegroundOfTheAppIsAboveFor150ms)
{
    if (wm == "none")
        GTEST_SKIP() << "the above state needs a window manager";
    const ::Window w = createOurs();
    X11Shell shell(w);
    g_app.ctx.store(&shell);
    g_app.BringToForeground();
    // The above state must appear within 1 s and be gone within 2 s, which allows a short,
    // temporary raise.
    EXPECT_TRUE(eventually([&] { return display.hasAtom(w, "_NET_WM_STATE", "_NET_WM_STATE_ABOVE"); }, 1s));
    EXPECT_TRUE(eventually([&] { return !display.hasAtom(w, "_NET_WM_STATE", "_NET_WM_STATE_ABOVE"); }, 2s));
    EXPECT_EQ(display.activeWindow(), w);
}

// As the client starts: the installer runs while our window is still hidden,
// beside the toolkit's never-mapped leader window and another program's
// window, both with our title. It attaches to ours and to nothing else.
TEST_F(X11Window, InstallerTakesOurHiddenWindowNeverAnotherOfItsTitle)
{
    if (wm == "none")
        GTEST_SKIP() << "without a window manager nothing iconifies";
    const ::Window foreign = create("orbel", 1);
    Display* d = display.get();
    const ::Window leader = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    XStoreName(d, leader, "orbel");
    // Made without create(): it stays unmapped and carries no _NET_WM_PID, as the client's window
    // is when the installer starts.
    const ::Window ours = XCreateSimpleWindow(d, DefaultRootWindow(d), 100, 80, 1000, 700, 0, 0, 0);
    XStoreName(d, ours, "Orbel");
    XSync(d, False);
    created.insert(created.end(), {leader, ours});
    // Published while still hidden, so the installer's lookups find the id before the window is
    // viewable.
    publishOwnWindow(ours);
    X11Shell shell(ours);
    g_app.ctx.store(&shell);
    hookWindowMinimize(g_app);
    // The installer runs while the window is still hidden, then the window is mapped.
    std::this_thread::sleep_for(700ms);  // past the installer's first attempts, still hidden
    XMapWindow(d, ours);
    XSync(d, False);
    ASSERT_TRUE(eventually([&] { return display.viewable(ours) && display.wmState(ours) == NormalState; }));

    // Iconifying another program's window with our title must record no shell operation and leave
    // mini mode off.
    display.iconify(foreign);
    ASSERT_TRUE(eventually([&] { return display.wmState(foreign) == IconicState; }));
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(shell.events.ops().empty()) << shell.events.ops().front();
    EXPECT_FALSE(g_app.IsMiniMode());

    // Only iconifying our window ends in an emitted event, mini mode, and the window shown again.
    display.iconify(ours);
    EXPECT_TRUE(eventually([&] { return !shell.events.ops().empty() && shell.events.ops().back().starts_with("emit"); }));
    EXPECT_TRUE(g_app.IsMiniMode());
    EXPECT_TRUE(eventually([&] { return display.viewable(ours); }));
}

// The window manager's iconify is turned back into a visible mini window.
TEST_F(X11Window, IconifyBecomesCompactMiniMode)
{
    if (wm == "none")
        GTEST_SKIP() << "without a window manager nothing iconifies";
    const ::Window w = createOurs();
    X11Shell shell(w);
    g_app.ctx.store(&shell);
    // The interception is attached to the published window, and the predicate defers to the App's
    // own decision.
    ASSERT_TRUE(installMinimiseInterception(findMainWindow("Orbel"), [] { return g_app.minimiseRequested(); }));
    display.iconify(w);
    ASSERT_TRUE(eventually([&] { return !shell.events.ops().empty() && shell.events.ops().back().starts_with("emit"); }));
    EXPECT_EQ(shell.events.ops().back(), "emit ENTER_MINI_MODE_TRIGGERED \"compact\"");
    EXPECT_TRUE(g_app.IsMiniMode());
    EXPECT_TRUE(eventually([&] { return display.viewable(w) && display.wmState(w) == NormalState; }));
    EXPECT_TRUE(eventually([&] { return display.hasAtom(w, "_NET_WM_STATE", "_NET_WM_STATE_ABOVE"); }));
    XWindowAttributes a{};
    // The compact mini layout is 480x270; resizing may lag behind the window manager, hence the 2
    // s wait.
    EXPECT_TRUE(eventually([&] {
        XSync(display.get(), False);
        XGetWindowAttributes(display.get(), w, &a);
        return a.width == 480 && a.height == 270;
    }, 2s)) << a.width << "x" << a.height;

    // In mini mode an iconify stays an iconify, and mini mode stays on.
    shell.events.clear();
    display.iconify(w);
    ASSERT_TRUE(eventually([&] { return display.wmState(w) == IconicState; }));
    // Waits past the point where the first iconify had been turned into mini mode, to show that
    // nothing undoes this one.
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(display.wmState(w), IconicState);
    EXPECT_TRUE(g_app.IsMiniMode());
    for (const auto& op : shell.events.ops())
        EXPECT_FALSE(op.starts_with("emit")) << op;
}

// Another program's window with our title: iconifying it is none of ours,
// and nothing we do writes to it.
TEST_F(X11Window, ForeignWindowWithOurTitleIsNeverTouched)
{
    if (wm == "none")
        GTEST_SKIP() << "without a window manager nothing iconifies";
    const ::Window foreign = create("orbel", 1);
    const ::Window w = createOurs();
    std::atomic<int> asked{0};
    // The comma expression counts the call and returns false.
    ASSERT_TRUE(installMinimiseInterception(findMainWindow("Orbel"), [&] { return ++asked, false; }));
    display.iconify(foreign);
    ASSERT_TRUE(eventually([&] { return display.wmState(foreign) == IconicState; }));
    std::this_thread::sleep_for(300ms);
    // Iconifying a window that is not ours never reaches the predicate.
    EXPECT_EQ(asked.load(), 0);
    EXPECT_TRUE(setWindowMaximizeEnabled("Orbel", false));
    bringWindowToForeground("Orbel");
    EXPECT_TRUE(display.longs(foreign, "_MOTIF_WM_HINTS", display.atom("_MOTIF_WM_HINTS")).empty());
    EXPECT_EQ(display.wmState(foreign), IconicState);
    // Our own iconify reaches the predicate exactly once, so the counter goes from 0 to 1.
    display.iconify(w);
    EXPECT_TRUE(eventually([&] { return asked.load() == 1; }));
}

// Our window vanishing while calls from several threads look it up: each call
// finds it or not, none crashes or hangs.
TEST_F(X11Window, WindowVanishingDuringLookupsIsHarmless)
{
    // Five rounds, each with a new window, so different timings of the destruction are tried.
    for (int round = 0; round < 5; ++round) {
        const ::Window w = createOurs();
        std::atomic<bool> stop{false};
        std::vector<std::thread> callers;
        // Three threads, each repeating one of the three lookups, run before, during and after the
        // destruction.
        for (int t = 0; t < 3; ++t)
            callers.emplace_back([&stop, t] {
                while (!stop.load()) {
                    if (t == 0)
                        setWindowMaximizeEnabled("Orbel", false);
                    else if (t == 1)
                        bringWindowToForeground("Orbel");
                    else
                        findMainWindow("Orbel");
                }
            });
        // About 50 ms of calls with the window present, then the destruction, then another 50 ms
        // with it gone.
        std::this_thread::sleep_for(50ms);
        destroy(w);
        std::this_thread::sleep_for(50ms);
        stop = true;
        for (auto& caller : callers)
            caller.join();
        // Once the threads have joined, the destroyed window is no longer found.
        EXPECT_EQ(findMainWindow("Orbel"), 0u);
    }
}

TEST_F(X11Window, MiniLayoutsOnTheScreen)
{
    const ::Window w = createOurs();
    X11Shell shell(w);
    g_app.ctx.store(&shell);
    // Each case gives a mode and the expected width, height and position for it.
    for (const auto& c : testing::kMiniCases) {
        g_app.EnterMiniMode(c.mode);
        XWindowAttributes a{};
        ASSERT_TRUE(eventually([&] {
            XSync(display.get(), False);
            XGetWindowAttributes(display.get(), w, &a);
            return a.width == c.width && a.height == c.height;
        }, 2s)) << '"' << c.mode << '"';
        // The position is checked only without a window manager, since under one the reported
        // position need not be the requested one.
        if (wm == "none") {
            EXPECT_EQ(a.x, c.x) << '"' << c.mode << '"';
            EXPECT_EQ(a.y, c.y) << '"' << c.mode << '"';
        }
        // Every mini layout sets the same 280x200 minimum size.
        EXPECT_EQ(shell.events.minSize(), std::make_pair(280, 200));
        EXPECT_TRUE(g_app.IsMiniMode());
        if (wm != "none") {
            EXPECT_TRUE(eventually([&] { return display.hasAtom(w, "_NET_WM_STATE", "_NET_WM_STATE_ABOVE"); }));
        }
    }
    const auto hints = display.longs(w, "_MOTIF_WM_HINTS", display.atom("_MOTIF_WM_HINTS"));
    ASSERT_EQ(hints.size(), 5u);
    // In mini mode the maximise function bit 0x10 is cleared.
    EXPECT_EQ(hints[1] & 0x10, 0) << "no maximise in mini mode";
    g_app.ExitMiniMode();
    // Leaving mini mode restores the 1024x720 minimum size and the maximise bit.
    EXPECT_EQ(shell.events.minSize(), std::make_pair(1024, 720));
    EXPECT_EQ(display.longs(w, "_MOTIF_WM_HINTS", display.atom("_MOTIF_WM_HINTS"))[1] & 0x10, 0x10);
    if (wm != "none") {
        EXPECT_TRUE(eventually([&] { return !display.hasAtom(w, "_NET_WM_STATE", "_NET_WM_STATE_ABOVE"); }, 2s));
    }
}

// A window manager that honours the MWM maximise function drops and restores
// the maximise action; openbox keeps it by design, so it is not asked here.
TEST_F(X11Window, WindowManagerHonoursTheMaximiseSwitch)
{
    if (wm == "none" || wm == "openbox")
        GTEST_SKIP() << wm << " does not honour the MWM maximise function";
    const ::Window w = createOurs();
    // _NET_WM_ALLOWED_ACTIONS is written by the window manager, so it shows whether the manager
    // honoured the hint.
    auto canMaximise = [&] { return display.hasAtom(w, "_NET_WM_ALLOWED_ACTIONS", "_NET_WM_ACTION_MAXIMIZE_HORZ"); };
    ASSERT_TRUE(eventually(canMaximise));
    // The alternating order tests both directions twice.
    for (bool enabled : {false, true, false, true}) {
        EXPECT_TRUE(setWindowMaximizeEnabled("Orbel", enabled));
        EXPECT_TRUE(eventually([&] { return canMaximise() == enabled; }, 3s)) << enabled;
    }
}

} // namespace
} // namespace orbel
