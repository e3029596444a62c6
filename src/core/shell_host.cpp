#include "core/shell_host.hpp"

#include <cstdio>
#include <system_error>
#include <thread>
#include <utility>

#include "core/app.hpp"
#include "core/open_in_browser.hpp"

namespace orbel {

namespace {

// Addresses in log lines are cut: the page chooses them.
std::string shortened(std::string_view text)
{
    constexpr std::size_t Max = 200;
    return text.size() <= Max ? std::string(text) : std::string(text.substr(0, Max)) + "...";
}

// Starts a detached task; false when the system could not.
template <typename F>
bool startTask(F body)
{
    try {
        std::thread(std::move(body)).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

} // namespace

bool newWindowGoesToBrowser(std::string_view url, bool userGesture)
{
    const std::string origin = originOf(url);
    return userGesture && (origin.starts_with("http://") || origin.starts_with("https://"));
}

ShellHost::ShellHost(ShellConfig config, ShellEngine& engine)
    : m_config(std::move(config)),
      m_engine(engine),
      m_ownOrigin(engine.ownOrigin()),
      m_launcherUrl(m_ownOrigin + "/index.html"),
      m_allowed(m_ownOrigin, m_config.allowedOrigins),
      m_tree(m_config.files),
      m_token(bridge::randomHex(32)),
      m_entry("__orbel_" + bridge::randomHex(8)),
      m_calls(MaxCallTasks, MaxQueuedCalls)
{}

// ---- The bridge ----

std::string ShellHost::bridgeScript() const
{
    return bridge::script(m_token, m_entry, m_allowed.entries(), m_engine.pageChannel());
}

void ShellHost::onScriptMessage(std::string_view text, std::optional<std::string_view> senderUrl)
{
    // Every check before the parse costs at most a pass over an address or
    // the token's length, whatever the message's size.
    if (text.size() > bridge::MaxMessageBytes)
        return drop("message of " + std::to_string(text.size()) + " bytes is over the limit");
    if (!bridge::hasTokenPrefix(text, m_token))
        return drop("missing or wrong token");
    if (const std::string top = originOf(m_committedUrl); !m_allowed.allows(top))
        return drop("the top-level document is from '" + shortened(top) + "'");
    if (senderUrl) {
        if (const std::string sender = originOf(*senderUrl); !m_allowed.allows(sender))
            return drop("the sender is from '" + shortened(sender) + "'");
    }
    auto call = bridge::parseMessage(text, m_token);
    if (!call)
        return drop(call.error().reason);
    if (call->command == "close")
        return onCloseRequested();

    const std::int64_t id = call->id;
    const std::uint64_t document = m_document;
    // A quick read is answered here, on the user-interface thread: handing it
    // to a task would cost more than the read itself.
    if (const bridge::Method* m = bridge::findMethod(call->method); m && m->answeredAtOnce)
        return settle(document, id, bridge::invoke(*m_config.app, *call));
    const std::string method = call->method;
    // Any other call runs on a task of the pool; its result returns on the
    // user-interface thread.
    const bool queued = m_calls.submit([this, document, call = std::move(*call)] {
        settle(document, call.id, bridge::invoke(*m_config.app, call));
    });
    if (!queued)
        settle(document, id,
               bridge::Outcome{false, bridge::qualified(method) + ": too many calls at once, try again later"});
}

void ShellHost::settle(std::uint64_t document, std::int64_t id, const bridge::Outcome& outcome)
{
    enqueue(document, bridge::settleMessage(id, outcome));
}

void ShellHost::emitEvent(std::string_view name, std::vector<std::string> jsonItems)
{
    enqueue(0, bridge::eventMessage(name, jsonItems));
}

void ShellHost::enqueue(std::uint64_t document, std::string message)
{
    // A message made on the user-interface thread while nothing waits goes
    // to the page at once; whatever follows before the posted task runs
    // waits for it and goes in one batch, so a burst of calls costs the page
    // one evaluation per wake-up, not one per call.
    bool now = false;
    {
        std::lock_guard lock(m_outgoingMutex);
        if (m_deliveryPosted) {
            m_outgoing.push_back(Outgoing{document, std::move(message)});
            return;
        }
        if (m_engine.onUiThread())
            now = true;
        else
            m_outgoing.push_back(Outgoing{document, std::move(message)});
        m_deliveryPosted = true;
    }
    if (now) {
        m_delivering.push_back(Outgoing{document, std::move(message)});
        deliver();
    }
    m_engine.postToUi([this] {
        {
            // The emptied vector of the last round takes the next messages,
            // so its storage is reused rather than allocated again.
            std::lock_guard lock(m_outgoingMutex);
            m_delivering.swap(m_outgoing);
            m_deliveryPosted = false;
        }
        deliver();
    });
}

void ShellHost::deliver()
{
    // Results and events go only to a committed top-level document that may
    // have them, and a result only to the document whose call it answers.
    if (m_allowed.allowsUrl(m_committedUrl)) {
        std::vector<std::string_view> batch;
        std::size_t bytes = 0;
        const auto hand = [&] {
            if (!batch.empty())
                m_engine.evaluateInTop(bridge::deliveryScript(m_entry, batch));
            batch.clear();
            bytes = 0;
        };
        for (const Outgoing& out : m_delivering) {
            if (out.document != 0 && out.document != m_document)
                continue;
            if (!batch.empty() && bytes + out.message.size() > MaxDeliveryBytes)
                hand();
            batch.push_back(out.message);
            bytes += out.message.size() + 1;
        }
        hand();
    }
    m_delivering.clear();
}

void ShellHost::drop(std::string_view reason)
{
    if (const std::string line = m_dropLog.admit("dropped a bridge message: " + std::string(reason)); !line.empty())
        log(line);
}

void ShellHost::log(std::string_view text)
{
    std::fprintf(stderr, "orbel: %.*s\n", static_cast<int>(text.size()), text.data());
}

// ---- Navigation, new windows, downloads ----

bool ShellHost::allowTopLevelNavigation(std::string_view url)
{
    // The window shows only our own page and the allowed origins' pages.
    if (m_allowed.allowsUrl(url))
        return true;
    if (const std::string line = m_policyLog.admit("refused a top-level navigation to '" + shortened(url) + "'");
        !line.empty())
        log(line);
    return false;
}

void ShellHost::onTopLevelCommitted(std::string_view url)
{
    m_committedUrl = std::string(url);
    ++m_document;
    // A document that got past the navigation policy is replaced at once.
    if (!m_allowed.allowsUrl(url)) {
        if (const std::string line = m_policyLog.admit("left a top-level document from '" + shortened(url) + "'");
            !line.empty())
            log(line);
        m_engine.navigate(m_launcherUrl);
    }
}

void ShellHost::onLoadFinished()
{
    // The window appears once the launcher page's first navigation completed.
    if (m_shown)
        return;
    m_shown = true;
    m_engine.show();
}

void ShellHost::onNewWindowRequested(std::string_view url, bool userGesture)
{
    // A link meant for a new window opens in the user's browser when the user
    // asked for it and it is a web address; nothing else leaves the client.
    if (newWindowGoesToBrowser(url, userGesture)) {
        if (auto opened = process::openInBrowser(url); !opened)
            log(opened.error().message);
        return;
    }
    if (const std::string line = m_policyLog.admit("refused a new window for '" + shortened(url) + "'");
        !line.empty())
        log(line);
}

void ShellHost::onDownloadStopped(std::string_view url)
{
    if (const std::string line = m_policyLog.admit("refused a download of '" + shortened(url) + "'"); !line.empty())
        log(line);
}

// ---- Quit, renderer, served files ----

void ShellHost::onCloseRequested()
{
    // The quit operation runs on a task of its own: the before-close hook's
    // window steps wait for the user-interface thread. One at a time.
    if (m_quitting.exchange(true))
        return;
    if (!startTask([this] {
            quit();
            m_quitting.store(false);
        })) {
        m_quitting.store(false);
        log("cannot start the quit task");
    }
}

void ShellHost::quit()
{
    if (m_config.app->BeforeClose(*this))
        return;
    m_engine.postToUi([this] { m_engine.quitLoop(); });
}

void ShellHost::onRendererGone()
{
    // The page's own heartbeat deals with lost servers; the window stays.
    log("the page's web process ended");
    m_engine.show();
}

std::optional<EmbeddedResource> ShellHost::serve(std::string_view url) const
{
    if (originOf(url) != m_ownOrigin)
        return std::nullopt;
    std::string_view path = std::string_view(url).substr(url.find("://") + 3);
    const auto slash = path.find('/');
    path = slash == std::string_view::npos ? std::string_view("/") : path.substr(slash);
    path = path.substr(0, path.find_first_of("?#"));
    return m_tree.find(path.empty() ? "/" : path);
}

} // namespace orbel
