// The window-shell seam: windows, IPC with the main window's page, events, tray, notifications,
// single instance, deep links, launch at login, folder picker, opener, updater, the main
// thread's queue, the application data folder and the event loop.
//
// One public class with a non-virtual interface: each method checks its input and calls one
// private virtual *_impl, which the backends (GtkShell, HeadlessShell) implement. Failures come
// back as values carrying the platform's display text; nothing throws.
//
// Threads: the main thread is the one that constructed the shell, or the one now in run().
// Every *_impl that touches windows, tray, notifications, dialogs or the opener runs on the main
// thread: from another thread the public method hands the work over and waits for it. Callbacks
// (IPC handler, tray menu, second instance, open-url, close request, folder picked) are called
// on the main thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace tovik {

template <typename T = void>
using ShellResult = std::expected<T, std::string>;

// The window that hosts the web interface: the only one with IPC and events.
inline constexpr std::string_view kMainWindow = "main";

// Answer of a call whose responder was dropped unanswered, so the page never waits for ever.
inline constexpr std::string_view kDroppedCallError = "the command ended without an answer";

// Error of work handed to a main thread whose event loop has ended.
inline constexpr std::string_view kMainThreadGone = "the main thread is not running";

class JsonText;

namespace detail {
// Window labels and event names: 1 to max bytes of ASCII letters, digits and "-_:/".
constexpr bool is_shell_name(std::string_view text, std::size_t max) {
    if (text.empty() || text.size() > max) return false;
    for (char c : text) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '-' || c == '_' || c == ':' || c == '/';
        if (!ok) return false;
    }
    return true;
}
}  // namespace detail

// An event name written in the program's source, checked when the program is compiled: a bad
// name does not build.
class EventName {
public:
    consteval EventName(const char* name) : name_(name) {  // NOLINT: implicit by design
        if (!detail::is_shell_name(name_, 64)) not_an_event_name();
    }
    constexpr std::string_view view() const { return name_; }

private:
    // Never defined: reaching it during compilation stops the build.
    static void not_an_event_name();
    std::string_view name_;
};

// Payloads of one event written end to end in one buffer, so that a burst of them (a job's
// output lines) crosses to the main thread in one piece instead of one string each.
class JsonTextRun {
public:
    void append(const JsonText& payload);
    std::size_t size() const { return ends_.size(); }
    bool empty() const { return ends_.empty(); }
    void clear() {
        texts_.clear();
        ends_.clear();
    }

private:
    friend class Shell;
    std::string texts_;
    std::vector<std::size_t> ends_;  // where each payload ends in texts_
};

// The shell's answer to a command nobody handles.
std::string command_not_found_error(std::string_view command);

// Where a window's page may go.
enum class NavigationRule : std::uint8_t {
    shell_default,  // the backend's own rules (the main window)
    // Only to addresses for which same_http_origin (common/url.h) holds with the window's
    // first address (WindowOptions::url) as first and the requested address as target; every other
    // navigation is refused. Every request of the page to open a new window is refused too, and its
    // address dropped. The window also gets no IPC, no events, no downloads and no permission
    // requests.
    first_http_origin,
};

struct WindowOptions {
    std::string label;  // 1 to 128 of A-Z a-z 0-9 - _ : /
    std::string title;
    std::string url;
    double width = 800;  // inner size in logical points
    double height = 600;
    double min_width = 0;  // 0: no minimum
    double min_height = 0;
    bool visible = true;
    NavigationRule navigation = NavigationRule::shell_default;

    friend bool operator==(const WindowOptions&, const WindowOptions&) = default;
};

// An RGBA picture: the tray's icon, and the windows' icon too.
struct TrayImage {
    std::vector<std::uint8_t> rgba;  // rows top to bottom, 4 bytes a pixel
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    friend bool operator==(const TrayImage&, const TrayImage&) = default;
};

struct MenuItem {
    enum class Kind : std::uint8_t { action, separator, submenu };

    Kind kind = Kind::action;
    std::string id;  // actions: what the menu handler receives; unique in the whole menu
    std::string label;
    bool enabled = true;
    std::vector<MenuItem> items;  // submenus only

