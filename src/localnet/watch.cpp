#include "localnet/watch.h"

#include <fcntl.h>
#include <re2/re2.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "core/checks.h"
#include "common/abort_with.h"
#include "common/json.h"
#include "common/unicode.h"
#include "common/utf8.h"
#include "localnet/discover.h"
#include "localnet/fallback_poll.h"
#include "localnet/system.h"
#include "platform/shell.h"
#include "runner/plugin_command_line.h"
#include "runner/spawn.h"

namespace tovik {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kStopGrace = 500ms;
constexpr auto kStopStep = 20ms;
constexpr auto kPauseStep = 50ms;
constexpr std::uint64_t kRestartPauseSecs = 2;
constexpr std::size_t kReadBlock = 8192;
// No event comes near this; a watcher that never ends its line must not grow memory for ever.
constexpr std::size_t kMaxLineBytes = 1 << 20;

void close_fd(int fd) {
    if (fd >= 0) ::close(fd);
}

void close_watcher_input(const WatchHandle& handle) {
    if (auto fd = handle.stdin_slot->exchange(std::nullopt)) close_fd(*fd);
}

// Looks without reaping, so the pid stays reserved and the group kill below cannot reach a
// process that took the number over. An error counts as ended: there is nothing to wait for.
bool has_ended(pid_t pid) {
    siginfo_t info{};
    int rc;
    do {
        rc = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
    } while (rc < 0 && errno == EINTR);
    return rc < 0 || info.si_pid == pid;
}

// The whole group goes, so helpers the watcher started cannot keep its output open.
void kill_and_reap(pid_t pid) {
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// ---- reading events ----

constexpr std::string_view kFieldNames[] = {"event", "id", "label", "name", "addr", "paired", "online"};
constexpr std::size_t kRequiredFields = 2;

// Stores one field's value; false when its JSON type does not fit.
bool set_field(WatchEvent& event, std::size_t index, const Json& value) {
    if (index < 5) {
        if (!value.is_string()) return false;
        std::string* fields[] = {&event.event, &event.id, &event.label, &event.name, &event.addr};
        *fields[index] = value.get<std::string>();
        return true;
    }
    if (index == 5) {
        if (!value.is_boolean()) return false;
        event.paired = value.get<bool>();
        return true;
    }
    if (value.is_null()) {
        event.online.reset();
        return true;
    }
    if (!value.is_boolean()) return false;
    event.online = value.get<bool>();
    return true;
}

std::optional<WatchEvent> read_watch_event(const Json& value) {
    WatchEvent event;
    if (value.is_array()) {
        if (value.size() < kRequiredFields || value.size() > std::size(kFieldNames)) return std::nullopt;
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (!set_field(event, i, value[i])) return std::nullopt;
        }
        return event;
    }
    if (!value.is_object()) return std::nullopt;
    for (std::size_t i = 0; i < std::size(kFieldNames); ++i) {
        const auto it = value.find(kFieldNames[i]);
        if (it == value.end()) {
            if (i < kRequiredFields) return std::nullopt;
            continue;
        }
        if (!set_field(event, i, *it)) return std::nullopt;
    }
    return event;
}

// Members of a nested "row" object fill in what the line itself does not say.
void merge_row(Json& value) {
    if (!value.is_object()) return;
    const auto row_it = value.find("row");
    if (row_it == value.end() || !row_it->is_object()) return;
    Json row = std::move(*row_it);
    value.erase("row");
    for (auto& [key, member] : row.items()) {
        if (!value.contains(key)) value[key] = std::move(member);
    }
}

// ---- the watcher process ----

struct Watcher {
    pid_t pid = -1;
    int input = -1;   // write end of its standard input
    int output = -1;  // read end of its standard output
};

std::optional<Watcher> start_watcher(const PluginLaunch& launch,
                                     const std::optional<std::string>& search_path) {
    PluginCommandLine line = plugin_command_line(launch, {"discover", "--watch", "--json"});
    int in_pipe[2];
    int out_pipe[2];
    if (::pipe2(in_pipe, O_CLOEXEC) != 0) return std::nullopt;
    if (::pipe2(out_pipe, O_CLOEXEC) != 0) {
        close_fd(in_pipe[0]);
        close_fd(in_pipe[1]);
        return std::nullopt;
    }

    auto pid = spawn_in_own_group(line.program, line.args, search_path,
                                  {.input = in_pipe[0], .output = out_pipe[1], .error = -1});
    close_fd(in_pipe[0]);
    close_fd(out_pipe[1]);
    if (!pid) {
        close_fd(in_pipe[1]);
        close_fd(out_pipe[0]);
        return std::nullopt;
    }
    return Watcher{*pid, in_pipe[1], out_pipe[0]};
}

// Reads the watcher's lines until its output ends, breaks off or stops being UTF-8. True when
// some line held an accepted event, sent or not.
bool stream_events(int output, const WatchHandle& handle, ReportedGadgets& reported, Shell& shell) {
    bool delivered = false;
    std::string line;
    bool overlong = false;
    // False ends the run.
    auto take_line = [&]() -> bool {
        if (overlong) {
            overlong = false;
            line.clear();
            return true;
        }
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!is_valid_utf8(line)) return false;
        if (auto event = read_watch_line(line)) {
            delivered = true;
            if (!handle.stop_flag->load() && admit_watch_event(reported, *event)) {
                (void)emit_discover_event(shell, *event);
            }
        }
        line.clear();
        return true;
    };

