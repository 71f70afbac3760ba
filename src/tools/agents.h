// Connecting the plugin program to the AI tools and linking Claude Code's status line: the
// plugin program does the work, this program only runs it once per call (30 s limit, no job)
// and reads its exit status and output.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "core/app_state.h"
#include "core/plugin_launch.h"
#include "plugin/commands.h"

namespace tovik {

inline constexpr std::uint64_t kAgentRunLimitSecs = 30;
inline constexpr std::size_t kMaxAgentLabelChars = 40;
inline constexpr std::string_view kUnknownTool = "Unknown tool.";

struct AgentInfo {
    std::string id;
    std::string label;
    bool operator==(const AgentInfo&) const = default;
};

// One line of the plugin's detection output, "id<TAB>label". The label loses its control
// characters (a second tab included) and is cut after 40 kept characters, then trimmed. Gives
// nothing for an id outside kAiTools, a blank label or an id already in accepted; an accepted
// id is added to accepted, so the first good line of an id wins.
std::optional<AgentInfo> parse_agent_line(std::string_view line,
                                          std::set<std::string, std::less<>>& accepted);

// Every accepted row of the output, in order.
std::vector<AgentInfo> parse_agent_lines(std::string_view output);

// The tools the plugin program can set up; empty unless its run exits with code 0. Blocking.
std::vector<AgentInfo> detect_agents_blocking(const PluginLaunch& launch, const AppState& state);

// "Unknown tool." without running anything for an id outside kAiTools. Blocking.
CommandOutcome setup_agent_blocking(const PluginLaunch& launch, const AppState& state, std::string_view id);

CommandOutcome link_statusline_blocking(const PluginLaunch& launch, const AppState& state);

// [{"id", "label"}, ...]
Json write_agent_infos(const std::vector<AgentInfo>& agents);

}  // namespace tovik
