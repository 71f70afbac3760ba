// The GTK shell's tray and notifications on a private session bus, with the tray host and the
// notification service played by small D-Bus services of the test's own.
#include "platform/gtk/gtk_tray.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/gtk/gtk_shell.h"
#include "gtk_pump.h"

namespace tovik {
namespace {

using namespace std::chrono_literals;
using testing::pump_until;

// A private session bus for the whole process, so no test reaches the user's own session.
void start_private_bus() {
    // The lambda runs only once per process, however many test suites call this function, so every
    // test shares one private bus.
    static GTestDBus* bus = [] {
        // Starting the bus clears DISPLAY, which GTK still needs.
        const char* display = std::getenv("DISPLAY");
        // The value is copied into a string before the bus starts, because the pointer from getenv
        // points into the environment that starting the bus changes.
        const std::string saved = display ? display : "";
        GTestDBus* made = g_test_dbus_new(G_TEST_DBUS_NONE);
        g_test_dbus_up(made);
        // DISPLAY is put back only if it had a non-empty value; an unset or empty DISPLAY stays as
        // the bus left it.
        if (!saved.empty()) setenv("DISPLAY", saved.c_str(), 1);
        return made;  // lives until the process ends; the bus goes with it
    }();
    (void)bus;
}

// One object of a service of our own, served on a thread and a connection of its own so that
// the main thread may wait for the service while the service answers.
class BusFake {
public:
    // The reply tuple of a method call, or null for an empty reply.
    using Method =
        std::function<GVariant*(const std::string& sender, const std::string& method, GVariant* args)>;
    using Property = std::function<GVariant*(const std::string& name)>;

    // The constructor blocks until the service thread reports whether it got the bus name. So when
    // it returns, owned() is final and the service is already answering calls.
    BusFake(std::string name, std::string path, const std::string& xml, Method method, Property property)
        : name_(std::move(name)),
          path_(std::move(path)),
          method_(std::move(method)),
          property_(std::move(property)) {
        // The XML is parsed before the thread starts, because serve() reads node_ and registers
        // only the first interface in it.
        node_ = g_dbus_node_info_new_for_xml(xml.c_str(), nullptr);
        std::promise<bool> ready;
        auto owned = ready.get_future();
        // The lambda is mutable so that the promise it captured can be moved on into serve().
        thread_ = std::thread([this, ready = std::move(ready)]() mutable { serve(std::move(ready)); });
        // get() waits for serve() to call set_value, and serve() sets loop_ and context_ before
        // that call, so the destructor always sees both.
        owned_ = owned.get();
    }

    // The quit is posted to the service's own context so that it runs on the service thread.
    // join() then waits for serve() to unregister the object and close its connection, which means
    // no call can reach method_ or property_ after this object is gone.
    ~BusFake() {
        if (context_)
            g_main_context_invoke(
                context_,
                [](gpointer loop) {
                    g_main_loop_quit(static_cast<GMainLoop*>(loop));
                    return G_SOURCE_REMOVE;
                },
                loop_);
        thread_.join();
        g_dbus_node_info_unref(node_);
    }