    static MenuItem action(std::string id, std::string label, bool enabled = true);
    static MenuItem separator();
    static MenuItem submenu(std::string label, std::vector<MenuItem> items);

    friend bool operator==(const MenuItem&, const MenuItem&) = default;
};
using Menu = std::vector<MenuItem>;

struct TrayOptions {
    std::optional<TrayImage> icon;
    std::string tooltip;
    std::string title;
    Menu menu;
    bool menu_on_left_click = true;

    friend bool operator==(const TrayOptions&, const TrayOptions&) = default;
};

// What the page receives for one call: ok with JSON text (the promise resolves with it), or
// an error text (the promise rejects with it as a JSON string).
struct IpcAnswer {
    bool ok = false;
    std::string text;

    friend bool operator==(const IpcAnswer&, const IpcAnswer&) = default;
};

// Answers one IPC call exactly once, from any thread. Copies share the call: the first answer
// wins and later ones are ignored; when the last copy goes unanswered, the call is rejected
// with kDroppedCallError.
class Responder {
public:
    using Sink = std::move_only_function<void(IpcAnswer)>;

    Responder() = default;
    explicit Responder(Sink sink);

    // Resolves with JSON text; text that is not JSON rejects the call instead. True when this
    // was the call's answer.
    bool resolve(std::string json_text) const;
    bool reject(std::string error_text) const;
    bool answered() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

struct IpcCall {
    std::string window;   // label of the calling window
    std::string command;  // the name the page invoked, unchecked
    std::string args;     // JSON object text
    Responder responder;
};

// Returns whether the command is known; false makes the shell answer command_not_found_error.
using IpcHandler = std::function<bool(IpcCall call)>;
// Decides, before anything else sees it, whether a page may call a command: the calling
// window's and web view's labels, and whether the page is one of the program's own.
using CommandGate = std::function<bool(std::string_view command, std::string_view window,
                                       std::string_view webview, bool local_page)>;

// The answer to a call the gate refused.
std::string command_not_allowed_error(std::string_view command);
using TrayMenuHandler = std::function<void(const std::string& id)>;
using SecondInstanceHandler =
    std::function<void(const std::vector<std::string>& argv, const std::string& cwd)>;
using OpenUrlHandler = std::function<void(const std::vector<std::string>& urls)>;
// Returns whether the window may close; false keeps it open.
using CloseRequestHandler = std::function<bool(const std::string& label)>;
// The chosen folder, or nothing when the picker was cancelled or failed.
using FolderCallback = std::move_only_function<void(std::optional<std::filesystem::path>)>;

// The window shell's plugins, registered once each by start-up before the event loop runs.
enum class ShellPlugin : std::uint8_t {
    single_instance,
    deep_link,
    opener,
    notification,
    dialog,
    autostart,  // launch at login
    updater,
};

namespace detail {
template <typename R>
struct MainResult {
    using type = ShellResult<R>;
};
template <typename T>
struct MainResult<std::expected<T, std::string>> {
    using type = std::expected<T, std::string>;
};
std::string main_task_failure();  // inside a catch block
}  // namespace detail

class Shell {
public:
    virtual ~Shell();
    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;

    // Before run(). Only launch at login takes arguments: those a start at login is given.
    // A plugin registered twice is refused.
    ShellResult<> register_plugin(ShellPlugin plugin, std::vector<std::string> launch_args = {});
    // In the order they were registered.
    std::vector<ShellPlugin> registered_plugins() const;
    std::vector<std::string> autostart_launch_args() const;

    // Windows, by label. Any thread; carried out on the main thread.
    ShellResult<> create_window(const WindowOptions& options);
    ShellResult<> show_window(std::string_view label);
    ShellResult<> hide_window(std::string_view label);
    ShellResult<> unminimize_window(std::string_view label);
    ShellResult<> focus_window(std::string_view label);
    // Destroys the window; the close-request handler is not asked.
    ShellResult<> close_window(std::string_view label);
    bool window_exists(std::string_view label);
    std::vector<std::string> window_labels();
    // The address the window's page shows now.
    ShellResult<std::string> window_url(std::string_view label);
    // Loads an address in the window, as if its page went there (the window's rule still applies).
    ShellResult<> navigate_window(std::string_view label, std::string_view url);
    // Asked when the user closes a window, or its page asks to close it.
    void set_close_request_handler(CloseRequestHandler handler);
    // The icon of every window, those that exist and those made later. Any thread; carried out
    // on the main thread.
    ShellResult<> set_default_window_icon(const TrayImage& icon);

