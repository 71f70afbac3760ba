/*
 * Stands in for a real shell, with no windows, tray or dialogs: every *_impl hook only updates
 * in-memory records under mu_. Tests read these records back through copying accessors. Tests act
 * as user and system through methods that run on the main thread via run_on_main and then call the
 * base class's deliver_* entry points. A per-HeadlessOp error set with fail() makes the matching
 * hook return that error until clear_failure. IPC answers are appended to answers_ and signalled
 * on answered_. This lets invoke block either by driving the loop itself on the main thread or by
 * waiting on the condition from another thread.
 */
#include "platform/headless_shell.h"

#include <algorithm>

#include "common/url.h"

namespace tovik {

namespace {

// Searches depth-first in menu order and returns the first action with that id, nested ones
// included. The pointer points into menu and holds only while menu is unchanged.
const MenuItem* find_action(const Menu& menu, std::string_view id) {
    for (const MenuItem& item : menu) {
        if (item.kind == MenuItem::Kind::action && item.id == id) return &item;
        if (item.kind == MenuItem::Kind::submenu) {
            if (const MenuItem* found = find_action(item.items, id)) return found;
        }
    }
    return nullptr;
}

// For example, the label "main" gives "no window labelled `main`".
std::string no_window(std::string_view label) { return "no window labelled `" + std::string(label) + "`"; }

}  // namespace

HeadlessShell::HeadlessShell(std::optional<std::filesystem::path> app_data_dir)
    : app_data_dir_(std::move(app_data_dir)) {}

HeadlessShell::~HeadlessShell() = default;

// ---- driving the main thread ----

std::size_t HeadlessShell::run_pending() { return run_posted(); }

// Runs pending tasks and then tests done, waiting at most 2 ms between tests. A zero timeout still
// runs the queue and tests done once. A false result always comes after a test made once the
// deadline had passed.
bool HeadlessShell::run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        run_posted();
        if (done()) return true;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return false;
        // done() may turn true through another thread without posting anything: look again soon.
        wait_posted(std::min(deadline, now + std::chrono::milliseconds(2)));
    }
}

// Exit is checked before and after each batch, so a task that asks to exit stops the loop without
// a wait. With nothing posted, the loop still wakes at least hourly.
void HeadlessShell::run_impl() {
    while (!exit_requested()) {
        run_posted();
        if (exit_requested()) break;
        wait_posted(std::chrono::steady_clock::now() + std::chrono::hours(1));
    }
}

void HeadlessShell::exit_impl(int) {
    // The base class has woken the loop; nothing else to stop.
}

// ---- faults ----

void HeadlessShell::fail(HeadlessOp op, std::string error) {
    // Replaces any earlier error for the same op; it applies to every later call until
    // clear_failure.
    std::lock_guard lock(mu_);
    failures_[op] = std::move(error);
}

void HeadlessShell::clear_failure(HeadlessOp op) {
    std::lock_guard lock(mu_);
    failures_.erase(op);
}

// Takes no lock: each caller shown already holds mu_.
std::optional<std::string> HeadlessShell::failure(HeadlessOp op) const {
    auto it = failures_.find(op);
    if (it == failures_.end()) return std::nullopt;
    return it->second;
}

// ---- playing the user and the system ----

std::optional<IpcAnswer> HeadlessShell::invoke(std::string_view window, std::string_view command,
                                               std::string_view args_json,
                                               std::chrono::milliseconds timeout) {
    // Calls made this way count as coming from the window's own local page.
    return invoke_from(window, true, command, args_json, timeout);
}

std::optional<IpcAnswer> HeadlessShell::invoke_from(std::string_view window, bool local_page,
                                                    std::string_view command, std::string_view args_json,
                                                    std::chrono::milliseconds timeout) {
    // The id is drawn under mu_, so concurrent calls get distinct ids that tie each answer to its
    // call.
    std::uint64_t id = 0;
    {
        std::lock_guard lock(mu_);
        id = next_call_id_++;
    }
    // The strings are copied because a posted task can still run after this call has timed out and
    // returned. The webview is labelled like its window.
    auto deliver = [this, id, local_page, window = std::string(window), command = std::string(command),
                    args = std::string(args_json)]() mutable {
        std::string webview = window;
        deliver_ipc(std::move(window), std::move(webview), std::move(command), std::move(args), id,
                    local_page);
    };
    // Must run with mu_ held; it returns the first recorded answer for this id.
    auto find = [this, id]() -> std::optional<IpcAnswer> {
        for (const RecordedAnswer& a : answers_) {
            if (a.call_id == id) return a.answer;
        }
        return std::nullopt;
    };
    // On the main thread, posting and waiting would block the loop that must run the delivery. So
    // delivery happens inline, and this thread drives the loop until the answer is recorded or the
    // timeout passes.
    if (is_main_thread()) {
        deliver();
        std::optional<IpcAnswer> answer;
        run_until(
            [&] {
                std::lock_guard lock(mu_);
                answer = find();
                return answer.has_value();
            },
            timeout);
        return answer;
    }
    // A refused post yields nullopt at once rather than waiting out the timeout.
    if (!post(std::move(deliver))) return std::nullopt;
    std::unique_lock lock(mu_);
    std::optional<IpcAnswer> answer;
    // The predicate runs with mu_ held. answer_ipc_impl notifies after recording, and a timeout
    // leaves answer empty.
    answered_.wait_for(lock, timeout, [&] {
        answer = find();
        return answer.has_value();
    });
    return answer;
}