    bool owned() const { return owned_; }

private:
    // A new context is made the thread default before the connection is opened, so the
    // connection's callbacks and the object's method calls are sent to this thread, not to the GTK
    // loop that the test thread pumps.
    void serve(std::promise<bool> ready) {
        GMainContext* context = g_main_context_new();
        g_main_context_push_thread_default(context);
        // The address is the session bus, which after start_private_bus() is the private one. A
        // null address leaves connection null, and with it object 0 and owned false.
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        // This is a separate connection rather than the shared session connection, so that the
        // fake's calls are dispatched on its own thread. The message-bus flag makes it register
        // with the bus, which RequestName needs.
        GDBusConnection* connection =
            address ? g_dbus_connection_new_for_address_sync(
                          address,
                          static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                            G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                          nullptr, nullptr, nullptr)
                    : nullptr;
        g_free(address);
        // The vtable is static because GDBus keeps the pointer while the object is registered.
        // With no set_property handler, writing a property fails.
        static const GDBusInterfaceVTable vtable = {&BusFake::on_call, &BusFake::on_get, nullptr, {}};
        // 0 means either that there was no connection or that registration failed; in both cases
        // no name is requested.
        const guint object =
            connection ? g_dbus_connection_register_object(connection, path_.c_str(), node_->interfaces[0],
                                                           &vtable, this, nullptr, nullptr)
                       : 0;
        bool owned = false;
        if (object != 0) {
            // A synchronous call with a 5000 ms timeout. A failed call gives a null reply and
            // leaves owned false.
            GVariant* reply = g_dbus_connection_call_sync(
                connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                "RequestName", g_variant_new("(su)", name_.c_str(), 4U), G_VARIANT_TYPE("(u)"),
                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
            if (reply) {
                guint32 code = 0;
                g_variant_get(reply, "(u)", &code);
                // Any reply code other than 1 counts as not owned, so tests that assert owned()
                // stop here rather than talk to some other service.
                owned = code == 1;  // primary owner
                g_variant_unref(reply);
            }
        }
        // loop_ and context_ are set before set_value, so the waiting constructor can use them.
        loop_ = g_main_loop_new(context, FALSE);
        context_ = context;
        ready.set_value(owned);
        // When the name was not obtained, the loop is skipped and the cleanup below runs at once,
        // so the fake serves nothing.
        if (owned) g_main_loop_run(loop_);
        if (object != 0) g_dbus_connection_unregister_object(connection, object);
        if (connection) {
            g_dbus_connection_close_sync(connection, nullptr, nullptr);
            g_object_unref(connection);
        }
        // The loop, then the pushed context, then the context itself are released; this is the
        // reverse of how they were set up.
        g_main_loop_unref(loop_);
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    }

    // This runs on the service thread. The sender is the caller's unique bus name, which Watcher
    // uses to locate items that register by path alone.
    static void on_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                        const gchar* method, GVariant* args, GDBusMethodInvocation* invocation,
                        gpointer data) {
        auto* self = static_cast<BusFake*>(data);
        g_dbus_method_invocation_return_value(invocation, self->method_(sender ? sender : "", method, args));
    }

    // This also runs on the service thread; the returned variant is handed to GDBus as the
    // property value.
    static GVariant* on_get(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                            GError**, gpointer data) {
        return static_cast<BusFake*>(data)->property_(name);
    }

    std::string name_;
    std::string path_;
    Method method_;
    Property property_;
    // Owned by this object and released in the destructor, only after the thread has joined.
    GDBusNodeInfo* node_ = nullptr;
    std::thread thread_;
    // Written by the service thread before the promise is fulfilled; read only by the destructor.
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    bool owned_ = false;
};

// StatusNotifierWatcher is the only interface here, because BusFake serves just the first
// interface of its XML.
constexpr const char* kWatcherXml = R"(<node><interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
</interface></node>)";

// The tray host's watcher: says whether a host is there and records the items that register.
class Watcher {
public:
    struct Item {
        std::string bus_name;
        std::string path;
    };

