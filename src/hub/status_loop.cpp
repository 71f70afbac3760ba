/*
 * Runs a background loop that every six seconds asks the plugin for its status and carries the
 * result into the shell. Each pass that gets an answer may start a bridge refresh, may start an
 * app-typing pass, and, every fifth such pass, may check for phones waiting for access. It then
 * emits the raw answer as a "status" event and either updates the tray or raises an attention
 * notification. The StatusLoop object keeps what must last across passes: the last badge, the
 * phone ids already announced, the last outdated pair and the version-change flag. Two shared
 * atomic flags keep at most one refresh and one typing pass running; the started threads clear
 * them when they finish. The seams let a different clock and thread starters replace the real
 * ones.
 */
#include "hub/status_loop.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "hub/tray_icon.h"
#include "app_typing/session.h"
#include "app_typing/setting.h"
#include "common/small_file.h"
#include "common/unicode.h"
#include "common/utf8.h"
#include "core/build_settings.h"
#include "hub/quick_commands.h"
#include "hub/status_lines.h"
#include "hub/tray.h"
#include "platform/shell.h"
#include "core/plugin_cmd.h"
#include "plugin/plugin_run.h"

namespace tovik {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// run sleeps before each pass, so the first status request comes one period after the loop starts.
constexpr auto kPassPeriod = 6s;
// The same outdated pair triggers another refresh only after this long.
constexpr auto kOutdatedRefreshEvery = 300s;
// Counted in passes that got an answer, not in elapsed time.
constexpr std::size_t kPhoneCheckEvery = 5;
// Longer or empty version texts make outdated_pair reject the whole pair.
constexpr std::size_t kMaxBridgeVersionBytes = 32;
// A last-run file larger than this is read as absent, so the version counts as changed.
constexpr std::size_t kMaxVersionFileBytes = 256;

struct Phrases {
    std::string_view session_needs_you;
    std::string_view new_phone_title;  // "{}" takes the phone's name
    std::string_view new_phone_body;
};

constexpr Phrases kEnglish = {
    "A session needs you.",
    "A new phone wants access: {}",
    "Open Tovik Hub and type the code it shows on the new phone (or deny it).",
};
constexpr Phrases kPortuguese = {
    "Uma sess\u00e3o precisa de voc\u00ea.",
    "Novo celular quer acessar: {}",
    "Abra o Tovik Hub: digite no celular o c\u00f3digo que ele mostra (ou recuse).",
};

const Phrases& phrases(bool portuguese) { return portuguese ? kPortuguese : kEnglish; }

// Replaces only the first "{}". A pattern without one is returned unchanged.
std::string fill(std::string_view pattern, std::string_view value) {
    std::string out(pattern);
    if (const auto at = out.find("{}"); at != std::string::npos) out.replace(at, 2, value);
    return out;
}

PluginCmd plugin_cmd(std::string_view text) {
    // Fixed texts of this file: a failure here is a programming error, caught by the tests.
    auto cmd = read_plugin_cmd_text(text);
    if (!cmd) std::abort();
    return std::move(*cmd);
}

// The last outdated pair that caused a refresh, and when it did.
struct Outdated {
    std::string version;
    std::string current;
    Clock::time_point seen;
};

// The bridge versions the plugin reports as outdated, when both are texts of 1 to 32 bytes.
std::optional<std::pair<std::string, std::string>> outdated_pair(const Json& answer) {
    if (!answer.is_object()) return std::nullopt;
    const auto found = answer.find("bridgeOutdated");
    if (found == answer.end() || !found->is_object()) return std::nullopt;
    const auto text = [&](std::string_view key) -> std::optional<std::string> {
        const auto member = found->find(key);
        if (member == found->end() || !member->is_string()) return std::nullopt;
        const auto& value = member->get_ref<const std::string&>();
        if (value.empty() || value.size() > kMaxBridgeVersionBytes) return std::nullopt;
        return value;
    };
    auto version = text("version");
    auto current = text("current");
    if (!version || !current) return std::nullopt;
    return std::pair{std::move(*version), std::move(*current)};
}

// Only a JSON boolean true counts; a string "true" or a missing "phone" means the relay is off.
bool phone_relay_on(const Json& answer) {
    if (!answer.is_object()) return false;
    const auto phone = answer.find("phone");
    if (phone == answer.end() || !phone->is_object()) return false;
    const auto on = phone->find("on");
    return on != phone->end() && on->is_boolean() && on->get<bool>();
}

// Any std::system_error from the std::thread constructor reaches the caller.
void start_detached(std::function<void()> work) { std::thread(std::move(work)).detach(); }

// A pass on a new thread of its own; it hands the flag back when it ends. A thread that cannot
// be made hands it back at once, so a later cycle tries again.
void start_app_typing_thread(AppTypingStart start) {
    // Copied before start is moved into the thread, so the flag can still be reset in the catch.
    const auto running = start.running;
    try {
        std::thread(typing_thread_main, std::move(start)).detach();
    } catch (const std::system_error&) {
        running->store(false);
    }
}

class StatusLoop {
public:
    // The seam's clock is kept only by reference and must outlive the loop. The constructor
    // compares the last-run version file, trimmed, with the running version. A missing data
    // folder, a missing or oversized file, or invalid UTF-8 leaves version_changed_ true, so the
    // first answered pass forces a refresh.
    StatusLoop(App app, StatusLoopSeams seams)
        : app_(std::move(app)),
          state_(app_.state),
          clock_(seams.clock ? *seams.clock : system_clock()),
          start_thread_(seams.start_thread ? std::move(seams.start_thread) : start_detached),
          start_app_typing_(seams.start_app_typing ? std::move(seams.start_app_typing)
                                                   : start_app_typing_thread),
          current_version_(program_version()) {
        if (auto folder = app_.shell.app_data_dir()) version_path_ = *folder / kLastRunVersionFile;
        std::optional<std::string> last;
        if (version_path_) last = read_small_file(*version_path_, kMaxVersionFileBytes);
        version_changed_ = !(last && is_valid_utf8(*last) && trim_white(*last) == current_version_);
    }

