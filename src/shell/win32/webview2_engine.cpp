// The Windows engine of the shell host: one Win32 window holding the installed
// web-view runtime, started without the runtime's loader library, showing the
// embedded launcher page from an origin of its own that never reaches the
// network. The host (core/shell_host.*) makes every decision that is the same
// on every system; this file only carries it out on Win32 and the runtime.
//
// Threads: the window and every runtime object belong to the thread that runs
// start, open and the loop (the user-interface thread, a single-threaded COM
// apartment). Window operations called from other threads hop onto it
// through a posted window message: state queries and geometry changes wait for
// the hop, show is queued.
#include <windows.h>
#include <dwmapi.h>
#include <shlwapi.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/browser_arguments.hpp"
#include "core/process.hpp"
#include "core/shell.hpp"
#include "core/shell_engine.hpp"
#include "core/shell_host.hpp"
#include "core/window_control.hpp"
#include "platform/windows/utf16.hpp"
#include "shell/win32/com.hpp"
#include "platform/windows/webview_runtime.hpp"
#include "shell/win32/webview2_abi.hpp"

namespace orbel {

namespace {

using namespace webview2;
using win32::ComRef;
using win32::Handler;
using win32::narrow;
using win32::widen;

// A made-up host under a name that can never resolve: even a request that
// escaped the resource handler would not reach the network.
constexpr char OwnOrigin[] = "https://orbel.invalid";
constexpr wchar_t OwnFilter[] = L"https://orbel.invalid/*";
// The oldest runtime this shell is written against.
constexpr wchar_t TargetRuntimeVersion[] = L"94.0.992.31";
// Turns the fraud checks off on runtimes without the setting for it.
constexpr char NoReputationChecks[] = "--disable-features=msSmartScreenProtection";

// Registered once in createWindow; RegisterClassExW fails for a name already registered in this
// process, so a second createWindow would return false.
constexpr wchar_t WindowClass[] = L"OrbelShellWindow";
// A private message in the application range, clear of system messages; its lParam carries a heap
// std::function that the window procedure owns and frees once PostMessageW has succeeded.
constexpr UINT WM_SHELL_TASK = WM_APP + 0x40;
// The identifier the WM_TIMER branch checks; timers with any other identifier fall through to
// DefWindowProcW.
constexpr UINT_PTR StartTimer = 1;
// A runtime that has not produced a view by then never will; the hidden window
// must not outlive it.
constexpr UINT StartLimitMs = 60'000;

// Title and text of the message box shown before the process ends when the runtime's browser
// process exits.
constexpr wchar_t CrashTitle[] = L"Error";
constexpr wchar_t CrashText[] = L"The WebView2 process crashed and the application needs to be restarted.";

// Only for events that do not stop the shell; each line goes to standard error with the program
// prefix.
void logLine(const std::string& text) { std::fprintf(stderr, "orbel: %s\n", text.c_str()); }

// Formats the code as eight upper-case hex digits, so E_POINTER prints as 0x80004003; sixteen
// bytes hold the prefix, the digits and the terminator.
std::string hresultText(HRESULT hr)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%08lX", static_cast<unsigned long>(hr));
    return buffer;
}

// Passes a runtime-returned wide string through win32::takeString and narrows the result for the
// host's std::string interfaces.
std::string takeText(LPWSTR text) { return narrow(win32::takeString(text)); }

using EnvironmentCompleted = Handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                     IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                                     ICoreWebView2Environment*>;
using ControllerCompleted = Handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                    IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                                    ICoreWebView2Controller*>;
using ScriptAdded = Handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                            IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT, LPCWSTR>;
using NavigationStarting = Handler<ICoreWebView2NavigationStartingEventHandler,
                                   IID_ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                                   ICoreWebView2NavigationStartingEventArgs*>;
using NavigationCompleted = Handler<ICoreWebView2NavigationCompletedEventHandler,
                                    IID_ICoreWebView2NavigationCompletedEventHandler, ICoreWebView2*,
                                    ICoreWebView2NavigationCompletedEventArgs*>;
using SourceChanged = Handler<ICoreWebView2SourceChangedEventHandler, IID_ICoreWebView2SourceChangedEventHandler,
                              ICoreWebView2*, IUnknown*>;
using MessageReceived = Handler<ICoreWebView2WebMessageReceivedEventHandler,
                                IID_ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                                ICoreWebView2WebMessageReceivedEventArgs*>;
using ResourceRequested = Handler<ICoreWebView2WebResourceRequestedEventHandler,
                                  IID_ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
                                  ICoreWebView2WebResourceRequestedEventArgs*>;
using NewWindowRequested = Handler<ICoreWebView2NewWindowRequestedEventHandler,
                                   IID_ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*,
                                   ICoreWebView2NewWindowRequestedEventArgs*>;
using ProcessFailed = Handler<ICoreWebView2ProcessFailedEventHandler, IID_ICoreWebView2ProcessFailedEventHandler,
                              ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs*>;
using CloseRequested = Handler<ICoreWebView2WindowCloseRequestedEventHandler,
                               IID_ICoreWebView2WindowCloseRequestedEventHandler, ICoreWebView2*, IUnknown*>;

// The options handed to the engine's entry point. It answers only for the
// first options interface: a later runtime that asks for more must not be
// told yes and then call slots that do not exist.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"  // a COM object: see webview2_abi.hpp
class EnvironmentOptions final : public ICoreWebView2EnvironmentOptions {
public:
    // The count starts at one, and that reference is the one ComRef::adopt in open takes over.
    explicit EnvironmentOptions(std::wstring arguments) : m_arguments(std::move(arguments)) {}

