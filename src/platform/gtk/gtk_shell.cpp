/*
 * Carries out the desktop shell on Linux with GTK and WebKitGTK: each window holds one web view
 * and is found by its label. The main window alone loads the program's pages from a private scheme
 * served by options.asset, gets a script that lets the page send messages, and receives answers
 * and events as asynchronous page function calls. An Impl owns the window table, the web context,
 * open folder pickers and the window icon; GLib signals reach its static handlers with a Window or
 * the Impl as data, so those handlers are disconnected before either is freed. Work posted from
 * other threads runs on the main loop through idle callbacks that reach the shell only through a
 * shared Link, which the destructor clears. Tray, notifications, launch at login, single instance,
 * link registration and restart are also handled here.
 */
#include "platform/gtk/gtk_shell.h"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include <unistd.h>

#include "common/json.h"
#include "common/url.h"
#include "instance/desktop_entry.h"
#include "instance/single_instance.h"
#include "platform/gtk/gtk_notify.h"
#include "platform/gtk/gtk_tray.h"
#include "platform/gtk/ipc_shim.h"
#include "platform/gtk/xdg.h"

namespace tovik {

namespace {

// The scheme the program's own pages are served from, and its one origin.
constexpr std::string_view kAssetScheme = "tovik-app";
// The trailing slash means a prefix test accepts only this host with no port.
constexpr std::string_view kAssetOrigin = "tovik-app://localhost/";
// Compared without regard to ASCII case.
constexpr std::string_view kDeepLinkScheme = "tovik:";
// Must equal the detail in the "script-message-received::tovik" signal connected in new_view, or
// messages would arrive unheard.
constexpr const char* kMessageChannel = "tovik";

// Function bodies run in the page with their arguments as local variables.
constexpr const char* kAnswerBody = "const ipc = window.__TOVIK_IPC__; if (ipc) ipc._answer(id, ok, text);";
// The page drops the call when the shim's object is missing, such as on a page that never got it.
constexpr const char* kEventBody = "const ipc = window.__TOVIK_IPC__; if (ipc) ipc._event(name, payload);";

// The text every window method returns for an unknown label.
std::string no_window(std::string_view label) { return "no window labelled `" + std::string(label) + "`"; }

// The size test comes first, so the comparison never reads past the end of text.
bool starts_with_ascii_nocase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           g_ascii_strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

// Addresses that leave the program for the user's own applications.
bool is_outside_address(std::string_view uri) {
    // The colon is part of each scheme, so "https:" is not caught by "http:" and needs its own
    // entry.
    for (std::string_view scheme : {"http:", "https:", "mailto:", "tel:"}) {
        if (starts_with_ascii_nocase(uri, scheme)) return true;
    }
    return false;
}

bool is_deep_link(std::string_view arg) { return starts_with_ascii_nocase(arg, kDeepLinkScheme); }

// Rounds halves away from zero: 799.5 becomes 800.
int pixels(double logical) { return static_cast<int>(std::lround(logical)); }

// Opens the address with the desktop's default handler for its scheme.
ShellResult<> launch_default(std::string_view url) {
    GError* error = nullptr;
    const std::string text(url);
    if (g_app_info_launch_default_for_uri(text.c_str(), nullptr, &error)) return {};
    // GIO may fail without an error object; a fixed message stands in then.
    std::string message = error ? error->message : "the address could not be opened";
    g_clear_error(&error);
    return std::unexpected(std::move(message));
}

// Calls a page function with a{sv} arguments. WebKit takes no ownership of the variant.
void call_page(WebKitWebView* view, const char* body, GVariant* arguments) {
    // g_variant_dict_end returns a floating reference; sinking it makes it this function's own,
    // released after the call.
    g_variant_ref_sink(arguments);
    // No callback is given, so whatever the page function returns or throws is ignored.
    webkit_web_view_call_async_javascript_function(view, body, -1, arguments, nullptr, nullptr, nullptr,
                                                   nullptr, nullptr);
    g_variant_unref(arguments);
}

}  // namespace

// One per label, owned by Impl::windows. Its address is the signal data on its window, its view
// and (for main) its content manager, so all three are disconnected before it is freed.
struct GtkShell::Window {
    Impl* impl = nullptr;
    std::string label;
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
    // Only the window labelled kMainWindow: it alone gets the message script, asset pages, answers
    // and events.
    bool main = false;
    // Chosen at creation; first_http_origin pins the window to the origin of first_url.
    NavigationRule navigation = NavigationRule::shell_default;
    // Not updated when navigate_window loads another address, so that origin stays the one built
    // with.
    std::string first_url;  // the address the window was built with
};

// A folder picker that has not answered yet.
struct GtkShell::Picker {
    // The reference from gtk_file_chooser_native_new, released in take_picker.
    GtkFileChooserNative* dialog = nullptr;
    FolderCallback done;
};

// Holds all GTK and WebKit state; it lives exactly as long as its GtkShell and is only touched on
// the main thread.
struct GtkShell::Impl {
    // Idle callbacks may be queued from any thread and run after the shell is gone: they reach
    // it through this link, which the destructor cuts on the main thread.
    struct Link {
        // Null once the shell's destructor has run.
        GtkShell* shell = nullptr;
    };

