/*
 * Publishes the program's tray item as a StatusNotifier item through ayatana-appindicator, with a
 * GTK menu and PNG icon files. GtkTray::create runs in a fixed order. It asks the session bus
 * whether a host is registered, then prepares a private icon folder and sweeps old icons from it.
 * Next it builds the indicator on that folder, sets the icon, title, label and menu, and only then
 * marks the item active. Each picture is stored as "tray-<digest>.png", and the indicator is given
 * only the name without ".png". Impl remembers the one file in use, removes the previous file when
 * the picture changes, and removes the last one on destruction.
 */
#include "platform/gtk/gtk_tray.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/gtk/xdg.h"

namespace tovik {

namespace {

// Serves both as the bus name that is called and as the interface whose property is read.
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
// Each action item stores its id string under this key, and g_free releases the string with the
// item.
constexpr const char* kIdKey = "tovik-menu-id";
constexpr int kWatcherTimeoutMs = 1000;
// Shared by tray_icon_name and remove_stale_icons, so the sweep only touches files this code
// names.
constexpr std::string_view kIconPrefix = "tray-";

// For example "cannot create /x/tray: Permission denied"; callers pass errno right after the
// failing call so it is not overwritten.
std::string errno_text(std::string_view what, const std::filesystem::path& path, int error) {
    return std::string(what) + " " + path.string() + ": " + std::strerror(error);
}

// The runtime folder is used only when it is absolute; otherwise the cache home is used. The
// result is nullopt only when xdg_home finds no absolute home either.
std::optional<std::filesystem::path> icon_base() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/') return std::filesystem::path(runtime);
    return xdg_home("XDG_CACHE_HOME", ".cache");
}

ShellResult<std::string> png_bytes(const TrayImage& image) {
    // The pixbuf borrows image.rgba without copying or a destroy function, so the buffer must hold
    // width*height*4 tightly packed RGBA bytes and outlive the pixbuf, which is released within
    // this function.
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(
        image.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
        static_cast<int>(image.height), static_cast<int>(image.width * 4), nullptr, nullptr);
    if (!pixbuf) return std::unexpected(std::string("the tray icon cannot be encoded"));
    gchar* buffer = nullptr;
    gsize size = 0;
    GError* error = nullptr;
    // The trailing nullptr ends the list of save options.
    const bool saved = gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", &error, nullptr);
    g_object_unref(pixbuf);
    if (!saved) {
        std::string message =
            std::string("the tray icon cannot be encoded: ") + (error ? error->message : "");
        g_clear_error(&error);
        return std::unexpected(std::move(message));
    }
    // The length is passed explicitly because PNG data contains zero bytes; the copy lets the GLib
    // buffer be freed at once.
    std::string bytes(buffer, size);
    g_free(buffer);
    return bytes;
}

}  // namespace

// Every failure answers false: no session bus, no watcher owning the name (auto-start is
// disabled), no reply within kWatcherTimeoutMs, or a property that is not a boolean.
bool status_notifier_host_registered() {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        g_clear_error(&error);
        return false;
    }
    GVariant* reply = g_dbus_connection_call_sync(
        bus, kWatcherName, kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", kWatcherName, "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, kWatcherTimeoutMs, nullptr, &error);
    g_object_unref(bus);
    if (!reply) {
        g_clear_error(&error);
        return false;
    }
    GVariant* value = nullptr;
    // The "v" unpacks a new reference to the inner value, which needs its own unref besides the
    // reply's.
    g_variant_get(reply, "(v)", &value);
    const bool registered =
        g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
    g_variant_unref(value);
    g_variant_unref(reply);
    return registered;
}

// For example, with XDG_RUNTIME_DIR=/run/user/1000 and app_id "a.b", the folder is
// /run/user/1000/a.b/tray.
ShellResult<std::filesystem::path> tray_icon_dir(std::string_view app_id) {
    const auto base = icon_base();
    if (!base) return std::unexpected(std::string("no folder for the tray icon"));
    std::filesystem::path dir = *base / std::string(app_id) / "tray";
    // This also succeeds when the folder already exists, and the mode applies only to folders it
    // creates, so the checks below cover an existing folder.
    if (g_mkdir_with_parents(dir.c_str(), 0700) != 0)
        return std::unexpected(errno_text("cannot create", dir, errno));
    // The host reads icons from here by name: nobody else may place a file under that name.
    struct stat info {};
    // lstat does not follow a symlink, so a link placed at this path fails the S_ISDIR test.
    if (lstat(dir.c_str(), &info) != 0) return std::unexpected(errno_text("cannot inspect", dir, errno));
    if (!S_ISDIR(info.st_mode) || info.st_uid != getuid()) {
        return std::unexpected(dir.string() + " is not a folder of this user's own");
    }
    // Only permission bits are compared; for example a folder left at 0755 is tightened to 0700.
    if ((info.st_mode & 0777) != 0700 && chmod(dir.c_str(), 0700) != 0) {
        return std::unexpected(errno_text("cannot protect", dir, errno));
    }
    return dir;
}

