// One-shot discovery: a single run of the plugin program's "discover" and the reading of its
// tab-separated lines. The discover command answers from it, and the watch's polling builds on it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "core/plugin_launch.h"

namespace tovik {

// The plugin's output goes to the page: a label keeps its first characters (the watch's labels
// too); an address longer than any real one refuses its line; and one output gives at most so
// many gadgets.
inline constexpr std::size_t kMaxDiscoverLabelChars = 32;
inline constexpr std::size_t kMaxDiscoverAddrBytes = 512;
inline constexpr std::size_t kMaxDiscoveredGadgets = 64;

// A watch's table of the gadgets it reports is bounded by the same count, and keeps making room
// for new gadgets as old ones go: a gadget new to a full table takes the place of one whose last
// report was "lost" (the first in the table's order), and is left out while every place holds a
// gadget still there. True when the table has room for one more now; the gadget let go, if any,
// is erased from it.
template <typename Table, typename IsLost>
bool make_room_for_gadget(Table& reported, IsLost is_lost) {
    if (reported.size() < kMaxDiscoveredGadgets) return true;
    const auto lost = std::find_if(reported.begin(), reported.end(),
                                   [&](const auto& entry) { return is_lost(entry.second); });
    if (lost == reported.end()) return false;
    reported.erase(lost);
    return true;
}

// One accepted output line: the label is cleaned like every label the page shows (clean_label),
// and the address is not checked here.
struct DiscoveredGadget {
    std::string id;
    std::string label;  // may be empty; at most kMaxDiscoverLabelChars characters
    std::string addr;   // never empty; everything after the second tab
    bool operator==(const DiscoveredGadget&) const = default;
};

// "id<TAB>label<TAB>addr", trailing carriage returns ignored; nothing for any other line. The
// text is valid UTF-8, as the runner's output is.
std::optional<DiscoveredGadget> parse_discover_line(std::string_view line);

// The first kMaxDiscoveredGadgets accepted lines of a whole output, in order; duplicate ids stay
// where they came.
std::vector<DiscoveredGadget> parse_discover_output(std::string_view output);

// Runs "discover" (30 s limit) and reads its standard output only: exit status and standard
// error play no part, and a plugin that cannot start gives an empty list. Blocking.
std::vector<DiscoveredGadget> run_discover(const PluginLaunch& launch, const std::optional<std::string>& search_path);

// The discover command's answer: [{"id", "name" (the label as written), "addr"}, ...].
Json discover_answer(const std::vector<DiscoveredGadget>& gadgets);

}  // namespace tovik