    // Ends as soon as sleep_for returns false; a pass already running finishes first.
    void run(std::stop_token stop) {
        while (clock_.sleep_for(kPassPeriod, stop)) pass();
    }

private:
    // A copy taken under the live lock, so the pass runs without holding it.
    std::optional<PluginLaunch> launch() {
        return state_->live.with([](const LiveState& live) { return live.launch; });
    }

    bool portuguese() {
        return state_->live.with([](const LiveState& live) { return live.lang == "pt"; });
    }

    std::optional<Json> run_cmd(const PluginLaunch& launch, const PluginCmd& cmd) {
        return run_plugin_cmd(launch, state_->child_path(), cmd, state_->marketplace_url).json;
    }

    void pass() {
        const auto launch = this->launch();
        if (!launch) return;
        // The install flow is moving the plugin's data folder: this pass is skipped, not delayed.
        if (!state_->plugin_runs.lets_run()) return;
        // No answer skips everything below, including the tray update and the pass counter.
        const auto answer = run_cmd(*launch, plugin_cmd(R"({"cmd":"status"})"));
        if (!answer) return;

        refresh_check(*launch, *answer);
        app_typing_check(*answer);
        // The counter rises only here, so phones are checked on answered passes 5, 10, 15 and so
        // on.
        if (++successful_passes_ % kPhoneCheckEvery == 0) pending_phone_check(*launch, *answer);

        const StatusSummary summary = summarize_status(*answer);
        const bool pt = portuguese();
        const std::vector<std::string> lines = status_lines(summary, pt);
        (void)app_.shell.emit("status", to_json_text(*answer));
        // Without a tray, the notification fires only on the change into Attention, so a session
        // left waiting notifies once. previous_badge_ is updated in both branches.
        if (state_->tray_enabled.load()) {
            update_tray(summary.badge, lines, pt);
        } else if (summary.badge == TrayBadge::Attention && previous_badge_ != TrayBadge::Attention) {
            NotificationText note{.body = std::string(phrases(pt).session_needs_you)};
            titled_notification(note);
            (void)app_.shell.notify(note.title, note.body);
        }
        previous_badge_ = summary.badge;
    }

    // Nothing happens while a refresh thread still runs. A changed program version outranks an
    // outdated report and refreshes only once. An outdated pair refreshes when it is new, differs
    // from the last one, or was last acted on at least 300 whole seconds ago: seen at t=0, the
    // same pair is not due at t=299 but is due at t=300.
    void refresh_check(const PluginLaunch& launch, const Json& answer) {
        if (refresh_running_->load()) return;
        const auto now = clock_.now();
        if (version_changed_) {
            version_changed_ = false;
            refresh(launch);
            return;
        }
        auto pair = outdated_pair(answer);
        if (!pair) return;
        const bool due =
            !outdated_seen_ || outdated_seen_->version != pair->first ||
            outdated_seen_->current != pair->second ||
            std::chrono::floor<std::chrono::seconds>(now - outdated_seen_->seen) >= kOutdatedRefreshEvery;
        if (!due) return;
        outdated_seen_ = Outdated{std::move(pair->first), std::move(pair->second), now};
        refresh(launch);
    }