    char buf[kReadBlock];
    while (true) {
        const ssize_t n = ::read(output, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return delivered;
        }
        if (n == 0) {
            if (!line.empty() || overlong) take_line();
            return delivered;
        }
        std::string_view chunk(buf, static_cast<std::size_t>(n));
        while (!chunk.empty()) {
            const auto end = chunk.find('\n');
            const std::string_view part = chunk.substr(0, end);
            if (!overlong) {
                if (line.size() + part.size() > kMaxLineBytes) {
                    overlong = true;
                    line.clear();
                } else {
                    line.append(part);
                }
            }
            if (end == std::string_view::npos) break;
            if (!take_line()) return delivered;
            chunk.remove_prefix(end + 1);
        }
    }
}

void end_run(int output, const WatchHandle& handle) {
    close_fd(output);
    close_watcher_input(handle);
    // A stopped watch's watcher is stop_watch's to end and reap (it may be the closed input that
    // ended this run): taken here, stop_watch would return before the reaping, and its caller
    // counts on the watcher being gone.
    if (handle.stop_flag->load()) return;
    if (auto child = handle.child_slot->exchange(std::nullopt)) kill_and_reap(child->pid);
}

void watch_thread(const PluginLaunch& launch, const std::optional<std::string>& search_path, PluginRunGate& gate,
                  const WatchHandle& handle, Shell& shell) {
    const std::atomic<bool>& stop = *handle.stop_flag;
    bool delivered = false;
    // Across the runs: a restarted watcher tells of the gadgets the page already shows.
    ReportedGadgets reported;
    while (!stop.load()) {
        wait_for_plugin_runs(gate, stop);
        if (stop.load()) return;
        auto watcher = start_watcher(launch, search_path);
        // A plugin program that cannot stream is polled instead, for the rest of this watch.
        if (!watcher) return fallback_poll(launch, search_path, gate, handle, shell);
        handle.stdin_slot->set(watcher->input);
        handle.child_slot->set(WatcherChild{watcher->pid});
        // A stop between the start and the stores above missed this watcher: end it here.
        if (stop.load()) {
            stop_watch(handle);
            close_fd(watcher->output);
            return;
        }
        if (stream_events(watcher->output, handle, reported, shell)) delivered = true;
        end_run(watcher->output, handle);
        if (stop.load()) return;
        // Nothing ever came: this plugin program cannot stream. Once a run has delivered, a quiet
        // run is only a hiccup, and the watcher is started again after the pause.
        if (!delivered) return fallback_poll(launch, search_path, gate, handle, shell);
        sleep_unless_stopped(stop, kRestartPauseSecs);
    }
}

}  // namespace