    // Answers only IUnknown and the first options interface; every other identifier gets null and
    // E_NOINTERFACE.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override
    {
        if (!out)
            return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ICoreWebView2EnvironmentOptions)) {
            *out = static_cast<ICoreWebView2EnvironmentOptions*>(this);
            // A returned interface carries its own reference, which the caller releases.
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // The count is atomic, so AddRef and Release stay consistent whichever thread the runtime
    // calls them from.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        // The decremented value is read into a local first, so nothing touches a member once
        // delete has run.
        const ULONG left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }

    // Each get and put pair shares give and keep, so an unset text is handed out as null and a
    // null input is stored as unset.
    HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override { return give(m_arguments, value); }
    HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override { return keep(m_arguments, value); }
    HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return give(m_language, value); }
    HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override { return keep(m_language, value); }
    HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override { return give(m_target, value); }
    HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override { return keep(m_target, value); }
    // Single sign-on is always reported off, and the matching put accepts any value without
    // storing it.
    HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override
    {
        if (!allow)
            return E_POINTER;
        *allow = FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override { return S_OK; }

private:
    // Private, so only Release can destroy the object; it cannot live on the stack or be deleted
    // directly.
    ~EnvironmentOptions() = default;
    // An unset text is handed out as null, a set one as the caller's copy.
    static HRESULT give(const std::wstring& text, LPWSTR* out)
    {
        if (!out)
            return E_POINTER;
        *out = text.empty() ? nullptr : win32::taskString(text);
        // A set text whose copy came back null is the only case that gives E_OUTOFMEMORY.
        return text.empty() || *out ? S_OK : E_OUTOFMEMORY;
    }
    static HRESULT keep(std::wstring& text, LPCWSTR value)
    {
        // A null value is stored as empty, which give then hands out as null again.
        text = value ? value : L"";
        return S_OK;
    }

    std::atomic<ULONG> m_refs{1};
    std::wstring m_arguments;
    std::wstring m_language;
    // Starts at TargetRuntimeVersion, so the runtime is told the oldest version this shell expects
    // unless a put replaces it.
    std::wstring m_target{TargetRuntimeVersion};
};
#pragma GCC diagnostic pop

// Light or dark app mode, as the user chose it for applications.
bool appsUseDarkMode()
{
    // Light is assumed: a missing key, a value of another type or a read error leaves light at 1,
    // and only a stored 0 means dark.
    DWORD light = 1, size = sizeof light;
    const LSTATUS status =
        RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                     L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size);
    return status == ERROR_SUCCESS && light == 0;
}

