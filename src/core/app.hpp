#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/records.hpp"
#include "core/shell_context.hpp"

namespace orbel {

// The one object whose methods page script may call (through the bridge, as
// window.bridge.main.App.<Method>). Exactly one exists; it lives until the
// process ends. Every bound method may run on any worker thread, overlapping
// any other (the quick reads the method table marks run on the user-interface
// thread); the object's only state is the two atomics below.
class App {
public:
    // The shell context: empty until the start-up hook stores it (once, with
    // release order); readers load it with acquire order and never lock.
    std::atomic<ShellContext*> ctx{nullptr};
    // The window is in mini mode. Plain atomic loads and stores.
    std::atomic<bool> isMiniMode{false};

    // ---- Hooks called by the shell; not reachable from page script. ----

    // Start-up hook: background task, once, after the window and the web view
    // exist. Publishes the context and starts the minimise-hook installer.
    void startup(ShellContext& context);
    // Before-close hook: on the thread that asked to quit. True keeps the
    // window open (in mini mode it restores the main window instead).
    bool BeforeClose(ShellContext& context);
    // The minimise interception's handler (any thread, never waits): outside
    // mini mode the minimise is taken and becomes compact mini mode on a task
    // of its own, which then tells the page; in mini mode it is not taken.
    bool minimiseRequested();

    // ---- Bound methods (the list the bridge exposes is in bound_methods.cpp). ----

    std::string Greet(const std::string& name);
    bool ToggleAppFullscreen();
    bool IsAppFullscreen();
    bool IsWindowMinimised();
    // Ends the process with exit code 0 after an optional quit request.
    [[noreturn]] void CloseApp();
    void SetWindowSize(std::int64_t width, std::int64_t height);

    // Window lookup and activation, mini mode.
    void BringToForeground();
    bool SetMaximizeEnabled(bool enabled);
    void EnterMiniMode(const std::string& mode);
    void ExitMiniMode();
    bool IsMiniMode();

    // Server reachability.
    ServerHealth CheckServerHealth(const std::string& url);
    std::vector<ServerHealth> CheckCandidateServers();

    // Self-update. The version methods read the executable's file afresh on
    // every call and need no shell context.
    std::string GetAppVersion();
    std::int64_t GetCurrentAppVersionCode();
    std::expected<UpdateCheckResponse, Error> CheckForUpdate();
    // Downloads, verifies and hands the swap to the replacement script; on
    // success the process ends about one second after the call returned.
    std::expected<std::string, Error> ApplyUpdate(const std::string& address);
    std::expected<std::string, Error> UpdateAndRestart(const std::string& address);

    // The context if the start-up hook has stored it, else null.
    ShellContext* context() const { return ctx.load(std::memory_order_acquire); }
};

} // namespace orbel
