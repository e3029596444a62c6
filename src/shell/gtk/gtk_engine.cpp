// The GTK/WebKitGTK engine of the shell: one GTK window holding a WebKitGTK
// web view that shows the embedded launcher page from the shell's own origin,
// app://orbel. The shared work (bridge rules, policies, hooks) is the host's.
//
// Threads: GTK and WebKit are used only on the thread that runs the main loop
// (the user-interface thread). Window operations called from other threads
// hop onto it: state queries and geometry changes wait for the hop, show is
// queued.
#include "core/shell.hpp"

#include <gtk/gtk.h>
#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <webkit2/webkit2.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <utility>
#include <string>
#include <thread>

#include "core/process.hpp"
#include "core/shell_engine.hpp"
#include "core/shell_host.hpp"
#include "shell/gtk/display_backend.hpp"

namespace orbel {

namespace {

constexpr const char* Scheme = "app";
constexpr const char* OwnOrigin = "app://orbel";
constexpr const char* MessageHandler = "orbel";

// Runs `fn` on the user-interface thread; the caller does not wait. Always a
// queued source: invoking on the default context could run `fn` on the
// calling thread whenever that thread manages to acquire the context.
void post(std::function<void()> fn)
{
    auto* task = new std::function<void()>(std::move(fn));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        task, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

class GtkEngine final : public ShellEngine {
public:
    GtkEngine(int argc, char** argv) : m_argc(argc), m_argv(argv), m_uiThread(std::this_thread::get_id()) {}

    // ---- ShellEngine ----
    std::string ownOrigin() const override { return OwnOrigin; }
    std::string pageChannel() const override
    {
        // The handler object exists in every frame; the bridge script takes
        // its send function once, before any page script can replace it.
        return std::string("() => { const h = window.webkit.messageHandlers.") + MessageHandler +
               "; return h.postMessage.bind(h); }";
    }
    std::expected<void, Error> start() override;
    std::expected<void, Error> open(ShellHost& host, const ShellConfig& config, const std::string& bridgeScript) override;
    WindowHandle nativeWindow() const override;
    void runLoop() override;
    void postToUi(std::function<void()> task) override { post(std::move(task)); }
    bool onUiThread() const override { return std::this_thread::get_id() == m_uiThread; }
    void navigate(const std::string& url) override { webkit_web_view_load_uri(m_view, url.c_str()); }
    void evaluateInTop(const std::string& script) override
    {
        webkit_web_view_evaluate_javascript(m_view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                            nullptr, nullptr, nullptr, nullptr);
    }
    void quitLoop() override { g_main_loop_quit(m_loop); }

    // ---- Window operations ----
    bool isFullscreen() override { return onUi([this] { return coversMonitorKnown(); }); }
    void setFullscreen(bool on) override;
    bool isMinimised() override { return onUi([this] { return (windowState() & GDK_WINDOW_STATE_ICONIFIED) != 0; }); }
    void setSize(int width, int height) override;
    void setMinSize(int width, int height) override;
    void setPosition(int x, int y) override;
    ScreenSize screenSize() override;
    void centre() override;
    void unminimise() override;
    void show() override { post([this] { present(); }); }
    void setAlwaysOnTop(bool on) override { onUi([this, on] { gtk_window_set_keep_above(m_window, on); }); }

private:
    // Waits, off the user-interface thread, until the window manager has
    // given the window the size asked for (or refused it for a second).
    void waitForSize(int width, int height);
    // Off the user-interface thread: checks `done` there every 10 ms until it
    // holds or `limit` has passed. On that thread nothing can change, so no wait.
    template <typename Predicate>
    void waitUntil(std::chrono::milliseconds limit, Predicate done)
    {
        if (onUiThread())
            return;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!onUi(done) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    template <typename F>
    auto onUi(F fn) -> decltype(fn())
    {
        if (onUiThread())
            return fn();
        using R = decltype(fn());
        auto promise = std::make_shared<std::promise<R>>();
        auto result = promise->get_future();
        post([promise, fn = std::move(fn)]() mutable {
            if constexpr (std::is_void_v<R>) {
                fn();
                promise->set_value();
            } else {
                promise->set_value(fn());
            }
        });
        return result.get();
    }

    GdkWindowState windowState() const
    {
        GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(m_window));
        return w ? gdk_window_get_state(w) : GdkWindowState(0);
    }
    bool coversMonitor() const;
    // coversMonitor as last computed: asking the X server for the frame costs
    // several round trips, and the answer can change only with an event the
    // window receives (configure, state, property, map) or a change of the
    // monitors, each of which forgets it.
    bool coversMonitorKnown()
    {
        if (!m_coversMonitor)
            m_coversMonitor = coversMonitor();
        return *m_coversMonitor;
    }
    static gboolean forgetGeometry(GtkWidget*, GdkEvent*, gpointer self)
    {
        static_cast<GtkEngine*>(self)->m_coversMonitor.reset();
        return FALSE;
    }
    GdkRectangle workArea() const;
    GdkRectangle primaryMonitor() const;
    void present();
    void buildWindow(const ShellConfig& config);
    void buildWebView(const ShellConfig& config, const std::string& bridgeScript);

    static void onUriScheme(WebKitURISchemeRequest* request, gpointer self);
    static void onMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self);
    static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
    static gboolean onDelete(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean onConfigure(GtkWidget*, GdkEventConfigure* event, gpointer self);
    static gboolean onSignal(gpointer self);

    int m_argc;
    char** m_argv;
    const std::thread::id m_uiThread;
    ShellHost* m_host = nullptr;
    GtkWindow* m_window = nullptr;
    WebKitWebView* m_view = nullptr;
    GMainLoop* m_loop = nullptr;
    bool m_centredOnce = false;
    std::optional<bool> m_coversMonitor;  // user-interface thread only
    // A move asked for while the window was iconified: some window managers
    // (icewm) ignore it and restore the window elsewhere; made again once the
    // window is back.
    std::optional<std::pair<int, int>> m_moveOnRestore;
    int m_restoreMovesLeft = 0;
    int m_minWidth = 0, m_minHeight = 0;
};

// ---- Window operations ----

bool GtkEngine::coversMonitor() const
{
    GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(m_window));
    if (!w || !gtk_widget_get_visible(GTK_WIDGET(m_window)))
        return false;
    GdkRectangle frame{};
    gdk_window_get_frame_extents(w, &frame);
    GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_window_get_display(w), w);
    if (!monitor)
        return false;
    GdkRectangle screen{};
    gdk_monitor_get_geometry(monitor, &screen);
    return frame.x == screen.x && frame.y == screen.y && frame.width == screen.width &&
           frame.height == screen.height;
}

GdkRectangle GtkEngine::workArea() const
{
    GdkRectangle area{0, 0, 0, 0};
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(m_window));
    GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(m_window));
    GdkMonitor* monitor = w ? gdk_display_get_monitor_at_window(display, w) : gdk_display_get_primary_monitor(display);
    if (!monitor)
        monitor = gdk_display_get_monitor(display, 0);
    if (monitor)
        gdk_monitor_get_workarea(monitor, &area);
    return area;
}

