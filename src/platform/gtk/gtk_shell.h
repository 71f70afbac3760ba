// GtkShell: the Shell on Linux, with GTK 3 windows and WebKitGTK web views.
//
// The main window's web view loads the program's own pages from the "tovik-app" scheme, gets
// the IPC shim at document start and may not leave that origin; other windows get a plain web
// view with neither shim nor events, and one built with NavigationRule::first_http_origin keeps to
// the http host and port of its first address and opens nothing else, not even through the
// opener. Every web view refuses permission requests and downloads. Launch at login is an XDG
// autostart entry; the folder picker is the desktop's native one.
//
// Threads: construct it on the thread that will run the GTK loop (the main thread); create()
// initialises GTK there.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/shell.h"

namespace tovik {

struct GtkShellOptions {
    // The bytes and content type served for an asset path ("/index.html"), or nothing: 404.
    std::function<std::optional<std::pair<std::string, std::string>>(std::string_view path)> asset;
    // Sent as Content-Security-Policy with every answer of the asset scheme.
    std::string csp;
    // Whether a page address is one of the program's own; unset: the asset origin alone
    // ("tovik-app://localhost/").
    std::function<bool(std::string_view uri)> is_local_page;
    // Started by the WebDriver for end-to-end tests: the only case that allows automation.
    bool automation = false;
    std::string app_id = "tovik-hub";
    // The command line; its "tovik:" arguments are the launch deep links.
    std::vector<std::string> args;
    // Hands an outside address to the system; unset: the desktop's default handler.
    std::function<ShellResult<>(std::string_view url)> opener;
    // Keeps no cookies, storage or caches on disk (tests).
    bool ephemeral = false;
};

class GtkTray;

class GtkShell final : public Shell {
public:
    // Initialises GTK on the calling thread; fails without a display.
    static std::expected<std::unique_ptr<GtkShell>, std::string> create(GtkShellOptions options);
    ~GtkShell() override;

    // The web view of a window, for tests that drive the page; null when there is none. The
    // pointer is a WebKitWebView*, typed void* to keep GTK out of this header.
    void* web_view(std::string_view label) const;

private:
    struct Impl;
    struct Window;
    struct Picker;

    explicit GtkShell(GtkShellOptions options);

    ShellResult<> register_plugin_impl(ShellPlugin plugin,
                                       const std::vector<std::string>& launch_args) override;
    ShellResult<> create_window_impl(const WindowOptions& options) override;
    ShellResult<> show_window_impl(const std::string& label) override;
    ShellResult<> hide_window_impl(const std::string& label) override;
    ShellResult<> unminimize_window_impl(const std::string& label) override;
    ShellResult<> focus_window_impl(const std::string& label) override;
    ShellResult<> close_window_impl(const std::string& label) override;
    ShellResult<> set_min_size_impl(const std::string& label, double width, double height) override;
    ShellResult<> set_size_impl(const std::string& label, double width, double height) override;
    ShellResult<> center_impl(const std::string& label) override;
    ShellResult<> set_default_window_icon_impl(const TrayImage& icon) override;
    bool window_exists_impl(const std::string& label) override;
    std::vector<std::string> window_labels_impl() override;
    ShellResult<std::string> window_url_impl(const std::string& label) override;
    ShellResult<> navigate_window_impl(const std::string& label, const std::string& url) override;
    void answer_ipc_impl(const std::string& window, std::uint64_t call_id, const IpcAnswer& answer) override;
    ShellResult<> emit_impl(const std::string& window, const std::string& event,
                            const std::string& payload_json) override;
    ShellResult<> create_tray_impl(const TrayOptions& options) override;
    ShellResult<> set_tray_icon_impl(const std::optional<TrayImage>& icon) override;
    ShellResult<> set_tray_tooltip_impl(const std::string& text) override;
    ShellResult<> set_tray_title_impl(const std::string& text) override;
    ShellResult<> set_tray_menu_impl(const Menu& menu) override;
    ShellResult<> remove_tray_impl() override;
    bool has_tray_impl() override;
    ShellResult<> notify_impl(const std::string& title, const std::string& body) override;
    ShellResult<std::vector<std::string>> launch_urls_impl() override;
    ShellResult<> enable_autostart_impl(const std::vector<std::string>& args) override;
    ShellResult<> disable_autostart_impl() override;
    ShellResult<bool> autostart_enabled_impl() override;
    void pick_folder_impl(const std::string& title, FolderCallback done) override;
    ShellResult<> open_url_impl(const std::string& url) override;
    ShellResult<> restart_impl() override;
    ShellResult<std::filesystem::path> app_data_dir_impl() override;
    void run_impl() override;
    void exit_impl(int code) override;

    std::unique_ptr<Impl> impl_;
    // Declared last so that it is gone before the rest of the shell.
    std::unique_ptr<GtkTray> tray_;
};

}  // namespace tovik