    // IPC from the main window's page. Every call passes the gate first; without one, only
    // the program's own page in "main" may call. Granted "plugin:" commands (event listeners,
    // the window's sizes, closing it) are the shell's own and never reach the handler. Arguments
    // that are no JSON object, or nest deeper than 128 levels, are refused with an answer.
    void set_ipc_handler(IpcHandler handler);
    void set_command_gate(CommandGate gate);

    // Sends an event with a JSON payload to the main window. Any thread: off the main thread it
    // is queued and a later delivery failure is dropped, as every sender ignores it anyway.
    ShellResult<> emit(std::string_view event, std::string payload_json);
    // The same for a payload this program wrote itself under a fixed name: nothing to check, as
    // on the path of a job's output lines.
    ShellResult<> emit(EventName event, JsonText payload);
    // Several payloads under one name, in order, handed to the main thread at once.
    ShellResult<> emit(EventName event, std::span<const JsonText> payloads);
    // The same for payloads packed in a run, which is taken: it is left empty, holding spare
    // buffers of the queue for the next writes.
    ShellResult<> emit(EventName event, JsonTextRun& payloads);

    // The one tray icon. Any thread; carried out on the main thread.
    ShellResult<> create_tray(const TrayOptions& options);
    ShellResult<> set_tray_icon(std::optional<TrayImage> icon);
    ShellResult<> set_tray_tooltip(std::string_view text);
    ShellResult<> set_tray_title(std::string_view text);
    ShellResult<> set_tray_menu(const Menu& menu);
    ShellResult<> remove_tray();
    bool has_tray();
    void set_tray_menu_handler(TrayMenuHandler handler);

    ShellResult<> notify(std::string_view title, std::string_view body);

    // A later launch of the program hands its argv (program path first) and working folder over.
    void set_second_instance_handler(SecondInstanceHandler handler);
    // Deep links the program was started with, and those opened while it runs.
    ShellResult<std::vector<std::string>> launch_urls();
    void set_open_url_handler(OpenUrlHandler handler);

    // Launch at login with the given arguments. Any thread; may block briefly.
    ShellResult<> enable_autostart(const std::vector<std::string>& args);
    ShellResult<> disable_autostart();
    ShellResult<bool> autostart_enabled();

    // Opens the folder picker and returns at once; done is called later on the main thread,
    // unless this returns an error, in which case done is never called.
    ShellResult<> pick_folder(std::string_view title, FolderCallback done);

    // Opens an address with the system's default handler.
    ShellResult<> open_url(std::string_view url);

    // Starts the program afresh, as the update install ends. The real shell does not return
    // on success; the test double records the call and returns. Any thread.
    ShellResult<> restart();

    // Queues fn for the main thread; false when the event loop has ended (fn is dropped).
    bool post(std::move_only_function<void()> fn);

    // Runs fn on the main thread and waits for its result: at once when called on the main
    // thread, otherwise handed over. fn returning ShellResult<T> gives ShellResult<T>; any other
    // R gives ShellResult<R>. Fails with kMainThreadGone when the event loop has ended. The main
    // thread must be running its loop (or a test pumping it), and the caller must hold no lock
    // that the main thread may take.
    template <typename F>
    typename detail::MainResult<std::invoke_result_t<F&>>::type run_on_main(F&& fn);

    bool is_main_thread() const;

    // The per-user folder for the program's own files.
    ShellResult<std::filesystem::path> app_data_dir();

    // Runs the event loop on the calling thread, which becomes the main thread, until exit();
    // returns the exit code. Work posted afterwards is dropped.
    int run();
    // Any thread.
    void exit(int code);

protected:
    Shell();

