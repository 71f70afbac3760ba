/*
 * Runs the watch's polling mode: each round runs the plugin's one-shot "discover" and "status",
 * lets compare_poll set both results against the KnownGadgets map and emits the events it returns.
 * The map lives in fallback_poll's loop, so it carries over between the polls of one watch. The
 * stop flag is checked between the steps, and a poll waits while the plugin run gate is closed.
 */
#include "localnet/fallback_poll.h"

#include <algorithm>
#include <set>
#include <utility>

#include "core/checks.h"
#include "common/unicode.h"
#include "localnet/system.h"
#include "runner/plugin_command_line.h"

namespace tovik {

namespace {

constexpr std::uint64_t kStatusLimitSecs = 30;
constexpr std::uint64_t kPollPauseSecs = 3;
// Two polls in a row without a sighting, so one missed answer does not flap the gadget.
constexpr std::uint32_t kMissesBeforeLost = 2;

// The eviction test for make_room_for_gadget: only a gadget whose last sent event was "lost" may
// give up its place.
bool is_lost(const KnownGadget& gadget) { return gadget.event.event == "lost"; }

// Event kind and online state are left out; compare_poll checks online on its own, and the id
// already matches through the map key.
bool same_report(const WatchEvent& stored, const WatchEvent& candidate) {
    return stored.paired == candidate.paired && stored.label == candidate.label &&
           stored.name == candidate.name && stored.addr == candidate.addr;
}

std::vector<StatusDevice> run_status(const PluginLaunch& launch, const std::optional<std::string>& search_path) {
    // A non-zero exit gives no devices, which compare_poll treats as no paired gadgets away from
    // the network.
    const RunOutput run = run_plugin_program(launch, search_path, {"status"}, kStatusLimitSecs);
    if (run.code != 0) return {};
    return read_status_devices(run.stdout_text);
}

}  // namespace

std::optional<StatusDevice> device_from_status(const Json& element) {
    if (!element.is_object()) return std::nullopt;
    const auto id = element.find("id");
    if (id == element.end() || !id->is_string()) return std::nullopt;
    StatusDevice device;
    device.id = id->get<std::string>();
    if (!is_gadget_id(device.id)) return std::nullopt;
    if (const auto addr = element.find("addr"); addr != element.end() && addr->is_string()) {
        device.addr = addr->get<std::string>();
    }
    if (!device.addr.empty() && !is_ipv4_address(device.addr)) return std::nullopt;
    const auto name = element.find("name");
    device.name = clean_label(name != element.end() && name->is_string() ? name->get<std::string>() : std::string());
    return device;
}

std::vector<StatusDevice> read_status_devices(std::string_view status_output) {
    const auto value = parse_json(trim_white(status_output));
    if (!value || !value->is_object()) return {};
    const auto devices = value->find("devices");
    if (devices == value->end() || !devices->is_array()) return {};
    std::vector<StatusDevice> out;
    for (const Json& element : *devices) {
        if (auto device = device_from_status(element)) out.push_back(std::move(*device));
    }
    return out;
}

std::vector<WatchEvent> compare_poll(KnownGadgets& known, const std::vector<DiscoveredGadget>& discovered,
                                     const std::vector<StatusDevice>& status) {
    // A discovered gadget counts as paired only when this poll's status lists its id.
    std::set<std::string, std::less<>> paired_ids;
    for (const StatusDevice& device : status) paired_ids.insert(device.id);
    std::set<std::string, std::less<>> seen_ids;
    for (const DiscoveredGadget& gadget : discovered) seen_ids.insert(gadget.id);

    std::vector<WatchEvent> queued;
    for (const DiscoveredGadget& gadget : discovered) {
        // Empty for an id that does not fit the default label pattern, and name then falls back to
        // this same empty label.
        const std::string label = default_gadget_label(gadget.id);
        WatchEvent candidate{
            .event = "found",
            .id = gadget.id,
            .label = label,
            .name = gadget.label.empty() ? label : gadget.label,
            .addr = gadget.addr,
            .paired = paired_ids.contains(gadget.id),
            .online = true,
        };
        const auto it = known.find(gadget.id);
        if (it == known.end()) {
            // With the table full and no lost gadget to displace, the sighting is skipped; the
            // gadget stays unknown and is tried again next poll.
            if (!make_room_for_gadget(known, is_lost)) continue;
            known.emplace(gadget.id, KnownGadget{candidate, 0});
            queued.push_back(std::move(candidate));
            continue;
        }
        it->second.misses = 0;
        // A known gadget is sent again as "update" only when its report changed or it was offline
        // (lost or status-only).
        if (same_report(it->second.event, candidate) && it->second.event.online == true) continue;
        candidate.event = "update";
        it->second.event = candidate;
        queued.push_back(std::move(candidate));
    }

    // A failed status run says nothing about paired gadgets away from the network.
    for (const StatusDevice& device : status) {
        // A paired gadget not on the network is sent once, as found and offline; once known it is
        // never sent again from here.
        if (seen_ids.contains(device.id) || known.contains(device.id) ||
            !make_room_for_gadget(known, is_lost)) {
            continue;
        }
        const std::string label = default_gadget_label(device.id);
        WatchEvent event{
            .event = "found",
            .id = device.id,
            .label = label,
            .name = device.name.empty() ? label : device.name,
            .addr = device.addr,
            .paired = true,
            .online = false,
        };
        known.emplace(device.id, KnownGadget{event, 0});
        queued.push_back(std::move(event));
    }

    for (auto& [id, entry] : known) {
        if (seen_ids.contains(id) || entry.event.online != true) continue;
        // Only gadgets sent as online count misses: with kMissesBeforeLost at 2, the first missed
        // poll takes misses from 0 to 1 and sends nothing, and the second sends "lost". After that
        // online is false, so later polls skip the gadget.
        if (++entry.misses != kMissesBeforeLost) continue;
        entry.event.event = "lost";
        entry.event.online = false;
        queued.push_back(entry.event);
    }
    return queued;
}

void fallback_poll(const PluginLaunch& launch, const std::optional<std::string>& search_path, PluginRunGate& gate,
                   const WatchHandle& handle, Shell& shell) {
    const std::atomic<bool>& stop = *handle.stop_flag;
    KnownGadgets known;
    while (true) {
        wait_for_plugin_runs(gate, stop);
        if (stop.load()) return;
        const std::vector<DiscoveredGadget> discovered = run_discover(launch, search_path);
        // A stop seen after discover skips the status run.
        if (stop.load()) return;
        const std::vector<StatusDevice> status = run_status(launch, search_path);
        // The map is updated even when a stop suppresses the emissions, and send failures are
        // ignored.
        for (const WatchEvent& event : compare_poll(known, discovered, status)) {
            if (!stop.load()) (void)emit_discover_event(shell, event);
        }
        sleep_unless_stopped(stop, kPollPauseSecs);
        if (stop.load()) return;
    }
}

}  // namespace tovik