    // host_registered is copied into the property callback, so the answer to
    // IsStatusNotifierHostRegistered stays the same for the life of the watcher.
    explicit Watcher(bool host_registered)
        : fake_(
              "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", kWatcherXml,
              [this](const std::string& sender, const std::string& method, GVariant* args) -> GVariant* {
                  // Only item registrations are recorded; RegisterStatusNotifierHost and anything
                  // else get an empty reply and are otherwise ignored.
                  if (method == "RegisterStatusNotifierItem") {
                      const gchar* service = nullptr;
                      // With "&s" the string is borrowed from args and stays valid only during
                      // this call; it is copied into a std::string when the item is stored.
                      g_variant_get(args, "(&s)", &service);
                      std::lock_guard lock(mu_);
                      // An item names either its object path on the caller's connection or a bus name.
                      if (service[0] == '/') {
                          items_.push_back({sender, service});
                      } else {
                          items_.push_back({service, "/StatusNotifierItem"});
                      }
                  }
                  return nullptr;
              },
              [host_registered](const std::string& name) -> GVariant* {
                  if (name == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(host_registered);
                  if (name == "ProtocolVersion") return g_variant_new_int32(0);
                  // Every other name, RegisteredStatusNotifierItems included, reads as an empty
                  // string array. Registered items are kept for the tests but never reported to
                  // the bus.
                  return g_variant_new_strv(nullptr, 0);
              }) {}

    bool owned() const { return fake_.owned(); }

    // Returns a copy under the lock, because the service thread may be adding items while the test
    // thread reads them.
    std::vector<Item> items() const {
        std::lock_guard lock(mu_);
        return items_;
    }

private:
    mutable std::mutex mu_;
    std::vector<Item> items_;
    BusFake fake_;  // last: it calls into the members above until it is gone
};

// Notify's in-arguments follow the notification spec's order: app name, id to replace, icon,
// summary, body, actions, hints and timeout.
constexpr const char* kNotificationsXml = R"(<node><interface name="org.freedesktop.Notifications">
  <method name="GetCapabilities"><arg type="as" direction="out"/></method>
  <method name="Notify">
    <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
    <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
    <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
  </method>
  <method name="CloseNotification"><arg type="u" direction="in"/></method>
  <method name="GetServerInformation">
    <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
    <arg type="s" direction="out"/>
  </method>
</interface></node>)";

// A notification service that reads markup in bodies and records what it is asked to show.
class Notifications {
public:
    struct Shown {
        std::string app;
        std::string title;
        std::string body;
        friend bool operator==(const Shown&, const Shown&) = default;
    };

    Notifications()
        : fake_(
              "org.freedesktop.Notifications", "/org/freedesktop/Notifications", kNotificationsXml,
              [this](const std::string&, const std::string& method, GVariant* args) -> GVariant* {
                  if (method == "GetCapabilities") {
                      const gchar* caps[] = {"body", "body-markup", nullptr};
                      return g_variant_new("(^as)", caps);
                  }
                  if (method == "GetServerInformation")
                      return g_variant_new("(ssss)", "fake", "test", "1", "1.2");
                  // Only the app name, summary and body are kept; the icon, actions, hints and
                  // timeout are ignored.
                  if (method == "Notify") {
                      const gchar* app = nullptr;
                      const gchar* title = nullptr;
                      const gchar* body = nullptr;
                      // Children 0, 3 and 4 are the app name, summary and body. The strings are
                      // borrowed from args and copied when the Shown is built.
                      g_variant_get_child(args, 0, "&s", &app);
                      g_variant_get_child(args, 3, "&s", &title);
                      g_variant_get_child(args, 4, "&s", &body);
                      std::lock_guard lock(mu_);
                      shown_.push_back({app, title, body});
                      // The id given back is the count after adding, so the first notification
                      // gets 1 and the second gets 2.
                      return g_variant_new("(u)", static_cast<guint32>(shown_.size()));
                  }
                  // CloseNotification and any unknown method get an empty reply.
                  return nullptr;
              },
              [](const std::string&) -> GVariant* { return nullptr; }) {}

    bool owned() const { return fake_.owned(); }

    std::vector<Shown> shown() const {
        std::lock_guard lock(mu_);
        return shown_;
    }

private:
    mutable std::mutex mu_;
    std::vector<Shown> shown_;
    // Declared last, so it is destroyed first and its thread stops before mu_ and shown_ go away.
    BusFake fake_;
};

// Calls a method as another program on the bus would; the tray item answers from the GTK loop,
// so the loop is pumped while the answer comes. Null when the call failed.
GVariant* call_pumped(const std::string& bus_name, const std::string& path, const char* interface,
                      const char* method, GVariant* args) {
    // The shared session connection comes back with a reference, which is dropped once the answer
    // is in.
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return nullptr;
    struct Answer {
        bool done = false;
        GVariant* value = nullptr;
    } answer;
    // With no reply type given, any reply is accepted. An error or a timeout after 5000 ms is
    // dropped, which leaves value null.
    g_dbus_connection_call(
        bus, bus_name.c_str(), path.c_str(), interface, method, args, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
        nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* out = static_cast<Answer*>(data);
            out->value = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
            out->done = true;
        },
        &answer);
    // The callback runs on the calling thread's default context, so done can only become true
    // while pump_until is iterating that loop.
    pump_until([&] { return answer.done; });
    g_object_unref(bus);
    return answer.value;
}

