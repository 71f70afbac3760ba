// The tray icon on Linux: a StatusNotifier item (ayatana-appindicator) with a GTK menu.
//
// Hosts load the icon by name from a folder, and keep what they loaded under that name, so every
// distinct picture is written once as a PNG file whose name comes from its content.
//
// Threads: main thread only (the GTK loop's).
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/shell.h"

namespace tovik {

// What create_tray answers when nothing would show the icon.
inline constexpr std::string_view kNoTrayHost = "no tray: no StatusNotifier host is running";

// Whether the session bus has a StatusNotifier watcher that reports a registered host. Blocks
// for at most a second.
bool status_notifier_host_registered();

// The private folder for icon files: "<runtime or cache folder>/<app_id>/tray", created 0700
// and refused when it is not a folder of the user's own.
ShellResult<std::filesystem::path> tray_icon_dir(std::string_view app_id);

// The file name (without ".png") of a picture; equal pictures, and only they, share it.
std::string tray_icon_name(const TrayImage& image);

class GtkTray {
public:
    // Receives the id of a chosen action; called from the GTK loop.
    using Activate = std::function<void(const std::string& id)>;

    // Fails with kNoTrayHost when no host is registered.
    static ShellResult<std::unique_ptr<GtkTray>> create(std::string_view app_id, const TrayOptions& options,
                                                        Activate activate);
    ~GtkTray();
    GtkTray(const GtkTray&) = delete;
    GtkTray& operator=(const GtkTray&) = delete;

    ShellResult<> set_icon(const std::optional<TrayImage>& icon);
    // Hosts show the item's title as its tooltip.
    ShellResult<> set_tooltip(const std::string& text);
    // Text beside the icon.
    ShellResult<> set_title(const std::string& text);
    ShellResult<> set_menu(const Menu& menu);

private:
    struct Impl;
    explicit GtkTray(std::unique_ptr<Impl> impl);

    std::unique_ptr<Impl> impl_;
};

}  // namespace tovik