void GtkEngine::setFullscreen(bool on)
{
    const bool changed = onUi([this, on] {
        if (coversMonitorKnown() == on)
            return false;
        if (on)
            gtk_window_fullscreen(m_window);
        else
            gtk_window_unfullscreen(m_window);
        return true;
    });
    // The window manager answers asynchronously; callers expect the new state
    // once the call returns (a second toggle must see it).
    if (changed)
        waitUntil(std::chrono::seconds(2), [this, on] { return coversMonitorKnown() == on; });
}

void GtkEngine::setSize(int width, int height)
{
    const auto [w, h] = onUi([this, width, height] {
        // The window manager owns the frame on X11: sizes are of the window itself.
        const int w = std::max({width, m_minWidth, 1}), h = std::max({height, m_minHeight, 1});
        gtk_window_resize(m_window, w, h);
        return std::pair{w, h};
    });
    waitForSize(w, h);
}

void GtkEngine::waitForSize(int width, int height)
{
    waitUntil(std::chrono::seconds(1), [this, width, height] {
        // A hidden or iconified window gets no configure from the window manager.
        if (!gtk_widget_get_mapped(GTK_WIDGET(m_window)) || (windowState() & GDK_WINDOW_STATE_ICONIFIED))
            return true;
        int w = 0, h = 0;
        gtk_window_get_size(m_window, &w, &h);
        return w == width && h == height;
    });
}