UINT dpiOf(HWND window)
{
    // GetDpiForWindow exists from Windows 10 1607 on; older systems have one DPI.
    using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
    // Looked up once per process; on systems without the export the pointer stays null and the
    // screen's DPI is used.
    static const auto getDpiForWindow = reinterpret_cast<GetDpiForWindowFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    if (getDpiForWindow && window)
        if (const UINT dpi = getDpiForWindow(window))
            return dpi;
    // Fallback for a null window, a missing export or a zero result: the screen's horizontal DPI.
    HDC screen = GetDC(nullptr);
    const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 96;
    if (screen)
        ReleaseDC(nullptr, screen);
    // A missing device context or a non-positive value gives 96; a real value such as 144 is
    // returned as is.
    return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

// Implements ShellEngine on Win32: start runs on the user-interface thread, open creates the
// window and waits for the view, then runLoop pumps messages, and the runtime's events are passed
// on to the ShellHost given to open.
class WebView2Engine final : public ShellEngine {
public:
    std::string ownOrigin() const override { return OwnOrigin; }
    std::string pageChannel() const override
    {
        // The channel object exists in every frame; the bridge script takes
        // its send function once, before any page script can replace it.
        return "() => { const w = window.chrome.webview; return w.postMessage.bind(w); }";
    }

    std::expected<void, Error> start() override;
    std::expected<void, Error> open(ShellHost& host, const ShellConfig& config, const std::string& bridgeScript) override;
    // Null before open and again once WM_DESTROY has cleared the window.
    WindowHandle nativeWindow() const override { return reinterpret_cast<WindowHandle>(m_window); }
    void runLoop() override;

    // A task posted after the window is gone is dropped without notice, because the result of post
    // is ignored.
    void postToUi(std::function<void()> task) override { post(std::move(task)); }
    // Compares with the thread that ran start; every hop through onUi depends on this answer.
    bool onUiThread() const override { return GetCurrentThreadId() == m_uiThread; }

    // Ignored until the view exists; the HRESULT from Navigate is discarded.
    void navigate(const std::string& url) override
    {
        if (m_view)
            m_view->Navigate(widen(url).c_str());
    }
    // No completion handler is passed, so the script's result and any error never come back.
    void evaluateInTop(const std::string& script) override
    {
        if (m_view)
            m_view->ExecuteScript(widen(script).c_str(), nullptr);
    }
    // Destroying the window reaches WM_DESTROY, which posts the quit message that ends runLoop.
    void quitLoop() override
    {
        if (m_window)
            DestroyWindow(m_window);
    }

    // ---- WindowOperations ----
    bool isFullscreen() override { return onUi([this] { return coversMonitor(); }); }
    // Waits for the user-interface thread, so the style and placement change has been made when
    // the call returns.
    void setFullscreen(bool on) override { onUi([this, on] { applyFullscreen(on); }); }
    bool isMinimised() override { return onUi([this] { return IsIconic(m_window) != FALSE; }); }
    void setSize(int width, int height) override { onUi([this, width, height] { resize(width, height); }); }
    void setMinSize(int width, int height) override;
    void setPosition(int x, int y) override;
    // The only window operation that makes no hop; getScreenSize runs on the calling thread.
    ScreenSize screenSize() override { return getScreenSize(); }
    void centre() override { onUi([this] { centreOnWorkArea(); }); }
    void unminimise() override;
    // Queued without waiting, so show returns at once, and it is dropped if the window has already
    // gone.
    void show() override { post([this] { present(); }); }
    void setAlwaysOnTop(bool on) override
    {
        onUi([this, on] {
            // SWP_NOMOVE and SWP_NOSIZE let only the z-order change, and SWP_NOACTIVATE keeps
            // focus where it is.
            SetWindowPos(m_window, on ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                         SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        });
    }

private:
    // ---- Hops onto the user-interface thread ----

    // Queues `fn` for the user-interface thread; false once the window is gone.
    bool post(std::function<void()> fn)
    {
        // Ownership of the heap task passes to the message once PostMessageW succeeds; onMessage
        // frees it.
        auto* task = new std::function<void()>(std::move(fn));
        if (!m_window || !PostMessageW(m_window, WM_SHELL_TASK, 0, reinterpret_cast<LPARAM>(task))) {
            // Without a window or after a failed post no message will ever free the task, so it is
            // deleted here.
            delete task;
            return false;
        }
        return true;
    }

    // Runs `fn` there and waits for it; on that thread itself, at once. After
    // the window has gone the call does nothing and gives the empty value.
    template <typename F>
    auto onUi(F fn) -> decltype(fn())
    {
        using R = decltype(fn());
        // Posting and waiting here would never return, because only this thread can handle the
        // message.
        if (onUiThread())
            return fn();
        // std::promise is move-only while std::function needs a copyable callable, so the promise
        // is shared between the queued task and this frame.
        auto promise = std::make_shared<std::promise<R>>();
        auto result = promise->get_future();
        const bool queued = post([promise, fn = std::move(fn)]() mutable {
            if constexpr (std::is_void_v<R>) {
                fn();
                promise->set_value();
            } else {
                promise->set_value(fn());
            }
        });
        if (!queued) {
            // A call that could not be queued gives the empty value, so isFullscreen and
            // isMinimised report false once the window is gone.
            if constexpr (std::is_void_v<R>)
                return;
            else
                return R{};
        }
        // Blocks until the user-interface thread has run the task and set the value.
        return result.get();
    }

    // ---- Window ----
    bool createWindow(const ShellConfig& config);
    // Converts device-independent pixels to pixels at the window's DPI: 800 at 144 DPI becomes
    // MulDiv(800, 144, 96) = 1200, and MulDiv rounds.
    int scaled(int dip) const { return MulDiv(dip, static_cast<int>(dpiOf(m_window)), 96); }
    RECT monitorRect(bool workArea) const;
    bool coversMonitor() const;
    void applyFullscreen(bool on);
    void resize(int width, int height);
    void centreOnWorkArea();
    void present();
    void followAppMode();
    void fitView();
    LRESULT onMessage(UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    // ---- The web view ----
    HRESULT onEnvironment(HRESULT result, ICoreWebView2Environment* environment);
    HRESULT onController(HRESULT result, ICoreWebView2Controller* controller);
    void configureView();
    void failStart(std::string message);
    void onWebMessage(ICoreWebView2WebMessageReceivedEventArgs* args);
    void onResourceRequested(ICoreWebView2WebResourceRequestedEventArgs* args);
    void onProcessFailed(ICoreWebView2ProcessFailedEventArgs* args);

    // Null until open; WM_CLOSE checks it, while the runtime event handlers use it without a check
    // because they are registered only after open has set it.
    ShellHost* m_host = nullptr;
    DWORD m_uiThread = 0;
    // The runtime library path found by start; open loads it with LoadLibraryExW.
    std::wstring m_engineLibrary;
    std::string m_userAgent;
    // Alpha is used only by configureView, which reduces it to fully opaque or fully clear.
    Rgba m_backgroundColour{0, 0, 0, 255};
    std::string m_bridgeScript;

    HWND m_window = nullptr;
    // Class background brush in the configured colour, painted until the view covers the client
    // area.
    HBRUSH m_background = nullptr;
    int m_minWidth = 0, m_minHeight = 0;  // device-independent pixels
    // Set only once the runtime confirms the bridge script; ends open's wait and lets the close
    // button reach the host.
    bool m_ready = false;
    // The first start failure only; failStart never overwrites it.
    std::optional<Error> m_startError;

    // What fullscreen replaced, to put back when it ends.
    bool m_fullscreen = false;
    // Style and placement saved by applyFullscreen(true) and put back by applyFullscreen(false).
    LONG m_savedStyle = 0;
    WINDOWPLACEMENT m_savedPlacement{};

    // The loaded runtime library whose entry point creates the environment.
    HMODULE m_engine = nullptr;
    // Set in onEnvironment and later used to build resource responses.
    ComRef<ICoreWebView2Environment> m_environment;
    ComRef<ICoreWebView2Controller> m_controller;
    // Null until onController; navigate and evaluateInTop do nothing while it is.
    ComRef<ICoreWebView2> m_view;
};

// ---- Window ----

bool WebView2Engine::createWindow(const ShellConfig& config)
{
    HINSTANCE instance = GetModuleHandleW(nullptr);
    const Rgba& bg = config.background;
    // The configured colour without its alpha, since a GDI brush has none.
    m_background = CreateSolidBrush(RGB(bg.r, bg.g, bg.b));

    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = windowProcedure;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // the arrow
    wc.hbrBackground = m_background;
    wc.lpszClassName = WindowClass;
    // The executable's icon group 3, on the title bar and the taskbar button.
    wc.hIcon = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(3), IMAGE_ICON, GetSystemMetrics(SM_CXICON),
                                             GetSystemMetrics(SM_CYICON), LR_DEFAULTCOLOR));
    wc.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(3), IMAGE_ICON,
                                               GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON),
                                               LR_DEFAULTCOLOR));
    // Failure makes open report that the window cannot be created.
    if (!RegisterClassExW(&wc))
        return false;

    DWORD style = WS_OVERLAPPEDWINDOW;
    // A fixed-size window loses its sizing border and maximise box.
    if (!config.resizable)
        style &= ~static_cast<DWORD>(WS_THICKFRAME | WS_MAXIMIZEBOX);
    // Created hidden; the size follows once the window's DPI is known.
    m_window = CreateWindowExW(0, WindowClass, widen(config.title).c_str(), style, CW_USEDEFAULT, CW_USEDEFAULT,
                               config.width, config.height, nullptr, nullptr, instance, this);
    // `this` goes in as the creation parameter; windowProcedure stores it at WM_NCCREATE, so
    // m_window is already set when CreateWindowExW returns.
    if (!m_window)
        return false;
    m_minWidth = config.minWidth;
    m_minHeight = config.minHeight;
    followAppMode();
    // The size given to CreateWindowExW was raw pixels; now that the window's DPI is known it is
    // scaled, so 1024 by 768 at 120 DPI becomes 1280 by 960.
    SetWindowPos(m_window, nullptr, 0, 0, scaled(config.width), scaled(config.height),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Centred after the resize, because centring uses the current outer size.
    centreOnWorkArea();
    // Frameless replaces the whole style with a popup that keeps only the sizing border.
    if (config.frameless)
        SetWindowLongW(m_window, GWL_STYLE, static_cast<LONG>(WS_POPUP | WS_THICKFRAME));
    // Last, so the style and placement that fullscreen saves are the final windowed ones.
    if (config.fullscreen)
        applyFullscreen(true);
    return true;
}