void stop_watch(const WatchHandle& handle) {
    handle.stop_flag->exchange(true);
    close_watcher_input(handle);
    // The slot stays locked through the wait, so the thread cannot store or reap meanwhile.
    handle.child_slot->with([](std::optional<WatcherChild>& slot) {
        const std::optional<WatcherChild> child = std::exchange(slot, std::nullopt);
        if (!child) return;
        const auto deadline = Clock::now() + kStopGrace;
        while (!has_ended(child->pid) && Clock::now() < deadline) std::this_thread::sleep_for(kStopStep);
        kill_and_reap(child->pid);
    });
}

void start_watch_thread(PluginLaunch launch, SearchPathSource search_path, std::shared_ptr<PluginRunGate> gate,
                        WatchHandle handle, Shell& shell) {
    try {
        std::thread([launch = std::move(launch), search_path = std::move(search_path), gate = std::move(gate),
                     handle = std::move(handle), &shell] {
            watch_thread(launch, search_path ? search_path() : std::nullopt, *gate, handle, shell);
        }).detach();
    } catch (...) {
        abort_with("could not start the discovery watch thread");
    }
}

std::optional<WatchEvent> read_watch_line(std::string_view line) {
    auto value = parse_json(trim_white(line));
    if (!value) return std::nullopt;
    merge_row(*value);
    auto event = read_watch_event(*value);
    if (!event) return std::nullopt;
    if (event->event != "found" && event->event != "update" && event->event != "lost") return std::nullopt;
    if (!is_gadget_id(event->id)) return std::nullopt;
    if (!event->addr.empty() && !is_ipv4_address(event->addr)) return std::nullopt;

    event->label = clean_label(event->label);
    if (event->label.empty()) event->label = default_gadget_label(event->id);
    event->name = clean_label(event->name);
    if (event->name.empty()) event->name = event->label.empty() ? event->id : event->label;
    if (event->event == "lost") {
        event->online = false;
    } else if (!event->online && !event->paired) {
        // Unpaired gadgets are only seen while they answer; a paired one's state may be unknown.
        event->online = true;
    }
    return event;
}

bool admit_watch_event(ReportedGadgets& reported, const WatchEvent& event) {
    const bool lost = event.event == "lost";
    if (const auto known = reported.find(event.id); known != reported.end()) {
        known->second = lost;
        return true;
    }
    if (!make_room_for_gadget(reported, [](bool was_lost) { return was_lost; })) return false;
    reported.emplace(event.id, lost);
    return true;
}

std::string discover_event_payload(const WatchEvent& event) {
    Json payload = Json::object();
    payload["event"] = event.event;
    payload["id"] = event.id;
    payload["label"] = event.label;
    payload["name"] = event.name;
    payload["addr"] = event.addr;
    payload["paired"] = event.paired;
    payload["online"] = event.online ? Json(*event.online) : Json(nullptr);
    return to_json_text(payload);
}

std::expected<void, std::string> emit_discover_event(Shell& shell, const WatchEvent& event) {
    auto sent = shell.emit("discover-event", discover_event_payload(event));
    if (!sent) return std::unexpected(sent.error());
    return {};
}

std::string clean_label(std::string_view text) {
    return std::string(trim_white(without_control_or_format_chars(text, kMaxDiscoverLabelChars)));
}

std::string default_gadget_label(std::string_view id) {
    static const RE2 pattern("(?i)^tovik-([0-9a-f]{4})$");
    std::string digits;
    if (!RE2::FullMatch(id, pattern, &digits)) return {};
    for (char& c : digits) {
        if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    }
    return "Tovik-" + digits;
}

void sleep_unless_stopped(const std::atomic<bool>& stop_flag, std::uint64_t seconds) {
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (!stop_flag.load() && Clock::now() < deadline) std::this_thread::sleep_for(kPauseStep);
}

void wait_for_plugin_runs(PluginRunGate& gate, const std::atomic<bool>& stop_flag) {
    while (!stop_flag.load() && !gate.lets_run()) std::this_thread::sleep_for(kPauseStep);
}

}  // namespace tovik