    // For backends, on the main thread. local_page: the calling web view shows one of the
    // program's own pages.
    void deliver_ipc(std::string window, std::string webview, std::string command, std::string args,
                     std::uint64_t call_id, bool local_page);
    void deliver_tray_menu(const std::string& id);
    void deliver_second_instance(const std::vector<std::string>& argv, const std::string& cwd);
    void deliver_open_urls(const std::vector<std::string>& urls);
    // Whether the window may close.
    bool deliver_close_request(const std::string& label);

    // Runs queued main-thread work until the queue is empty; returns how many ran.
    std::size_t run_posted();
    // Waits until work is queued, exit() is called or the deadline passes.
    void wait_posted(std::chrono::steady_clock::time_point deadline);
    bool exit_requested() const;
    std::optional<int> requested_exit_code() const;
    // Called (any thread, no lock held) after each post, for loops that sleep elsewhere.
    void set_main_waker(std::function<void()> waker);

private:
    struct MainQueue;

    // Caller's thread, before the event loop runs.
    virtual ShellResult<> register_plugin_impl(ShellPlugin plugin,
                                               const std::vector<std::string>& launch_args) = 0;
    // Main thread unless noted.
    virtual ShellResult<> create_window_impl(const WindowOptions& options) = 0;
    virtual ShellResult<> show_window_impl(const std::string& label) = 0;
    virtual ShellResult<> hide_window_impl(const std::string& label) = 0;
    virtual ShellResult<> unminimize_window_impl(const std::string& label) = 0;
    virtual ShellResult<> focus_window_impl(const std::string& label) = 0;
    virtual ShellResult<> close_window_impl(const std::string& label) = 0;
    // Inner sizes in logical pixels, checked positive and finite; center_impl centres the
    // window on its screen.
    virtual ShellResult<> set_min_size_impl(const std::string& label, double width, double height) = 0;
    virtual ShellResult<> set_size_impl(const std::string& label, double width, double height) = 0;
    virtual ShellResult<> center_impl(const std::string& label) = 0;
    virtual ShellResult<> set_default_window_icon_impl(const TrayImage& icon) = 0;
    virtual bool window_exists_impl(const std::string& label) = 0;
    virtual std::vector<std::string> window_labels_impl() = 0;
    // A backend without them answers that it cannot.
    virtual ShellResult<std::string> window_url_impl(const std::string& label);
    virtual ShellResult<> navigate_window_impl(const std::string& label, const std::string& url);
    virtual void answer_ipc_impl(const std::string& window, std::uint64_t call_id,
                                 const IpcAnswer& answer) = 0;
    virtual ShellResult<> emit_impl(const std::string& window, const std::string& event,
                                    const std::string& payload_json) = 0;
    virtual ShellResult<> create_tray_impl(const TrayOptions& options) = 0;
    virtual ShellResult<> set_tray_icon_impl(const std::optional<TrayImage>& icon) = 0;
    virtual ShellResult<> set_tray_tooltip_impl(const std::string& text) = 0;
    virtual ShellResult<> set_tray_title_impl(const std::string& text) = 0;
    virtual ShellResult<> set_tray_menu_impl(const Menu& menu) = 0;
    virtual ShellResult<> remove_tray_impl() = 0;
    virtual bool has_tray_impl() = 0;
    virtual ShellResult<> notify_impl(const std::string& title, const std::string& body) = 0;
    virtual ShellResult<std::vector<std::string>> launch_urls_impl() = 0;
    // Any thread.
    virtual ShellResult<> enable_autostart_impl(const std::vector<std::string>& args) = 0;
    virtual ShellResult<> disable_autostart_impl() = 0;
    virtual ShellResult<bool> autostart_enabled_impl() = 0;
    // Must call done exactly once, with nothing when the picker is cancelled or fails.
    virtual void pick_folder_impl(const std::string& title, FolderCallback done) = 0;
    virtual ShellResult<> open_url_impl(const std::string& url) = 0;
    // Any thread.
    virtual ShellResult<> restart_impl() = 0;
    virtual ShellResult<std::filesystem::path> app_data_dir_impl() = 0;
    // Runs the loop until exit_requested(), draining the queue with run_posted().
    virtual void run_impl() = 0;
    // Any thread; wakes the loop so that run_impl returns.
    virtual void exit_impl(int code) = 0;