    explicit Impl(GtkShell& owner, GtkShellOptions opts) : shell(owner), options(std::move(opts)) {}
    ~Impl() {
        if (icon) g_object_unref(icon);
    }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    GtkShell& shell;
    GtkShellOptions options;
    WebKitWebContext* context = nullptr;
    // Transparent comparison lets find look up a string_view without making a string.
    std::map<std::string, std::unique_ptr<Window>, std::less<>> windows;
    // Each queued idle holds its own copy, so the Link stays alive after the shell is gone.
    std::shared_ptr<Link> link = std::make_shared<Link>();
    // Set only while run_impl runs; null before and after.
    GMainLoop* loop = nullptr;
    // Held once the single-instance plugin took the lock; reset first in the destructor.
    std::optional<SingleInstance> instance;
    // Pickers shown and not answered yet, in the order they were opened.
    std::vector<std::unique_ptr<Picker>> pickers;
    // Owns one reference, dropped when replaced or in the destructor.
    GdkPixbuf* icon = nullptr;  // every window's, once set

    // ---- main loop ----

    static void add_idle(const std::shared_ptr<Link>& link, GSourceFunc fn) {
        // The heap copy of the link is freed by the destroy notify, whether the idle runs once or
        // is removed unrun.
        g_idle_add_full(G_PRIORITY_DEFAULT, fn, new std::shared_ptr<Link>(link),
                        [](gpointer data) { delete static_cast<std::shared_ptr<Link>*>(data); });
    }

    // Null once the destructor has cut the link.
    static GtkShell* linked(gpointer data) { return (*static_cast<std::shared_ptr<Link>*>(data))->shell; }

    // Returns G_SOURCE_REMOVE, so each wake runs the posted work once.
    static gboolean drain(gpointer data) {
        if (GtkShell* s = linked(data)) s->run_posted();
        return G_SOURCE_REMOVE;
    }

    static gboolean quit(gpointer data) {
        // Before run_impl or after it returns there is no loop, and this does nothing.
        if (GtkShell* s = linked(data); s && s->impl_->loop) g_main_loop_quit(s->impl_->loop);
        return G_SOURCE_REMOVE;
    }

    // ---- folder pickers ----

    // Closes the picker and hands back its callback; nothing when it answered already.
    std::optional<FolderCallback> take_picker(GtkFileChooserNative* dialog) {
        // The entry leaves the list before the callback runs, so a callback that opens another
        // picker does not disturb this one.
        for (auto it = pickers.begin(); it != pickers.end(); ++it) {
            if ((*it)->dialog != dialog) continue;
            std::unique_ptr<Picker> picker = std::move(*it);
            pickers.erase(it);
            // Disconnected by the Impl's address, so no later response from this dialog can reach
            // on_picker_response.
            g_signal_handlers_disconnect_by_data(dialog, this);
            // Only a dialog still on screen is taken down.
            if (gtk_native_dialog_get_visible(GTK_NATIVE_DIALOG(dialog))) {
                gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(dialog));
            }
            // Drops the reference taken in pick_folder_impl.
            g_object_unref(dialog);
            // Moved out of the picker before it is freed at the end of this scope.
            return std::move(picker->done);
        }
        return std::nullopt;
    }

    // Cancel, closing the dialog or any other response gives no path.
    static void on_picker_response(GtkNativeDialog* dialog, gint response, gpointer data) {
        std::optional<std::filesystem::path> chosen;
        if (response == GTK_RESPONSE_ACCEPT) {
            // Nothing for a folder that is not on a local disk.
            if (char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
                chosen = std::filesystem::path(name);
                g_free(name);
            }
        }
        auto* impl = static_cast<Impl*>(data);
        // A dialog already taken gives nothing, so each callback runs at most once.
        if (auto done = impl->take_picker(GTK_FILE_CHOOSER_NATIVE(dialog))) (*done)(std::move(chosen));
    }

    // ---- web context ----

    void set_up_context() {
        // An ephemeral context keeps no web storage on disk.
        context = options.ephemeral ? webkit_web_context_new_ephemeral() : new_persistent_context();
        const std::string scheme(kAssetScheme);
        // No destroy notify: the Impl outlives the context, which the destructor releases last.
        webkit_web_context_register_uri_scheme(context, scheme.c_str(), &Impl::on_asset_request, this,
                                               nullptr);
        // Secure and CORS-enabled, so that module scripts with crossorigin and fetch() load.
        WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
        webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
        // Connected without data: every download in every window is cancelled.
        g_signal_connect(context, "download-started", G_CALLBACK(&Impl::on_download_started), nullptr);
        // Only with automation on does the context accept a session, and only then is the
        // application info set.
        if (options.automation) {
            webkit_web_context_set_automation_allowed(context, TRUE);
            g_signal_connect(context, "automation-started", G_CALLBACK(&Impl::on_automation_started), this);
        }
    }