// Refuses unknown, non-action or disabled ids, as a real menu would. mu_ is released before
// delivery, so handlers run without it. An empty result from run_on_main counts as false.
bool HeadlessShell::click_tray_menu(std::string_view id) {
    return run_on_main([&] {
               {
                   std::lock_guard lock(mu_);
                   if (!tray_) return false;
                   const MenuItem* item = find_action(tray_->menu, id);
                   if (!item || !item->enabled) return false;
               }
               deliver_tray_menu(std::string(id));
               return true;
           })
        .value_or(false);
}

void HeadlessShell::second_instance(const std::vector<std::string>& argv, const std::string& cwd) {
    (void)run_on_main([&] { deliver_second_instance(argv, cwd); });
}

void HeadlessShell::open_urls(const std::vector<std::string>& urls) {
    (void)run_on_main([&] { deliver_open_urls(urls); });
}

// The window is removed only when deliver_close_request lets the close through; a refusal leaves
// it open.
bool HeadlessShell::request_close(std::string_view label) {
    const std::string name(label);
    return run_on_main([&] {
               {
                   std::lock_guard lock(mu_);
                   if (!find_window(name)) return false;
               }
               if (!deliver_close_request(name)) return false;
               std::lock_guard lock(mu_);
               std::erase_if(windows_, [&](const HeadlessWindow& w) { return w.options.label == name; });
               return true;
           })
        .value_or(false);
}

bool HeadlessShell::navigate(std::string_view label, std::string_view url) {
    return run_on_main([&] {
               std::lock_guard lock(mu_);
               // False both for an unknown label and for a URL that go_to refuses under the
               // window's navigation rule.
               HeadlessWindow* w = find_window(label);
               return w && go_to(*w, std::string(url));
           })
        .value_or(false);
}

bool HeadlessShell::minimize(std::string_view label) {
    return run_on_main([&] {
               std::lock_guard lock(mu_);
               HeadlessWindow* w = find_window(label);
               if (!w) return false;
               // Minimizing also takes focus away, as it would for a real window.
               w->minimized = true;
               w->focused = false;
               return true;
           })
        .value_or(false);
}

bool HeadlessShell::answer_dialog(std::optional<std::filesystem::path> choice) {
    // Dialogs are answered oldest first. The callback is moved out and called after unlocking, so
    // it may open another dialog.
    return run_on_main([&] {
               FolderCallback done;
               {
                   std::lock_guard lock(mu_);
                   if (open_dialogs_.empty()) return false;
                   done = std::move(open_dialogs_.front());
                   open_dialogs_.erase(open_dialogs_.begin());
               }
               done(std::move(choice));
               return true;
           })
        .value_or(false);
}

void HeadlessShell::set_launch_urls(std::vector<std::string> urls) {
    std::lock_guard lock(mu_);
    launch_urls_ = std::move(urls);
}

// ---- records ----

std::optional<HeadlessWindow> HeadlessShell::window(std::string_view label) const {
    // Labels are unique, since create_window_impl refuses duplicates, so the first match is the
    // only one.
    std::lock_guard lock(mu_);
    for (const HeadlessWindow& w : windows_) {
        if (w.options.label == label) return w;
    }
    return std::nullopt;
}

std::optional<TrayOptions> HeadlessShell::tray() const {
    std::lock_guard lock(mu_);
    return tray_;
}

std::vector<Notification> HeadlessShell::notifications() const {
    std::lock_guard lock(mu_);
    return notifications_;
}

std::vector<std::string> HeadlessShell::opened_urls() const {
    std::lock_guard lock(mu_);
    return opened_urls_;
}

