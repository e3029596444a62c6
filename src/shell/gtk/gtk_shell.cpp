// The Linux shell: one GTK window holding a WebKitGTK web view that shows the
// embedded launcher page from the shell's own origin, app://orbel.
//
// Threads: GTK and WebKit are used only on the thread that runs the main loop
// (the user-interface thread). ShellContext operations called from other
// threads hop onto it: state queries and geometry changes wait for the hop,
// show and event delivery are queued.
#include "core/shell.hpp"

#include <gtk/gtk.h>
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

#include "core/app.hpp"
#include "core/bridge.hpp"
#include "core/origin.hpp"
#include "core/process.hpp"
#include "core/shell_context.hpp"

namespace orbel {

namespace {

constexpr const char* Scheme = "app";
constexpr const char* OwnHost = "orbel";
constexpr const char* OwnOrigin = "app://orbel";
constexpr const char* LauncherUrl = "app://orbel/index.html";
constexpr const char* MessageHandler = "orbel";

void logLine(const std::string& text) { std::fprintf(stderr, "orbel: %s\n", text.c_str()); }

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

class GtkShell final : public ShellContext {
public:
    explicit GtkShell(ShellConfig config)
        : m_config(std::move(config)),
          m_allowed(OwnOrigin, m_config.allowedOrigins),
          m_tree(m_config.files),
          m_token(bridge::randomHex(32)),
          m_entry("__orbel_" + bridge::randomHex(8)),
          m_uiThread(std::this_thread::get_id())
    {}

    std::expected<void, Error> run(int argc, char** argv);

