// The baseline for the shell benchmark: the least a GTK 3 + WebKitGTK program needs to show the
// program's page. One window, one web view, the embedded asset table behind a custom scheme;
// no IPC, no command gate, no single instance, no data folders.
//
//   bench_min_webkit          shows the page
//   bench_min_webkit --echo   also answers the page's messages at once: a bare round trip, with
//                             the same JSON-text framing the program's shim uses
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>
#include <string>

#include "assets/embedded_assets.h"

namespace {

constexpr const char* kScheme = "bench-app";

// A page-side invoke() over one message channel; the native side sends each message back.
constexpr const char* kEchoShim = R"JS((() => {
  const channel = window.webkit.messageHandlers.echo;
  const pending = new Map();
  let nextCall = 1;
  window.__BENCH_ECHO__ = Object.freeze({
    invoke: (cmd, args) => new Promise((resolve, reject) => {
      const id = nextCall++;
      pending.set(id, { resolve, reject });
      channel.postMessage(JSON.stringify({ id, cmd, args: args ?? {} }));
    }),
    _echo(text) {
      const message = JSON.parse(text);
      const call = pending.get(message.id);
      if (!call) return;
      pending.delete(message.id);
      call.resolve(message.args);
    },
  });
})();
)JS";

void serve(WebKitURISchemeRequest* request, gpointer) {
    const char* path = webkit_uri_scheme_request_get_path(request);
    auto bytes = path ? tovik::find_asset(tovik::embedded_assets(), path) : std::nullopt;
    if (!bytes) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    auto* owned = new std::string(std::move(*bytes));
    GBytes* data = g_bytes_new_with_free_func(
        owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
    const std::string type(tovik::asset_content_type(path));
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(g_bytes_get_size(data)),
                                     type.c_str());
    g_object_unref(stream);
    g_bytes_unref(data);
}

void echo(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer view) {
    char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
    GVariantDict args;
    g_variant_dict_init(&args, nullptr);
    g_variant_dict_insert(&args, "text", "s", text ? text : "");
    g_free(text);
    GVariant* variant = g_variant_ref_sink(g_variant_dict_end(&args));
    webkit_web_view_call_async_javascript_function(WEBKIT_WEB_VIEW(view),
                                                   "window.__BENCH_ECHO__._echo(text);", -1, variant, nullptr,
                                                   nullptr, nullptr, nullptr, nullptr);
    g_variant_unref(variant);
}

}  // namespace

int main(int argc, char** argv) {
    const bool with_echo = argc > 1 && std::strcmp(argv[1], "--echo") == 0;
    gtk_init(&argc, &argv);

    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context, kScheme, serve, nullptr, nullptr);
    // Module scripts with crossorigin load only from a secure, CORS-enabled scheme.
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_user_content_manager(content));
    if (with_echo) {
        WebKitUserScript* script =
            webkit_user_script_new(kEchoShim, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, script);
        webkit_user_script_unref(script);
        g_signal_connect(content, "script-message-received::echo", G_CALLBACK(echo), view);
        webkit_user_content_manager_register_script_message_handler(content, "echo");
    }
    g_object_unref(content);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 720, 520);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    webkit_web_view_load_uri(view, "bench-app://localhost/index.html");
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
