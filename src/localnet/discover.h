// One-shot discovery: a single run of the plugin program's "discover" and the reading of its
// tab-separated lines. The discover command answers from it, and the watch's polling builds on it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "runner/plugin_launch.h"

namespace tovik {

// The plugin's output goes to the page: a label keeps its first characters (the watch's labels
// too); an address longer than any real one refuses its line; and one output gives at most so
// many gadgets.
inline constexpr std::size_t kMaxDiscoverLabelChars = 32;
inline constexpr std::size_t kMaxDiscoverAddrBytes = 512;
inline constexpr std::size_t kMaxDiscoveredGadgets = 64;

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
