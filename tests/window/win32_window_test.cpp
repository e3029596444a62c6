// Window control on Win32, run under wine on an Xvfb display of its own:
// a plain window titled "Orbel" with its own class procedure stands in for
// the shell's window, and a small Win32 shell context for the shell.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <random>
#include <thread>

#include "core/app.hpp"
#include "core/mini_mode.hpp"
#include "core/window_control.hpp"
#include "platform/windows/window_procedure.hpp"
#include "recording_shell.hpp"
#include "window_cases.hpp"

namespace orbel {
namespace {

using namespace std::chrono_literals;
using testing::eventually;

// Private messages above WM_APP, so they cannot clash with system ones. Posting them makes the
// window's own thread run the show and destroy steps in shellProcedure; DestroyWindow only works
// on the thread that created the window.
constexpr UINT kRunShow = WM_APP + 1;
constexpr UINT kDestroy = WM_APP + 2;

// Shared by every test; SetUp and TearDown reset its mode and context so tests do not leak state
// into each other.
App g_app;  // one per process, as in the client
// The handler the installer task gives the platform hook.
const MinimiseHandler onMinimise = [] { return g_app.minimiseRequested(); };
// The minimum track size the shell last set. setMinSize writes it from caller threads while
// WM_GETMINMAXINFO reads it on the UI thread, hence atomic.
std::atomic<int> g_minWidth{300}, g_minHeight{200};

// The primary display's work area; positions from the shell are offsets from its top-left corner.
// On failure the rectangle stays all zero.
RECT workArea()
{
    RECT area{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    return area;
}

// What the shell does for each operation, on the calling thread unless queued.
class Win32Shell final : public ShellContext {
public:
    explicit Win32Shell(HWND window) : m_window(window) {}
    bool isFullscreen() override { return false; }
    void setFullscreen(bool) override {}
    bool isMinimised() override { return IsIconic(m_window); }
    // Clamps to the current minimum, as a real window would: setSize(200, 100) under a 280 × 200
    // minimum gives 280 × 200.
    void setSize(int w, int h) override
    {
        SetWindowPos(m_window, nullptr, 0, 0, std::max(w, g_minWidth.load()), std::max(h, g_minHeight.load()),
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // Raising the minimum above the current size grows the window at once. For example, a 480 ×
    // 270 window under a new 1024 × 720 minimum is resized to 1024 × 720 through setSize's clamp.
    void setMinSize(int w, int h) override
    {
        g_minWidth = w;
        g_minHeight = h;
        RECT r{};
        GetWindowRect(m_window, &r);
        if (r.right - r.left < w || r.bottom - r.top < h)
            setSize(r.right - r.left, r.bottom - r.top);
    }
    void setPosition(int x, int y) override
    {
        const RECT area = workArea();
        SetWindowPos(m_window, nullptr, area.left + x, area.top + y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    ScreenSize screenSize() override { return getScreenSize(); }
    void centre() override
    {
        const RECT area = workArea();
        RECT r{};
        GetWindowRect(m_window, &r);
        const int w = r.right - r.left, h = r.bottom - r.top;
        SetWindowPos(m_window, nullptr, area.left + (area.right - area.left - w) / 2,
                     area.top + (area.bottom - area.top - h) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // The restore command is sent synchronously, so the window is no longer iconic when this
    // returns; SW_SHOW then makes sure it is visible.
    void unminimise() override
    {
        SendMessageW(m_window, WM_SYSCOMMAND, SC_RESTORE, 0);
        ShowWindow(m_window, SW_SHOW);
    }
    // Posted, so it returns before the window is shown. Foreground and focus are set by the UI
    // thread when it handles kRunShow.
    void show() override { PostMessageW(m_window, kRunShow, 0, 0); }
    void setAlwaysOnTop(bool on) override
    {
        SetWindowPos(m_window, on ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
    void emitEvent(std::string_view name, std::vector<std::string> items) override
    {
        events.emitEvent(name, std::move(items));
    }
    // Follows the same rule as WM_CLOSE: if BeforeClose declines to take over the close, the
    // window is destroyed on its own thread.
    void quit() override
    {
        if (!g_app.BeforeClose(*this))
            PostMessageW(m_window, kDestroy, 0, 0);
    }
    testing::RecordingShell events;  // only its emitted events are used

private:
    HWND m_window;
};

// Set in SetUp and cleared in TearDown; WM_CLOSE checks it for null because it can arrive outside
// a test.
Win32Shell* g_shell = nullptr;

// The shell's own procedure for the main window.
LRESULT CALLBACK shellProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    // Stops user resizing below the shell's minimum, in step with setSize's clamp.
    case WM_GETMINMAXINFO: {
        auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
        info->ptMinTrackSize = {g_minWidth.load(), g_minHeight.load()};
        return 0;
    }
    case WM_CLOSE:
        // A true result means the app handled the close itself: in mini mode the tests expect a
        // restore and RESTORE_MAIN_WINDOW, and the window survives.
        if (g_shell && g_app.BeforeClose(*g_shell))
            return 0;
        DestroyWindow(window);
        return 0;
    case kRunShow:
        ShowWindow(window, SW_SHOW);
        SetForegroundWindow(window);
        SetFocus(window);
        return 0;
    case kDestroy:
        DestroyWindow(window);
        return 0;
    case WM_DESTROY:
        // Ends the GetMessage loop of whichever thread owns the window. This lets TearDown and
        // OtherWindow's destructor join their threads.
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

// As an integer, to compare with win32::prevWndProc and check that the hook chains to this
// procedure.
std::uintptr_t classProcedure() { return reinterpret_cast<std::uintptr_t>(&shellProcedure); }

bool topmost(HWND w) { return (GetWindowLongW(w, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0; }
bool maximiseBox(HWND w) { return (GetWindowLongW(w, GWL_STYLE) & WS_MAXIMIZEBOX) != 0; }
RECT rectOf(HWND w)
{
    RECT r{};
    GetWindowRect(w, &r);
    return r;
}

// Another top-level window on a thread of its own that serves its messages,
// so that no thread of the test waits on an unserved window.
class OtherWindow {
public:
    // Uses the test class, so shellProcedure serves this window too. The constructor waits until
    // creation has either succeeded or failed.
    OtherWindow(const wchar_t* title, DWORD style, RECT at, HWND owner)
    {
        std::atomic<HWND> created{nullptr};
        m_thread = std::thread([&] {
            HWND w = CreateWindowExW(0, L"OrbelTestShell", title, style, at.left, at.top, at.right - at.left,
                                     at.bottom - at.top, owner, nullptr, GetModuleHandleW(nullptr), nullptr);
            // HWND(-1) marks a failed creation, so the wait ends at once instead of running to the
            // timeout. The loop below runs only for a real window.
            created = w ? w : HWND(-1);
            MSG msg;
            while (w && GetMessageW(&msg, nullptr, 0, 0) > 0)
                DispatchMessageW(&msg);
        });
        eventually([&] { return created.load() != nullptr; });
        // Maps the failure marker to null; if the wait timed out, the handle stays null as well.
        handle = created.load() == HWND(-1) ? nullptr : created.load();
    }
    ~OtherWindow()
    {
        // kDestroy makes the owning thread destroy the window, whose WM_DESTROY ends that thread's
        // loop so the join returns.
        if (handle && IsWindow(handle))
            PostMessageW(handle, kDestroy, 0, 0);
        m_thread.join();
    }
    HWND handle = nullptr;

private:
    std::thread m_thread;
};

// A fresh main window on a user-interface thread of its own for each test.
class Win32Window : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Registered once per process, since the class outlives each test's window; a zero atom
        // means registration failed.
        static const ATOM registered = [] {
            WNDCLASSW wc{};
            wc.lpfnWndProc = &shellProcedure;
            wc.hInstance = GetModuleHandleW(nullptr);
            wc.lpszClassName = L"OrbelTestShell";
            wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
            return RegisterClassW(&wc);
        }();
        ASSERT_NE(registered, 0);
        g_minWidth = 300;
        g_minHeight = 200;
        std::atomic<HWND> created{nullptr};
        m_ui = std::thread([&created] {
            // Titled "Orbel" so findMainWindow can locate it, and sized 1000 × 700, which differs
            // from both the mini and restored sizes.
            HWND w = CreateWindowExW(0, L"OrbelTestShell", L"Orbel", WS_OVERLAPPEDWINDOW, 100, 80, 1000, 700, nullptr,
                                     nullptr, GetModuleHandleW(nullptr), nullptr);
            ShowWindow(w, SW_SHOW);
            created = w;
            MSG msg;
            while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
        });
        ASSERT_TRUE(eventually([&] { return created.load() != nullptr; }));
        window = created.load();
        shell = std::make_unique<Win32Shell>(window);
        g_shell = shell.get();
        // The app is pointed at this test's shell only after the window exists, so nothing acts on
        // a half-built fixture.
        g_app.isMiniMode = false;
        g_app.ctx.store(shell.get());
    }
    void TearDown() override
    {
        // Exits release always-on-top 150 ms later. Waiting here lets those tasks finish while the
        // context and window still exist.
        std::this_thread::sleep_for(250ms);  // pending release tasks act on this window
        g_app.ctx.store(nullptr);
        g_app.isMiniMode = false;
        if (IsWindow(window))
            PostMessageW(window, kDestroy, 0, 0);
        m_ui.join();
        g_shell = nullptr;
    }
    void install()
    {
        // Besides succeeding, the hook must have replaced the window procedure and kept the class
        // procedure as the one it chains to.
        ASSERT_TRUE(installMinimiseInterception(findMainWindow("Orbel"), onMinimise));
        ASSERT_EQ(GetWindowLongPtrW(window, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&win32::customWndProc));
        ASSERT_EQ(static_cast<std::uintptr_t>(win32::prevWndProc.load()), classProcedure());
    }
    std::vector<std::string> events() { return shell->events.ops(); }

    HWND window = nullptr;
    std::unique_ptr<Win32Shell> shell;

private:
    std::thread m_ui;
};

TEST_F(Win32Window, FindMainWindowByWholeTitleInAnyCase)
{
    EXPECT_EQ(findMainWindow("Orbel"), reinterpret_cast<WindowHandle>(window));
    // The title is matched whole and without regard to case.
    EXPECT_EQ(findMainWindow("ORBEL"), reinterpret_cast<WindowHandle>(window));
    EXPECT_EQ(findMainWindow("orbel"), reinterpret_cast<WindowHandle>(window));
}

TEST_F(Win32Window, FindMainWindowFallsBackToTheProcessWindowSkippingOwnedOnes)
{
    // With no title match, the process's own top-level window is expected. The owned dialog is
    // skipped even though it sits above in the z-order, and an empty or NUL-split title falls back
    // the same way.
    SetWindowTextW(window, L"Something else");
    {
        // A visible dialog of the process, above the main window.
        OtherWindow dialog(L"Dialog", WS_POPUP | WS_VISIBLE, {0, 0, 200, 100}, window);
        ASSERT_NE(dialog.handle, nullptr);
        SetWindowPos(dialog.handle, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        EXPECT_EQ(findMainWindow("Orbel"), reinterpret_cast<WindowHandle>(window));
        EXPECT_EQ(findMainWindow(""), reinterpret_cast<WindowHandle>(window));
        EXPECT_EQ(findMainWindow(std::string_view("Orb\0el", 6)), reinterpret_cast<WindowHandle>(window));
    }
    SetWindowTextW(window, L"Orbel");
}

TEST_F(Win32Window, ScreenSizeIsTheDisplays)
{
    const ScreenSize screen = getScreenSize();
    EXPECT_EQ(screen.width, testing::kScreenWidth);
    EXPECT_EQ(screen.height, testing::kScreenHeight);
}

TEST_F(Win32Window, MaximiseBoxOffAndOn)
{
    struct Case {
        bool enabled;
    };
    // Repeated values check that setting the current state again still succeeds; the minimise box
    // and resizable frame must stay untouched throughout.
    for (const Case c : {Case{false}, Case{false}, Case{true}, Case{true}, Case{false}}) {
        EXPECT_TRUE(g_app.SetMaximizeEnabled(c.enabled));
        EXPECT_EQ(maximiseBox(window), c.enabled);
        EXPECT_TRUE(GetWindowLongW(window, GWL_STYLE) & WS_MINIMIZEBOX) << "only the maximise box changes";
        EXPECT_TRUE(GetWindowLongW(window, GWL_STYLE) & WS_THICKFRAME);
    }
    // A maximised window stays maximised; only its box goes.
    ShowWindow(window, SW_MAXIMIZE);
    ASSERT_TRUE(eventually([&] { return IsZoomed(window) != FALSE; }));
    EXPECT_TRUE(g_app.SetMaximizeEnabled(false));
    EXPECT_TRUE(IsZoomed(window));
}

TEST_F(Win32Window, EnterMiniModeLayoutsOnTheScreen)
{
    for (const auto& c : testing::kMiniCases) {
        g_app.EnterMiniMode(c.mode);
        const RECT r = rectOf(window);
        EXPECT_EQ(r.right - r.left, c.width) << '"' << c.mode << '"';
        EXPECT_EQ(r.bottom - r.top, c.height) << '"' << c.mode << '"';
        EXPECT_EQ(r.left, c.x) << '"' << c.mode << '"';
        EXPECT_EQ(r.top, c.y) << '"' << c.mode << '"';
        EXPECT_TRUE(topmost(window));
        EXPECT_FALSE(maximiseBox(window));
        // Mini mode sets a 280 × 200 minimum regardless of the layout chosen.
        EXPECT_EQ(g_minWidth.load(), 280);
        EXPECT_EQ(g_minHeight.load(), 200);
        EXPECT_TRUE(g_app.IsMiniMode());
        EXPECT_FALSE(IsIconic(window));
    }
    EXPECT_TRUE(events().empty()) << "entries from the page emit nothing";
}

TEST_F(Win32Window, ExitMiniModeRestoresTheMainWindow)
{
    g_app.EnterMiniMode("portrait");
    g_app.ExitMiniMode();
    // The restored window is 1400 × 900 and centred in the work area with the same integer halving
    // as Win32Shell::centre.
    const RECT r = rectOf(window), area = workArea();
    EXPECT_EQ(r.right - r.left, 1400);
    EXPECT_EQ(r.bottom - r.top, 900);
    EXPECT_EQ(r.left, area.left + (area.right - area.left - 1400) / 2);
    EXPECT_EQ(r.top, area.top + (area.bottom - area.top - 900) / 2);
    EXPECT_EQ(g_minWidth.load(), 1024);
    EXPECT_EQ(g_minHeight.load(), 720);
    EXPECT_TRUE(maximiseBox(window));
    EXPECT_FALSE(g_app.IsMiniMode());
    // On top for the 150 ms of the bring-to-front, then an ordinary window.
    EXPECT_TRUE(eventually([&] { return !topmost(window); }, 2s));
    EXPECT_EQ(GetForegroundWindow(), window);
    EXPECT_TRUE(events().empty());
}

TEST_F(Win32Window, BringToForegroundRestoresRaisesAndReleasesTopmost)
{
    // A window of another thread covers ours, and ours is minimised.
    OtherWindow coverWindow(L"Cover", WS_POPUP | WS_VISIBLE, {0, 0, 1920, 1080}, nullptr);
    // A full-screen window of another thread takes the foreground, so bringing ours forward has to
    // beat a real competitor.
    HWND cover = coverWindow.handle;
    ASSERT_NE(cover, nullptr);
    SetForegroundWindow(cover);
    ShowWindow(window, SW_MINIMIZE);
    ASSERT_TRUE(eventually([&] { return IsIconic(window) != FALSE; }));
    g_app.BringToForeground();
    EXPECT_FALSE(IsIconic(window));
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_TRUE(topmost(window)) << "always on top right after the call";
    EXPECT_TRUE(eventually([&] { return !topmost(window); }, 2s)) << "released after 150 ms";
    EXPECT_EQ(GetForegroundWindow(), window);
    // Above the cover in the z-order.
    bool coverBelow = false;
    // Walks the windows below ours in the z-order; finding the cover among them means ours is
    // above it.
    for (HWND w = GetWindow(window, GW_HWNDNEXT); w; w = GetWindow(w, GW_HWNDNEXT))
        coverBelow = coverBelow || w == cover;
    EXPECT_TRUE(coverBelow);
}

TEST_F(Win32Window, BringToForegroundWithoutContextOnlyActivates)
{
    g_app.ctx.store(nullptr);
    SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    ShowWindow(window, SW_MINIMIZE);
    ASSERT_TRUE(eventually([&] { return IsIconic(window) != FALSE; }));
    g_app.BringToForeground();
    EXPECT_FALSE(IsIconic(window));
    // With no context only the platform activation runs; the topmost style set beforehand does not
    // survive it.
    EXPECT_FALSE(topmost(window)) << "the activation drops always on top, no shell step sets it";
}

TEST_F(Win32Window, MinimiseCommandBecomesCompactMiniMode)
{
    install();
    struct Case {
        WPARAM command;
        bool sent;
    };
    // 0xF022: the system's low four bits are masked off.
    for (const Case c : {Case{SC_MINIMIZE, false}, Case{0xF022, false}, Case{SC_MINIMIZE, true}}) {
        // Each round starts from the main state, so the minimise can turn into a fresh entry.
        g_app.ExitMiniMode();
        // The exit's release of always-on-top comes 150 ms later, whatever the mode.
        std::this_thread::sleep_for(250ms);
        shell->events.clear();
        if (c.sent)
            SendMessageW(window, WM_SYSCOMMAND, c.command, 0);
        else
            PostMessageW(window, WM_SYSCOMMAND, c.command, 0);
        ASSERT_TRUE(eventually([&] { return !events().empty(); })) << std::hex << c.command;
        EXPECT_EQ(events(), (std::vector<std::string>{"emit ENTER_MINI_MODE_TRIGGERED \"compact\""}));
        EXPECT_TRUE(g_app.IsMiniMode());
        EXPECT_FALSE(IsIconic(window));
        const RECT r = rectOf(window);
        EXPECT_EQ(r.right - r.left, 480);
        EXPECT_EQ(r.bottom - r.top, 270);
        EXPECT_TRUE(topmost(window));
    }
    // In mini mode the command minimises and mini mode stays on.
    SendMessageW(window, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    EXPECT_TRUE(IsIconic(window));
    EXPECT_TRUE(g_app.IsMiniMode());
}

TEST_F(Win32Window, MinimiseThatIsNotACommandIsNotIntercepted)
{
    install();
    // ShowWindow minimises without a WM_SYSCOMMAND, so the hook has nothing to turn into mini
    // mode; the sleep gives a wrong entry time to show.
    ShowWindow(window, SW_MINIMIZE);
    EXPECT_TRUE(IsIconic(window));
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(g_app.IsMiniMode());
    EXPECT_TRUE(events().empty());
}

TEST_F(Win32Window, HookInstallsFromItsOwnTask)
{
    // Installation runs as a task of its own, so the test polls for the new window procedure.
    hookWindowMinimize(g_app);
    ASSERT_TRUE(eventually([&] {
        return GetWindowLongPtrW(window, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(&win32::customWndProc);
    }));
    EXPECT_EQ(static_cast<std::uintptr_t>(win32::prevWndProc.load()), classProcedure());
    // Installing again must not make ours its own predecessor.
    EXPECT_TRUE(installMinimiseInterception(findMainWindow("Orbel"), onMinimise));
    EXPECT_EQ(static_cast<std::uintptr_t>(win32::prevWndProc.load()), classProcedure());
    PostMessageW(window, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    EXPECT_TRUE(eventually([&] { return !events().empty(); }));
}

// The caption's minimise button, clicked with the mouse: the way a user
// minimises. Wine draws the caption itself here (Decorated=N).
TEST_F(Win32Window, CaptionMinimiseButtonBecomesMiniMode)
{
    install();
    SetForegroundWindow(window);
    const RECT r = rectOf(window);
    // Halfway down the caption bar. The scan runs from the right edge leftward and stops at the
    // first point that hit-tests as the minimise button, then moves 4 pixels further in.
    const int y = r.top + GetSystemMetrics(SM_CYFRAME) + GetSystemMetrics(SM_CYCAPTION) / 2;
    POINT button{-1, -1};
    for (int x = r.right - 1; x > r.left && button.x < 0; --x)
        if (SendMessageW(window, WM_NCHITTEST, 0, MAKELPARAM(x, y)) == HTMINBUTTON)
            button = {x - 4, y};
    ASSERT_GE(button.x, 0) << "no minimise button in the caption";
    SetCursorPos(button.x, button.y);
    INPUT clicks[2]{};
    clicks[0].type = clicks[1].type = INPUT_MOUSE;
    clicks[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    clicks[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    // A separate press and release with a pause, so the caption's button handling sees an ordinary
    // click.
    SendInput(1, &clicks[0], sizeof(INPUT));
    std::this_thread::sleep_for(50ms);
    SendInput(1, &clicks[1], sizeof(INPUT));
    ASSERT_TRUE(eventually([&] { return !events().empty(); }));
    EXPECT_EQ(events(), (std::vector<std::string>{"emit ENTER_MINI_MODE_TRIGGERED \"compact\""}));
    EXPECT_FALSE(IsIconic(window));
    EXPECT_TRUE(IsWindowVisible(window));
}

TEST_F(Win32Window, CloseInMiniModeRestoresAndASecondCloseCloses)
{
    g_app.EnterMiniMode("playlist");
    PostMessageW(window, WM_CLOSE, 0, 0);
    ASSERT_TRUE(eventually([&] { return !events().empty(); }));
    EXPECT_EQ(events(), (std::vector<std::string>{"emit RESTORE_MAIN_WINDOW"}));
    EXPECT_TRUE(IsWindow(window));
    EXPECT_FALSE(g_app.IsMiniMode());
    const RECT r = rectOf(window);
    EXPECT_EQ(r.right - r.left, 1400);
    EXPECT_EQ(r.bottom - r.top, 900);
    EXPECT_TRUE(maximiseBox(window));
    EXPECT_TRUE(eventually([&] { return !topmost(window); }, 2s));
    // The first close restored the main state, so this one destroys the window; the event count
    // proves it emitted nothing new.
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_TRUE(eventually([&] { return IsWindow(window) == FALSE; }));
    EXPECT_EQ(events().size(), 1u) << "a close in the main state emits nothing";
}

TEST_F(Win32Window, WithoutContextEntryAndExitChangeNothing)
{
    // Without a context, entry and exit must leave the window's size, place, style and the 300
    // minimum as they were.
    g_app.ctx.store(nullptr);
    const RECT before = rectOf(window);
    g_app.EnterMiniMode("compact");
    EXPECT_FALSE(g_app.IsMiniMode());
    EXPECT_FALSE(topmost(window));
    EXPECT_TRUE(maximiseBox(window));
    g_app.ExitMiniMode();
    const RECT after = rectOf(window);
    EXPECT_EQ(after.left, before.left);
    EXPECT_EQ(after.right - after.left, before.right - before.left);
    EXPECT_EQ(g_minWidth.load(), 300);
}

TEST_F(Win32Window, VanishedWindowNeverCrashes)
{
    // Destroyed on its own thread. The calls afterwards must return false or do nothing against a
    // handle that no longer names a window.
    PostMessageW(window, kDestroy, 0, 0);
    ASSERT_TRUE(eventually([&] { return IsWindow(window) == FALSE; }));
    EXPECT_EQ(findMainWindow("Orbel"), 0u);
    EXPECT_FALSE(g_app.SetMaximizeEnabled(false));
    g_app.EnterMiniMode("playlist");
    g_app.ExitMiniMode();
    g_app.BringToForeground();
    EXPECT_FALSE(installMinimiseInterception(findMainWindow("Orbel"), onMinimise));
    EXPECT_FALSE(g_app.IsMiniMode());
}

// Entries and exits from many threads at once leave the window in one mode.
TEST_F(Win32Window, OverlappingEntriesAndExitsLeaveNoHalfChangedWindow)
{
    // The fixed seed makes each thread's sequence repeatable, though not the way threads
    // interleave. "x" is not a layout name, so it enters with the compact size.
    std::mt19937 random(2024);
    for (int round = 0; round < 8; ++round) {
        std::vector<std::thread> callers;
        for (int t = 0; t < 4; ++t) {
            const unsigned seed = random();
            callers.emplace_back([seed] {
                std::mt19937 own(seed);
                for (int i = 0; i < 3; ++i)
                    own() % 2 ? g_app.EnterMiniMode(own() % 2 ? "portrait" : "x") : g_app.ExitMiniMode();
            });
        }
        for (auto& caller : callers)
            caller.join();
        // Lets the 150 ms releases from the last exits land before the state is checked.
        std::this_thread::sleep_for(300ms);
        // Whichever mode won, every property must match that mode: mini means no maximise box and
        // a 280 minimum, main means no topmost, the box back, a 1024 minimum and a 1400 width.
        if (g_app.IsMiniMode()) {
            EXPECT_FALSE(maximiseBox(window)) << "round " << round;
            EXPECT_EQ(g_minWidth.load(), 280) << "round " << round;
        } else {
            EXPECT_FALSE(topmost(window)) << "round " << round;
            EXPECT_TRUE(maximiseBox(window)) << "round " << round;
            EXPECT_EQ(g_minWidth.load(), 1024) << "round " << round;
            const RECT r = rectOf(window);
            EXPECT_EQ(r.right - r.left, 1400) << "round " << round;
        }
    }
}

} // namespace
} // namespace orbel