bool HeadlessShell::autostart_on() const {
    std::lock_guard lock(mu_);
    return autostart_on_;
}

std::vector<std::string> HeadlessShell::autostart_args() const {
    std::lock_guard lock(mu_);
    return autostart_args_;
}

std::vector<std::string> HeadlessShell::dialog_titles() const {
    std::lock_guard lock(mu_);
    return dialog_titles_;
}

std::size_t HeadlessShell::open_dialogs() const {
    std::lock_guard lock(mu_);
    return open_dialogs_.size();
}

std::vector<RecordedAnswer> HeadlessShell::answers() const {
    std::lock_guard lock(mu_);
    return answers_;
}

std::size_t HeadlessShell::restarts() const {
    std::lock_guard lock(mu_);
    return restarts_;
}

std::optional<int> HeadlessShell::exit_code() const { return requested_exit_code(); }

std::optional<TrayImage> HeadlessShell::default_window_icon() const {
    std::lock_guard lock(mu_);
    return default_window_icon_;
}

// ---- plugins ----

ShellResult<> HeadlessShell::register_plugin_impl(ShellPlugin, const std::vector<std::string>&) {
    // The plugin and its arguments are not recorded; only an injected failure changes the result.
    std::lock_guard lock(mu_);
    if (auto error = failure(HeadlessOp::register_plugin)) return std::unexpected(*error);
    return {};
}

// ---- windows ----

HeadlessWindow* HeadlessShell::find_window(std::string_view label) {
    // Caller holds mu_. The pointer aims into windows_ and must be used before windows_ is
    // changed.
    for (HeadlessWindow& w : windows_) {
        if (w.options.label == label) return &w;
    }
    return nullptr;
}

ShellResult<HeadlessWindow*> HeadlessShell::window_for(HeadlessOp op, const std::string& label) {
    // An injected failure is checked first, so it is returned even when the window does not exist.
    if (auto error = failure(op)) return std::unexpected(*error);
    HeadlessWindow* w = find_window(label);
    if (!w) return std::unexpected(no_window(label));
    return w;
}

// Duplicate labels are refused. Each new window starts with the current default icon and with its
// size and minimum taken from options.
ShellResult<> HeadlessShell::create_window_impl(const WindowOptions& options) {
    std::lock_guard lock(mu_);
    if (auto error = failure(HeadlessOp::create_window)) return std::unexpected(*error);
    if (find_window(options.label)) {
        return std::unexpected("a window labelled `" + options.label + "` already exists");
    }
    HeadlessWindow w;
    w.options = options;
    w.url = options.url;
    w.visible = options.visible;
    w.width = options.width;
    w.height = options.height;
    w.min_width = options.min_width;
    w.min_height = options.min_height;
    w.icon = default_window_icon_;
    windows_.push_back(std::move(w));
    return {};
}

ShellResult<> HeadlessShell::show_window_impl(const std::string& label) {
    std::lock_guard lock(mu_);
    auto w = window_for(HeadlessOp::show_window, label);
    if (!w) return std::unexpected(w.error());
    (*w)->visible = true;
    return {};
}

ShellResult<> HeadlessShell::hide_window_impl(const std::string& label) {
    std::lock_guard lock(mu_);
    auto w = window_for(HeadlessOp::hide_window, label);
    if (!w) return std::unexpected(w.error());
    (*w)->visible = false;
    (*w)->focused = false;
    return {};
}

ShellResult<> HeadlessShell::unminimize_window_impl(const std::string& label) {
    std::lock_guard lock(mu_);
    auto w = window_for(HeadlessOp::unminimize_window, label);
    if (!w) return std::unexpected(w.error());
    (*w)->minimized = false;
    return {};
}

ShellResult<> HeadlessShell::focus_window_impl(const std::string& label) {
    std::lock_guard lock(mu_);
    auto w = window_for(HeadlessOp::focus_window, label);
    if (!w) return std::unexpected(w.error());
    // Only one window is focused at a time.
    for (HeadlessWindow& other : windows_) other.focused = false;
    (*w)->focused = true;
    return {};
}

ShellResult<> HeadlessShell::close_window_impl(const std::string& label) {
    std::lock_guard lock(mu_);
    auto w = window_for(HeadlessOp::close_window, label);
    if (!w) return std::unexpected(w.error());
    std::erase_if(windows_, [&](const HeadlessWindow& x) { return x.options.label == label; });
    return {};
}