void GtkEngine::setMinSize(int width, int height)
{
    const auto grown = onUi([this, width, height]() -> std::optional<std::pair<int, int>> {
        m_minWidth = std::max(width, 1);
        m_minHeight = std::max(height, 1);
        GdkGeometry hints{};
        hints.min_width = m_minWidth;
        hints.min_height = m_minHeight;
        gtk_window_set_geometry_hints(m_window, nullptr, &hints, GDK_HINT_MIN_SIZE);
        int w = 0, h = 0;
        gtk_window_get_size(m_window, &w, &h);
        if (w >= m_minWidth && h >= m_minHeight)
            return std::nullopt;
        // A window smaller than the new minimum is enlarged at once.
        const std::pair size{std::max(w, m_minWidth), std::max(h, m_minHeight)};
        gtk_window_resize(m_window, size.first, size.second);
        return size;
    });
    if (grown)
        waitForSize(grown->first, grown->second);
}

GdkRectangle GtkEngine::primaryMonitor() const
{
    GdkRectangle geometry{0, 0, 0, 0};
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(m_window));
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (!monitor)
        monitor = gdk_display_get_monitor(display, 0);
    if (monitor)
        gdk_monitor_get_geometry(monitor, &geometry);
    return geometry;
}

// Both in the toolkit's pixels (device pixels over the scale) and from the
// primary monitor's corner, so that placement against the screen size lands
// on the primary monitor whatever the others and the scale are.
ScreenSize GtkEngine::screenSize()
{
    return onUi([this] {
        const GdkRectangle primary = primaryMonitor();
        return ScreenSize{primary.width, primary.height};
    });
}

void GtkEngine::setPosition(int x, int y)
{
    onUi([this, x, y] {
        const GdkRectangle primary = primaryMonitor();
        gtk_window_move(m_window, primary.x + x, primary.y + y);
        if (windowState() & GDK_WINDOW_STATE_ICONIFIED) {
            m_moveOnRestore = std::pair{primary.x + x, primary.y + y};
            m_restoreMovesLeft = 3;
        } else {
            m_moveOnRestore.reset();
        }
    });
}

void GtkEngine::centre()
{
    onUi([this] {
        const GdkRectangle area = workArea();
        int w = 0, h = 0;
        gtk_window_get_size(m_window, &w, &h);
        // Centre the outer rectangle: add what the window manager's frame adds.
        if (GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(m_window)); gw && gtk_widget_get_visible(GTK_WIDGET(m_window))) {
            GdkRectangle frame{};
            gdk_window_get_frame_extents(gw, &frame);
            int cw = gdk_window_get_width(gw), ch = gdk_window_get_height(gw);
            w += frame.width - cw;
            h += frame.height - ch;
        }
        gtk_window_move(m_window, area.x + (area.width - w) / 2, area.y + (area.height - h) / 2);
    });
}

void GtkEngine::unminimise()
{
    onUi([this] {
        const GdkWindowState state = windowState();
        if (state & GDK_WINDOW_STATE_FULLSCREEN)
            return;
        // Like a restore command: leaves both the minimised and the maximised state.
        if (state & GDK_WINDOW_STATE_MAXIMIZED)
            gtk_window_unmaximize(m_window);
        gtk_window_deiconify(m_window);
        gtk_widget_show(GTK_WIDGET(m_window));
    });
}

void GtkEngine::present()
{
    gtk_widget_show_all(GTK_WIDGET(m_window));
    gtk_window_deiconify(m_window);
    gtk_window_present_with_time(m_window, GDK_CURRENT_TIME);
}

// ---- The page and the bridge ----

