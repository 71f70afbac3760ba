// The discovery watch: its handle, shared between LiveState and the watch thread, the thread
// that streams the plugin program's findings to the web interface, and its stop.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "common/locked.h"
#include "core/plugin_launch.h"
#include "core/plugin_run_gate.h"
#include "core/watch_handle.h"

namespace tovik {

class Shell;

// Sets the stop flag, closes the watcher's input, gives it up to 0.5 s (in 20 ms steps) to end,
// then kills its process group and reaps it. Called with the live lock held, after the handle
// was taken out. Never fails.
void stop_watch(const WatchHandle& handle);

// The PATH for the watcher, asked on the watch thread: the search path may still be settling.
using SearchPathSource = std::function<std::optional<std::string>()>;

// Starts the watch thread, unnamed and detached. It runs "discover --watch --json" through the
// plugin program (PATH set to what search_path gives, when it gives one) and sends each accepted
// line as a "discover-event" until it sees the stop flag. A watcher that cannot start, or whose
// first runs end before any event, makes the thread poll instead (fallback_poll) until the stop.
// No watcher is started and no poll made while the gate is held. A thread that cannot be started
// stops the program.
void start_watch_thread(PluginLaunch launch, SearchPathSource search_path, std::shared_ptr<PluginRunGate> gate,
                        WatchHandle handle, Shell& shell);

// One discovery event, also the payload of "discover-event" (members in field order).
struct WatchEvent {
    std::string event;  // "found", "update" or "lost"
    std::string id;
    std::string label;
    std::string name;
    std::string addr;  // empty, or an IPv4 address with an optional port
    bool paired = false;
    std::optional<bool> online;
    bool operator==(const WatchEvent&) const = default;
};

// One output line of the watcher, without its line end: the accepted and cleaned event, or
// nothing for a line to skip. The line must be valid UTF-8.
std::optional<WatchEvent> read_watch_line(std::string_view line);

// The gadgets a watch has sent events for, by id: whether the last event said "lost".
using ReportedGadgets = std::map<std::string, bool, std::less<>>;

// Whether an accepted event goes to the page, so that a watch reports at most
// kMaxDiscoveredGadgets gadgets at a time: a gadget already reported always goes on, a new one
// only when make_room_for_gadget finds it a place. Records what the event says.
bool admit_watch_event(ReportedGadgets& reported, const WatchEvent& event);

// {"event","id","label","name","addr","paired","online"}, without white space.
std::string discover_event_payload(const WatchEvent& event);

// Sends the event to the web interface; the shell's refusal is handed back.
std::expected<void, std::string> emit_discover_event(Shell& shell, const WatchEvent& event);

// Control and format characters dropped, at most 32 characters kept, white space trimmed at both
// ends. Every label and name the plugin program gives passes here before it reaches the page: the
// watch's lines, the one-shot discover's lines and the status devices.
std::string clean_label(std::string_view text);

// "Tovik-ABCD" for an id "tovik-abcd" (product word in any case, four hex digits), else empty.
std::string default_gadget_label(std::string_view id);

// Returns once seconds have passed or the flag is seen set, looking every 50 ms.
void sleep_unless_stopped(const std::atomic<bool>& stop_flag, std::uint64_t seconds);

// Returns once the gate lets a plugin run start or the flag is seen set, looking every 50 ms.
void wait_for_plugin_runs(PluginRunGate& gate, const std::atomic<bool>& stop_flag);

}  // namespace tovik