// The size grows to the new minimum; for example 300x200 with minimum 400x100 becomes 400x200.
ShellResult<> HeadlessShell::set_min_size_impl(const std::string& label, double width, double height) {
    std::lock_guard lock(mu_);
    auto w = window_for(HeadlessOp::resize_window, label);
    if (!w) return std::unexpected(w.error());
    (*w)->min_width = width;
    (*w)->min_height = height;
    // As a real window grows to its new minimum.
    (*w)->width = std::max((*w)->width, width);
    (*w)->height = std::max((*w)->height, height);
    return {};
}

// A request is raised to the minimum; for example width 100 with minimum 400 gives 400.
ShellResult<> HeadlessShell::set_size_impl(const std::string& label, double width, double height) {
    std::lock_guard lock(mu_);
    auto w = window_for(HeadlessOp::resize_window, label);
    if (!w) return std::unexpected(w.error());
    (*w)->width = std::max(width, (*w)->min_width);
    (*w)->height = std::max(height, (*w)->min_height);
    return {};
}

ShellResult<> HeadlessShell::center_impl(const std::string& label) {
    std::lock_guard lock(mu_);
    // set_min_size, set_size and center all share the resize_window fault.
    auto w = window_for(HeadlessOp::resize_window, label);
    if (!w) return std::unexpected(w.error());
    (*w)->centred = true;
    return {};
}

ShellResult<> HeadlessShell::set_default_window_icon_impl(const TrayImage& icon) {
    std::lock_guard lock(mu_);
    // Also replaces the icon of every existing window, and new windows copy it.
    default_window_icon_ = icon;
    for (HeadlessWindow& w : windows_) w.icon = icon;
    return {};
}

bool HeadlessShell::window_exists_impl(const std::string& label) {
    std::lock_guard lock(mu_);
    return find_window(label) != nullptr;
}

std::vector<std::string> HeadlessShell::window_labels_impl() {
    std::lock_guard lock(mu_);
    std::vector<std::string> labels;
    for (const HeadlessWindow& w : windows_) labels.push_back(w.options.label);
    return labels;
}

ShellResult<std::string> HeadlessShell::window_url_impl(const std::string& label) {
    std::lock_guard lock(mu_);
    auto w = window_for(HeadlessOp::window_url, label);
    if (!w) return std::unexpected(w.error());
    return (*w)->url;
}

ShellResult<> HeadlessShell::navigate_window_impl(const std::string& label, const std::string& url) {
    std::lock_guard lock(mu_);
    auto w = window_for(HeadlessOp::navigate_window, label);
    if (!w) return std::unexpected(w.error());
    if (!go_to(**w, url)) return std::unexpected("navigation to " + url + " refused");
    return {};
}

bool HeadlessShell::go_to(HeadlessWindow& w, const std::string& url) {
    // Under first_http_origin, the origin is compared with the window's first URL, not its current
    // one. A refusal leaves w.url unchanged, and other rules accept any URL.
    if (w.options.navigation == NavigationRule::first_http_origin && !same_http_origin(w.options.url, url)) {
        return false;
    }
    w.url = url;
    return true;
}

// ---- IPC and events ----

void HeadlessShell::answer_ipc_impl(const std::string& window, std::uint64_t call_id,
                                    const IpcAnswer& answer) {
    {
        std::lock_guard lock(mu_);
        // Recorded even when nobody is waiting. The notify happens after unlocking, so woken
        // waiters can take mu_ at once.
        answers_.push_back(RecordedAnswer{call_id, window, answer});
    }
    answered_.notify_all();
}

ShellResult<> HeadlessShell::emit_impl(const std::string& window, const std::string& event,
                                       const std::string& payload_json) {
    std::lock_guard lock(mu_);
    auto w = window_for(HeadlessOp::emit, window);
    if (!w) return std::unexpected(w.error());
    (*w)->events.push_back(EmittedEvent{event, payload_json});
    return {};
}

// ---- tray ----

ShellResult<TrayOptions*> HeadlessShell::tray_for(HeadlessOp op) {
    // The injected failure wins over the missing-tray error.
    if (auto error = failure(op)) return std::unexpected(*error);
    if (!tray_) return std::unexpected(std::string("there is no tray icon"));
    return &*tray_;
}

ShellResult<> HeadlessShell::create_tray_impl(const TrayOptions& options) {
    std::lock_guard lock(mu_);
    if (auto error = failure(HeadlessOp::create_tray)) return std::unexpected(*error);
    // Only one tray exists at a time; remove_tray_impl must come first before creating another.
    if (tray_) return std::unexpected(std::string("the tray icon already exists"));
    tray_ = options;
    return {};
}

