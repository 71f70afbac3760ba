/*
 * Checks every request on the calling thread, then hands the platform work to the *_impl methods,
 * mostly through run_on_main. A main-thread queue carries work from any thread. Tasks are posted
 * with post(), drained by run_posted(), waited for with wait_posted(), and refused once the queue
 * closes when run() returns or the shell is destroyed. IPC calls pass the command gate and the
 * argument check, then go to the built-in plugin commands or to the IPC handler. Every call is
 * answered through a Responder, whose answer is posted back to answer_ipc_impl on the main thread.
 * Events are emitted at once on the main thread; from other threads they are batched into pending
 * runs that one posted task delivers.
 */
#include "platform/shell.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <nlohmann/json.hpp>
#include <unordered_set>

#include "common/json.h"
#include "common/utf8.h"
#include "runtime/runtime.h"

namespace tovik {

namespace {

// Evaluates expr once; when it converts to false, the enclosing function returns its error as
// std::unexpected, otherwise execution goes on.
#define TOVIK_SHELL_TRY(expr)                                       \
    do {                                                            \
        if (auto tovik_check = (expr); !tovik_check) {              \
            return std::unexpected(std::move(tovik_check).error()); \
        }                                                           \
    } while (0)

using Check = ShellResult<>;

// Commands of the shell's own, as the page names them: "plugin:<group>|<command>".
constexpr std::string_view kPluginPrefix = "plugin:";

bool is_name(std::string_view text, std::size_t max) { return detail::is_shell_name(text, max); }

// Labels are limited to 128 by is_name; the error text passes the label through echo_text before
// quoting it.
Check check_label(std::string_view label) {
    if (is_name(label, 128)) return {};
    return std::unexpected("invalid window label `" + echo_text(label) + "`");
}

// Texts go into C APIs and the page: valid UTF-8 without NUL.
Check check_text(std::string_view what, std::string_view text) {
    if (is_valid_utf8(text) && text.find('\0') == std::string_view::npos) return {};
    return std::unexpected(std::string(what) + " is not valid text");
}

// Text without control characters or line breaks, for values that end up in command lines or
// single-line settings.
Check check_line(std::string_view what, std::string_view text) {
    // The byte scan runs only on text already known to be UTF-8 without NUL. Bytes of 0x80 and
    // above pass, so multi-byte characters are kept, while tab, CR and LF (all below 0x20) are
    // refused like any control byte.
    TOVIK_SHELL_TRY(check_text(what, text));
    for (char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) return std::unexpected(std::string(what) + " holds a control character");
    }
    return {};
}

// An absolute address: a scheme, then no blanks or control characters.
Check check_url(std::string_view url) {
    std::size_t i = 0;
    while (i < url.size() && url[i] != ':') {
        const char c = url[i];
        const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        if (!(alpha || (i > 0 && other))) break;
        ++i;
    }
    // A colon must directly follow a non-empty scheme, and the whole address is capped at 8192
    // bytes; nothing is required after the colon, so "a:" passes.
    bool ok = i > 0 && i < url.size() && url[i] == ':' && url.size() <= 8192;
    // Every byte is checked, not just the scheme: space, control bytes and 0x7F anywhere make the
    // address invalid; high bytes are left to the UTF-8 test below.
    for (char c : url) {
        const auto b = static_cast<unsigned char>(c);
        if (b <= 0x20 || b == 0x7F) ok = false;
    }
    if (ok && is_valid_utf8(url)) return {};
    // The refused text may not be UTF-8, so it is decoded lossily before being echoed into the
    // message.
    return std::unexpected("invalid address `" + echo_text(decode_lossy(url)) + "`");
}

Check check_json(std::string_view what, std::string_view text) {
    if (is_json_text(text)) return {};
    return std::unexpected(std::string(what) + " is not JSON");
}

// Blank or empty text yields npos and fails; the skipped blanks are the four JSON whitespace
// characters, so " {}" counts as an object.
bool is_json_object_text(std::string_view text) {
    const auto start = text.find_first_not_of(" \t\r\n");
    return start != std::string_view::npos && text[start] == '{' && is_json_text(text);
}

// Why a call's arguments cannot be handed on, or nothing when they are a JSON object. The reader
// runs only for refused text, to name the fault; the quick check passes every call first.
std::optional<std::string> args_fault(std::string_view args) {
    // Valid JSON that is not an object, such as "[]" or "42", parses and gets the fixed message
    // below; only unparsable text reaches the reader's own message.
    if (is_json_object_text(args)) return std::nullopt;
    auto parsed = parse_json(args);
    if (parsed) return std::string("expected a JSON object");
    // The reader's message quotes only the start of the token it failed in.
    return std::move(parsed.error().message);
}

std::string invalid_args(std::string_view command, std::string_view reason) {
    std::string text = "invalid args for command `";
    text.append(echo_text(command)).append("`: ").append(reason);
    return text;
}

// Sizes must be finite and positive and minimums finite and at least 0; no upper bound applies
// here and a minimum larger than the size is not refused.
Check check_size(double width, double height, double min_width, double min_height) {
    const bool ok = std::isfinite(width) && std::isfinite(height) && width > 0 && height > 0 &&
                    std::isfinite(min_width) && std::isfinite(min_height) && min_width >= 0 &&
                    min_height >= 0;
    if (ok) return {};
    return std::unexpected(std::string("invalid window size"));
}

// Each side must lie in 1..1024 and the pixel buffer hold exactly four bytes per pixel: a 16 by 16
// image needs 1024 bytes. The product is taken in std::size_t.
Check check_image(std::string_view what, const TrayImage& image) {
    constexpr std::uint32_t kMaxSide = 1024;
    const bool sides =
        image.width > 0 && image.height > 0 && image.width <= kMaxSide && image.height <= kMaxSide;
    if (sides && image.rgba.size() == std::size_t{image.width} * image.height * 4) return {};
    return std::unexpected("invalid " + std::string(what));
}

// One id set is shared across the whole tree, so an action id must be unique across all submenus,
// not only among its siblings. Depth starts at 0 for the top level, so at most eight levels of
// submenus below it are accepted.
Check check_menu(const Menu& menu, std::unordered_set<std::string>& ids, int depth) {
    if (depth > 8) return std::unexpected(std::string("menu nested too deeply"));
    for (const MenuItem& item : menu) {
        switch (item.kind) {
            case MenuItem::Kind::separator:
                break;
            case MenuItem::Kind::action:
                // check_line accepts an empty id, so the empty check below is what refuses it;
                // submenus carry no id and add nothing to the set.
                TOVIK_SHELL_TRY(check_line("menu item id", item.id));
                TOVIK_SHELL_TRY(check_text("menu item label", item.label));
                if (item.id.empty()) return std::unexpected(std::string("menu item without an id"));
                if (!ids.insert(item.id).second) {
                    return std::unexpected("menu item id `" + item.id + "` is used twice");
                }
                break;
            case MenuItem::Kind::submenu:
                TOVIK_SHELL_TRY(check_text("menu item label", item.label));
                TOVIK_SHELL_TRY(check_menu(item.items, ids, depth + 1));
                break;
        }
    }
    return {};
}

Check check_menu(const Menu& menu) {
    std::unordered_set<std::string> ids;
    return check_menu(menu, ids, 0);
}

}  // namespace