    // The running version is written before the refresh starts, so a successful write stops the
    // next start from forcing another one. The flag is set before the thread starts, and the
    // thread captures shared copies rather than this.
    void refresh(const PluginLaunch& launch) {
        if (version_path_) {
            // Failures only mean the refresh comes again at the next start.
            (void)make_folder(version_path_->parent_path());
            (void)write_small_file(*version_path_, current_version_);
        }
        refresh_running_->store(true);
        start_thread_([this_state = state_, launch, running = refresh_running_, path = state_->child_path()] {
            (void)run_plugin_cmd(launch, path,
                                 plugin_cmd(R"({"cmd":"bridgeRefresh","force":false,"wait":false})"),
                                 this_state->marketplace_url);
            running->store(false);
        });
    }

    void app_typing_check(const Json& answer) {
        // Typing into terminal tabs needs Apple Events: elsewhere no pass is started.
        if (state_->platform_code != 0) return;
        const auto folder = app_.shell.app_data_dir();
        if (!folder) return;
        if (read_app_typing_setting(folder->string()) != AppTypingSetting::On) return;
        const auto sessions = status_sessions(answer);
        const bool waiting = std::any_of(sessions.begin(), sessions.end(), [](const TypingSession& s) {
            return s.st == "idle" || s.st == "done";
        });
        // A pass is started only when some session is idle or done, i.e. waiting for input.
        if (!waiting) return;
        // exchange both tests and claims the flag, so only one typing pass runs at a time.
        if (typing_running_->exchange(true)) return;
        auto endpoint = bridge_endpoint(*state_);
        if (!endpoint) {
            // No endpoint means no thread will clear the flag, so it is released here.
            typing_running_->store(false);
            return;
        }
        start_app_typing_(AppTypingStart{app_, std::move(*endpoint), answer, state_, typing_running_});
    }

    void pending_phone_check(const PluginLaunch& launch, const Json& answer) {
        // With the relay off, no phonePending request is sent.
        if (!phone_relay_on(answer)) return;
        const auto pending = run_cmd(launch, plugin_cmd(R"({"cmd":"phonePending"})"));
        if (!pending) return;
        const Phrases& words = phrases(portuguese());
        for (const PendingPhone& phone : read_pending_phones(*pending)) {
            // Each id is announced once for the life of the loop; the set only grows.
            if (!seen_phones_.insert(phone.id).second) continue;
            (void)app_.shell.notify(fill(words.new_phone_title, phone.name), words.new_phone_body);
        }
    }

    // The snapshot is compared and replaced under its lock. An unchanged badge and set of lines
    // does not touch the shell.
    void update_tray(TrayBadge badge, const std::vector<std::string>& lines, bool pt) {
        const bool changed = state_->tray_snapshot.with([&](std::optional<TraySnapshot>& snapshot) {
            if (snapshot && snapshot->badge == badge && snapshot->lines == lines) return false;
            snapshot = TraySnapshot{badge, lines};
            return true;
        });
        // The lock is released before the main thread is waited for: `shell` takes it there.
        if (!changed || !app_.shell.has_tray()) return;
        // The icon is changed only when tray_icon_image has one for this badge; the menu is
        // replaced either way.
        if (auto image = tray_icon_image(badge)) (void)app_.shell.set_tray_icon(std::move(*image));
        (void)app_.shell.set_tray_menu(build_tray_menu(lines, pt));
    }

    App app_;
    std::shared_ptr<AppState> state_;
    Clock& clock_;
    std::function<void(std::function<void()>)> start_thread_;
    std::function<void(AppTypingStart)> start_app_typing_;

    std::set<std::string> seen_phones_;
    std::optional<fs::path> version_path_;
    std::string current_version_;
    bool version_changed_ = true;
    std::optional<Outdated> outdated_seen_;
    TrayBadge previous_badge_ = TrayBadge::NoBadge;
    std::uint64_t successful_passes_ = 0;
    // Both flags are shared so that detached threads can clear them even after the loop is gone.
    std::shared_ptr<std::atomic<bool>> typing_running_ = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> refresh_running_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace

// Runs on the calling thread until the stop token ends the sleep loop.
void status_loop(App app, StatusLoopSeams seams, std::stop_token stop) {
    StatusLoop loop(std::move(app), std::move(seams));
    loop.run(stop);
}

void start_status_loop(App app) {
    // Uses the default seams and stop token on a detached thread; a failure to create the thread
    // reaches the caller.
    start_detached([app = std::move(app)] { status_loop(app); });
}

}  // namespace tovik
