#pragma once

#include <expected>
#include <functional>
#include <string>

#include "core/error.hpp"
#include "core/shell_context.hpp"

namespace orbel {

class ShellHost;
struct ShellConfig;

// One web engine and its window, as the shell host drives it. The host makes
// every check and decision that is the same on every system (origins, tokens,
// navigation and download policy, tasks, quit, single instance); an engine
// only carries out what its platform must (src/shell/<engine>, one folder per
// engine, picked by the build). An engine reports what happens in its web view
// through the host's engine calls (shell_host.hpp).
//
// The user-interface thread is the thread that calls start, open and runLoop.
class ShellEngine : public WindowOperations {
public:
    virtual ~ShellEngine() = default;

    // The origin the engine serves the embedded tree from ("app://orbel"). It
    // never reaches the network. Constant; any thread.
    virtual std::string ownOrigin() const = 0;
    // A script expression for a function that the bridge script calls once at
    // document start, after its own checks, and that returns the function
    // sending one text message to the host (the engine's message channel).
    // Constant; any thread.
    virtual std::string pageChannel() const = 0;

    // ---- Set-up, in this order, on the user-interface thread ----

    // Before any window exists: connects to the display or checks the engine's
    // runtime. The error carries the user's message.
    virtual std::expected<void, Error> start() = 0;
    // Creates the window (hidden) and the web view as `config` says, with the
    // engine's settings, and installs `bridgeScript` to run at document start
    // in top-level documents (the script itself returns in documents that may
    // not have it). From here on the engine calls `host` for what happens.
    virtual std::expected<void, Error> open(ShellHost& host, const ShellConfig& config,
                                            const std::string& bridgeScript) = 0;
    // The window's native handle, from the end of open on: the host hands it
    // to window control before the page loads. 0 when the engine has none.
    virtual WindowHandle nativeWindow() const = 0;
    // Runs the user-interface loop; returns once quitLoop has run.
    virtual void runLoop() = 0;

    // ---- Any thread ----

    // Runs `task` on the user-interface thread, always later (queued), never
    // inside this call.
    virtual void postToUi(std::function<void()> task) = 0;
    virtual bool onUiThread() const = 0;

    // ---- User-interface thread only ----

    // Starts a top-level navigation. An engine whose web view is created
    // asynchronously keeps the address and navigates once the view exists.
    virtual void navigate(const std::string& url) = 0;
    // Evaluates `script` in the committed top-level document; the result is
    // not awaited.
    virtual void evaluateInTop(const std::string& script) = 0;
    virtual void quitLoop() = 0;
};

} // namespace orbel