std::string command_not_found_error(std::string_view command) {
    return "Command " + echo_text(command) + " not found";
}

std::string command_not_allowed_error(std::string_view command) {
    return "command \"" + echo_text(command) + "\" is not allowed here";
}

namespace detail {
// Builds its text from the exception currently being handled, so it belongs inside a catch block.
std::string main_task_failure() { return "main-thread task failed: " + current_exception_text(); }
}  // namespace detail

MenuItem MenuItem::action(std::string id, std::string label, bool enabled) {
    return MenuItem{Kind::action, std::move(id), std::move(label), enabled, {}};
}

// Separators and submenus are built enabled and without an id; only actions take an enabled flag
// from the caller.
MenuItem MenuItem::separator() { return MenuItem{Kind::separator, {}, {}, true, {}}; }

MenuItem MenuItem::submenu(std::string label, std::vector<MenuItem> items) {
    return MenuItem{Kind::submenu, {}, std::move(label), true, std::move(items)};
}

// ---- Responder ----

struct Responder::State {
    // Called at most once, by whichever answer wins the done flag.
    Sink sink;
    std::atomic<bool> done{false};

    explicit State(Sink s) : sink(std::move(s)) {}
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    // Every Responder copy shares this state, so it is destroyed with the last copy; a call nobody
    // answered by then still reaches the page, as a failure carrying kDroppedCallError.
    ~State() {
        if (!done.load()) answer(IpcAnswer{false, std::string(kDroppedCallError)});
    }

    // Later answers return false and change nothing. The sink is moved out before the call so its
    // captures go away with it, and a throwing sink is only logged, which keeps the destructor's
    // call from throwing.
    bool answer(IpcAnswer value) {
        if (done.exchange(true)) return false;
        // Only the winner of the exchange gets here, so the sink needs no lock.
        Sink once = std::move(sink);
        try {
            if (once) once(std::move(value));
        } catch (...) {
            log_failure("ipc answer", current_exception_text());
        }
        return true;
    }
};

Responder::Responder(Sink sink) : state_(std::make_shared<State>(std::move(sink))) {}

