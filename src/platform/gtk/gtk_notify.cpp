/*
 * Shows one desktop notification through libnotify. It first makes sure a session bus is there,
 * sets libnotify up once under the program's name, and escapes the body when the notification
 * server reads markup, so the text shows as written. A failure that only means no notification
 * service is listening counts as success; any other failure comes back with the service's message.
 */
#include "platform/gtk/gtk_notify.h"

#include <gio/gio.h>
#include <libnotify/notify.h>

#include <utility>

namespace tovik {

namespace {

// The errors that mean nobody is there to show it.
bool service_missing(const GError* error) {
    // No service known by that name, a name with no owner, or bus activation that cannot find,
    // start or keep the service.
    return g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SPAWN_EXEC_FAILED) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SPAWN_CHILD_EXITED);
}

// Servers that read markup in the body would take a "<" or "&" in plain text for a tag.
bool server_reads_markup() {
    // Asks the server each time; the list and each string in it are freed below.
    GList* caps = notify_get_server_caps();
    bool markup = false;
    for (GList* cap = caps; cap; cap = cap->next) {
        if (g_strcmp0(static_cast<const char*>(cap->data), "body-markup") == 0) markup = true;
    }
    g_list_free_full(caps, g_free);
    return markup;
}

bool session_bus_reachable() {
    GError* error = nullptr;
    // The connection is only probed here: its reference is dropped at once and any error text is
    // thrown away.
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    g_clear_error(&error);
    if (!bus) return false;
    g_object_unref(bus);
    return true;
}

}  // namespace

ShellResult<> show_notification(std::string_view app_name, const std::string& title,
                                const std::string& body) {
    // With no session bus there is nothing to show on, so the answer is ok and libnotify is never
    // set up.
    if (!session_bus_reachable()) return {};
    // The name is set on the first call only; a later app_name has no effect once libnotify is set
    // up.
    if (!notify_is_initted()) {
        const std::string name(app_name);
        if (!notify_init(name.c_str())) return std::unexpected(std::string("notifications cannot be set up"));
    }
    std::string text = body;
    if (server_reads_markup()) {
        // Turns "<", ">", "&" and quotes into entities, so "a < b" shows as typed rather than as a
        // broken tag.
        gchar* escaped = g_markup_escape_text(body.c_str(), static_cast<gssize>(body.size()));
        text = escaped;
        g_free(escaped);
    }
    NotifyNotification* note = notify_notification_new(title.c_str(), text.c_str(), nullptr);
    GError* error = nullptr;
    // The error is set only when showing fails.
    const bool shown = notify_notification_show(note, &error);
    g_object_unref(note);
    // A null error matches none of the service errors.
    if (shown || service_missing(error)) {
        g_clear_error(&error);
        return {};
    }
    // A failure without an error object still gets the fixed prefix, followed by nothing.
    std::string message = std::string("the notification was not shown: ") + (error ? error->message : "");
    g_clear_error(&error);
    return std::unexpected(std::move(message));
}

}  // namespace tovik