    // Web storage lives in the program's own folders; WebKit's default would claim the data
    // folder itself, with its own permissions, before the program creates it.
    WebKitWebContext* new_persistent_context() {
        // Creates the program's data folder with its own permissions first; webkit goes beneath
        // it.
        const auto data = shell.app_data_dir_impl();
        const auto cache = xdg_home("XDG_CACHE_HOME", ".cache");
        // Without a home for either folder, web storage falls back to an ephemeral context and
        // lasts only this run.
        if (!data || !cache) return webkit_web_context_new_ephemeral();
        const std::string data_dir = (*data / "webkit").string();
        // The cache goes in a folder named by app_id under the XDG cache home.
        const std::string cache_dir = (*cache / options.app_id).string();
        WebKitWebsiteDataManager* manager = WEBKIT_WEBSITE_DATA_MANAGER(
            g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data_dir.c_str(),
                         "base-cache-directory", cache_dir.c_str(), nullptr));
        WebKitWebContext* made = webkit_web_context_new_with_website_data_manager(manager);
        // The context keeps its own reference to the manager.
        g_object_unref(manager);
        return made;
    }

    bool is_local(std::string_view uri) const {
        // A caller's test replaces the default prefix test entirely.
        if (options.is_local_page) return options.is_local_page(uri);
        return uri.starts_with(kAssetOrigin);
    }

    Window* find(std::string_view label) const {
        auto it = windows.find(label);
        return it == windows.end() ? nullptr : it->second.get();
    }

    // A linear search over the windows; null for a view of no window in the table.
    Window* find_view(WebKitWebView* view) const {
        for (const auto& [label, w] : windows) {
            if (w->view == view) return w.get();
        }
        return nullptr;
    }

    ShellResult<> open_outside(std::string_view uri) const {
        // A caller's opener replaces the desktop default.
        return options.opener ? options.opener(uri) : launch_default(uri);
    }

    // An address main may not show: the user's own applications get the outside ones.
    void hand_out(const std::string& uri) const {
        // Only http, https, mailto and tel addresses go out; anything else a window may not show
        // is dropped silently.
        if (!is_outside_address(uri)) return;
        if (auto opened = open_outside(uri); !opened) {
            // A failure to open is only logged, as no caller waits for it.
            g_warning("could not open %s: %s", uri.c_str(), opened.error().c_str());
        }
    }

    // ---- assets ----

    static void on_asset_request(WebKitURISchemeRequest* request, gpointer data) {
        static_cast<Impl*>(data)->serve(request);
    }

    // Answers every request on the private scheme, from any window, with 200 or 404.
    void serve(WebKitURISchemeRequest* request) {
        const char* uri = webkit_uri_scheme_request_get_uri(request);
        const char* raw_path = webkit_uri_scheme_request_get_path(request);
        const Window* from = find_view(webkit_uri_scheme_request_get_web_view(request));
        std::optional<std::pair<std::string, std::string>> found;
        // Only the main window's page is served, and only from the one origin.
        if (from && from->main && uri && raw_path && std::string_view(uri).starts_with(kAssetOrigin) &&
            options.asset) {
            std::string_view path(raw_path);
            // Query and fragment are cut: "/app.js?v=2" asks options.asset for "/app.js".
            path = path.substr(0, path.find_first_of("?#"));
            // The pair holds the body first and the content type second.
            found = options.asset(path);
        }
        if (found) {
            respond(request, 200, "OK", found->second, std::move(found->first));
        } else {
            respond(request, 404, "Not Found", "text/plain; charset=utf-8", "not found");
        }
    }

    void respond(WebKitURISchemeRequest* request, guint status, const char* reason, const std::string& type,
                 std::string body) const {
        // The body moves to the heap, and the GBytes frees it with its last reference, so the data
        // stays valid while WebKit reads the stream after this returns.
        auto* owned = new std::string(std::move(body));
        GBytes* bytes = g_bytes_new_with_free_func(
            owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
        GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
        WebKitURISchemeResponse* response =
            webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
        webkit_uri_scheme_response_set_status(response, status, reason);
        webkit_uri_scheme_response_set_content_type(response, type.c_str());
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        // Every response on the scheme, the 404 included, carries the caller's content security
        // policy.
        soup_message_headers_append(headers, "Content-Security-Policy", options.csp.c_str());
        webkit_uri_scheme_response_set_http_headers(response, headers);
        // WebKit keeps its own references; ours are dropped below.
        webkit_uri_scheme_request_finish_with_response(request, response);
        g_object_unref(response);
        g_object_unref(stream);
        g_bytes_unref(bytes);
    }

    // ---- IPC ----

    static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
        // The data is the Window this content manager belongs to, always the main one.
        auto* w = static_cast<Window*>(data);
        JSCValue* value = webkit_javascript_result_get_js_value(result);
        // Anything but a string is dropped unanswered.
        if (!jsc_value_is_string(value)) return;
        char* text = jsc_value_to_string(value);
        const std::string message = text ? text : "";
        g_free(text);
        w->impl->receive(*w, message);
    }

    // Turns one message from the main page into a command for the shell, or into a refusal.
    void receive(const Window& w, const std::string& message) {
        auto call = read_shim_call(message);
        if (!call) return;  // without an id nobody waits for an answer
        if (!call->command) {
            // A message with an id but no usable command is answered at once as a failure.
            shell.answer_ipc_impl(w.label, call->id, IpcAnswer{false, "invalid IPC message"});
            return;
        }
        // Locality is judged by the address the view shows when the message arrives.
        const char* uri = webkit_web_view_get_uri(w.view);
        const bool local = uri && is_local(uri);
        // The arguments go on as the page wrote them; the shell checks them and answers a refusal.
        shell.deliver_ipc(w.label, w.label, std::move(*call->command), std::string(call->args), call->id,
                          local);
    }

    // ---- web view policies ----

    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer data) {
        // Returning FALSE leaves the decision to WebKit, which goes ahead; returning TRUE means
        // this handler ignored it.
        auto* w = static_cast<Window*>(data);
        switch (type) {
            case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
            case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
                WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
                    WEBKIT_NAVIGATION_POLICY_DECISION(decision));
                const char* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
                const std::string uri = raw ? raw : "";
                // A gadget's page stays on its host and port and hands nothing out: a page on the
                // local network must not open addresses in the user's browser.
                if (w->navigation == NavigationRule::first_http_origin) {
                    // Only a navigation to the same origin as first_url goes ahead; every
                    // new-window request is ignored and nothing is opened outside.
                    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
                        same_http_origin(w->first_url, uri)) {
                        return FALSE;
                    }
                    webkit_policy_decision_ignore(decision);
                    return TRUE;
                }
                // Other windows browse freely; main stays on the program's own pages; nobody
                // opens new web views.
                const bool stay = type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
                                  (!w->main || w->impl->is_local(uri));
                if (stay) return FALSE;
                webkit_policy_decision_ignore(decision);
                w->impl->hand_out(uri);
                return TRUE;
            }
            // Responses WebKit can show go ahead.
            case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
                // What cannot be shown would become a download.
                if (!webkit_response_policy_decision_is_mime_type_supported(
                        WEBKIT_RESPONSE_POLICY_DECISION(decision))) {
                    webkit_policy_decision_ignore(decision);
                    return TRUE;
                }
                return FALSE;
        }
        // Other decision types go ahead.
        return FALSE;
    }

    // window.open asks for a web view without a policy decision: none is made, and an outside
    // address goes to the opener as a link with a target would.
    static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
        // Returning null means no web view is ever made.
        auto* w = static_cast<Window*>(data);
        // A gadget's page opens nothing, outside or not.
        if (w->navigation == NavigationRule::first_http_origin) return nullptr;
        const char* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        w->impl->hand_out(raw ? raw : "");
        return nullptr;
    }

    // Every permission request from any page is denied, so no prompt is shown.
    static gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
        webkit_permission_request_deny(request);
        return TRUE;
    }

    // Connected to the context, so it covers downloads from any window.
    static void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
        webkit_download_cancel(download);
    }

    // ---- automation ----

    static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
        // The session gets the app_id as its application name.
        auto* impl = static_cast<Impl*>(data);
        WebKitApplicationInfo* info = webkit_application_info_new();
        webkit_application_info_set_name(info, impl->options.app_id.c_str());
        webkit_automation_session_set_application_info(session, info);
        webkit_application_info_unref(info);
        // The session drives the main window's view rather than a new one; with no main window it
        // gets null.
        g_signal_connect(session, "create-web-view", G_CALLBACK(&Impl::on_create_web_view), impl);
    }

    static WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
        const Window* main = static_cast<Impl*>(data)->find(kMainWindow);
        return main ? main->view : nullptr;
    }

    // ---- windows ----

    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
        // Returning TRUE stops the close; FALSE lets GTK destroy the window, which reaches
        // on_destroy.
        auto* w = static_cast<Window*>(data);
        Impl* impl = w->impl;
        const std::string label = w->label;  // the handler may close the window meanwhile
        return impl->shell.deliver_close_request(label) ? FALSE : TRUE;
    }

    // The page (window.close) or an automation session ending asks to close: the same decision as
    // the user's close button.
    static void on_view_close(WebKitWebView*, gpointer data) {
        // WebKit does not close anything by itself on this signal, so the window is closed here
        // when the close is allowed.
        auto* w = static_cast<Window*>(data);
        Impl* impl = w->impl;
        const std::string label = w->label;
        // close_window's result is ignored; the window was found a moment ago.
        if (impl->shell.deliver_close_request(label)) (void)impl->shell.close_window(label);
    }

    // Reached only when GTK destroys a window without destroy below, which disconnects this
    // handler first.
    static void on_destroy(GtkWidget*, gpointer data) {
        auto* w = static_cast<Window*>(data);
        Impl* impl = w->impl;
        // Copied, as erasing frees the Window that holds the label.
        const std::string label = w->label;
        impl->windows.erase(label);  // frees w
    }

    // Takes the window out of the table and destroys it without asking anyone.
    void destroy(const std::string& label) {
        // An unknown label does nothing.
        auto it = windows.find(label);
        if (it == windows.end()) return;
        std::unique_ptr<Window> w = std::move(it->second);
        windows.erase(it);
        // The window has left the table and its handlers are disconnected before it is destroyed,
        // so on_destroy and the others never see the freed Window.
        g_signal_handlers_disconnect_by_data(w->window, w.get());
        g_signal_handlers_disconnect_by_data(w->view, w.get());
        if (w->main) {
            // Only main has a content manager with a handler on this Window.
            g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(w->view), w.get());
        }
        gtk_widget_destroy(GTK_WIDGET(w->window));
    }

    WebKitWebView* new_view(bool main, Window* w) {
        // Other windows get no message script and no channel, and are never driven by automation.
        if (!main) {
            return WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
        }
        WebKitUserContentManager* content = webkit_user_content_manager_new();
        const std::string shim(kIpcShim);
        // Injected at document start in the top frame only, so the shim is there before the page's
        // own scripts run.
        WebKitUserScript* script =
            webkit_user_script_new(shim.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, script);
        webkit_user_script_unref(script);
        // Connected before the channel is registered, so no early message is missed.
        g_signal_connect(content, "script-message-received::tovik", G_CALLBACK(&Impl::on_script_message), w);
        webkit_user_content_manager_register_script_message_handler(content, kMessageChannel);
        auto* view = WEBKIT_WEB_VIEW(
            g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                         "is-controlled-by-automation", options.automation ? TRUE : FALSE, nullptr));
        // The view keeps its own reference to the content manager.
        g_object_unref(content);
        return view;
    }

    // Centres a shown window on the work area of its monitor; a hidden one is centred when it
    // is next shown.
    static void centre(GtkWindow* window) {
        // Set first, so a hidden window is centred when next shown.
        gtk_window_set_position(window, GTK_WIN_POS_CENTER);
        GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
        if (!gdk || !gtk_widget_get_visible(GTK_WIDGET(window))) return;
        GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_window_get_display(gdk), gdk);
        if (!monitor) return;
        GdkRectangle area{};
        gdk_monitor_get_workarea(monitor, &area);
        int width = 0;
        int height = 0;
        gtk_window_get_size(window, &width, &height);
        // With a work area at x 0 and 1920 wide and a window 800 wide, x becomes 0 + (1920 - 800)
        // / 2 = 560.
        gtk_window_move(window, area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
    }
};