// Text that is not JSON is turned into a rejection, so a successful answer always carries valid
// JSON; the result is true only for the answer that won.
bool Responder::resolve(std::string json_text) const {
    if (!state_) return false;
    if (!is_json_text(json_text)) {
        log_failure("ipc answer", "a command answered text that is not JSON");
        return state_->answer(IpcAnswer{false, "the command answered with invalid JSON"});
    }
    return state_->answer(IpcAnswer{true, std::move(json_text)});
}

bool Responder::reject(std::string error_text) const {
    if (!state_) return false;
    return state_->answer(IpcAnswer{false, std::move(error_text)});
}

bool Responder::answered() const { return state_ && state_->done.load(); }

// ---- main-thread queue ----

struct Shell::MainQueue {
    using Task = std::move_only_function<void()>;

    std::mutex mu;
    std::condition_variable cv;
    std::deque<Task> tasks;
    // Optional hook, set through set_main_waker, called outside the lock when a task lands in an
    // empty queue, so it may itself post without deadlocking.
    std::function<void()> waker;
    // Once set by close(), push refuses every task and waiters stop waiting.
    bool closed = false;

    // Returns false on a closed queue; the refused task is destroyed when push returns. The waker
    // is copied under the lock and called after it is released.
    bool push(Task task) {
        // Consumers drain the whole queue before they wait, so only the first task of a batch
        // needs to wake them: a burst of posts (a job's output lines) costs no wake-up each.
        std::function<void()> wake;
        bool was_empty = false;
        {
            std::lock_guard lock(mu);
            if (closed) return false;
            was_empty = tasks.empty();
            tasks.push_back(std::move(task));
            if (was_empty) wake = waker;
        }
        if (!was_empty) return true;
        cv.notify_all();
        if (wake) wake();
        return true;
    }

    // Takes one task at a time and releases the lock before the caller runs it, so a running task
    // may post more.
    std::optional<Task> pop() {
        std::lock_guard lock(mu);
        if (tasks.empty()) return std::nullopt;
        Task task = std::move(tasks.front());
        tasks.pop_front();
        return task;
    }

    // Returns at the deadline, or earlier when work arrives, the queue closes or stop is set; the
    // predicate absorbs spurious wake-ups.
    void wait(std::chrono::steady_clock::time_point deadline, const std::atomic<bool>& stop) {
        std::unique_lock lock(mu);
        cv.wait_until(lock, deadline, [&] { return !tasks.empty() || closed || stop.load(); });
    }

    // Wakes waiters after a flag they test changed; taking the lock first means none misses it.
    void notify() {
        { std::lock_guard lock(mu); }
        cv.notify_all();
    }

    void close() {
        // Tasks are moved out under the lock and destroyed only after it is released, because a
        // destroyed task may push, and push takes mu.
        std::deque<Task> dropped;
        {
            std::lock_guard lock(mu);
            closed = true;
            dropped.swap(tasks);
            waker = nullptr;
        }
        cv.notify_all();
        // Dropped tasks may own responders, whose destruction posts again; the queue is closed.
        dropped.clear();
    }
};

// The constructing thread counts as the main thread until run() records its own. The queue is
// shared so that responders can hold it weakly.
Shell::Shell() : queue_(std::make_shared<MainQueue>()), main_thread_(std::this_thread::get_id()) {}

Shell::~Shell() { queue_->close(); }

// ---- plugins ----

ShellResult<> Shell::register_plugin(ShellPlugin plugin, std::vector<std::string> launch_args) {
    // Launch arguments belong only to launch at login; each one must be a single line without
    // control characters.
    if (plugin != ShellPlugin::autostart && !launch_args.empty()) {
        return std::unexpected(std::string("only launch at login takes launch arguments"));
    }
    for (const std::string& arg : launch_args) TOVIK_SHELL_TRY(check_line("launch argument", arg));
    {
        // The duplicate test and the final record take mu_ separately, and register_plugin_impl
        // runs with the lock released. A plugin is recorded only after its impl succeeds, so a
        // failed registration can be tried again.
        std::lock_guard lock(mu_);
        if (std::find(plugins_.begin(), plugins_.end(), plugin) != plugins_.end()) {
            return std::unexpected(std::string("the plugin is already registered"));
        }
    }
    TOVIK_SHELL_TRY(register_plugin_impl(plugin, launch_args));
    std::lock_guard lock(mu_);
    plugins_.push_back(plugin);
    if (plugin == ShellPlugin::autostart) autostart_launch_args_ = std::move(launch_args);
    return {};
}

std::vector<ShellPlugin> Shell::registered_plugins() const {
    std::lock_guard lock(mu_);
    return plugins_;
}