void GtkEngine::onMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self)
{
    auto* engine = static_cast<GtkEngine*>(self);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    // The engine does not say which frame sent it: no sender address.
    if (!jsc_value_is_string(value)) {
        engine->m_host->onScriptMessage({}, std::nullopt);
        return;
    }
    gchar* text = jsc_value_to_string(value);
    engine->m_host->onScriptMessage(text ? text : "", std::nullopt);
    g_free(text);
}

void GtkEngine::onUriScheme(WebKitURISchemeRequest* request, gpointer self)
{
    auto* engine = static_cast<GtkEngine*>(self);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const std::optional<EmbeddedResource> resource = engine->m_host->serve(uri ? uri : "");
    if (!resource) {
        GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    // The embedded bytes live as long as the process: no copy.
    GInputStream* stream = g_memory_input_stream_new_from_data(resource->data.data(),
                                                               static_cast<gssize>(resource->data.size()), nullptr);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(resource->data.size()));
    webkit_uri_scheme_response_set_content_type(response, std::string(resource->mimeType).c_str());
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

void GtkEngine::onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self)
{
    auto* engine = static_cast<GtkEngine*>(self);
    if (event == WEBKIT_LOAD_COMMITTED) {
        // The view's address names a navigation's destination before it
        // commits; only here is it the document's own.
        const char* uri = webkit_web_view_get_uri(view);
        engine->m_host->onTopLevelCommitted(uri ? uri : "");
    } else if (event == WEBKIT_LOAD_FINISHED) {
        engine->m_host->onLoadFinished();
    }
}

namespace {

bool isAttachment(WebKitURIResponse* response)
{
    SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
    const char* disposition = headers ? soup_message_headers_get_one(headers, "Content-Disposition") : nullptr;
    return disposition && g_ascii_strncasecmp(disposition, "attachment", 10) == 0;
}

} // namespace

gboolean GtkEngine::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self)
{
    ShellHost& host = *static_cast<GtkEngine*>(self)->m_host;
    switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
        // No second window ever; the host may hand the address to the browser.
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        webkit_policy_decision_ignore(decision);
        host.onNewWindowRequested(uri ? uri : "", webkit_navigation_action_is_user_gesture(action));
        return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
        auto* responseDecision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        WebKitURIResponse* response = webkit_response_policy_decision_get_response(responseDecision);
        const char* uri = webkit_uri_response_get_uri(response);
        // The engine names no frame at the navigation's start; the top
        // level's document is known by its response (after redirects).
        if (webkit_response_policy_decision_is_main_frame_main_resource(responseDecision) &&
            !host.allowTopLevelNavigation(uri ? uri : "")) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        // What the engine would save rather than show is not saved.
        if (isAttachment(response) || !webkit_response_policy_decision_is_mime_type_supported(responseDecision)) {
            webkit_policy_decision_ignore(decision);
            host.onDownloadStopped(uri ? uri : "");
            return TRUE;
        }
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    default:
        return FALSE;  // the engine's own rules for navigations
    }
}

gboolean GtkEngine::onDelete(GtkWidget*, GdkEvent*, gpointer self)
{
    static_cast<GtkEngine*>(self)->m_host->onCloseRequested();
    return TRUE;  // the main loop's end closes the window, never GTK itself
}

// A move asked for while the window was iconified: some window managers
// (icewm) take the size but place the restored window themselves. Once the
// window is back, its frame is moved where it was asked to go (a few tries,
// in case the manager places it more than once).
gboolean GtkEngine::onConfigure(GtkWidget*, GdkEventConfigure* event, gpointer self)
{
    auto* engine = static_cast<GtkEngine*>(self);
    if (!engine->m_moveOnRestore || (engine->windowState() & GDK_WINDOW_STATE_ICONIFIED))
        return FALSE;
    GdkRectangle frame{};
    gdk_window_get_frame_extents(event->window, &frame);
    const auto [x, y] = *engine->m_moveOnRestore;
    if ((frame.x == x && frame.y == y) || engine->m_restoreMovesLeft <= 0) {
        engine->m_moveOnRestore.reset();
        return FALSE;
    }
    // The manager's answers to a refused request are synthetic: only a real
    // change of the window (the restore, the new size) is a moment to try.
    if (event->send_event)
        return FALSE;
    --engine->m_restoreMovesLeft;
    // The toolkit takes a second move to the same place as done: ask the window itself.
    gdk_window_move(event->window, x, y);
    return FALSE;
}

