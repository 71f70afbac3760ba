// The watch's polling mode, for a plugin program that cannot stream: each poll runs the one-shot
// "discover" and "status", compares by gadget id with what was reported before and sends the
// differences as the same discover events that streaming gives.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "core/plugin_launch.h"
#include "localnet/discover.h"
#include "localnet/watch.h"

namespace tovik {

class Shell;

// One gadget this computer is paired with, from the status output's "devices" array.
struct StatusDevice {
    std::string id;
    std::string name;  // cleaned
    std::string addr;  // empty or an IPv4 address
    bool operator==(const StatusDevice&) const = default;
};

// Nothing for an element that is not an object, lacks a valid id or has an unusable address; an
// address of another JSON type reads as empty.
std::optional<StatusDevice> device_from_status(const Json& element);

// The devices of a status run that exited with 0: empty unless the trimmed output is JSON (within
// the reader's depth limit) holding an object with a "devices" array.
std::vector<StatusDevice> read_status_devices(std::string_view status_output);

struct KnownGadget {
    WatchEvent event;  // the last one sent for this gadget
    // Polls in a row the gadget was missing from "discover" while it was online.
    std::uint32_t misses = 0;
};

// By id, in byte order. A gadget once reported stays known, unless the table is full
// (make_room_for_gadget) and it was reported lost: then a new gadget may take its place.
using KnownGadgets = std::map<std::string, KnownGadget>;

// One poll's comparison: updates the known map and gives the events to send, in order (network
// sightings, then status-only gadgets, then losses). No effects beyond the map.
std::vector<WatchEvent> compare_poll(KnownGadgets& known, const std::vector<DiscoveredGadget>& discovered,
                                     const std::vector<StatusDevice>& status);

// Polls until the stop flag is seen: after the discover run, before each emission and in the
// 3 s pause between polls. The plugin runs are not in the handle's slots; a stop lets the run
// under way finish. A poll waits while the gate is held. Runs on the watch thread.
void fallback_poll(const PluginLaunch& launch, const std::optional<std::string>& search_path, PluginRunGate& gate,
                   const WatchHandle& handle, Shell& shell);

}  // namespace tovik