    Responder make_responder(std::string window, std::uint64_t call_id);

    // Main thread: hands the events queued by other threads to the page, in order.
    void deliver_pending_events();
    // Main thread: the page asks to close its own window, as the window's close button would.
    void close_from_page(const std::string& window, const Responder& responder);
    // Main thread: a granted "plugin:" command.
    void handle_plugin_command(const std::string& window, const std::string& command, const std::string& args,
                               const Responder& responder);

    std::shared_ptr<MainQueue> queue_;
    std::atomic<std::thread::id> main_thread_;
    std::atomic<bool> exit_requested_{false};

    mutable std::mutex mu_;  // the handlers, the plugins and the exit code
    std::vector<ShellPlugin> plugins_;
    std::vector<std::string> autostart_launch_args_;
    IpcHandler ipc_handler_;
    TrayMenuHandler tray_menu_handler_;
    SecondInstanceHandler second_instance_handler_;
    OpenUrlHandler open_url_handler_;
    CloseRequestHandler close_request_handler_;
    CommandGate command_gate_;
    std::optional<int> exit_code_;

    // Events emitted off the main thread wait here; one posted task delivers all that gathered
    // by the time it runs, so a burst of events costs one wake-up of the main thread. Events of
    // one name in a row share a run, whose payloads lie end to end in one buffer.
    struct PendingRun {
        std::string event;
        JsonTextRun payloads;
    };
    // Payloads: a range whose items text(item) gives as JSON text.
    template <typename Payloads, typename Text>
    ShellResult<> deliver_events(std::string_view event, Payloads& payloads, Text text);
    // The run that takes the next payloads of event: the last one when it has that name.
    PendingRun& pending_run_for(std::string_view event);
    bool post_pending_delivery();
    void emit_run_here(std::string_view event, const JsonTextRun& payloads, ShellResult<>& result);
    std::mutex events_mu_;
    // The first pending_count_ wait for delivery; the rest are spare runs to write over.
    std::vector<PendingRun> pending_runs_;
    std::size_t pending_count_ = 0;
    std::vector<PendingRun> delivering_;  // main thread only
};

inline ShellResult<std::string> Shell::window_url(std::string_view label) {
    return run_on_main([&] { return window_url_impl(std::string(label)); });
}

inline ShellResult<> Shell::navigate_window(std::string_view label, std::string_view url) {
    return run_on_main([&] { return navigate_window_impl(std::string(label), std::string(url)); });
}

inline ShellResult<std::string> Shell::window_url_impl(const std::string& label) {
    return std::unexpected("this window shell cannot tell the address of window `" + label + "`");
}

inline ShellResult<> Shell::navigate_window_impl(const std::string& label, const std::string&) {
    return std::unexpected("this window shell cannot navigate window `" + label + "`");
}

template <typename F>
typename detail::MainResult<std::invoke_result_t<F&>>::type Shell::run_on_main(F&& fn) {
    using R = std::invoke_result_t<F&>;
    using Out = typename detail::MainResult<R>::type;
    auto call = [&fn]() -> Out {
        try {
            if constexpr (std::is_void_v<R>) {
                fn();
                return {};
            } else {
                return fn();
            }
        } catch (...) {
            return std::unexpected(detail::main_task_failure());
        }
    };
    if (is_main_thread()) return call();
    std::promise<Out> promise;
    std::future<Out> answer = promise.get_future();
    // The promise lives in the task alone: a task dropped unrun breaks it and the wait ends.
    if (!post([&call, promise = std::move(promise)]() mutable { promise.set_value(call()); })) {
        return std::unexpected(std::string(kMainThreadGone));
    }
    try {
        return answer.get();
    } catch (const std::future_error&) {
        return std::unexpected(std::string(kMainThreadGone));
    }
}

}  // namespace tovik
