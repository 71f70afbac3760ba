// The baseline for the shell benchmark: the least a GTK 3 + WebKitGTK program needs to show the
// program's page. One window, one web view, the embedded asset table behind a custom scheme, and
// a page bridge of the program's shape that answers with fixed text; no command gate, no
// dispatcher, no single instance, no data folders.
//
//   bench_min_webkit          shows the page; its first calls get the answers a fresh program
//                             gives, so both paint the same welcome screen
//   bench_min_webkit --echo   answers every call with its own arguments instead: a bare round
//                             trip, with the same JSON-text framing the program's shim uses
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>
#include <string>
#include <string_view>

#include "assets/embedded_assets.h"

namespace {

constexpr const char* kScheme = "bench-app";
constexpr const char* kChannel = "tovik";

// window.__TOVIK_IPC__ as the page expects it: invoke, listen and the window calls, each call
// sent as {"id","cmd","args"} JSON text and settled by _answer(id, ok, text).
constexpr const char* kPageBridge = R"JS((() => {
  const channel = window.webkit.messageHandlers.tovik;
  const pending = new Map();
  let nextCall = 1;
  const invoke = (cmd, args) => new Promise((resolve, reject) => {
    const id = nextCall++;
    pending.set(id, { resolve, reject });
    channel.postMessage(`{"id":${id},"cmd":${JSON.stringify(String(cmd))},"args":${JSON.stringify(args ?? {})}}`);
  });
  const listen = async (event) => {
    await invoke("plugin:event|listen", { event, handler: 0 });
    return async () => {};
  };
  const ipc = {
    invoke,
    listen,
    set_min_size: (width, height) => invoke("plugin:window|set_min_size", { width, height }),
    set_size: (width, height) => invoke("plugin:window|set_size", { width, height }),
    center: () => invoke("plugin:window|center", {}),
    _answer(id, ok, text) {
      const call = pending.get(id);
      if (!call) return;
      pending.delete(id);
      (ok ? call.resolve : call.reject)(JSON.parse(text));
    },
    _event() {},
  };
  Object.defineProperty(window, "__TOVIK_IPC__", { value: Object.freeze(ipc) });
})();
)JS";

// What a fresh program (first start, no setup done, no link waiting) answers; anything else
// gets null, as the window and event calls do.
struct FixedAnswer {
    std::string_view command;
    std::string_view text;
};
constexpr FixedAnswer kFreshAnswers[] = {
    {"shell", R"({"hasTray":false,"os":"linux","version":"1.21.2"})"},
    {"setup_state", "false"},
    {"deep_link_take", "null"},
    {"app_place", R"({"notInstalled":false})"},
};

bool echo_calls = false;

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

// A call is {"id":<digits>,"cmd":"<name>","args":<JSON>}, as the bridge above writes it.
void answer(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer view) {
    char* raw = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
    const std::string message(raw ? raw : "");
    g_free(raw);
    constexpr std::string_view kIdKey = R"({"id":)";
    constexpr std::string_view kCmdKey = R"(,"cmd":")";
    constexpr std::string_view kArgsKey = R"(","args":)";
    const std::size_t cmd_at = message.find(kCmdKey);
    const std::size_t args_at = message.find(kArgsKey);
    if (!message.starts_with(kIdKey) || cmd_at == std::string::npos || args_at == std::string::npos ||
        args_at < cmd_at || !message.ends_with('}')) {
        return;
    }
    const double id = g_ascii_strtod(message.c_str() + kIdKey.size(), nullptr);
    const std::string_view command =
        std::string_view(message).substr(cmd_at + kCmdKey.size(), args_at - cmd_at - kCmdKey.size());
    std::string text = "null";
    if (echo_calls) {
        const std::size_t from = args_at + kArgsKey.size();
        text = message.substr(from, message.size() - 1 - from);
    } else {
        for (const FixedAnswer& fixed : kFreshAnswers) {
            if (fixed.command == command) text = fixed.text;
        }
    }
    GVariantDict args;
    g_variant_dict_init(&args, nullptr);
    g_variant_dict_insert(&args, "id", "d", id);
    g_variant_dict_insert(&args, "ok", "d", 1.0);
    g_variant_dict_insert(&args, "text", "s", text.c_str());
    GVariant* variant = g_variant_ref_sink(g_variant_dict_end(&args));
    webkit_web_view_call_async_javascript_function(WEBKIT_WEB_VIEW(view), "window.__TOVIK_IPC__._answer(id, ok, text);",
                                                   -1, variant, nullptr, nullptr, nullptr, nullptr, nullptr);
    g_variant_unref(variant);
}

}  // namespace

int main(int argc, char** argv) {
    echo_calls = argc > 1 && std::strcmp(argv[1], "--echo") == 0;
    gtk_init(&argc, &argv);

    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context, kScheme, serve, nullptr, nullptr);
    // Module scripts with crossorigin load only from a secure, CORS-enabled scheme.
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_user_content_manager(content));
    WebKitUserScript* script = webkit_user_script_new(kPageBridge, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    g_signal_connect(content, "script-message-received::tovik", G_CALLBACK(answer), view);
    webkit_user_content_manager_register_script_message_handler(content, kChannel);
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
