// The floor of the bridge benchmark: the least a program on the same engine
// can do per bridge call. One GTK window with one WebKitGTK web view, the
// embedded driver page served from the same kind of custom origin, and the
// same page-side bridge script as the client; every message is answered at
// once on the user-interface thread, with the same settle script the client
// sends, and no method runs. No thread, no hop, no window-state read.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "core/bridge.hpp"
#include "core/embedded_tree.hpp"

namespace {

constexpr const char* Handler = "orbel";

struct Floor {
    orbel::EmbeddedTree tree{orbel::launcherFiles()};
    // Launch token that bridge::script puts into the page; parseMessage checks each message
    // against it, so a message without it is never answered.
    std::string token = orbel::bridge::randomHex(32);
    // Random entry name that both the page script and every settle script use, so each answer
    // reaches the page-side bridge made for this load.
    std::string entry = "__orbel_" + orbel::bridge::randomHex(8);
    WebKitWebView* view = nullptr;
};

void onMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data)
{
    auto* floor = static_cast<Floor*>(data);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    // Messages that are not strings are dropped without a reply.
    if (!jsc_value_is_string(value))
        return;
    gchar* text = jsc_value_to_string(value);
    // A null string becomes "", so parseMessage never receives a null pointer.
    auto call = orbel::bridge::parseMessage(text ? text : "", floor->token);
    g_free(text);
    // Only token-checked messages with an empty command get an answer; a failed parse or a message
    // with a command is left unanswered.
    if (!call || !call->command.empty())
        return;
    // Every call is settled as successful with the JSON literal false as its result, so the page
    // sees the round trip and no method runs.
    const std::string script = orbel::bridge::settleScript(floor->entry, call->id, orbel::bridge::Outcome{true, "false"});
    webkit_web_view_evaluate_javascript(floor->view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

// Serves the embedded driver files for the "app" scheme from the in-memory tree.
void onScheme(WebKitURISchemeRequest* request, gpointer data)
{
    auto* floor = static_cast<Floor*>(data);
    const char* path = webkit_uri_scheme_request_get_path(request);
    // A request with no path is looked up as "/".
    const auto resource = floor->tree.find(path ? path : "/");
    if (!resource) {
        GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    // The stream reads the tree's bytes without copying them (null destroy notify), which relies
    // on Floor and its tree never being freed.
    GInputStream* stream = g_memory_input_stream_new_from_data(resource->data.data(),
                                                               static_cast<gssize>(resource->data.size()), nullptr);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(resource->data.size()));
    webkit_uri_scheme_response_set_content_type(response, std::string(resource->mimeType).c_str());
    webkit_uri_scheme_request_finish_with_response(request, response);
    // The request holds what it needs, so our references are dropped here.
    g_object_unref(response);
    g_object_unref(stream);
}

} // namespace

int main(int argc, char** argv)
{
    gtk_init(&argc, &argv);
    // Floor is never deleted: both callbacks receive it as user data for the life of the process.
    auto* floor = new Floor;

    WebKitWebContext* context = webkit_web_context_new();
    webkit_web_context_register_uri_scheme(context, "app", onScheme, floor, nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), "app");
    WebKitUserContentManager* ucm = webkit_user_content_manager_new();
    g_signal_connect(ucm, (std::string("script-message-received::") + Handler).c_str(), G_CALLBACK(onMessage), floor);
    webkit_user_content_manager_register_script_message_handler(ucm, Handler);
    const std::vector<std::string> origins{"app://orbel"};
    // The last argument is page-side JavaScript returning the handler's postMessage, bound to the
    // handler, as the bridge's channel.
    const std::string script = orbel::bridge::script(
        floor->token, floor->entry, origins,
        "() => { const h = window.webkit.messageHandlers." + std::string(Handler) + "; return h.postMessage.bind(h); }");
    // Injected at document start into the top frame only, so the bridge exists before any page
    // script runs.
    WebKitUserScript* userScript = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(ucm, userScript);
    webkit_user_script_unref(userScript);
    // The context and the user content manager are passed at construction because WebKitGTK does
    // not accept them afterwards.
    floor->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", ucm, nullptr));

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Orbel");
    gtk_window_set_default_size(GTK_WINDOW(window), 1400, 900);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(floor->view));
    // Closing the window ends gtk_main, and main returns 0.
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    webkit_web_view_load_uri(floor->view, "app://orbel/index.html");
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