    // ---- ShellContext ----
    bool isFullscreen() override { return onUi([this] { return coversMonitor(); }); }
    void setFullscreen(bool on) override;
    bool isMinimised() override { return onUi([this] { return (windowState() & GDK_WINDOW_STATE_ICONIFIED) != 0; }); }
    void setSize(int width, int height) override;
    void setMinSize(int width, int height) override;
    void setPosition(int x, int y) override;
    void centre() override;
    void unminimise() override;
    void show() override { post([this] { present(); }); }
    void setAlwaysOnTop(bool on) override { onUi([this, on] { gtk_window_set_keep_above(m_window, on); }); }
    void emitEvent(std::string_view name, std::vector<std::string> jsonItems) override;
    void quit() override;

private:
    // Close requests that arrive on the user-interface thread (the close
    // button, signals, the page's window.close()) run the quit operation on a
    // task of their own: the before-close hook's window steps wait for this
    // thread to carry them out.
    void requestQuit()
    {
        std::thread([this] { quit(); }).detach();
    }
    // Waits, off the user-interface thread, until the window manager has
    // given the window the size asked for (or refused it for a second).
    void waitForSize(int width, int height);
    // Off the user-interface thread: checks `done` there every 10 ms until it
    // holds or `limit` has passed. On that thread nothing can change, so no wait.
    template <typename Predicate>
    void waitUntil(std::chrono::milliseconds limit, Predicate done)
    {
        if (std::this_thread::get_id() == m_uiThread)
            return;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!onUi(done) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    template <typename F>
    auto onUi(F fn) -> decltype(fn())
    {
        if (std::this_thread::get_id() == m_uiThread)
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
    GdkRectangle workArea() const;
    void present();
    void buildWindow();
    void buildWebView();
    bool topLevelAllowed() const;
    void evaluate(const std::string& script);
    void onScriptMessage(const std::string& text);

    static void onUriScheme(WebKitURISchemeRequest* request, gpointer self);
    static void onMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self);
    static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    static gboolean onDelete(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean onSignal(gpointer self);

    ShellConfig m_config;
    AllowedOrigins m_allowed;
    EmbeddedTree m_tree;
    const std::string m_token;
    const std::string m_entry;
    const std::thread::id m_uiThread;
    GtkWindow* m_window = nullptr;
    WebKitWebView* m_view = nullptr;
    GMainLoop* m_loop = nullptr;
    bool m_shown = false;
    bool m_centredOnce = false;
    int m_minWidth = 0, m_minHeight = 0;
};

// ---- Window operations ----

bool GtkShell::coversMonitor() const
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

GdkRectangle GtkShell::workArea() const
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

void GtkShell::setFullscreen(bool on)
{
    const bool changed = onUi([this, on] {
        if (coversMonitor() == on)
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
        waitUntil(std::chrono::seconds(2), [this, on] { return coversMonitor() == on; });
}

void GtkShell::setSize(int width, int height)
{
    const auto [w, h] = onUi([this, width, height] {
        // The window manager owns the frame on X11: sizes are of the window itself.
        const int w = std::max({width, m_minWidth, 1}), h = std::max({height, m_minHeight, 1});
        gtk_window_resize(m_window, w, h);
        return std::pair{w, h};
    });
    waitForSize(w, h);
}

void GtkShell::waitForSize(int width, int height)
{
    waitUntil(std::chrono::seconds(1), [this, width, height] {
        // A hidden or iconified window gets no configure from the window manager.
        if (!gtk_widget_get_mapped(GTK_WIDGET(m_window)))
            return true;
        int w = 0, h = 0;
        gtk_window_get_size(m_window, &w, &h);
        return w == width && h == height;
    });
}

void GtkShell::setMinSize(int width, int height)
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

void GtkShell::setPosition(int x, int y)
{
    onUi([this, x, y] {
        const GdkRectangle area = workArea();
        gtk_window_move(m_window, area.x + x, area.y + y);
    });
}

void GtkShell::centre()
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

void GtkShell::unminimise()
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

void GtkShell::present()
{
    gtk_widget_show_all(GTK_WIDGET(m_window));
    gtk_window_deiconify(m_window);
    gtk_window_present_with_time(m_window, GDK_CURRENT_TIME);
}

void GtkShell::emitEvent(std::string_view name, std::vector<std::string> jsonItems)
{
    post([this, script = bridge::eventScript(m_entry, name, jsonItems)] { evaluate(script); });
}

void GtkShell::quit()
{
    if (m_config.app->BeforeClose(*this))
        return;
    post([this] { g_main_loop_quit(m_loop); });
}

// ---- The page and the bridge ----

bool GtkShell::topLevelAllowed() const
{
    const char* uri = webkit_web_view_get_uri(m_view);
    return uri && m_allowed.allowsUrl(uri);
}

void GtkShell::evaluate(const std::string& script)
{
    // Results and events go only to a top-level document that may have them.
    if (!topLevelAllowed())
        return;
    webkit_web_view_evaluate_javascript(m_view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
}

void GtkShell::onScriptMessage(const std::string& text)
{
    const char* uri = webkit_web_view_get_uri(m_view);
    const std::string origin = uri ? originOf(uri) : std::string();
    if (!m_allowed.allows(origin)) {
        logLine("dropped a bridge message while the top-level document is from '" + origin + "'");
        return;
    }
    auto call = bridge::parseMessage(text, m_token);
    if (!call) {
        logLine("dropped a bridge message: " + call.error().reason);
        return;
    }
    if (call->command == "close") {
        requestQuit();
        return;
    }
    // Each call on a task of its own; the result returns on this thread.
    std::thread([this, call = std::move(*call)] {
        const bridge::Outcome outcome = bridge::invoke(*m_config.app, call);
        post([this, script = bridge::settleScript(m_entry, call.id, outcome)] { evaluate(script); });
    }).detach();
}

void GtkShell::onMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self)
{
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value)) {
        logLine("dropped a bridge message that is not text");
        return;
    }
    gchar* text = jsc_value_to_string(value);
    static_cast<GtkShell*>(self)->onScriptMessage(text ? text : "");
    g_free(text);
}

void GtkShell::onUriScheme(WebKitURISchemeRequest* request, gpointer self)
{
    auto* shell = static_cast<GtkShell*>(self);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const std::string origin = originOf(uri ? uri : "");
    std::optional<EmbeddedResource> resource;
    if (origin == OwnOrigin) {
        const char* path = webkit_uri_scheme_request_get_path(request);
        resource = shell->m_tree.find(path ? path : "/");
    }
    if (!resource) {
        GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", uri ? uri : "");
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

void GtkShell::onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self)
{
    auto* shell = static_cast<GtkShell*>(self);
    // The window appears once the launcher page's first navigation completed.
    if (event == WEBKIT_LOAD_FINISHED && !shell->m_shown) {
        shell->m_shown = true;
        shell->present();
    }
}

gboolean GtkShell::onDelete(GtkWidget*, GdkEvent*, gpointer self)
{
    static_cast<GtkShell*>(self)->requestQuit();
    return TRUE;  // the main loop's end closes the window, never GTK itself
}

gboolean GtkShell::onSignal(gpointer self)
{
    static_cast<GtkShell*>(self)->requestQuit();
    return G_SOURCE_CONTINUE;
}

// ---- Construction ----

void GtkShell::buildWindow()
{
    m_window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(m_window, m_config.title.c_str());
    gtk_window_set_default_size(m_window, m_config.width, m_config.height);
    gtk_window_set_position(m_window, GTK_WIN_POS_CENTER);
    gtk_window_set_resizable(m_window, m_config.resizable);
    gtk_window_set_decorated(m_window, !m_config.frameless);
    m_minWidth = m_config.minWidth;
    m_minHeight = m_config.minHeight;
    GdkGeometry hints{};
    hints.min_width = m_minWidth;
    hints.min_height = m_minHeight;
    gtk_window_set_geometry_hints(m_window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    if (m_config.fullscreen)
        gtk_window_fullscreen(m_window);
    else
        gtk_window_unfullscreen(m_window);
    gtk_window_unmaximize(m_window);

    const Rgba& bg = m_config.background;
    char css[96];
    std::snprintf(css, sizeof css, "window { background-color: #%02X%02X%02X; }", bg.r, bg.g, bg.b);
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, css, -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(m_window)),
                                   GTK_STYLE_PROVIDER(provider), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(provider);
    g_signal_connect(m_window, "delete-event", G_CALLBACK(onDelete), this);
    // The toolkit centres the window before the window manager adds its frame;
    // once the frame is known, centre the outer rectangle.
    g_signal_connect(m_window, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                         auto* shell = static_cast<GtkShell*>(self);
                         if (!shell->m_centredOnce) {
                             shell->m_centredOnce = true;
                             shell->centre();
                         }
                         return FALSE;
                     }),
                     this);
}

void GtkShell::buildWebView()
{
    WebKitWebContext* context = webkit_web_context_new();
    webkit_web_context_register_uri_scheme(context, Scheme, onUriScheme, this, nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), Scheme);

