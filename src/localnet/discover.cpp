/*
 * Reads the plugin's discover output into gadgets and shapes them into the command's answer.
 * run_discover runs the plugin once and passes its standard output to parse_discover_output. That
 * splits the output at newlines and keeps what parse_discover_line accepts.
 */
#include "localnet/discover.h"

#include "core/checks.h"
#include "localnet/watch.h"
#include "runner/plugin_command_line.h"

namespace tovik {

namespace {

// Seconds, passed to run_plugin_program as the run's limit.
constexpr std::uint64_t kDiscoverLimitSecs = 30;

}  // namespace

std::optional<DiscoveredGadget> parse_discover_line(std::string_view line) {
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const auto first_tab = line.find('\t');
    if (first_tab == std::string_view::npos) return std::nullopt;
    const auto second_tab = line.find('\t', first_tab + 1);
    if (second_tab == std::string_view::npos) return std::nullopt;
    const std::string_view id = line.substr(0, first_tab);
    // Further tabs belong to the address: the plugin may append fields we do not read.
    const std::string_view addr = line.substr(second_tab + 1);
    // For example "g1<TAB>Lamp<TAB>host:1<TAB>x" gives id g1, a label cleaned from "Lamp" and addr
    // "host:1<TAB>x". A bad id or an empty address drops the line.
    if (!is_gadget_id(id) || addr.empty() || addr.size() > kMaxDiscoverAddrBytes) return std::nullopt;
    return DiscoveredGadget{
        .id = std::string(id),
        .label = clean_label(line.substr(first_tab + 1, second_tab - first_tab - 1)),
        .addr = std::string(addr),
    };
}

std::vector<DiscoveredGadget> parse_discover_output(std::string_view output) {
    std::vector<DiscoveredGadget> gadgets;
    // Only accepted lines count toward the cap. A final piece without a newline is parsed too, and
    // the empty piece after a closing newline has no tab, so it adds nothing.
    while (gadgets.size() < kMaxDiscoveredGadgets) {
        const auto end = output.find('\n');
        if (auto gadget = parse_discover_line(output.substr(0, end))) gadgets.push_back(std::move(*gadget));
        if (end == std::string_view::npos) break;
        output.remove_prefix(end + 1);
    }
    return gadgets;
}

std::vector<DiscoveredGadget> run_discover(const PluginLaunch& launch, const std::optional<std::string>& search_path) {
    // Lines printed before a failing exit are still findings.
    return parse_discover_output(run_plugin_program(launch, search_path, {"discover"}, kDiscoverLimitSecs).stdout_text);
}

Json discover_answer(const std::vector<DiscoveredGadget>& gadgets) {
    Json answer = Json::array();
    for (const DiscoveredGadget& gadget : gadgets) {
        Json row = Json::object();
        row["id"] = gadget.id;
        row["name"] = gadget.label;
        row["addr"] = gadget.addr;
        answer.push_back(std::move(row));
    }
    return answer;
}

}  // namespace tovik
