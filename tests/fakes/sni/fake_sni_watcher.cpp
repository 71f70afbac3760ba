// Stand-in for a tray host's StatusNotifier watcher on the session bus.
//
//   fake-sni-watcher <log file>
//
// Owns org.kde.StatusNotifierWatcher, says a host is registered, empties the log file and then
// appends one line "<sender> <service>" to it for every item that registers. Prints "ready" once the
// name is owned; exits 1 when it cannot own the name or loses it, 0 on SIGTERM or SIGINT.
#include <gio/gio.h>
#include <glib-unix.h>
#include <signal.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr const char* kName = "org.kde.StatusNotifierWatcher";
constexpr const char* kPath = "/StatusNotifierWatcher";
constexpr const char* kXml = R"(<node><interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
  <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  <signal name="StatusNotifierHostRegistered"/>
</interface></node>)";

struct Watcher {
    std::string log;
    std::vector<std::string> items;
    GMainLoop* loop = nullptr;
    GDBusNodeInfo* node = nullptr;
    guint object = 0;
    int status = 0;
};

void fail(Watcher& self, const std::string& why) {
    std::fprintf(stderr, "fake-sni-watcher: %s\n", why.c_str());
    self.status = 1;
    g_main_loop_quit(self.loop);
}

bool record(const Watcher& self, const std::string& line) {
    std::FILE* out = std::fopen(self.log.c_str(), "a");
    if (!out) return false;
    // One write per line, closed at once, so a reader never sees half of one.
    const bool written = std::fputs((line + "\n").c_str(), out) >= 0;
    return std::fclose(out) == 0 && written;
}

void on_call(GDBusConnection* connection, const gchar* sender, const gchar*, const gchar*,
             const gchar* method, GVariant* args, GDBusMethodInvocation* invocation, gpointer data) {
    auto& self = *static_cast<Watcher*>(data);
    if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
        const gchar* service = nullptr;
        g_variant_get(args, "(&s)", &service);
        const std::string who = sender ? sender : "";
        if (!record(self, who + " " + service)) {
            g_dbus_method_invocation_return_error(invocation, G_IO_ERROR, G_IO_ERROR_FAILED,
                                                  "cannot write %s", self.log.c_str());
            return;
        }
        // A host names an item by bus name and path; one given as a path lives on the caller.
        const std::string item = service[0] == '/' ? who + service : std::string(service);
        self.items.push_back(item);
        g_dbus_connection_emit_signal(connection, nullptr, kPath, kName, "StatusNotifierItemRegistered",
                                      g_variant_new("(s)", item.c_str()), nullptr);
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* on_get(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                 GError** error, gpointer data) {
    const auto& self = *static_cast<Watcher*>(data);
    if (g_strcmp0(property, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
    if (g_strcmp0(property, "ProtocolVersion") == 0) return g_variant_new_int32(0);
    if (g_strcmp0(property, "RegisteredStatusNotifierItems") == 0) {
        GVariantBuilder names;
        g_variant_builder_init(&names, G_VARIANT_TYPE("as"));
        for (const std::string& item : self.items) g_variant_builder_add(&names, "s", item.c_str());
        return g_variant_builder_end(&names);
    }
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
    return nullptr;
}

const GDBusInterfaceVTable kVtable = {&on_call, &on_get, nullptr, {}};

// The object goes up before the name is asked for, so nobody finds the name without it.
void on_bus(GDBusConnection* connection, const gchar*, gpointer data) {
    auto& self = *static_cast<Watcher*>(data);
    GError* error = nullptr;
    self.object = g_dbus_connection_register_object(connection, kPath, self.node->interfaces[0], &kVtable,
                                                    &self, nullptr, &error);
    if (self.object == 0) {
        fail(self, std::string("cannot serve ") + kPath + ": " + (error ? error->message : ""));
        g_clear_error(&error);
    }
}

void on_name(GDBusConnection*, const gchar*, gpointer data) {
    auto& self = *static_cast<Watcher*>(data);
    if (self.object == 0) return;
    std::puts("ready");
    std::fflush(stdout);
}

void on_name_lost(GDBusConnection* connection, const gchar*, gpointer data) {
    fail(*static_cast<Watcher*>(data), connection ? "the name is taken or was lost" : "no session bus");
}

gboolean on_signal(gpointer data) {
    g_main_loop_quit(static_cast<Watcher*>(data)->loop);
    return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 || argv[1][0] == '\0') {
        std::fprintf(stderr, "usage: fake-sni-watcher <log file>\n");
        return 2;
    }
    Watcher self;
    self.log = argv[1];
    // The log starts empty: no item has registered with this watcher yet.
    std::FILE* log = std::fopen(self.log.c_str(), "w");
    if (!log || std::fclose(log) != 0) {
        std::fprintf(stderr, "fake-sni-watcher: cannot write %s\n", self.log.c_str());
        return 1;
    }
    self.node = g_dbus_node_info_new_for_xml(kXml, nullptr);
    self.loop = g_main_loop_new(nullptr, FALSE);
    g_unix_signal_add(SIGTERM, &on_signal, &self);
    g_unix_signal_add(SIGINT, &on_signal, &self);
    const guint owner = g_bus_own_name(G_BUS_TYPE_SESSION, kName, G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
                                       &on_bus, &on_name, &on_name_lost, &self, nullptr);
    g_main_loop_run(self.loop);
    g_bus_unown_name(owner);
    g_main_loop_unref(self.loop);
    g_dbus_node_info_unref(self.node);
    return self.status;
}