std::vector<std::string> Shell::autostart_launch_args() const {
    std::lock_guard lock(mu_);
    return autostart_launch_args_;
}

// ---- windows ----

ShellResult<> Shell::create_window(const WindowOptions& options) {
    // All validation happens on the calling thread, so a bad request fails without a trip to the
    // main thread.
    TOVIK_SHELL_TRY(check_label(options.label));
    TOVIK_SHELL_TRY(check_text("window title", options.title));
    TOVIK_SHELL_TRY(check_url(options.url));
    TOVIK_SHELL_TRY(check_size(options.width, options.height, options.min_width, options.min_height));
    return run_on_main([&] { return create_window_impl(options); });
}

ShellResult<> Shell::show_window(std::string_view label) {
    TOVIK_SHELL_TRY(check_label(label));
    return run_on_main([&] { return show_window_impl(std::string(label)); });
}

ShellResult<> Shell::hide_window(std::string_view label) {
    TOVIK_SHELL_TRY(check_label(label));
    return run_on_main([&] { return hide_window_impl(std::string(label)); });
}

ShellResult<> Shell::unminimize_window(std::string_view label) {
    TOVIK_SHELL_TRY(check_label(label));
    return run_on_main([&] { return unminimize_window_impl(std::string(label)); });
}

ShellResult<> Shell::focus_window(std::string_view label) {
    TOVIK_SHELL_TRY(check_label(label));
    return run_on_main([&] { return focus_window_impl(std::string(label)); });
}

ShellResult<> Shell::close_window(std::string_view label) {
    TOVIK_SHELL_TRY(check_label(label));
    return run_on_main([&] { return close_window_impl(std::string(label)); });
}

// An invalid label answers false without reaching the main thread; a failed hop also reads as
// false.
bool Shell::window_exists(std::string_view label) {
    if (!check_label(label)) return false;
    return run_on_main([&] { return window_exists_impl(std::string(label)); }).value_or(false);
}

std::vector<std::string> Shell::window_labels() {
    // An empty list comes back both when there are no windows and when the main-thread hop fails.
    return run_on_main([&] { return window_labels_impl(); }).value_or(std::vector<std::string>{});
}

void Shell::set_close_request_handler(CloseRequestHandler handler) {
    std::lock_guard lock(mu_);
    // Handlers are swapped under mu_; the deliver_* methods copy them under the same lock and call
    // the copy unlocked.
    close_request_handler_ = std::move(handler);
}

ShellResult<> Shell::set_default_window_icon(const TrayImage& icon) {
    TOVIK_SHELL_TRY(check_image("window icon", icon));
    return run_on_main([&] { return set_default_window_icon_impl(icon); });
}

// ---- IPC and events ----

void Shell::set_ipc_handler(IpcHandler handler) {
    std::lock_guard lock(mu_);
    ipc_handler_ = std::move(handler);
}

Responder Shell::make_responder(std::string window, std::uint64_t call_id) {
    // The answer is carried out on the main thread. A responder may outlive the shell; its
    // answer then finds the queue gone or closed and is dropped.
    std::weak_ptr<MainQueue> queue = queue_;
    // The sink holds the queue weakly and posts the answer as a task; once the queue is closed
    // push refuses it and the answer is dropped, so answer_ipc_impl runs only from the shell's
    // queue.
    return Responder([this, queue, window = std::move(window), call_id](IpcAnswer answer) mutable {
        auto live = queue.lock();
        if (!live) return;
        live->push([this, window = std::move(window), call_id, answer = std::move(answer)] {
            answer_ipc_impl(window, call_id, answer);
        });
    });
}

void Shell::set_command_gate(CommandGate gate) {
    std::lock_guard lock(mu_);
    command_gate_ = std::move(gate);
}

void Shell::deliver_ipc(std::string window, std::string webview, std::string command, std::string args,
                        std::uint64_t call_id, bool local_page) {
    // The responder exists before any check, so every early return below still answers the page.
    Responder responder = make_responder(window, call_id);
    IpcHandler handler;
    CommandGate gate;
    {
        std::lock_guard lock(mu_);
        handler = ipc_handler_;
        gate = command_gate_;
    }
    bool allowed = false;
    try {
        // Without a gate only the program's own page in the main window may call. A throwing gate
        // is logged and counts as a refusal, since allowed stays false.
        allowed = gate ? gate(command, window, webview, local_page) : window == kMainWindow && local_page;
    } catch (...) {
        log_failure("command gate", current_exception_text());
    }
    if (!allowed) {
        responder.reject(command_not_allowed_error(command));
        return;
    }
    // Arguments are checked before routing, so plugin commands and the handler only ever see a
    // JSON object.
    if (auto fault = args_fault(args)) {
        responder.reject(invalid_args(command, *fault));
        return;
    }
    if (command.starts_with(kPluginPrefix)) {
        handle_plugin_command(window, command, args, responder);
        return;
    }
    bool handled = false;
    if (handler) {
        try {
            // The handler returns whether it took the command. One that takes it and never answers
            // still answers through the shared state's destructor. A throw after an answer leaves
            // that answer, because the later reject returns false.
            handled = handler(IpcCall{std::move(window), command, std::move(args), responder});
        } catch (...) {
            const std::string text = current_exception_text();
            log_failure("ipc handler", text);
            responder.reject("command `" + echo_text(command) + "` failed: " + text);
            return;
        }
    }
    if (!handled) responder.reject(command_not_found_error(command));
}