// The text properties of a tray item (names and paths), as a host reads them.
std::optional<std::map<std::string, std::string>> item_properties(const Watcher::Item& item) {
    GVariant* reply = call_pumped(item.bus_name, item.path, "org.freedesktop.DBus.Properties", "GetAll",
                                  g_variant_new("(s)", "org.kde.StatusNotifierItem"));
    // Returns none when the call failed or the reply does not have the GetAll shape.
    if (!reply || !g_variant_is_of_type(reply, G_VARIANT_TYPE("(a{sv})"))) return std::nullopt;
    std::map<std::string, std::string> properties;
    GVariantIter* iter = nullptr;
    g_variant_get(reply, "(a{sv})", &iter);
    const gchar* key = nullptr;
    GVariant* value = nullptr;
    // The key is borrowed from the iterator, while each value is a new reference that has to be
    // released on every pass.
    while (g_variant_iter_next(iter, "{&sv}", &key, &value)) {
        // Only string and object-path values are kept, so Menu (an object path) is included, while
        // icon pixel data and numeric properties are dropped.
        if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ||
            g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH)) {
            properties[key] = g_variant_get_string(value, nullptr);
        }
        g_variant_unref(value);
    }
    g_variant_iter_free(iter);
    g_variant_unref(reply);
    return properties;
}

// Builds a 3×2 image with 6 pixels, 24 bytes in all. For shade 10, pixel i=2 is {10, 80, 7, 253}.
// Alpha falls from 255 to 250, so a round trip through a file that dropped alpha would not compare
// equal. Different shades give different images.
TrayImage picture(std::uint8_t shade) {
    TrayImage image;
    image.width = 3;
    image.height = 2;
    for (std::uint8_t i = 0; i < 6; ++i) {
        image.rgba.insert(image.rgba.end(),
                          {shade, static_cast<std::uint8_t>(i * 40), 7, static_cast<std::uint8_t>(255 - i)});
    }
    return image;
}

// The picture a PNG file holds, as the host would load it.
std::optional<TrayImage> read_png(const std::filesystem::path& file) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(file.c_str(), nullptr);
    if (!pixbuf) return std::nullopt;
    TrayImage image;
    image.width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(pixbuf));
    image.height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(pixbuf));
    // The rowstride can be larger than width×4 because of padding, so each row is copied on its
    // own and only its first width×4 bytes are taken.
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    // A pixbuf without alpha gives an image with an empty rgba, which cannot equal any picture()
    // result.
    if (gdk_pixbuf_get_has_alpha(pixbuf)) {
        for (std::uint32_t y = 0; y < image.height; ++y) {
            const guchar* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
            image.rgba.insert(image.rgba.end(), row, row + image.width * 4);
        }
    }
    g_object_unref(pixbuf);
    return image;
}

class GtkTrayTest : public ::testing::Test {
protected:
    // Runs once, before the first shell of the suite is created.
    static void SetUpTestSuite() { start_private_bus(); }