RECT WebView2Engine::monitorRect(bool workArea) const
{
    MONITORINFO info{};
    info.cbSize = sizeof info;
    // The monitor holding most of the window, or the primary one; the work area leaves out the
    // taskbar and other docked bars.
    GetMonitorInfoW(MonitorFromWindow(m_window, MONITOR_DEFAULTTOPRIMARY), &info);
    return workArea ? info.rcWork : info.rcMonitor;
}

bool WebView2Engine::coversMonitor() const
{
    RECT window{};
    // A failed query counts as not fullscreen.
    if (!GetWindowRect(m_window, &window))
        return false;
    const RECT screen = monitorRect(false);
    // Fullscreen here means the outer rectangle equals the monitor's rectangle exactly.
    return EqualRect(&window, &screen) != FALSE;
}

void WebView2Engine::applyFullscreen(bool on)
{
    // Nothing to do when the window and the flag already agree with the request.
    if (coversMonitor() == on && m_fullscreen == on)
        return;
    if (on) {
        // Saved before any change, so turning fullscreen off can restore them.
        m_savedStyle = GetWindowLongW(m_window, GWL_STYLE);
        m_savedPlacement.length = sizeof m_savedPlacement;
        GetWindowPlacement(m_window, &m_savedPlacement);
        m_fullscreen = true;  // lifts the size limits before the window grows
        // Clearing the overlapped-window bits removes the caption, the frame, the system menu and
        // both boxes.
        SetWindowLongW(m_window, GWL_STYLE, m_savedStyle & ~static_cast<LONG>(WS_OVERLAPPEDWINDOW));
        const RECT screen = monitorRect(false);
        // SWP_FRAMECHANGED makes the new style take effect while the window takes the whole
        // monitor.
        SetWindowPos(m_window, nullptr, screen.left, screen.top, screen.right - screen.left,
                     screen.bottom - screen.top, SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
    } else {
        if (!m_fullscreen)
            return;  // covers the monitor by its own size: nothing of ours to undo
        m_fullscreen = false;
        SetWindowLongW(m_window, GWL_STYLE, m_savedStyle);
        // Restores position, size and show state, including a window that was maximised before.
        SetWindowPlacement(m_window, &m_savedPlacement);
        // Reapplies the restored style's frame without moving or resizing the window again.
        SetWindowPos(m_window, nullptr, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
    }
}

void WebView2Engine::resize(int width, int height)
{
    // Outer size, scaled by the window's DPI, never below the minimum.
    const int w = std::max(scaled(std::max(width, 1)), scaled(m_minWidth));
    // A requested size below one becomes one before scaling, and the minimum wins: height 0 with a
    // minimum of 300 at 120 DPI gives max(1, 375) = 375.
    const int h = std::max(scaled(std::max(height, 1)), scaled(m_minHeight));
    SetWindowPos(m_window, nullptr, 0, 0, w, h, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void WebView2Engine::setMinSize(int width, int height)
{
    onUi([this, width, height] {
        // Minimums are kept in device-independent pixels and at least one; WM_GETMINMAXINFO
        // applies them to later drags.
        m_minWidth = std::max(width, 1);
        m_minHeight = std::max(height, 1);
        RECT r{};
        GetWindowRect(m_window, &r);
        // A window smaller than the new minimum is enlarged at once.
        if (r.right - r.left < scaled(m_minWidth) || r.bottom - r.top < scaled(m_minHeight))
            SetWindowPos(m_window, nullptr, 0, 0, std::max<int>(r.right - r.left, scaled(m_minWidth)),
                         std::max<int>(r.bottom - r.top, scaled(m_minHeight)),
                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    });
}

void WebView2Engine::setPosition(int x, int y)
{
    onUi([this, x, y] {
        const RECT area = monitorRect(true);
        // x and y are raw pixels from the work area's top-left corner on the window's monitor and
        // are not scaled.
        SetWindowPos(m_window, nullptr, area.left + x, area.top + y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    });
}

void WebView2Engine::centreOnWorkArea()
{
    RECT r{};
    GetWindowRect(m_window, &r);
    const RECT area = monitorRect(true);
    const int w = r.right - r.left, h = r.bottom - r.top;
    // Work area 0 to 1920 wide and window 1200 wide gives left 360; a window wider than the area
    // gets a negative offset and overhangs both sides equally.
    SetWindowPos(m_window, nullptr, area.left + (area.right - area.left - w) / 2,
                 area.top + (area.bottom - area.top - h) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void WebView2Engine::unminimise()
{
    onUi([this] {
        // While fullscreen the call does nothing, leaving the saved placement untouched.
        if (m_fullscreen)
            return;
        // Like a restore command: leaves both the minimised and the maximised state.
        if (IsIconic(m_window) || IsZoomed(m_window))
            ShowWindow(m_window, SW_RESTORE);
        else
            ShowWindow(m_window, SW_SHOW);
    });
}

void WebView2Engine::present()
{
    // A minimised window is restored, any other is shown in its normal state.
    ShowWindow(m_window, IsIconic(m_window) ? SW_RESTORE : SW_SHOWNORMAL);
    SetForegroundWindow(m_window);
    // WM_SIZE hides the view while minimised, so it is made visible again here.
    if (m_controller)
        m_controller->put_IsVisible(TRUE);
}

void WebView2Engine::followAppMode()
{
    // Attribute 20 on Windows 10 20H1 and later, 19 before; older systems
    // know neither and keep the light title bar.
    const BOOL dark = appsUseDarkMode() ? TRUE : FALSE;
    if (FAILED(DwmSetWindowAttribute(m_window, 20, &dark, sizeof dark)))
        DwmSetWindowAttribute(m_window, 19, &dark, sizeof dark);
}

void WebView2Engine::fitView()
{
    if (!m_controller)
        return;
    RECT client{};
    GetClientRect(m_window, &client);
    // The view's bounds are the client rectangle in pixels; called on each non-minimised WM_SIZE
    // and after the view is created.
    m_controller->put_Bounds(client);
}

LRESULT CALLBACK WebView2Engine::windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Messages sent before WM_NCCREATE, such as WM_GETMINMAXINFO, find no engine pointer and go
    // straight to DefWindowProcW.
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        // Set here, so onMessage can use m_window while CreateWindowExW is still running.
        static_cast<WebView2Engine*>(create->lpCreateParams)->m_window = window;
    }
    auto* engine = reinterpret_cast<WebView2Engine*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    return engine ? engine->onMessage(message, wParam, lParam) : DefWindowProcW(window, message, wParam, lParam);
}

LRESULT WebView2Engine::onMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_SHELL_TASK: {
        // The unique_ptr frees the task after it runs, and also if it throws.
        std::unique_ptr<std::function<void()>> task(reinterpret_cast<std::function<void()>*>(lParam));
        (*task)();
        return 0;
    }
    case WM_GETMINMAXINFO: {
        // Lifted while fullscreen; the limits are outer sizes at the window's DPI.
        if (!m_fullscreen && m_window) {
            auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
            info->ptMinTrackSize.x = scaled(m_minWidth);
            info->ptMinTrackSize.y = scaled(m_minHeight);
        }
        return 0;
    }
    case WM_SIZE:
        // No-op before the view exists; returning 0 skips DefWindowProcW.
        if (m_controller) {
            // A minimised view stops painting; it comes back with the window.
            m_controller->put_IsVisible(wParam == SIZE_MINIMIZED ? FALSE : TRUE);
            if (wParam != SIZE_MINIMIZED)
                fitView();
        }
        return 0;
    case WM_MOVE:
    case WM_MOVING:
        // The runtime is told each time the parent moves; the message still goes to
        // DefWindowProcW.
        if (m_controller)
            m_controller->NotifyParentWindowPositionChanged();
        break;
    case WM_DPICHANGED: {
        // The system's suggested rectangle for the new DPI; applying it triggers WM_SIZE, which
        // refits the view.
        const auto* suggested = reinterpret_cast<const RECT*>(lParam);
        SetWindowPos(m_window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_SETTINGCHANGE:
        // Only a change of the colour setting re-reads the app mode; other setting changes pass
        // on.
        if (lParam && std::wstring_view(reinterpret_cast<const wchar_t*>(lParam)) == L"ImmersiveColorSet")
            followAppMode();
        break;
    case WM_TIMER:
        if (wParam == StartTimer) {
            KillTimer(m_window, StartTimer);
            // A timer that fires after the view is ready does nothing.
            if (!m_ready)
                failStart("the WebView2 runtime did not start in time");
            return 0;
        }
        break;
    case WM_CLOSE:
        // The close button: the host's quit operation, with its hook.
        if (m_host && m_ready)
            m_host->onCloseRequested();
        // Returning without DefWindowProcW keeps the window; before the view is ready the close
        // button does nothing.
        return 0;
    case WM_DESTROY:
        // The view is closed while its parent still exists.
        if (m_controller)
            m_controller->Close();
        // From here post fails, onUi returns empty values and the other guards see no window.
        m_window = nullptr;
        // Ends both open's wait loop and runLoop, since GetMessageW then returns 0.
        PostQuitMessage(0);
        return 0;
    default:
        break;
    }
    return DefWindowProcW(m_window, message, wParam, lParam);
}

// ---- Start ----

std::expected<void, Error> WebView2Engine::start()
{
    // Every later onUiThread check compares with this thread.
    m_uiThread = GetCurrentThreadId();
    // The runtime's objects live in a single-threaded apartment on this thread.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // An apartment already set up in another mode fails here; a repeated single-threaded setup
    // returns S_FALSE and passes.
    if (FAILED(com))
        return std::unexpected(Error{"cannot initialise COM (" + hresultText(com) + ")"});
    // Before any window: a new enough runtime, or its prompt and installer.
    auto runtime = win32::ensureWebViewRuntime();
    if (!runtime)
        return std::unexpected(runtime.error());
    // Only the path is kept; open loads the library.
    m_engineLibrary = runtime->dllPath;
    return {};
}

std::expected<void, Error> WebView2Engine::open(ShellHost& host, const ShellConfig& config,
                                                const std::string& bridgeScript)
{
    // Stored before the window exists, because messages and runtime callbacks read them.
    m_host = &host;
    m_userAgent = config.userAgent;
    m_backgroundColour = config.background;
    m_bridgeScript = bridgeScript;
    if (!createWindow(config))
        return std::unexpected(Error{"cannot create the window"});

    // Every later failure destroys the window, and WM_DESTROY posts a quit message with it.
    const auto fail = [this](std::string message) -> std::expected<void, Error> {
        DestroyWindow(m_window);
        return std::unexpected(Error{std::move(message)});
    };
    // With a full path, this flag makes the library's own dependencies resolve from its folder.
    m_engine = LoadLibraryExW(m_engineLibrary.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!m_engine)
        return fail("cannot load the WebView2 runtime: " + narrow(m_engineLibrary));
    const auto create = reinterpret_cast<CreateEnvironmentFn>(
        reinterpret_cast<void*>(GetProcAddress(m_engine, EngineEntryPoint)));
    if (!create)
        return fail("the WebView2 runtime has no entry point: " + narrow(m_engineLibrary));

    // The engine's user data: a folder named after the executable, in the
    // user's roaming application data.
    wchar_t exe[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    const auto appData = process::getEnv("APPDATA");
    if (!appData || appData->empty())
        return fail("cannot find the application data folder");
    // With APPDATA set to a roaming folder and an executable named app.exe, the user data goes to
    // that folder's app.exe subfolder.
    const std::wstring userData = widen(*appData) + L"\\" + PathFindFileNameW(exe);

    // The runtime reads the variable itself; handing it over again costs
    // nothing and keeps it where the runtime ignores the environment.
    std::string arguments = process::getEnv(BrowserArgumentsVariable).value_or("");
    // An existing value such as --foo becomes "--foo --disable-features=…"; without one only the
    // switch remains.
    arguments += (arguments.empty() ? "" : " ") + std::string(NoReputationChecks);
    // adopt takes the reference the constructor created, so the options object goes away once the
    // runtime lets go of it.
    auto options = ComRef<ICoreWebView2EnvironmentOptions>::adopt(new EnvironmentOptions(widen(arguments)));

    auto completed = EnvironmentCompleted::make(
        [this](HRESULT result, ICoreWebView2Environment* environment) { return onEnvironment(result, environment); });
    // Only starts the work: onEnvironment is called later from the message loop below.
    const HRESULT hr = create(TRUE, 0, userData.c_str(), options.get(), completed.get());
    if (FAILED(hr))
        return fail("cannot start the WebView2 runtime (" + hresultText(hr) + ")");

    // The view arrives through the message loop; until it is ready (or has
    // failed, or the time is up) nothing else may happen.
    SetTimer(m_window, StartTimer, StartLimitMs, nullptr);
    MSG message;
    // Stops on readiness, on a recorded failure, or when GetMessageW returns 0 for quit or -1 for
    // an error.
    while (!m_ready && !m_startError && GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    // After failStart the window is gone and m_window is null, so only a surviving window's timer
    // is killed.
    if (m_window)
        KillTimer(m_window, StartTimer);
    if (m_startError)
        return std::unexpected(*m_startError);
    // The loop ended by quit without success or a recorded error.
    if (!m_ready)
        return std::unexpected(Error{"the WebView2 runtime did not start"});
    return {};
}

void WebView2Engine::runLoop()
{
    MSG message;
    // Runs until the quit message posted by WM_DESTROY.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

void WebView2Engine::failStart(std::string message)
{
    // The first error is kept; a later one, such as the timer firing after an earlier failure, is
    // dropped.
    if (!m_startError)
        m_startError = Error{std::move(message)};
    // Destroying the window posts the quit message that ends open's wait loop.
    if (m_window)
        DestroyWindow(m_window);
}

HRESULT WebView2Engine::onEnvironment(HRESULT result, ICoreWebView2Environment* environment)
{
    // A success code with a null environment is reported as E_POINTER.
    if (FAILED(result) || !environment) {
        failStart("cannot create the WebView2 environment (" + hresultText(FAILED(result) ? result : E_POINTER) + ")");
        // The runtime always gets S_OK; the failure reaches open through m_startError.
        return S_OK;
    }
    // share adds a reference of our own beside the runtime's.
    m_environment = ComRef<ICoreWebView2Environment>::share(environment);
    auto completed = ControllerCompleted::make(
        [this](HRESULT r, ICoreWebView2Controller* controller) { return onController(r, controller); });
    // The view is parented to the shell window, and onController receives it.
    const HRESULT hr = m_environment->CreateCoreWebView2Controller(m_window, completed.get());
    if (FAILED(hr))
        failStart("cannot create the WebView2 view (" + hresultText(hr) + ")");
    return S_OK;
}

HRESULT WebView2Engine::onController(HRESULT result, ICoreWebView2Controller* controller)
{
    ComRef<ICoreWebView2> view;
    // The view is fetched only when the controller arrived successfully.
    if (SUCCEEDED(result) && controller)
        result = controller->get_CoreWebView2(view.put());
    // A success code with a null controller or view is reported as E_POINTER.
    if (FAILED(result) || !controller || !view) {
        failStart("cannot create the WebView2 view (" + hresultText(FAILED(result) ? result : E_POINTER) + ")");
        return S_OK;
    }
    m_controller = ComRef<ICoreWebView2Controller>::share(controller);
    m_view = std::move(view);
    configureView();
    return S_OK;
}

void WebView2Engine::configureView()
{
    const Rgba& bg = m_backgroundColour;
    // Older runtimes lack this interface and keep their default background.
    if (auto controller2 = m_controller.query<ICoreWebView2Controller2>(IID_ICoreWebView2Controller2)) {
        // Alpha 1..254 counts as opaque; the runtime takes only 0 or 255.
        controller2->put_DefaultBackgroundColor(
            COREWEBVIEW2_COLOR{static_cast<BYTE>(bg.a == 0 ? 0 : 255), bg.r, bg.g, bg.b});
    }
    fitView();
    // The view becomes visible at once, while the window itself stays hidden until show.
    m_controller->put_IsVisible(TRUE);

    ComRef<ICoreWebView2Settings> settings;
    // If the settings object cannot be fetched, every setting is skipped, but the handlers below
    // are still added.
    if (SUCCEEDED(m_view->get_Settings(settings.put())) && settings) {
        settings->put_IsScriptEnabled(TRUE);
        settings->put_IsWebMessageEnabled(TRUE);
        settings->put_AreDevToolsEnabled(FALSE);
        settings->put_AreDefaultContextMenusEnabled(FALSE);
        settings->put_IsStatusBarEnabled(FALSE);
        settings->put_IsZoomControlEnabled(FALSE);  // keyboard and wheel zoom
        settings->put_AreHostObjectsAllowed(FALSE);
        // Each later settings interface is used only when the runtime provides it; otherwise that
        // setting is silently left as it is.
        if (auto s2 = settings.query<ICoreWebView2Settings2>(IID_ICoreWebView2Settings2))
            s2->put_UserAgent(widen(m_userAgent).c_str());
        if (auto s3 = settings.query<ICoreWebView2Settings3>(IID_ICoreWebView2Settings3))
            s3->put_AreBrowserAcceleratorKeysEnabled(FALSE);
        if (auto s5 = settings.query<ICoreWebView2Settings5>(IID_ICoreWebView2Settings5))
            s5->put_IsPinchZoomEnabled(TRUE);
        if (auto s6 = settings.query<ICoreWebView2Settings6>(IID_ICoreWebView2Settings6))
            s6->put_IsSwipeNavigationEnabled(FALSE);
        // Newer runtimes only; older ones get the browser argument instead.
        if (auto s8 = settings.query<ICoreWebView2Settings8>(IID_ICoreWebView2Settings8))
            s8->put_IsReputationCheckingRequired(FALSE);
    }

    // One token is reused for every registration; none is kept, so the handlers are never removed.
    EventRegistrationToken token{};
    // Without the filter the resource event would not fire for own-origin requests.
    m_view->AddWebResourceRequestedFilter(OwnFilter, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    m_view->add_WebResourceRequested(
        ResourceRequested::make([this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
            onResourceRequested(args);
            return S_OK;
        }).get(),
        &token);
    m_view->add_WebMessageReceived(
        MessageReceived::make([this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
            onWebMessage(args);
            return S_OK;
        }).get(),
        &token);
    m_view->add_NavigationStarting(
        NavigationStarting::make([this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
            LPWSTR uri = nullptr;
            // The navigation is cancelled only when the host refuses; if the URI cannot be read it
            // proceeds.
            if (args && SUCCEEDED(args->get_Uri(&uri)) && !m_host->allowTopLevelNavigation(takeText(uri)))
                args->put_Cancel(TRUE);
            return S_OK;
        }).get(),
        &token);
    m_view->add_SourceChanged(SourceChanged::make([this](ICoreWebView2* sender, IUnknown*) {
                                  LPWSTR uri = nullptr;
                                  // Reports the committed top-level address to the host.
                                  if (sender && SUCCEEDED(sender->get_Source(&uri)))
                                      m_host->onTopLevelCommitted(takeText(uri));
                                  return S_OK;
                              }).get(),
                              &token);
    m_view->add_NavigationCompleted(
        NavigationCompleted::make([this](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
            BOOL success = FALSE;
            // A failure is logged, but the host hears onLoadFinished for failed and successful
            // loads alike.
            if (args && SUCCEEDED(args->get_IsSuccess(&success)) && !success) {
                COREWEBVIEW2_WEB_ERROR_STATUS status{};
                args->get_WebErrorStatus(&status);
                logLine("a navigation failed (web error " + std::to_string(static_cast<int>(status)) + ")");
            }
            m_host->onLoadFinished();
            return S_OK;
        }).get(),
        &token);
    m_view->add_NewWindowRequested(
        NewWindowRequested::make([this](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
            // The runtime never opens a window of its own; the host decides.
            LPWSTR uri = nullptr;
            BOOL userInitiated = FALSE;
            if (!args)
                return S_OK;
            // Marked handled before the URI is read, so no runtime window opens even if reading it
            // fails.
            args->put_Handled(TRUE);
            args->get_IsUserInitiated(&userInitiated);
            if (SUCCEEDED(args->get_Uri(&uri)))
                m_host->onNewWindowRequested(takeText(uri), userInitiated != FALSE);
            return S_OK;
        }).get(),
        &token);
    m_view->add_ProcessFailed(ProcessFailed::make([this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
                                  onProcessFailed(args);
                                  return S_OK;
                              }).get(),
                              &token);
    // window.close() of the page: like the close button.
    m_view->add_WindowCloseRequested(CloseRequested::make([this](ICoreWebView2*, IUnknown*) {
                                         // Reaches the host whether or not the view is ready.
                                         m_host->onCloseRequested();
                                         return S_OK;
                                     }).get(),
                                     &token);

    // The bridge must be in place before the first document starts.
    const HRESULT hr = m_view->AddScriptToExecuteOnDocumentCreated(
        widen(m_bridgeScript).c_str(), ScriptAdded::make([this](HRESULT result, LPCWSTR) {
                                           // Only this confirmation sets m_ready, which ends
                                           // open's wait.
                                           if (FAILED(result))
                                               failStart("cannot prepare the WebView2 view (" + hresultText(result) + ")");
                                           else
                                               m_ready = true;
                                           return S_OK;
                                       }).get());
    // The call may also fail at once, before any completion.
    if (FAILED(hr))
        failStart("cannot prepare the WebView2 view (" + hresultText(hr) + ")");
}

void WebView2Engine::onWebMessage(ICoreWebView2WebMessageReceivedEventArgs* args)
{
    if (!args)
        return;
    LPWSTR senderUri = nullptr;
    // The sender's URI is passed with the message so the host can judge where it came from.
    if (FAILED(args->get_Source(&senderUri)))
        return;
    const std::string sender = takeText(senderUri);
    // The bridge sends text only; anything else is not ours.
    LPWSTR raw = nullptr;
    // Fails for messages posted as anything other than a string.
    if (FAILED(args->TryGetWebMessageAsString(&raw))) {
        logLine("dropped a bridge message that is not text");
        return;
    }
    m_host->onScriptMessage(takeText(raw), sender);
}

void WebView2Engine::onResourceRequested(ICoreWebView2WebResourceRequestedEventArgs* args)
{
    ComRef<ICoreWebView2WebResourceRequest> request;
    // Without the environment no response can be built, and the request is left to the runtime.
    if (!args || FAILED(args->get_Request(request.put())) || !request || !m_environment)
        return;
    LPWSTR rawUri = nullptr;
    if (FAILED(request->get_Uri(&rawUri)))
        return;
    const std::string uri = takeText(rawUri);
    // The host maps the URI to an embedded resource, or to nothing.
    const auto resource = m_host->serve(uri);

    // Our own origin answers from the embedded tree and never reaches the
    // network: a path not in the tree is a 404 here.
    ComRef<ICoreWebView2WebResourceResponse> response;
    if (resource) {
        // SHCreateMemStream copies the bytes, so the stream does not depend on the resource's
        // buffer.
        ComRef<IStream> stream = ComRef<IStream>::adopt(SHCreateMemStream(
            reinterpret_cast<const BYTE*>(resource->data.data()), static_cast<UINT>(resource->data.size())));
        // no-store makes the runtime ask again for every load instead of caching.
        const std::wstring headers = L"Content-Type: " + widen(resource->mimeType) + L"\r\nCache-Control: no-store";
        m_environment->CreateWebResourceResponse(stream.get(), 200, L"OK", headers.c_str(), response.put());
    } else {
        m_environment->CreateWebResourceResponse(nullptr, 404, L"Not Found", L"Content-Type: text/plain",
                                                 response.put());
    }
    // A response that could not be created is not set, and the request goes unanswered here.
    if (response)
        args->put_Response(response.get());
}

void WebView2Engine::onProcessFailed(ICoreWebView2ProcessFailedEventArgs* args)
{
    COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
    // A kind that cannot be read is ignored.
    if (!args || FAILED(args->get_ProcessFailedKind(&kind)))
        return;
    switch (kind) {
    case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
        // The whole engine is gone: tell the user, then end.
        MessageBoxW(m_window, CrashText, CrashTitle, MB_OK | MB_ICONERROR);
        process::exitNow(-1);
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
        // Only the renderer is gone or stuck; the host handles it.
        m_host->onRendererGone();
        return;
    default:
        // Other helper processes are only logged.
        logLine("a WebView2 helper process ended (kind " + std::to_string(static_cast<int>(kind)) + ")");
        return;
    }
}

} // namespace

std::expected<void, Error> runShell(ShellConfig config, int argc, char** argv)
{
    // The launch notice carries the arguments after the program name and the current folder, which
    // stays empty if GetCurrentDirectoryW returns 0.
    LaunchNotice self;
    for (int i = 1; i < argc; ++i)
        self.args.emplace_back(argv[i]);
    wchar_t cwd[MAX_PATH] = {};
    if (GetCurrentDirectoryW(MAX_PATH, cwd))
        self.workingDirectory = narrow(cwd);
    // Both live until the process ends: background tasks may still hold them.
    auto* engine = new WebView2Engine();
    // The host holds the engine by reference, which the engine's lifetime allows because it is
    // never freed.
    auto* host = new ShellHost(std::move(config), *engine);
    // The host's result is the shell's result.
    return host->run(self);
}

} // namespace orbel