void Shell::handle_plugin_command(const std::string& window, const std::string& command,
                                  const std::string& args, const Responder& responder) {
    // The arguments are parsed again here to read fields; deliver_ipc has already made sure they
    // are an object.
    auto parsed = parse_json(args);
    if (!parsed || !parsed->is_object()) {
        responder.reject("invalid args for command `" + echo_text(command) + "`: expected a JSON object");
        return;
    }
    const Json& a = *parsed;
    auto bad_args = [&] { responder.reject("invalid args for command `" + echo_text(command) + "`"); };
    // The page keeps its listeners itself and filters by name; the shell only hands the id
    // back, so that unlisten can name it.
    auto event_and_id = [&](const char* id_key) -> std::optional<std::string> {
        const auto event = a.find("event");
        const auto id = a.find(id_key);
        if (event == a.end() || !event->is_string() || !is_name(event->get_ref<const std::string&>(), 64)) {
            return std::nullopt;
        }
        if (id == a.end() || !id->is_number_integer()) return std::nullopt;
        return to_json_text(*id);
    };
    // Two sizes in logical pixels; a minimum may be 0 (no minimum), a size may not.
    auto sizes = [&](bool minimum) -> std::optional<std::pair<double, double>> {
        const auto w = a.find("width");
        const auto h = a.find("height");
        if (w == a.end() || h == a.end() || !w->is_number() || !h->is_number()) return std::nullopt;
        const double width = w->get<double>();
        const double height = h->get<double>();
        constexpr double kMaxSide = 100000;
        auto fits = [&](double v) { return std::isfinite(v) && (minimum ? v >= 0 : v > 0) && v <= kMaxSide; };
        if (!fits(width) || !fits(height)) return std::nullopt;
        return std::pair{width, height};
    };
    // Success resolves with the JSON text "null"; a failure rejects with the impl's error text.
    auto answer = [&](const ShellResult<>& done) {
        if (done) {
            responder.resolve("null");
        } else {
            responder.reject(done.error());
        }
    };

    if (command == "plugin:event|listen") {
        if (auto id = event_and_id("handler")) {
            responder.resolve(*id);
        } else {
            bad_args();
        }
    } else if (command == "plugin:event|unlisten") {
        if (event_and_id("eventId")) {
            responder.resolve("null");
        } else {
            bad_args();
        }
    } else if (command == "plugin:window|set_min_size") {
        if (auto s = sizes(true)) {
            answer(set_min_size_impl(window, s->first, s->second));
        } else {
            bad_args();
        }
    } else if (command == "plugin:window|set_size") {
        if (auto s = sizes(false)) {
            answer(set_size_impl(window, s->first, s->second));
        } else {
            bad_args();
        }
    } else if (command == "plugin:window|center") {
        answer(center_impl(window));
    } else if (command == "plugin:window|close") {
        close_from_page(window, responder);
    } else {
        responder.reject("command \"" + echo_text(command) + "\" is not supported");
    }
}

void Shell::close_from_page(const std::string& window, const Responder& responder) {
    // Carried out from the queue rather than inside the page's message, so that the web view is
    // not destroyed while it is still delivering.
    const bool queued = post([this, window, responder] {
        // deliver_close_request answers true when there is no handler or it threw; when it answers
        // false the window stays open and the page still receives null.
        if (deliver_close_request(window)) {
            // Gone already when the handler closed it itself.
            if (auto closed = close_window_impl(window); !closed && window_exists_impl(window)) {
                responder.reject(closed.error());
                return;
            }
        }
        responder.resolve("null");
    });
    // When the queue is closed the page is told the main thread is gone.
    if (!queued) responder.reject(std::string(kMainThreadGone));
}

// Payloads are stored back to back in one string with their end offsets: appending "1" and then
// "{}" gives "1{}" with ends {1, 3}.
void JsonTextRun::append(const JsonText& payload) {
    texts_.append(payload.text());
    ends_.push_back(texts_.size());
}

