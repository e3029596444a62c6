// Window activation and mini mode: the shared rules (no context, no window,
// which mode) checked here; the native work is in the window_control seam.
#include <atomic>
#include <thread>

#include "core/app.hpp"
#include "core/mini_mode.hpp"
#include "core/window_control.hpp"

namespace orbel {

namespace {

std::atomic<WindowHandle> publishedOwnWindow{0};

// The parts of the window that must agree with the mode once calls stop:
// always on top, the minimum size and the maximise box (and, for the main
// window, its size and place). Called on the thread of the method.
void applyModeState(ShellContext& shell, bool mini)
{
    if (mini) {
        shell.setMinSize(kMiniMinimumSize.width, kMiniMinimumSize.height);
        setWindowMaximizeEnabled(kMainWindowTitle, false);
        shell.setAlwaysOnTop(true);
    } else {
        setWindowMaximizeEnabled(kMainWindowTitle, true);
        shell.setAlwaysOnTop(false);
        shell.setMinSize(kMainMinimumSize.width, kMainMinimumSize.height);
        shell.setSize(kMainSize.width, kMainSize.height);
        shell.centre();
    }
}

// Entries and exits overlap without a lock, so one may write after another
// has switched the flag. Each re-reads the flag after its last write and
// re-applies the state of the mode it finds until the flag holds still: the
// last writer of every window property has then seen the final mode.
void settleModeState(App& app, ShellContext& shell, bool applied)
{
    for (bool now = app.isMiniMode.load(); now != applied; now = app.isMiniMode.load()) {
        applied = now;
        applyModeState(shell, applied);
    }
}

} // namespace

void App::BringToForeground()
{
    ShellContext* shell = context();
    if (shell) {
        shell->unminimise();
        shell->show();
    }
    bringWindowToForeground(kMainWindowTitle);
    if (!shell)
        return;
    shell->setAlwaysOnTop(true);
    // Released on its own task so the caller (a notice, an exit) never waits.
    std::thread([this] {
        std::this_thread::sleep_for(kTopmostReleaseDelay);
        if (ShellContext* later = context())
            later->setAlwaysOnTop(false);
    }).detach();
}

bool App::SetMaximizeEnabled(bool enabled) { return setWindowMaximizeEnabled(kMainWindowTitle, enabled); }

void App::EnterMiniMode(const std::string& mode)
{
    ShellContext* shell = context();
    if (!shell)
        return;
    isMiniMode.store(true);
    const WindowSize size = miniLayout(mode);
    // The limit first: set size clamps to the current minimum.
    shell->setMinSize(kMiniMinimumSize.width, kMiniMinimumSize.height);
    shell->setSize(size.width, size.height);
    const ScreenSize screen = shell->screenSize();
    const WindowPosition place = miniPlacement(screenOrFallback(screen.width, screen.height), size);
    shell->setPosition(place.x, place.y);
    shell->unminimise();
    shell->show();
    setWindowMaximizeEnabled(kMainWindowTitle, false);
    bringWindowToForeground(kMainWindowTitle);
    shell->setAlwaysOnTop(true);
    settleModeState(*this, *shell, true);
}

void App::ExitMiniMode()
{
    ShellContext* shell = context();
    if (!shell)
        return;
    isMiniMode.store(false);
    setWindowMaximizeEnabled(kMainWindowTitle, true);
    shell->setAlwaysOnTop(false);
    shell->setMinSize(kMainMinimumSize.width, kMainMinimumSize.height);
    shell->setSize(kMainSize.width, kMainSize.height);
    shell->centre();
    shell->show();
    shell->unminimise();
    settleModeState(*this, *shell, false);
    BringToForeground();
}

bool App::IsMiniMode() { return isMiniMode.load(); }

bool App::BeforeClose(ShellContext& context)
{
    if (!isMiniMode.load())
        return false;
    ExitMiniMode();
    context.emitEvent(kRestoreMainWindowEvent);
    return true;
}

bool App::minimiseRequested()
{
    // In mini mode a minimise stays a minimise.
    if (isMiniMode.load())
        return false;
    // The entry needs the user-interface thread that may be asking: never wait here.
    std::thread([this] {
        EnterMiniMode("compact");
        if (ShellContext* shell = context())
            shell->emitEvent(kEnterMiniModeEvent, {"\"compact\""});
    }).detach();
    return true;
}

void publishOwnWindow(WindowHandle window) { publishedOwnWindow.store(window, std::memory_order_release); }

WindowHandle ownWindow() { return publishedOwnWindow.load(std::memory_order_acquire); }

void hookWindowMinimize(App& app)
{
    std::thread([&app] {
        const MinimiseHandler onMinimise = [&app] { return app.minimiseRequested(); };
        for (int attempt = 0; attempt < kInstallerAttempts; ++attempt) {
            std::this_thread::sleep_for(kInstallerInterval);
            const WindowHandle window = findMainWindow(kMainWindowTitle);
            if (window && installMinimiseInterception(window, onMinimise))
                return;
        }
    }).detach();
}

} // namespace orbel