// The name is "tray-" followed by the first 32 hex digits of a SHA-256 over width, height and the
// pixel bytes, giving 38 characters.
std::string tray_icon_name(const TrayImage& image) {
    GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA256);
    // The sides go in too: the same bytes in another shape are another picture.
    const std::uint32_t sides[2] = {image.width, image.height};
    // The sides are hashed in host byte order as two 32-bit values.
    g_checksum_update(sum, reinterpret_cast<const guchar*>(sides), sizeof sides);
    g_checksum_update(sum, image.rgba.data(), static_cast<gssize>(image.rgba.size()));
    std::string name(kIconPrefix);
    name += std::string_view(g_checksum_get_string(sum)).substr(0, 32);
    g_checksum_free(sum);
    return name;
}

// Holds the indicator, a sunk reference to the current menu, the icon folder, and the file now
// shown (nullopt when there is none).
struct GtkTray::Impl {
    AppIndicator* indicator = nullptr;
    GtkWidget* menu = nullptr;  // our own reference
    std::filesystem::path icon_dir;
    std::optional<std::filesystem::path> icon_file;
    std::string tooltip;
    Activate activate;

    // Setting the item passive before the unref asks hosts to hide it. Then the menu is destroyed,
    // and the shown icon file is removed with errors ignored.
    ~Impl() {
        if (indicator) {
            app_indicator_set_status(indicator, APP_INDICATOR_STATUS_PASSIVE);
            g_object_unref(indicator);
        }
        drop_menu(menu);
        if (icon_file) std::filesystem::remove(*icon_file, ignored);
    }

    // Error sink for every filesystem call whose failure should not stop the tray.
    std::error_code ignored;

    // Destroy detaches the widget tree; the unref releases the reference taken by
    // g_object_ref_sink in set_menu.
    static void drop_menu(GtkWidget* old) {
        if (!old) return;
        gtk_widget_destroy(old);
        g_object_unref(old);
    }

    // data is the Impl passed at connect time. Items without an id, or a tray without a callback,
    // do nothing.
    static void on_activate(GtkMenuItem* item, gpointer data) {
        const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), kIdKey));
        auto* self = static_cast<Impl*>(data);
        if (id && self->activate) self->activate(id);
    }

    // Labels are plain text: an underscore or a tag in a status line is shown as it is.
    static GtkWidget* labelled_item(const std::string& text) {
        GtkWidget* item = gtk_menu_item_new();
        GtkWidget* label = gtk_label_new(text.c_str());
        // An xalign of 0 left-aligns the label text inside the item.
        gtk_label_set_xalign(GTK_LABEL(label), 0.0F);
        gtk_container_add(GTK_CONTAINER(item), label);
        return item;
    }

    // Recurses for submenus in menu order. Every item, including separators and submenu headers,
    // takes its sensitivity from entry.enabled, so a disabled header makes its whole submenu
    // unreachable.
    void fill(GtkMenuShell* shell, const Menu& items) {
        for (const MenuItem& entry : items) {
            GtkWidget* item = nullptr;
            switch (entry.kind) {
                case MenuItem::Kind::separator:
                    item = gtk_separator_menu_item_new();
                    break;
                case MenuItem::Kind::action:
                    item = labelled_item(entry.label);
                    g_object_set_data_full(G_OBJECT(item), kIdKey, g_strdup(entry.id.c_str()), g_free);
                    g_signal_connect(item, "activate", G_CALLBACK(&Impl::on_activate), this);
                    break;
                case MenuItem::Kind::submenu: {
                    item = labelled_item(entry.label);
                    GtkWidget* sub = gtk_menu_new();
                    fill(GTK_MENU_SHELL(sub), entry.items);
                    gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), sub);
                    break;
                }
            }
            gtk_widget_set_sensitive(item, entry.enabled ? TRUE : FALSE);
            gtk_menu_shell_append(shell, item);
        }
    }

    // The new menu is built whole and handed to the indicator before the old one is destroyed, so
    // the indicator never points at a destroyed menu. The ref_sink gives this object its own
    // reference.
    void set_menu(const Menu& items) {
        GtkWidget* made = gtk_menu_new();
        g_object_ref_sink(made);
        fill(GTK_MENU_SHELL(made), items);
        gtk_widget_show_all(made);
        app_indicator_set_menu(indicator, GTK_MENU(made));
        drop_menu(std::exchange(menu, made));
    }

    // An empty icon name clears the picture, and the previous file is then removed.
    ShellResult<> set_icon(const std::optional<TrayImage>& image) {
        if (!image) {
            app_indicator_set_icon_full(indicator, "", tooltip.c_str());
            forget_icon_file(std::nullopt);
            return {};
        }
        const std::string name = tray_icon_name(*image);
        const std::filesystem::path file = icon_dir / (name + ".png");
        // The same picture gives the same path, so re-setting the current icon skips encoding and
        // writing.
        if (icon_file != file) {
            auto bytes = png_bytes(*image);
            if (!bytes) return std::unexpected(bytes.error());
            GError* error = nullptr;
            // Written under a temporary name and renamed, so a host never reads half a file.
            if (!g_file_set_contents_full(file.c_str(), bytes->data(), static_cast<gssize>(bytes->size()),
                                          G_FILE_SET_CONTENTS_CONSISTENT, 0600, &error)) {
                std::string message =
                    std::string("cannot write the tray icon: ") + (error ? error->message : "");
                g_clear_error(&error);
                return std::unexpected(std::move(message));
            }
        }
        // The tooltip is passed as the icon's accessible description, so later tooltip changes
        // take effect at the next set_icon.
        app_indicator_set_icon_full(indicator, name.c_str(), tooltip.c_str());
        forget_icon_file(file);
        return {};
    }

    // The previous picture's file is no longer named by the item.
    void forget_icon_file(std::optional<std::filesystem::path> now) {
        // The old file is removed only when it differs from the new one, so repeating a picture
        // keeps its file.
        if (icon_file && icon_file != now) std::filesystem::remove(*icon_file, ignored);
        icon_file = std::move(now);
    }

    // Files left by an earlier run that ended without cleaning up.
    void remove_stale_icons() {
        // A folder that cannot be read is treated as empty.
        for (const auto& entry : std::filesystem::directory_iterator(icon_dir, ignored)) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with(kIconPrefix) && name.ends_with(".png"))
                std::filesystem::remove(entry.path(), ignored);
        }
    }
};