    void SetUp() override {
        // The directory name includes the process id and the test name, so separate runs and
        // separate tests never share one. Anything left behind by an earlier run is removed first.
        runtime_ = std::filesystem::temp_directory_path() /
                   ("tovik-tray-" + std::to_string(::getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(runtime_);
        std::filesystem::create_directories(runtime_);
        // Set before GtkShell::create, so the shell made next starts with this test's own
        // directory.
        setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
        GtkShellOptions options;
        options.ephemeral = true;
        options.app_id = "tovik-tray-test";
        auto made = GtkShell::create(std::move(options));
        ASSERT_TRUE(made.has_value()) << made.error();
        shell_ = std::move(*made);
        // Each chosen menu id is appended to chosen_, which the menu tests wait on and then clear.
        shell_->set_tray_menu_handler([this](const std::string& id) { chosen_.push_back(id); });
    }

    void TearDown() override {
        // The shell is destroyed before its runtime directory is removed.
        shell_.reset();
        std::filesystem::remove_all(runtime_);
    }

    TrayOptions tray_options() const {
        TrayOptions options;
        options.icon = picture(10);
        options.tooltip = "Tovik Hub";
        // The tooltip text is what the host later reads as the item's Title.
        options.menu = {MenuItem::action("open", "Open Tovik Hub")};
        return options;
    }

    std::filesystem::path runtime_;
    std::unique_ptr<GtkShell> shell_;
    std::vector<std::string> chosen_;
};

TEST_F(GtkTrayTest, WithoutAHostThereIsNoTray) {
    struct Case {
        const char* name;
        std::optional<bool> watcher;  // none: no watcher at all; else what it says of the host
    };
    // The watcher is reset on each pass, so the first case has no one owning the watcher name, and
    // the second case's watcher releases the name before the next test.
    for (const Case& c : {Case{"no watcher", std::nullopt}, Case{"watcher without a host", false}}) {
        SCOPED_TRACE(c.name);
        std::optional<Watcher> watcher;
        if (c.watcher) {
            // emplace builds the watcher in place, and the test stops if it could not take the
            // name.
            ASSERT_TRUE(watcher.emplace(*c.watcher).owned());
        }
        auto created = shell_->create_tray(tray_options());
        ASSERT_FALSE(created.has_value());
        EXPECT_EQ(created.error(), kNoTrayHost);
        EXPECT_FALSE(shell_->has_tray());
        // Once tray creation has failed, changing the icon fails too.
        EXPECT_FALSE(shell_->set_tray_icon(picture(20)).has_value());
    }
}

TEST_F(GtkTrayTest, TheHostSeesOneIconFilePerPictureAndLosesTheTrayWithTheWatcher) {
    // Held by pointer so that it can be destroyed partway through the test.
    auto watcher = std::make_unique<Watcher>(true);
    ASSERT_TRUE(watcher->owned());
    ASSERT_TRUE(shell_->create_tray(tray_options()).has_value());
    EXPECT_TRUE(shell_->has_tray());
    // Registration reaches the watcher asynchronously, so the GTK loop is pumped until the watcher
    // has recorded it.
    ASSERT_TRUE(pump_until([&] { return !watcher->items().empty(); })) << "the item never registered";
    const Watcher::Item item = watcher->items().front();

    // The file the host would load for the item's current icon, checked to hold the picture.
    auto shown_file = [&](const TrayImage& expected) -> std::filesystem::path {
        auto properties = item_properties(item);
        if (!properties) {
            ADD_FAILURE() << "the item did not answer";
            return {};
        }
        EXPECT_EQ((*properties)["Title"], "Tovik Hub");
        const std::filesystem::path file =
            std::filesystem::path((*properties)["IconThemePath"]) / ((*properties)["IconName"] + ".png");
        EXPECT_EQ(read_png(file), expected) << file;
        return file;
    };

    const std::filesystem::path first = shown_file(picture(10));
    struct stat folder {};
    ASSERT_EQ(stat(first.parent_path().c_str(), &folder), 0);
    // Only the owner may read, write or enter the folder that holds the icon files.
    EXPECT_EQ(folder.st_mode & 0777, 0700U);

    ASSERT_TRUE(shell_->set_tray_icon(picture(20)).has_value());
    const std::filesystem::path second = shown_file(picture(20));
    // A new picture gets a new file name, and the old file is deleted.
    EXPECT_NE(second.filename(), first.filename());
    EXPECT_FALSE(std::filesystem::exists(first)) << "the old picture's file stays behind";

    ASSERT_TRUE(shell_->set_tray_icon(picture(10)).has_value());
    // Going back to the first picture gives the first name again, so the name follows the
    // picture's content.
    EXPECT_EQ(shown_file(picture(10)).filename(), first.filename());

    // No picture: the item names none and no file is left.
    ASSERT_TRUE(shell_->set_tray_icon(std::nullopt).has_value());
    auto cleared = item_properties(item);
    ASSERT_TRUE(cleared.has_value());
    EXPECT_EQ((*cleared)["IconName"], "");
    // Clearing the icon leaves the folder empty but does not remove it.
    EXPECT_TRUE(std::filesystem::is_empty(first.parent_path()));

    // A close after the host went away must not hide the window for good.
    watcher.reset();
    EXPECT_FALSE(shell_->has_tray());
}

// The menu as the host shows it. A host reads "__" as "_" and a lone "_" as the mark of an
// access key, which it does not show.
struct HostMenu {
    std::vector<std::string> lines;           // "-": separator; "!" at the end: disabled; "> ": in a submenu
    std::map<std::string, std::int32_t> ids;  // shown text to the host's item id
};

// A double underscore becomes one underscore, and a single underscore is dropped. For example,
// "__More" becomes "_More", and "a_b" becomes "ab".
std::string shown_label(std::string_view label) {
    std::string text;
    for (std::size_t i = 0; i < label.size(); ++i) {
        if (label[i] != '_') {
            text += label[i];
        } else if (i + 1 < label.size() && label[i + 1] == '_') {
            text += '_';
            ++i;
        }
    }
    return text;
}

// node is an (ia{sv}av) layout node, and child 2 is its list of boxed children. A separator gets a
// "-" line and no id. Any other item is listed and then searched for children of its own, one "> "
// deeper. When two items show the same text, the later id replaces the earlier one.
void read_layout(GVariant* node, const std::string& prefix, HostMenu& out) {
    GVariant* children = g_variant_get_child_value(node, 2);
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
        GVariant* boxed = g_variant_get_child_value(children, i);
        GVariant* child = g_variant_get_variant(boxed);
        std::int32_t id = 0;
        g_variant_get_child(child, 0, "i", &id);
        GVariant* props = g_variant_get_child_value(child, 1);
        const gchar* type = nullptr;
        // A missing label reads as empty, and a missing enabled reads as enabled.
        const gchar* label = "";
        gboolean enabled = TRUE;
        // These strings are borrowed from props, so they are copied into lines before props is
        // released.
        g_variant_lookup(props, "type", "&s", &type);
        g_variant_lookup(props, "label", "&s", &label);
        g_variant_lookup(props, "enabled", "b", &enabled);
        if (g_strcmp0(type, "separator") == 0) {
            out.lines.push_back(prefix + "-");
        } else {
            const std::string text = shown_label(label);
            out.lines.push_back(prefix + text + (enabled ? "" : "!"));
            out.ids[text] = id;
            read_layout(child, prefix + "> ", out);
        }
        g_variant_unref(props);
        g_variant_unref(child);
        g_variant_unref(boxed);
    }
    g_variant_unref(children);
}

std::optional<HostMenu> host_menu(const Watcher::Item& item) {
    auto properties = item_properties(item);
    if (!properties) return std::nullopt;
    // Parent 0 asks for the root, depth -1 for the whole tree, and an empty name list for every
    // property.
    GVariant* reply = call_pumped(item.bus_name, (*properties)["Menu"], "com.canonical.dbusmenu", "GetLayout",
                                  g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
    // The reply is the layout revision followed by the root node.
    if (!reply || !g_variant_is_of_type(reply, G_VARIANT_TYPE("(u(ia{sv}av))"))) return std::nullopt;
    GVariant* root = g_variant_get_child_value(reply, 1);
    HostMenu menu;
    read_layout(root, "", menu);
    g_variant_unref(root);
    g_variant_unref(reply);
    return menu;
}

// The host's click on an item.
void click(const Watcher::Item& item, std::int32_t id) {
    auto properties = item_properties(item);
    ASSERT_TRUE(properties.has_value());
    GVariant* reply = call_pumped(item.bus_name, (*properties)["Menu"], "com.canonical.dbusmenu", "Event",
                                  g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0U));
    ASSERT_NE(reply, nullptr);
    g_variant_unref(reply);
}

TEST_F(GtkTrayTest, TheHostShowsMenuLabelsAsTypedAndItsClicksReachTheHandler) {
    Watcher watcher(true);
    ASSERT_TRUE(watcher.owned());
    ASSERT_TRUE(shell_->create_tray(tray_options()).has_value());
    ASSERT_TRUE(pump_until([&] { return !watcher.items().empty(); })) << "the item never registered";
    const Watcher::Item item = watcher.items().front();

    // The false argument makes the first item disabled, which the host shows with a trailing "!".
    const Menu menu = {
        MenuItem::action("line-0", "Claude_Code: <b>80%</b> & more", false),
        MenuItem::separator(),
        MenuItem::submenu("_More", {MenuItem::action("deep", "Deep &amp; _x_")}),
        MenuItem::action("quit", "Quit Tovik Hub"),
    };
    ASSERT_TRUE(shell_->set_tray_menu(menu).has_value());
    // Every label reads exactly as it was typed, underscores, angle brackets and ampersands
    // included. So the shell must double underscores and leave markup characters as they are.
    const std::vector<std::string> expected = {"Claude_Code: <b>80%</b> & more!", "-", "_More",
                                               "> Deep &amp; _x_", "Quit Tovik Hub"};
    std::optional<HostMenu> shown;
    // Menu changes reach the host asynchronously, so the layout is fetched again until it matches.
    pump_until([&] { return (shown = host_menu(item)) && shown->lines == expected; });
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(shown->lines, expected);

    // Clicks at the top level and in a submenu.
    for (const auto& [label, id] :
         {std::pair{"Deep &amp; _x_", "deep"}, std::pair{"Quit Tovik Hub", "quit"}}) {
        // ids is keyed by the text the host shows, so the submenu item is found by its label as
        // typed.
        ASSERT_EQ(shown->ids.count(label), 1U) << label;
        click(item, shown->ids.at(label));
        // The click comes back through the GTK loop as the item's own id ("deep" or "quit"), not
        // as the number the host used.
        ASSERT_TRUE(pump_until([&] { return !chosen_.empty(); })) << label;
        EXPECT_EQ(chosen_, std::vector<std::string>{id});
        chosen_.clear();
    }

    // A replaced menu answers with its own items.
    ASSERT_TRUE(shell_->set_tray_menu({MenuItem::action("open", "Open")}).has_value());
    // The host's view of the menu is refetched until the replacement has arrived.
    pump_until([&] { return (shown = host_menu(item)) && shown->lines == std::vector<std::string>{"Open"}; });
    ASSERT_TRUE(shown.has_value());
    ASSERT_EQ(shown->lines, std::vector<std::string>{"Open"});
    click(item, shown->ids.at("Open"));
    ASSERT_TRUE(pump_until([&] { return !chosen_.empty(); }));
    EXPECT_EQ(chosen_, std::vector<std::string>{"open"});
}

TEST_F(GtkTrayTest, NotificationsAnswerOkWithOrWithoutAService) {
    // Without a service the notification is dropped quietly.
    EXPECT_TRUE(shell_->notify("Tovik", "A session needs you.").has_value());

    // A service that reads markup is sent the body escaped, so it shows as written.
    Notifications service;
    ASSERT_TRUE(service.owned());
    // The title is sent as is, while the body's &, < and > are escaped. The app name comes back as
    // "Tovik Hub", not as the "Tovik" given as the title of the first notification.
    ASSERT_TRUE(shell_->notify("A new phone wants access: Ana's <phone>", "Tap & type <code>").has_value());
    ASSERT_TRUE(pump_until([&] { return !service.shown().empty(); }));
    EXPECT_EQ(service.shown().front(),
              (Notifications::Shown{"Tovik Hub", "A new phone wants access: Ana's <phone>",
                                    "Tap &amp; type &lt;code&gt;"}));
}

}  // namespace
}  // namespace tovik