ShellResult<> HeadlessShell::set_tray_icon_impl(const std::optional<TrayImage>& icon) {
    std::lock_guard lock(mu_);
    auto tray = tray_for(HeadlessOp::set_tray_icon);
    if (!tray) return std::unexpected(tray.error());
    (*tray)->icon = icon;
    return {};
}

ShellResult<> HeadlessShell::set_tray_tooltip_impl(const std::string& text) {
    std::lock_guard lock(mu_);
    auto tray = tray_for(HeadlessOp::set_tray_tooltip);
    if (!tray) return std::unexpected(tray.error());
    (*tray)->tooltip = text;
    return {};
}

ShellResult<> HeadlessShell::set_tray_title_impl(const std::string& text) {
    std::lock_guard lock(mu_);
    auto tray = tray_for(HeadlessOp::set_tray_title);
    if (!tray) return std::unexpected(tray.error());
    (*tray)->title = text;
    return {};
}

ShellResult<> HeadlessShell::set_tray_menu_impl(const Menu& menu) {
    std::lock_guard lock(mu_);
    auto tray = tray_for(HeadlessOp::set_tray_menu);
    if (!tray) return std::unexpected(tray.error());
    (*tray)->menu = menu;
    return {};
}

ShellResult<> HeadlessShell::remove_tray_impl() {
    std::lock_guard lock(mu_);
    auto tray = tray_for(HeadlessOp::remove_tray);
    if (!tray) return std::unexpected(tray.error());
    tray_.reset();
    return {};
}

bool HeadlessShell::has_tray_impl() {
    std::lock_guard lock(mu_);
    return tray_.has_value();
}

// ---- the rest ----

ShellResult<> HeadlessShell::notify_impl(const std::string& title, const std::string& body) {
    std::lock_guard lock(mu_);
    if (auto error = failure(HeadlessOp::notify)) return std::unexpected(*error);
    // Notifications are kept in the order sent.
    notifications_.push_back(Notification{title, body});
    return {};
}

ShellResult<std::vector<std::string>> HeadlessShell::launch_urls_impl() {
    std::lock_guard lock(mu_);
    if (auto error = failure(HeadlessOp::launch_urls)) return std::unexpected(*error);
    // Returns a copy of the last list set by set_launch_urls, which is empty until then.
    return launch_urls_;
}

ShellResult<> HeadlessShell::enable_autostart_impl(const std::vector<std::string>& args) {
    std::lock_guard lock(mu_);
    if (auto error = failure(HeadlessOp::enable_autostart)) return std::unexpected(*error);
    autostart_on_ = true;
    // The args replace any earlier set; disabling clears them.
    autostart_args_ = args;
    return {};
}

ShellResult<> HeadlessShell::disable_autostart_impl() {
    std::lock_guard lock(mu_);
    if (auto error = failure(HeadlessOp::disable_autostart)) return std::unexpected(*error);
    autostart_on_ = false;
    autostart_args_.clear();
    return {};
}

ShellResult<bool> HeadlessShell::autostart_enabled_impl() {
    std::lock_guard lock(mu_);
    if (auto error = failure(HeadlessOp::autostart_enabled)) return std::unexpected(*error);
    return autostart_on_;
}

void HeadlessShell::pick_folder_impl(const std::string& title, FolderCallback done) {
    {
        std::lock_guard lock(mu_);
        // The title is recorded even when opening fails. On success the callback is queued until
        // answer_dialog, and on failure it is called with nullopt after the lock is released.
        dialog_titles_.push_back(title);
        if (!failure(HeadlessOp::pick_folder)) {
            open_dialogs_.push_back(std::move(done));
            return;
        }
    }
    done(std::nullopt);  // a picker that fails to open answers nothing
}

ShellResult<> HeadlessShell::open_url_impl(const std::string& url) {
    std::lock_guard lock(mu_);
    if (auto error = failure(HeadlessOp::open_url)) return std::unexpected(*error);
    opened_urls_.push_back(url);
    return {};
}

ShellResult<> HeadlessShell::restart_impl() {
    std::lock_guard lock(mu_);
    if (auto error = failure(HeadlessOp::restart)) return std::unexpected(*error);
    // Only counted; nothing restarts.
    ++restarts_;
    return {};
}

ShellResult<std::filesystem::path> HeadlessShell::app_data_dir_impl() {
    std::lock_guard lock(mu_);
    if (auto error = failure(HeadlessOp::app_data_dir)) return std::unexpected(*error);
    // The folder comes from the constructor; when none was given this fails even without an
    // injected fault.
    if (!app_data_dir_) return std::unexpected(std::string("no application data folder"));
    return *app_data_dir_;
}

}  // namespace tovik