// Called under events_mu_. Slots [0, pending_count_) hold queued runs, and later slots are spares.
// A payload for the same event as the last run joins it, while another event opens a new run,
// which keeps the order across events.
Shell::PendingRun& Shell::pending_run_for(std::string_view event) {
    if (pending_count_ > 0 && pending_runs_[pending_count_ - 1].event == event) {
        return pending_runs_[pending_count_ - 1];
    }
    // Runs of earlier deliveries are written over in place: their buffers stay in use instead
    // of being made on one thread and freed on another for every burst.
    if (pending_count_ == pending_runs_.size()) pending_runs_.emplace_back();
    PendingRun& run = pending_runs_[pending_count_++];
    run.event.assign(event);
    run.payloads.clear();
    return run;
}

// Posts the one delivery task of a batch; when the queue refuses it, the queued runs are discarded
// by resetting the count, and their buffers stay as spares.
bool Shell::post_pending_delivery() {
    if (post([this] { deliver_pending_events(); })) return true;
    std::lock_guard lock(events_mu_);
    pending_count_ = 0;
    return false;
}

// Slices each payload out by its end offset, as in ends {1, 3} giving "1" then "{}". Sending goes
// on after a failure, and only the first error is kept in result.
void Shell::emit_run_here(std::string_view event, const JsonTextRun& payloads, ShellResult<>& result) {
    const std::string window(kMainWindow);
    const std::string name(event);
    std::string text;
    std::size_t begin = 0;
    for (const std::size_t end : payloads.ends_) {
        text.assign(payloads.texts_, begin, end - begin);
        begin = end;
        auto sent = emit_impl(window, name, text);
        if (!sent && result) result = std::move(sent);
    }
}

template <typename Payloads, typename Text>
ShellResult<> Shell::deliver_events(std::string_view event, Payloads& payloads, Text text) {
    if (std::empty(payloads)) return {};
    // On the main thread each payload is emitted at once and the first failure is returned.
    if (is_main_thread()) {
        const std::string window(kMainWindow);
        const std::string name(event);
        ShellResult<> result;
        std::string one;
        for (auto& payload : payloads) {
            one.assign(text(payload));
            auto sent = emit_impl(window, name, one);
            if (!sent && result) result = std::move(sent);
        }
        return result;
    }
    bool first = false;
    {
        std::lock_guard lock(events_mu_);
        // Only the thread that finds no runs queued posts the delivery task; later callers rely on
        // that task, which has not yet reset the count. Off the main thread success means queued,
        // not delivered.
        first = pending_count_ == 0;
        JsonTextRun& run = pending_run_for(event).payloads;
        for (auto& payload : payloads) {
            run.texts_.append(text(payload));
            run.ends_.push_back(run.texts_.size());
        }
    }
    if (first && !post_pending_delivery()) return std::unexpected(std::string(kMainThreadGone));
    return {};
}

ShellResult<> Shell::emit(std::string_view event, std::string payload_json) {
    // The lossy decode lets a name that is not UTF-8 be quoted in the error.
    if (!is_name(event, 64)) return std::unexpected("invalid event name `" + echo_text(decode_lossy(event)) + "`");
    TOVIK_SHELL_TRY(check_json("event payload", payload_json));
    auto payloads = std::span(&payload_json, 1);
    return deliver_events(event, payloads, [](const std::string& payload) -> std::string_view { return payload; });
}

ShellResult<> Shell::emit(EventName event, JsonText payload) {
    return emit(event, std::span<const JsonText>(&payload, 1));
}

ShellResult<> Shell::emit(EventName event, std::span<const JsonText> payloads) {
    return deliver_events(event.view(), payloads,
                          [](const JsonText& payload) -> std::string_view { return payload.text(); });
}

// The caller's run is consumed on both paths: payloads is left empty, ready for reuse.
ShellResult<> Shell::emit(EventName event, JsonTextRun& payloads) {
    if (payloads.empty()) return {};
    if (is_main_thread()) {
        ShellResult<> result;
        emit_run_here(event.view(), payloads, result);
        payloads.clear();
        return result;
    }
    bool first = false;
    {
        std::lock_guard lock(events_mu_);
        first = pending_count_ == 0;
        JsonTextRun& run = pending_run_for(event.view()).payloads;
        // After the swap the caller holds the run's old spare buffers, so buffers keep cycling
        // between producer and queue. Appending instead shifts the ends: a run "1" {1} plus "{}"
        // {2} becomes "1{}" {1, 3}.
        if (run.empty()) {
            // The common case of a burst: the buffers change hands, nothing is copied.
            run.texts_.swap(payloads.texts_);
            run.ends_.swap(payloads.ends_);
        } else {
            const std::size_t offset = run.texts_.size();
            run.texts_.append(payloads.texts_);
            for (const std::size_t end : payloads.ends_) run.ends_.push_back(offset + end);
        }
    }
    payloads.clear();
    if (first && !post_pending_delivery()) return std::unexpected(std::string(kMainThreadGone));
    return {};
}