    WebKitUserContentManager* ucm = webkit_user_content_manager_new();
    g_signal_connect(ucm, (std::string("script-message-received::") + MessageHandler).c_str(), G_CALLBACK(onMessage),
                     this);
    webkit_user_content_manager_register_script_message_handler(ucm, MessageHandler);

    // The bridge goes into top-level documents of allowed origins only; the
    // native side checks the top-level origin again for every message.
    std::vector<std::string> patterns;
    for (const auto& origin : m_allowed.entries())
        patterns.push_back(origin + "/*");
    std::vector<const char*> allowList;
    for (const auto& p : patterns)
        allowList.push_back(p.c_str());
    allowList.push_back(nullptr);
    // The handler object is captured before any page script can replace it.
    const std::string script = bridge::script(
        m_token, m_entry,
        "((handler) => (text) => handler.postMessage(text))(window.webkit.messageHandlers." + std::string(MessageHandler) + ")");
    WebKitUserScript* userScript =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowList.data(), nullptr);
    webkit_user_content_manager_add_script(ucm, userScript);
    webkit_user_script_unref(userScript);

    m_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", ucm,
                                          nullptr));
    g_object_unref(ucm);
    g_object_unref(context);

    WebKitSettings* settings = webkit_web_view_get_settings(m_view);
    webkit_settings_set_user_agent(settings, m_config.userAgent.c_str());
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    const Rgba& bg = m_config.background;
    // Alpha 1..254 counts as opaque: only 0 would make the view transparent.
    const GdkRGBA color{bg.r / 255.0, bg.g / 255.0, bg.b / 255.0, bg.a == 0 ? 0.0 : 1.0};
    webkit_web_view_set_background_color(m_view, &color);

    g_signal_connect(m_view, "context-menu", G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                                            WebKitHitTestResult*, gpointer) -> gboolean {
                         return TRUE;  // no default context menu
                     }),
                     nullptr);
    g_signal_connect(m_view, "load-changed", G_CALLBACK(onLoadChanged), this);
    g_signal_connect(m_view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer self) {
                         static_cast<GtkShell*>(self)->requestQuit();
                     }),
                     this);
    // When the page's renderer ends, keep the window visible; the page's own
    // heartbeat deals with lost servers.
    g_signal_connect(m_view, "web-process-terminated",
                     G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self) {
                         logLine("the page's web process ended");
                         static_cast<GtkShell*>(self)->present();
                     }),
                     this);
    gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_view));
}

std::expected<void, Error> GtkShell::run(int argc, char** argv)
{
    if (!m_config.app)
        return std::unexpected(Error{"no bound object"});
    // The engine's user data lives in folders named after the executable.
    if (argc > 0 && argv[0])
        g_set_prgname(std::filesystem::path(argv[0]).filename().c_str());
    if (!gtk_init_check(&argc, &argv))
        return std::unexpected(Error{"cannot open the display"});

    LaunchNotice self;
    for (int i = 1; i < argc; ++i)
        self.args.emplace_back(argv[i]);
    if (char* cwd = g_get_current_dir()) {
        self.workingDirectory = cwd;
        g_free(cwd);
    }
    switch (claimSingleInstance(m_config.singleInstanceId, self, m_config.onSecondInstance)) {
    case InstanceClaim::HandedOver:
        process::exitNow(0);
    case InstanceClaim::NoAnswer:
        logLine("the running instance did not answer in time; not opening a second window");
        process::exitNow(0);
    case InstanceClaim::Unclaimed:
        logLine("could not claim the single-instance id; running on our own");
        break;
    case InstanceClaim::First:
        break;
    }

    buildWindow();
    buildWebView();
    gtk_widget_realize(GTK_WIDGET(m_window));
    webkit_web_view_load_uri(m_view, LauncherUrl);

    m_loop = g_main_loop_new(nullptr, FALSE);
    g_unix_signal_add(SIGINT, onSignal, this);
    g_unix_signal_add(SIGTERM, onSignal, this);
    // The start-up hook runs beside the main loop; neither waits for the other.
    std::thread([this] { m_config.app->startup(*this); }).detach();
    g_main_loop_run(m_loop);
    return {};
}

} // namespace

std::expected<void, Error> runShell(ShellConfig config, int argc, char** argv)
{
    // Lives until the process ends: background tasks may still hold it.
    auto* shell = new GtkShell(std::move(config));
    return shell->run(argc, argv);
}

} // namespace orbel