// ---- construction ----

std::expected<std::unique_ptr<GtkShell>, std::string> GtkShell::create(GtkShellOptions options) {
    // Fails without a display; nothing is built then.
    if (!gtk_init_check(nullptr, nullptr)) return std::unexpected(std::string("cannot open the display"));
    return std::unique_ptr<GtkShell>(new GtkShell(std::move(options)));
}

// The link points at the shell only once it is fully made.
GtkShell::GtkShell(GtkShellOptions options) : impl_(std::make_unique<Impl>(*this, std::move(options))) {
    impl_->link->shell = this;
    impl_->set_up_context();
    std::shared_ptr<Impl::Link> link = impl_->link;
    // The waker captures the link, not the shell, so a wake after destruction finds no shell and
    // does nothing.
    set_main_waker([link] { Impl::add_idle(link, &Impl::drain); });
}

// The order matters: no hand-over is served after the instance goes, pickers answer before the
// link is cut, queued idles find no shell, and windows go before the context they use.
GtkShell::~GtkShell() {
    impl_->instance.reset();  // no hand-over is posted from here on
    // A picker still open answers as cancelled, so that nobody waits for it.
    while (!impl_->pickers.empty()) {
        GtkFileChooserNative* dialog = impl_->pickers.back()->dialog;
        if (auto done = impl_->take_picker(dialog)) (*done)(std::nullopt);
    }
    set_main_waker(nullptr);
    impl_->link->shell = nullptr;
    std::vector<std::string> labels;
    // Labels are copied first, because destroy erases from the map being walked.
    for (const auto& [label, w] : impl_->windows) labels.push_back(label);
    for (const std::string& label : labels) impl_->destroy(label);
    g_signal_handlers_disconnect_by_data(impl_->context, impl_.get());
    g_object_unref(impl_->context);
}