gboolean GtkEngine::onSignal(gpointer self)
{
    static_cast<GtkEngine*>(self)->m_host->onCloseRequested();
    return G_SOURCE_CONTINUE;
}

// ---- Construction ----

namespace {

// Xlib's handler for a lost connection runs first; the toolkit's ends the
// process with exit code 1. Returning instead lets each connection's exit
// handler decide: window control's own connections stop their work, and the
// window's connection ends the client below.
int continueToExitHandler(Display*) { return 0; }

void onDisplayLost(Display*, void*)
{
    std::fputs("Error: the connection to the X display was lost\n", stderr);
    process::exitNow(0);
}

} // namespace

std::expected<void, Error> GtkEngine::start()
{
    // The engine's user data lives in folders named after the executable.
    if (m_argc > 0 && m_argv[0])
        g_set_prgname(std::filesystem::path(m_argv[0]).filename().c_str());
    const auto variable = [](const char* name) { const char* v = g_getenv(name); return std::string_view(v ? v : ""); };
    const auto backend = chooseDisplayBackend({variable("DISPLAY"), variable("WAYLAND_DISPLAY")});
    if (!backend)
        return std::unexpected(backend.error());
    // The toolkit, and the engine's web processes after it, take their
    // backend from GDK_BACKEND. (The user's browser is started without it.)
    g_setenv("GDK_BACKEND", backend->c_str(), TRUE);
    if (!gtk_init_check(&m_argc, &m_argv))
        return std::unexpected(Error{"cannot open the X display " + std::string(variable("DISPLAY"))});
    XSetIOErrorHandler(&continueToExitHandler);
    XSetIOErrorExitHandler(GDK_DISPLAY_XDISPLAY(gdk_display_get_default()), &onDisplayLost, nullptr);
    return {};
}

std::expected<void, Error> GtkEngine::open(ShellHost& host, const ShellConfig& config, const std::string& bridgeScript)
{
    m_host = &host;
    buildWindow(config);
    buildWebView(config, bridgeScript);
    gtk_widget_realize(GTK_WIDGET(m_window));
    m_loop = g_main_loop_new(nullptr, FALSE);
    g_unix_signal_add(SIGINT, onSignal, this);
    g_unix_signal_add(SIGTERM, onSignal, this);
    return {};
}

void GtkEngine::runLoop() { g_main_loop_run(m_loop); }

WindowHandle GtkEngine::nativeWindow() const
{
    // Realised in open: the toplevel the window manager manages (not the
    // toolkit's hidden leader window, which carries the same title).
    GdkWindow* window = m_window ? gtk_widget_get_window(GTK_WIDGET(m_window)) : nullptr;
    return window && GDK_IS_X11_WINDOW(window) ? static_cast<WindowHandle>(GDK_WINDOW_XID(window)) : 0;
}

void GtkEngine::buildWindow(const ShellConfig& config)
{
    m_window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(m_window, config.title.c_str());
    gtk_window_set_default_size(m_window, config.width, config.height);
    gtk_window_set_position(m_window, GTK_WIN_POS_CENTER);
    gtk_window_set_resizable(m_window, config.resizable);
    gtk_window_set_decorated(m_window, !config.frameless);
    m_minWidth = config.minWidth;
    m_minHeight = config.minHeight;
    GdkGeometry hints{};
    hints.min_width = m_minWidth;
    hints.min_height = m_minHeight;
    gtk_window_set_geometry_hints(m_window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    if (config.fullscreen)
        gtk_window_fullscreen(m_window);
    else
        gtk_window_unfullscreen(m_window);
    gtk_window_unmaximize(m_window);

    const Rgba& bg = config.background;
    char css[96];
    std::snprintf(css, sizeof css, "window { background-color: #%02X%02X%02X; }", bg.r, bg.g, bg.b);
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, css, -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(m_window)),
                                   GTK_STYLE_PROVIDER(provider), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(provider);
    g_signal_connect(m_window, "delete-event", G_CALLBACK(onDelete), this);
    for (const char* event : {"configure-event", "window-state-event", "property-notify-event", "map-event", "unmap-event"})
        g_signal_connect(m_window, event, G_CALLBACK(forgetGeometry), this);
    g_signal_connect(gtk_widget_get_screen(GTK_WIDGET(m_window)), "monitors-changed",
                     G_CALLBACK(+[](GdkScreen*, gpointer self) { static_cast<GtkEngine*>(self)->m_coversMonitor.reset(); }),
                     this);
    g_signal_connect(m_window, "configure-event", G_CALLBACK(onConfigure), this);
    // The toolkit centres the window before the window manager adds its frame;
    // once the frame is known, centre the outer rectangle.
    g_signal_connect(m_window, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                         auto* engine = static_cast<GtkEngine*>(self);
                         if (!engine->m_centredOnce) {
                             engine->m_centredOnce = true;
                             engine->centre();
                         }
                         return FALSE;
                     }),
                     this);
}