// Runs are taken under the lock and emitted after it is released, so other threads can queue the
// next batch meanwhile. Resetting the count makes the next emit post a new task. delivering_ is
// touched only here, on the main thread.
void Shell::deliver_pending_events() {
    constexpr std::size_t kSpareRuns = 64;
    constexpr std::size_t kSpareBytes = 1024 * 1024;  // a few read blocks of short lines
    std::size_t count = 0;
    {
        std::lock_guard lock(events_mu_);
        delivering_.swap(pending_runs_);  // the delivered runs come back as spares
        count = std::exchange(pending_count_, 0);
    }
    ShellResult<> ignored;  // a failure of a queued event has no one to go to
    for (std::size_t i = 0; i < count; ++i) {
        PendingRun& run = delivering_[i];
        emit_run_here(run.event, run.payloads, ignored);
        // Buffers grown beyond 1 MiB are freed rather than kept, and at most 64 spare runs are
        // kept for reuse.
        if (run.payloads.texts_.capacity() > kSpareBytes) {
            run.payloads = JsonTextRun();
        } else {
            run.payloads.clear();
        }
    }
    if (delivering_.size() > kSpareRuns) delivering_.resize(kSpareRuns);
}

// ---- tray ----

ShellResult<> Shell::create_tray(const TrayOptions& options) {
    // The icon is optional, and only a present one is checked.
    if (options.icon) TOVIK_SHELL_TRY(check_image("tray image", *options.icon));
    TOVIK_SHELL_TRY(check_text("tray tooltip", options.tooltip));
    TOVIK_SHELL_TRY(check_text("tray title", options.title));
    TOVIK_SHELL_TRY(check_menu(options.menu));
    return run_on_main([&] { return create_tray_impl(options); });
}

ShellResult<> Shell::set_tray_icon(std::optional<TrayImage> icon) {
    if (icon) TOVIK_SHELL_TRY(check_image("tray image", *icon));
    return run_on_main([&] { return set_tray_icon_impl(icon); });
}

ShellResult<> Shell::set_tray_tooltip(std::string_view text) {
    TOVIK_SHELL_TRY(check_text("tray tooltip", text));
    return run_on_main([&] { return set_tray_tooltip_impl(std::string(text)); });
}

ShellResult<> Shell::set_tray_title(std::string_view text) {
    TOVIK_SHELL_TRY(check_text("tray title", text));
    return run_on_main([&] { return set_tray_title_impl(std::string(text)); });
}

ShellResult<> Shell::set_tray_menu(const Menu& menu) {
    TOVIK_SHELL_TRY(check_menu(menu));
    return run_on_main([&] { return set_tray_menu_impl(menu); });
}

ShellResult<> Shell::remove_tray() {
    return run_on_main([&] { return remove_tray_impl(); });
}

bool Shell::has_tray() {
    return run_on_main([&] { return has_tray_impl(); }).value_or(false);
}

void Shell::set_tray_menu_handler(TrayMenuHandler handler) {
    std::lock_guard lock(mu_);
    tray_menu_handler_ = std::move(handler);
}

// ---- notifications, instances, links ----

ShellResult<> Shell::notify(std::string_view title, std::string_view body) {
    TOVIK_SHELL_TRY(check_text("notification title", title));
    TOVIK_SHELL_TRY(check_text("notification body", body));
    // An empty title is refused after the text checks; the body may be empty.
    if (title.empty()) return std::unexpected(std::string("notification without a title"));
    return run_on_main([&] { return notify_impl(std::string(title), std::string(body)); });
}

void Shell::set_second_instance_handler(SecondInstanceHandler handler) {
    std::lock_guard lock(mu_);
    second_instance_handler_ = std::move(handler);
}

ShellResult<std::vector<std::string>> Shell::launch_urls() {
    return run_on_main([&] { return launch_urls_impl(); });
}

void Shell::set_open_url_handler(OpenUrlHandler handler) {
    std::lock_guard lock(mu_);
    open_url_handler_ = std::move(handler);
}

// ---- launch at login, dialogs, opener, updater ----

ShellResult<> Shell::enable_autostart(const std::vector<std::string>& args) {
    // Launch-at-login calls, like restart and app_data_dir below, run on the calling thread rather
    // than through run_on_main.
    for (const std::string& arg : args) TOVIK_SHELL_TRY(check_line("launch argument", arg));
    return enable_autostart_impl(args);
}

ShellResult<> Shell::disable_autostart() { return disable_autostart_impl(); }

