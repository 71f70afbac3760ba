// HeadlessShell: the Shell for tests. It records what the program does to windows, tray,
// notifications, opener, launch at login and dialogs, lets a test play the user and the
// system (IPC calls, menu clicks, second launches, opened links, dialog answers, closing a
// window), and runs a real main-thread queue: the thread that constructed it is the main
// thread until run() is called elsewhere.
//
// Test drivers that deliver something (invoke, click_tray_menu, ...) may be called from any
// thread; from the main thread they deliver at once.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell.h"

namespace tovik {

struct EmittedEvent {
    std::string event;
    std::string payload;

    friend bool operator==(const EmittedEvent&, const EmittedEvent&) = default;
};

struct HeadlessWindow {
    WindowOptions options;  // as created
    std::string url;        // the address its page shows now
    bool visible = false;
    bool minimized = false;
    bool focused = false;
    std::vector<EmittedEvent> events;  // events this window's page received
    // Current inner size and minimum, as created and as the page later set them.
    double width = 0;
    double height = 0;
    double min_width = 0;
    double min_height = 0;
    bool centred = false;           // the page asked to centre it
    std::optional<TrayImage> icon;  // the default window icon it shows, once one is set
};

struct Notification {
    std::string title;
    std::string body;

    friend bool operator==(const Notification&, const Notification&) = default;
};

struct RecordedAnswer {
    std::uint64_t call_id = 0;
    std::string window;
    IpcAnswer answer;
};

// Operations whose failure a test can force.
enum class HeadlessOp : std::uint8_t {
    create_window,
    show_window,
    hide_window,
    unminimize_window,
    focus_window,
    close_window,
    window_url,
    navigate_window,
    resize_window,  // minimum size, size and centring
    emit,
    create_tray,
    set_tray_icon,
    set_tray_tooltip,
    set_tray_title,
    set_tray_menu,
    remove_tray,
    notify,
    launch_urls,
    enable_autostart,
    disable_autostart,
    autostart_enabled,
    pick_folder,
    open_url,
    restart,
    app_data_dir,
    register_plugin,
};

class HeadlessShell : public Shell {
public:
    // Without a data folder, app_data_dir() fails as when the platform cannot resolve one.
    explicit HeadlessShell(std::optional<std::filesystem::path> app_data_dir = std::nullopt);
    ~HeadlessShell() override;

    // Main thread: runs queued work until the queue is empty; returns how many ran.
    std::size_t run_pending();
    // Main thread: runs queued work until done() holds or timeout passes; returns done().
    // done() is tested after each batch of work and at least every 2 ms.
    bool run_until(const std::function<bool()>& done,
                   std::chrono::milliseconds timeout = std::chrono::seconds(5));

    // Every later call of op fails with error (pick_folder then answers nothing).
    void fail(HeadlessOp op, std::string error);
    void clear_failure(HeadlessOp op);

    // The page calls command; returns the call's answer, or nothing when none came in time.
    // On the main thread it runs queued work while it waits.
    std::optional<IpcAnswer> invoke(std::string_view window, std::string_view command,
                                    std::string_view args_json = "{}",
                                    std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // The same from a page that may not be the program's own (local_page false), whose web view
    // has the window's label.
    std::optional<IpcAnswer> invoke_from(std::string_view window, bool local_page, std::string_view command,
                                         std::string_view args_json = "{}",
                                         std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // The user picks a tray menu entry; false when there is no enabled action with that id.
    bool click_tray_menu(std::string_view id);
    void second_instance(const std::vector<std::string>& argv, const std::string& cwd);
    void open_urls(const std::vector<std::string>& urls);
    // The user closes a window: the close-request handler decides; returns whether it closed.
    bool request_close(std::string_view label);
    // The user minimises a window.
    bool minimize(std::string_view label);
    // The window's page goes to url (a link followed, a script moving it); returns whether the
    // window's navigation rule let it, in which case the window now shows url.
    bool navigate(std::string_view label, std::string_view url);
    // Answers the oldest open folder picker; false when none is open.
    bool answer_dialog(std::optional<std::filesystem::path> choice);

    void set_launch_urls(std::vector<std::string> urls);

    std::optional<HeadlessWindow> window(std::string_view label) const;
    std::optional<TrayOptions> tray() const;
    std::vector<Notification> notifications() const;
    std::vector<std::string> opened_urls() const;
    bool autostart_on() const;
    std::vector<std::string> autostart_args() const;
    // Titles of every folder picker opened, in order, and how many wait for an answer.
    std::vector<std::string> dialog_titles() const;
    std::size_t open_dialogs() const;
    std::vector<RecordedAnswer> answers() const;
    // How many times the program was asked to restart.
    std::size_t restarts() const;
    std::optional<int> exit_code() const;
    std::optional<TrayImage> default_window_icon() const;

private:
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

    // Under mu_.
    std::optional<std::string> failure(HeadlessOp op) const;
    HeadlessWindow* find_window(std::string_view label);
    ShellResult<HeadlessWindow*> window_for(HeadlessOp op, const std::string& label);
    ShellResult<TrayOptions*> tray_for(HeadlessOp op);
    // Loads url in w when its rule allows it.
    static bool go_to(HeadlessWindow& w, const std::string& url);

    mutable std::mutex mu_;
    std::condition_variable answered_;
    std::map<HeadlessOp, std::string> failures_;
    std::vector<HeadlessWindow> windows_;  // in creation order
    std::optional<TrayOptions> tray_;
    std::vector<Notification> notifications_;
    std::vector<std::string> opened_urls_;
    bool autostart_on_ = false;
    std::vector<std::string> autostart_args_;
    std::vector<std::string> dialog_titles_;
    std::vector<FolderCallback> open_dialogs_;
    std::vector<RecordedAnswer> answers_;
    std::vector<std::string> launch_urls_;
    std::size_t restarts_ = 0;
    std::optional<std::filesystem::path> app_data_dir_;
    std::optional<TrayImage> default_window_icon_;
    std::uint64_t next_call_id_ = 1;
};

}  // namespace tovik