void GtkEngine::buildWebView(const ShellConfig& config, const std::string& bridgeScript)
{
    WebKitWebContext* context = webkit_web_context_new();
    webkit_web_context_register_uri_scheme(context, Scheme, onUriScheme, this, nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), Scheme);
    // Every download the engine starts (a link's download attribute, say) is stopped at once.
    g_signal_connect(context, "download-started", G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, gpointer self) {
                         const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
                         webkit_download_cancel(download);
                         static_cast<GtkEngine*>(self)->m_host->onDownloadStopped(uri ? uri : "");
                     }),
                     this);

    WebKitUserContentManager* ucm = webkit_user_content_manager_new();
    g_signal_connect(ucm, (std::string("script-message-received::") + MessageHandler).c_str(), G_CALLBACK(onMessage),
                     this);
    webkit_user_content_manager_register_script_message_handler(ucm, MessageHandler);

    // The bridge script runs at document start in the top frame; it returns
    // at once unless the document's origin (with its port) is allowed.
    WebKitUserScript* userScript =
        webkit_user_script_new(bridgeScript.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(ucm, userScript);
    webkit_user_script_unref(userScript);

    m_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", ucm,
                                          nullptr));
    g_object_unref(ucm);
    g_object_unref(context);

    WebKitSettings* settings = webkit_web_view_get_settings(m_view);
    webkit_settings_set_user_agent(settings, config.userAgent.c_str());
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    const Rgba& bg = config.background;
    // Alpha 1..254 counts as opaque: only 0 would make the view transparent.
    const GdkRGBA color{bg.r / 255.0, bg.g / 255.0, bg.b / 255.0, bg.a == 0 ? 0.0 : 1.0};
    webkit_web_view_set_background_color(m_view, &color);

    g_signal_connect(m_view, "context-menu", G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                                            WebKitHitTestResult*, gpointer) -> gboolean {
                         return TRUE;  // no default context menu
                     }),
                     nullptr);
    g_signal_connect(m_view, "load-changed", G_CALLBACK(onLoadChanged), this);
    g_signal_connect(m_view, "decide-policy", G_CALLBACK(onDecidePolicy), this);
    g_signal_connect(m_view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer self) {
                         static_cast<GtkEngine*>(self)->m_host->onCloseRequested();
                     }),
                     this);
    g_signal_connect(m_view, "web-process-terminated",
                     G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self) {
                         static_cast<GtkEngine*>(self)->m_host->onRendererGone();
                     }),
                     this);
    gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_view));
}

} // namespace

std::expected<void, Error> runShell(ShellConfig config, int argc, char** argv)
{
    LaunchNotice self;
    for (int i = 1; i < argc; ++i)
        self.args.emplace_back(argv[i]);
    if (char* cwd = g_get_current_dir()) {
        self.workingDirectory = cwd;
        g_free(cwd);
    }
    // Both live until the process ends: background tasks may still hold them.
    auto* engine = new GtkEngine(argc, argv);
    auto* host = new ShellHost(std::move(config), *engine);
    return host->run(self);
}

} // namespace orbel