ShellResult<bool> Shell::autostart_enabled() { return autostart_enabled_impl(); }

// Always posted, even from the main thread, so this returns before the picker opens; done is
// called later by pick_folder_impl.
ShellResult<> Shell::pick_folder(std::string_view title, FolderCallback done) {
    TOVIK_SHELL_TRY(check_text("dialog title", title));
    if (!done) return std::unexpected(std::string("folder picker without a callback"));
    const bool queued = post([this, title = std::string(title), done = std::move(done)]() mutable {
        pick_folder_impl(title, std::move(done));
    });
    if (!queued) return std::unexpected(std::string(kMainThreadGone));
    return {};
}

ShellResult<> Shell::open_url(std::string_view url) {
    TOVIK_SHELL_TRY(check_url(url));
    return run_on_main([&] { return open_url_impl(std::string(url)); });
}

ShellResult<> Shell::restart() { return restart_impl(); }

// ---- main thread and loop ----

bool Shell::post(std::move_only_function<void()> fn) {
    // An empty function is refused instead of being queued.
    if (!fn) return false;
    return queue_->push(std::move(fn));
}

bool Shell::is_main_thread() const { return std::this_thread::get_id() == main_thread_.load(); }

ShellResult<std::filesystem::path> Shell::app_data_dir() { return app_data_dir_impl(); }

// The calling thread becomes the main thread. When run_impl returns the queue is closed, and the
// exit code defaults to 0 when exit was never called.
int Shell::run() {
    main_thread_.store(std::this_thread::get_id());
    run_impl();
    // Anyone still waiting for the main thread gets kMainThreadGone instead of hanging.
    queue_->close();
    std::lock_guard lock(mu_);
    return exit_code_.value_or(0);
}

// The first exit code is kept and later ones are ignored. The flag is set and waiters are notified
// before exit_impl, so a thread in wait_posted returns promptly.
void Shell::exit(int code) {
    {
        std::lock_guard lock(mu_);
        if (!exit_code_) exit_code_ = code;
    }
    exit_requested_.store(true);
    queue_->notify();
    exit_impl(code);
}

// ---- for backends ----

void Shell::deliver_tray_menu(const std::string& id) {
    // Like the other deliver_* methods, the handler is copied under mu_ and called without it, so
    // it may replace handlers or call back into the shell; a throw is logged, not passed on.
    TrayMenuHandler handler;
    {
        std::lock_guard lock(mu_);
        handler = tray_menu_handler_;
    }
    if (!handler) return;
    try {
        handler(id);
    } catch (...) {
        log_failure("tray menu handler", current_exception_text());
    }
}

void Shell::deliver_second_instance(const std::vector<std::string>& argv, const std::string& cwd) {
    SecondInstanceHandler handler;
    {
        std::lock_guard lock(mu_);
        handler = second_instance_handler_;
    }
    if (!handler) return;
    try {
        handler(argv, cwd);
    } catch (...) {
        log_failure("second instance handler", current_exception_text());
    }
}

void Shell::deliver_open_urls(const std::vector<std::string>& urls) {
    OpenUrlHandler handler;
    {
        std::lock_guard lock(mu_);
        handler = open_url_handler_;
    }
    if (!handler) return;
    try {
        handler(urls);
    } catch (...) {
        log_failure("open-url handler", current_exception_text());
    }
}

bool Shell::deliver_close_request(const std::string& label) {
    CloseRequestHandler handler;
    {
        std::lock_guard lock(mu_);
        handler = close_request_handler_;
    }
    // With no handler, or one that throws, the close goes ahead.
    if (!handler) return true;
    try {
        return handler(label);
    } catch (...) {
        log_failure("close request handler", current_exception_text());
        return true;
    }
}

std::size_t Shell::run_posted() {
    std::size_t count = 0;
    // Keeps popping until the queue is empty, including tasks posted by the tasks it runs; a task
    // that throws is logged and still counted.
    while (auto task = queue_->pop()) {
        try {
            (*task)();
        } catch (...) {
            log_failure("main-thread task", current_exception_text());
        }
        ++count;
    }
    return count;
}

void Shell::wait_posted(std::chrono::steady_clock::time_point deadline) {
    // Also returns early once exit has been requested.
    queue_->wait(deadline, exit_requested_);
}

bool Shell::exit_requested() const { return exit_requested_.load(); }

std::optional<int> Shell::requested_exit_code() const {
    std::lock_guard lock(mu_);
    return exit_code_;
}

void Shell::set_main_waker(std::function<void()> waker) {
    // Set under the queue's lock because push reads it there before calling it outside the lock.
    std::lock_guard lock(queue_->mu);
    queue_->waker = std::move(waker);
}

}  // namespace tovik