// Null for an unknown label; the view stays owned by its window.
void* GtkShell::web_view(std::string_view label) const {
    const Window* w = impl_->find(label);
    return w ? w->view : nullptr;
}

// ---- plugins ----

ShellResult<> GtkShell::register_plugin_impl(ShellPlugin plugin, const std::vector<std::string>&) {
    // Plugin arguments are not used by either plugin.
    switch (plugin) {
        case ShellPlugin::single_instance: {
            char* cwd = g_get_current_dir();
            // This start's arguments and folder, sent to a copy already running.
            const InstanceMessage self{impl_->options.args, cwd ? cwd : ""};
            g_free(cwd);
            auto acquired = SingleInstance::acquire(impl_->options.app_id, self);
            // A running program that does not take the hand-over: say so plainly and give up.
            if (!acquired && acquired.error() == kInstanceNoAnswer) {
                g_printerr("Tovik Hub is already running but does not answer.\n");
                std::exit(1);
            }
            if (!acquired) return std::unexpected("single instance: " + acquired.error());
            // Handed over to the running program: this start is done.
            if (!*acquired) std::exit(0);
            impl_->instance = std::move(**acquired);
            // The served callback is posted, so deliver_second_instance runs from the main queue,
            // never inside the callback.
            impl_->instance->serve([this](InstanceMessage message) {
                // On Linux the desktop opens a link by launching the program with it, so the
                // hand-over is the one way a link reaches the running program; handing it to the
                // open-url way as well would deliver it twice.
                post([this, message = std::move(message)] {
                    deliver_second_instance(message.argv, message.cwd);
                });
            });
            return {};
        }
        case ShellPlugin::deep_link: {
            // The desktop learns that tovik: links open this program; a failure costs only that.
            // The files are written (and synced) on a thread of their own: the window does not
            // wait for the disk.
            const auto data_home = xdg_home("XDG_DATA_HOME", ".local/share");
            const auto config_home = xdg_home("XDG_CONFIG_HOME", ".config");
            std::error_code error;
            // The running program's own file, written into the link handler entry.
            const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
            if (data_home && config_home && !error) {
                // The thread captures copies only and never touches the shell, so it may outlive
                // it once detached.
                std::thread([data = *data_home, config = *config_home, exe = exe.string()] {
                    if (auto done = register_url_scheme(data, config, exe); !done) {
                        g_warning("could not register the tovik: link handler: %s", done.error().c_str());
                    }
                }).detach();
            }
            // The plugin succeeds whether or not the handler can be written.
            return {};
        }
        // Any other plugin is accepted and does nothing here.
        default:
            return {};
    }
}

