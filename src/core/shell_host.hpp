#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/bridge.hpp"
#include "core/call_pool.hpp"
#include "core/embedded_tree.hpp"
#include "core/error.hpp"
#include "core/log_limit.hpp"
#include "core/origin.hpp"
#include "core/shell.hpp"
#include "core/shell_context.hpp"
#include "core/shell_engine.hpp"
#include "core/single_instance.hpp"

namespace orbel {

// A link or script that asks for a new window: the address opens in the
// user's browser only when the user asked for it (a gesture) and it is an
// http or https address; everything else is refused. No second window exists.
bool newWindowGoesToBrowser(std::string_view url, bool userGesture);

// The part of the desktop shell that is the same for every web engine: the
// run sequence, the bridge's rules (origins, token, parsing, a bounded pool of
// call tasks, results and events back to the page), the navigation, new-window
// and download policy, the start-up and before-close hooks, the single-instance
// claim and the showing of the window. It is App's shell context; the window
// operations go to the engine.
//
// Created once per process and never freed: background tasks may hold it.
class ShellHost final : public ShellContext {
public:
    ShellHost(ShellConfig config, ShellEngine& engine);

    // On the thread that becomes the user-interface thread: starts the engine,
    // claims the single instance (a later launch hands `self` over and the
    // process ends with exit code 0 here), opens the window, loads the
    // launcher page, starts the start-up hook and runs the loop until the quit
    // operation ends it.
    std::expected<void, Error> run(const LaunchNotice& self);

    // ---- Engine calls (user-interface thread unless said otherwise) ----

    // A text message from page script. `senderUrl` is the address of the
    // document that sent it when the engine can tell (it cannot on every
    // engine: the launch token, which only the bridge script of an allowed
    // top-level document holds, then stands for the sender).
    void onScriptMessage(std::string_view text, std::optional<std::string_view> senderUrl);
    // A top-level navigation is about to go to `url` (after redirects, when
    // the engine can tell). True lets it; false: the engine stops it.
    bool allowTopLevelNavigation(std::string_view url);
    // A new document committed in the top level, with its final address.
    void onTopLevelCommitted(std::string_view url);
    // The top-level document's navigation completed (loaded or failed).
    void onLoadFinished();
    // The page asked for a new window; the engine never opens one. `url` may
    // be opened in the user's browser.
    void onNewWindowRequested(std::string_view url, bool userGesture);
    // The engine stopped a download (every download by the engine is stopped).
    void onDownloadStopped(std::string_view url);
    // The close button, a termination signal, the page's window.close().
    void onCloseRequested();
    // The page's renderer process ended; the window stays visible.
    void onRendererGone();
    // What the engine answers for a request to its own origin; nothing for
    // anything else. Any thread.
    std::optional<EmbeddedResource> serve(std::string_view url) const;

    // The page-side bridge script of this launch (it holds the launch token).
    std::string bridgeScript() const;
    // The address of the launcher page.
    const std::string& launcherUrl() const { return m_launcherUrl; }

    // ---- ShellContext ----
    bool isFullscreen() override { return m_engine.isFullscreen(); }
    void setFullscreen(bool on) override { m_engine.setFullscreen(on); }
    bool isMinimised() override { return m_engine.isMinimised(); }
    void setSize(int width, int height) override { m_engine.setSize(width, height); }
    void setMinSize(int width, int height) override { m_engine.setMinSize(width, height); }
    void setPosition(int x, int y) override { m_engine.setPosition(x, y); }
    ScreenSize screenSize() override { return m_engine.screenSize(); }
    void centre() override { m_engine.centre(); }
    void unminimise() override { m_engine.unminimise(); }
    void show() override { m_engine.show(); }
    void setAlwaysOnTop(bool on) override { m_engine.setAlwaysOnTop(on); }
    void emitEvent(std::string_view name, std::vector<std::string> jsonItems) override;
    void quit() override;

    // The most calls that run at once, and that wait for a task.
    static constexpr std::size_t MaxCallTasks = 16;
    static constexpr std::size_t MaxQueuedCalls = 1024;

    // The most message text handed to the page in one evaluation; more is
    // split over several, in order.
    static constexpr std::size_t MaxDeliveryBytes = 1024 * 1024;

private:
    // A settle or event message on its way to the page. `document` is the
    // committed top-level document a result belongs to (0 for an event,
    // which goes to whichever document may have it).
    struct Outgoing {
        std::uint64_t document;
        std::string message;
    };
    // Any thread: queues a message for the page. The first message of a
    // batch posts one task to the user-interface thread, and every message
    // queued before that task runs goes with it; on the user-interface
    // thread, the first one goes to the page at once.
    void enqueue(std::uint64_t document, std::string message);
    // User-interface thread: hands m_delivering to the page, in order, in as
    // few evaluations as the size limit allows, when the committed top-level
    // document may have it; results for a document that has gone are
    // dropped. Empties m_delivering.
    void deliver();
    // Any thread: the call's outcome goes back to the document that made it.
    void settle(std::uint64_t document, std::int64_t id, const bridge::Outcome& outcome);
    void drop(std::string_view reason);
    void log(std::string_view text);

    ShellConfig m_config;
    ShellEngine& m_engine;
    const std::string m_ownOrigin;
    const std::string m_launcherUrl;
    const AllowedOrigins m_allowed;
    const EmbeddedTree m_tree;
    const std::string m_token;
    const std::string m_entry;
    CallPool m_calls;
    LogLimit m_dropLog;
    LogLimit m_policyLog;
    std::atomic<bool> m_quitting{false};
    std::mutex m_outgoingMutex;
    std::vector<Outgoing> m_outgoing;  // guarded by m_outgoingMutex
    bool m_deliveryPosted = false;      // guarded by m_outgoingMutex
    // User-interface thread only.
    std::vector<Outgoing> m_delivering;
    std::string m_committedUrl;
    std::uint64_t m_document = 1;  // counts committed top-level documents
    bool m_shown = false;
};

} // namespace orbel