GtkTray::GtkTray(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

GtkTray::~GtkTray() = default;

ShellResult<std::unique_ptr<GtkTray>> GtkTray::create(std::string_view app_id, const TrayOptions& options,
                                                      Activate activate) {
    // Without a host the item would show nowhere, and the program must know that.
    if (!status_notifier_host_registered()) return std::unexpected(std::string(kNoTrayHost));
    // This comes after the host check, so no folder is created when the item could not be shown.
    auto dir = tray_icon_dir(app_id);
    if (!dir) return std::unexpected(dir.error());
    auto impl = std::make_unique<Impl>();
    impl->icon_dir = std::move(*dir);
    impl->activate = std::move(activate);
    impl->tooltip = options.tooltip;
    // Runs before any icon is written, so afterwards the only tray file is the one this run
    // creates.
    impl->remove_stale_icons();
    const std::string id(app_id);
    // Starts with an empty icon name; the folder is given as theme path, so hosts resolve icon
    // names there.
    impl->indicator = app_indicator_new_with_path(id.c_str(), "", APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                                  impl->icon_dir.c_str());
    if (!impl->indicator) return std::unexpected(std::string("the tray icon cannot be created"));
    // On failure impl is destroyed here, and its destructor sets the item passive and releases it.
    if (auto icon = impl->set_icon(options.icon); !icon) return std::unexpected(icon.error());
    app_indicator_set_title(impl->indicator, options.tooltip.c_str());
    if (!options.title.empty()) app_indicator_set_label(impl->indicator, options.title.c_str(), nullptr);
    impl->set_menu(options.menu);
    // Activation comes last, so hosts first see the item with its icon, title and menu in place.
    app_indicator_set_status(impl->indicator, APP_INDICATOR_STATUS_ACTIVE);
    return std::unique_ptr<GtkTray>(new GtkTray(std::move(impl)));
}

ShellResult<> GtkTray::set_icon(const std::optional<TrayImage>& icon) { return impl_->set_icon(icon); }

ShellResult<> GtkTray::set_tooltip(const std::string& text) {
    // Kept because set_icon passes it with every icon change.
    impl_->tooltip = text;
    app_indicator_set_title(impl_->indicator, text.c_str());
    return {};
}

ShellResult<> GtkTray::set_title(const std::string& text) {
    // An empty text replaces any label with an empty one.
    app_indicator_set_label(impl_->indicator, text.c_str(), nullptr);
    return {};
}

ShellResult<> GtkTray::set_menu(const Menu& menu) {
    impl_->set_menu(menu);
    return {};
}

}  // namespace tovik