// ---- windows ----

ShellResult<> GtkShell::create_window_impl(const WindowOptions& options) {
    // Labels are unique; a second window with a used label is refused.
    if (impl_->find(options.label)) {
        return std::unexpected("a window labelled `" + options.label + "` already exists");
    }
    auto w = std::make_unique<Window>();
    w->impl = impl_.get();
    w->label = options.label;
    // Main is decided by the label alone.
    w->main = options.label == kMainWindow;
    w->navigation = options.navigation;
    w->first_url = options.url;
    w->window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(w->window, options.title.c_str());
    if (impl_->icon) gtk_window_set_icon(w->window, impl_->icon);
    gtk_window_set_default_size(w->window, pixels(options.width), pixels(options.height));
    // Only a positive minimum sets hints; the other side stays 0.
    if (options.min_width > 0 || options.min_height > 0) {
        GdkGeometry hints{};
        hints.min_width = pixels(options.min_width);
        hints.min_height = pixels(options.min_height);
        gtk_window_set_geometry_hints(w->window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    gtk_window_set_position(w->window, GTK_WIN_POS_CENTER);
    // The Window's address is passed before it moves into the map; the unique_ptr keeps it stable.
    w->view = impl_->new_view(w->main, w.get());
    g_signal_connect(w->view, "decide-policy", G_CALLBACK(&Impl::on_decide_policy), w.get());
    g_signal_connect(w->view, "create", G_CALLBACK(&Impl::on_create), w.get());
    g_signal_connect(w->view, "permission-request", G_CALLBACK(&Impl::on_permission_request), w.get());
    g_signal_connect(w->view, "close", G_CALLBACK(&Impl::on_view_close), w.get());
    g_signal_connect(w->window, "delete-event", G_CALLBACK(&Impl::on_delete), w.get());
    g_signal_connect(w->window, "destroy", G_CALLBACK(&Impl::on_destroy), w.get());
    gtk_container_add(GTK_CONTAINER(w->window), GTK_WIDGET(w->view));
    gtk_widget_show(GTK_WIDGET(w->view));
    // Kept, as the unique_ptr is moved away next.
    Window& made = *w;
    // Inserted before the load starts, so asset requests and policy decisions for the first page
    // find the window in the table.
    impl_->windows.emplace(options.label, std::move(w));
    webkit_web_view_load_uri(made.view, options.url.c_str());
    // A hidden window still loads its page.
    if (options.visible) gtk_widget_show(GTK_WIDGET(made.window));
    return {};
}

ShellResult<> GtkShell::show_window_impl(const std::string& label) {
    Window* w = impl_->find(label);
    if (!w) return std::unexpected(no_window(label));
    gtk_widget_show(GTK_WIDGET(w->window));
    return {};
}

ShellResult<> GtkShell::hide_window_impl(const std::string& label) {
    Window* w = impl_->find(label);
    if (!w) return std::unexpected(no_window(label));
    gtk_widget_hide(GTK_WIDGET(w->window));
    return {};
}

ShellResult<> GtkShell::unminimize_window_impl(const std::string& label) {
    Window* w = impl_->find(label);
    if (!w) return std::unexpected(no_window(label));
    gtk_window_deiconify(w->window);
    return {};
}

ShellResult<> GtkShell::focus_window_impl(const std::string& label) {
    Window* w = impl_->find(label);
    if (!w) return std::unexpected(no_window(label));
    // Raises and focuses the window, showing it if hidden.
    gtk_window_present(w->window);
    return {};
}

ShellResult<> GtkShell::close_window_impl(const std::string& label) {
    // Destroys without a close request, unlike the close button or window.close.
    if (!impl_->find(label)) return std::unexpected(no_window(label));
    impl_->destroy(label);
    return {};
}

ShellResult<> GtkShell::set_min_size_impl(const std::string& label, double width, double height) {
    Window* w = impl_->find(label);
    if (!w) return std::unexpected(no_window(label));
    GdkGeometry hints{};
    hints.min_width = pixels(width);
    hints.min_height = pixels(height);
    // Replaces any minimum set before.
    gtk_window_set_geometry_hints(w->window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    return {};
}

ShellResult<> GtkShell::set_size_impl(const std::string& label, double width, double height) {
    Window* w = impl_->find(label);
    if (!w) return std::unexpected(no_window(label));
    // Sizes are rounded to whole pixels.
    gtk_window_resize(w->window, pixels(width), pixels(height));
    return {};
}

ShellResult<> GtkShell::center_impl(const std::string& label) {
    Window* w = impl_->find(label);
    if (!w) return std::unexpected(no_window(label));
    Impl::centre(w->window);
    return {};
}

ShellResult<std::string> GtkShell::window_url_impl(const std::string& label) {
    const Window* w = impl_->find(label);
    if (!w) return std::unexpected(no_window(label));
    // A view with nothing loaded yet has no address.
    const char* uri = webkit_web_view_get_uri(w->view);
    if (!uri) return std::unexpected("window `" + label + "` shows no address");
    return std::string(uri);
}

ShellResult<> GtkShell::navigate_window_impl(const std::string& label, const std::string& url) {
    Window* w = impl_->find(label);
    if (!w) return std::unexpected(no_window(label));
    // The load passes the window's navigation policy like any other.
    webkit_web_view_load_uri(w->view, url.c_str());
    return {};
}

ShellResult<> GtkShell::set_default_window_icon_impl(const TrayImage& icon) {
    // The pixels are copied: the picture stays valid whatever becomes of the caller's.
    GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
    // RGBA with alpha at 8 bits, four bytes per pixel, so a row is width * 4 bytes: 32 pixels give
    // 128.
    GdkPixbuf* made =
        gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                  static_cast<int>(icon.height), static_cast<int>(icon.width * 4));
    g_bytes_unref(bytes);
    // On failure the old icon stays.
    if (!made) return std::unexpected(std::string("cannot make the window icon"));
    if (impl_->icon) g_object_unref(impl_->icon);
    impl_->icon = made;
    // Windows made later get it in create_window_impl.
    for (const auto& [label, w] : impl_->windows) gtk_window_set_icon(w->window, made);
    return {};
}

bool GtkShell::window_exists_impl(const std::string& label) { return impl_->find(label) != nullptr; }

// In label order, as the table is sorted.
std::vector<std::string> GtkShell::window_labels_impl() {
    std::vector<std::string> labels;
    for (const auto& [label, w] : impl_->windows) labels.push_back(label);
    return labels;
}

// ---- IPC and events ----

void GtkShell::answer_ipc_impl(const std::string& window, std::uint64_t call_id, const IpcAnswer& answer) {
    const Window* w = impl_->find(window);
    if (!w || !w->main) return;  // the page is gone, or never could have asked
    std::string text;
    // An ok answer's text goes as written; a failure's text is encoded with append_json_string
    // first.
    if (answer.ok) {
        text = answer.text;
    } else {
        append_json_string(text, answer.text);
    }
    GVariantDict args;
    g_variant_dict_init(&args, nullptr);
    // Numbers, not booleans: the page's function takes numbers, strings, arrays and objects.
    g_variant_dict_insert(&args, "id", "d", static_cast<double>(call_id));
    g_variant_dict_insert(&args, "ok", "d", answer.ok ? 1.0 : 0.0);
    g_variant_dict_insert(&args, "text", "s", text.c_str());
    // The page's answer function receives id, ok and text as locals.
    call_page(w->view, kAnswerBody, g_variant_dict_end(&args));
}

ShellResult<> GtkShell::emit_impl(const std::string& window, const std::string& event,
                                  const std::string& payload_json) {
    const Window* w = impl_->find(window);
    if (!w) return std::unexpected(no_window(window));
    // Only main has the script that receives events.
    if (!w->main) return std::unexpected("window `" + window + "` receives no events");
    GVariantDict args;
    g_variant_dict_init(&args, nullptr);
    g_variant_dict_insert(&args, "name", "s", event.c_str());
    g_variant_dict_insert(&args, "payload", "s", payload_json.c_str());
    call_page(w->view, kEventBody, g_variant_dict_end(&args));
    return {};
}

// ---- tray and notifications ----

namespace {
// The answer of every tray method while no tray exists.
const std::string kNoTray = "there is no tray icon";
// The name notifications are shown under.
constexpr std::string_view kNotifyAppName = "Tovik Hub";
}  // namespace

ShellResult<> GtkShell::create_tray_impl(const TrayOptions& options) {
    // At most one tray; remove it first to make another.
    if (tray_) return std::unexpected(std::string("the tray icon already exists"));
    // Delivered from the queue rather than inside the item's signal, so a handler may replace
    // the menu that is still emitting it.
    auto made = GtkTray::create(impl_->options.app_id, options, [this](const std::string& id) {
        // The id is copied into the posted work, which outlives this call.
        post([this, id] { deliver_tray_menu(id); });
    });
    if (!made) return std::unexpected(made.error());
    tray_ = std::move(*made);
    return {};
}

ShellResult<> GtkShell::set_tray_icon_impl(const std::optional<TrayImage>& icon) {
    if (!tray_) return std::unexpected(kNoTray);
    return tray_->set_icon(icon);
}

ShellResult<> GtkShell::set_tray_tooltip_impl(const std::string& text) {
    if (!tray_) return std::unexpected(kNoTray);
    return tray_->set_tooltip(text);
}

ShellResult<> GtkShell::set_tray_title_impl(const std::string& text) {
    if (!tray_) return std::unexpected(kNoTray);
    return tray_->set_title(text);
}

ShellResult<> GtkShell::set_tray_menu_impl(const Menu& menu) {
    if (!tray_) return std::unexpected(kNoTray);
    return tray_->set_menu(menu);
}

ShellResult<> GtkShell::remove_tray_impl() {
    if (!tray_) return std::unexpected(kNoTray);
    // Dropping the tray takes the item away.
    tray_.reset();
    return {};
}

// An item with no host to show it is no way back to a hidden window.
bool GtkShell::has_tray_impl() { return tray_ && status_notifier_host_registered(); }

ShellResult<> GtkShell::notify_impl(const std::string& title, const std::string& body) {
    // Always under one fixed name, whatever the window titles are.
    return show_notification(kNotifyAppName, title, body);
}

// ---- launch at login ----

namespace {

ShellResult<std::filesystem::path> autostart_entry() {
    const auto config_home = xdg_home("XDG_CONFIG_HOME", ".config");
    if (!config_home) return std::unexpected(std::string("no home folder"));
    // The entry's place follows from the config home alone.
    return autostart_entry_path(*config_home);
}

}  // namespace

ShellResult<> GtkShell::enable_autostart_impl(const std::vector<std::string>& args) {
    const auto config_home = xdg_home("XDG_CONFIG_HOME", ".config");
    if (!config_home) return std::unexpected(std::string("no home folder"));
    std::error_code error;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return std::unexpected("cannot find the program: " + error.message());
    // The entry launches the running program's file with the given arguments.
    return write_autostart_entry(*config_home, exe.string(), args);
}

ShellResult<> GtkShell::disable_autostart_impl() {
    const auto entry = autostart_entry();
    if (!entry) return std::unexpected(entry.error());
    std::error_code error;
    // An entry that is not there is launch at login already off.
    std::filesystem::remove(*entry, error);
    if (error) return std::unexpected("cannot remove " + entry->string() + ": " + error.message());
    return {};
}

ShellResult<bool> GtkShell::autostart_enabled_impl() {
    const auto entry = autostart_entry();
    if (!entry) return std::unexpected(entry.error());
    std::error_code error;
    // A missing entry answers false without error.
    const bool exists = std::filesystem::exists(*entry, error);
    if (error) return std::unexpected("cannot read " + entry->string() + ": " + error.message());
    return exists;
}

// ---- folder picker ----

void GtkShell::pick_folder_impl(const std::string& title, FolderCallback done) {
    // The picker is tied to main only when main is showing; it is modal only then.
    GtkWindow* parent = nullptr;
    if (const Window* main = impl_->find(kMainWindow);
        main && gtk_widget_get_visible(GTK_WIDGET(main->window))) {
        parent = main->window;
    }
    auto picker = std::make_unique<Picker>();
    picker->dialog = gtk_file_chooser_native_new(title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER,
                                                 nullptr, nullptr);
    picker->done = std::move(done);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(picker->dialog), parent != nullptr);
    // The Impl is the data; take_picker finds the picker by its dialog.
    g_signal_connect(picker->dialog, "response", G_CALLBACK(&Impl::on_picker_response), impl_.get());
    GtkNativeDialog* dialog = GTK_NATIVE_DIALOG(picker->dialog);
    // Owned before show, which returns at once; the answer arrives later in on_picker_response.
    impl_->pickers.push_back(std::move(picker));
    gtk_native_dialog_show(dialog);
}

ShellResult<> GtkShell::restart_impl() {
    // The same program file (now the installed update) with the arguments this run had.
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    // Arguments are separated and ended by NUL bytes.
    const std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    // "a\0b\0" gives "a" and "b": the last NUL moves start to the end and the loop stops; a
    // missing last NUL takes the rest up to npos.
    for (std::size_t start = 0; start < line.size();) {
        const auto end = line.find('\0', start);
        args.push_back(line.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    if (args.empty()) return std::unexpected(std::string("the program's own command line cannot be read"));
    std::vector<char*> argv;
    // Pointers into args, which stay alive until execv replaces the process.
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    ::execv("/proc/self/exe", argv.data());
    // Reached only when execv fails; on success nothing after it runs.
    return std::unexpected(std::string("cannot restart: ") + std::strerror(errno));
}

// ---- links, opener, data folder ----

ShellResult<std::vector<std::string>> GtkShell::launch_urls_impl() {
    std::vector<std::string> urls;
    // The first argument is the program itself.
    for (std::size_t i = 1; i < impl_->options.args.size(); ++i) {
        const std::string& arg = impl_->options.args[i];
        // A tovik: argument in any ASCII case counts as a link.
        if (is_deep_link(arg)) urls.push_back(arg);
    }
    return urls;
}

// Goes through the same opener as links handed out from main.
ShellResult<> GtkShell::open_url_impl(const std::string& url) { return impl_->open_outside(url); }

ShellResult<std::filesystem::path> GtkShell::app_data_dir_impl() {
    // A relative XDG_DATA_HOME is invalid and ignored.
    const auto base = xdg_home("XDG_DATA_HOME", ".local/share");
    if (!base) return std::unexpected(std::string("no home folder"));
    // The folder is named by app_id under the XDG data home.
    std::filesystem::path dir = *base / impl_->options.app_id;
    // Existing folders are accepted as they are; 0700 applies only to folders made here.
    if (g_mkdir_with_parents(dir.c_str(), 0700) != 0) {
        const int error = errno;
        return std::unexpected("cannot create " + dir.string() + ": " + std::strerror(error));
    }
    return dir;
}

// ---- loop ----

void GtkShell::run_impl() {
    // Runs on the default context, where the idle callbacks are queued.
    impl_->loop = g_main_loop_new(nullptr, FALSE);
    // Work queued before the loop started has its wake-up pending already.
    if (!exit_requested()) g_main_loop_run(impl_->loop);
    // Cleared after the run, so a later quit idle does nothing.
    g_main_loop_unref(impl_->loop);
    impl_->loop = nullptr;
}

// The exit status is not used here; quitting goes through an idle, so it can be asked for from any
// thread.
void GtkShell::exit_impl(int) { Impl::add_idle(impl_->link, &Impl::quit); }

}  // namespace tovik
