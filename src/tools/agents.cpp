/*
 * Runs the plugin program with setup arguments and turns what it does into agent rows or command
 * outcomes. Detection parses tab-separated lines and keeps the first valid line for each known
 * tool id, in output order. Setup checks the id against the tool table before running anything,
 * and the status-line link just runs the program. Every run uses the state's child PATH and the
 * agent time limit.
 */
#include "tools/agents.h"

#include <utility>

#include "common/unicode.h"
#include "runner/plugin_command_line.h"
#include "tools/ai_tools.h"

namespace tovik {

namespace {

RunOutput run_plugin(const PluginLaunch& launch, const AppState& state, std::vector<std::string> args) {
    return run_plugin_program(launch, state.child_path(), args, kAgentRunLimitSecs);
}

}  // namespace

std::optional<AgentInfo> parse_agent_line(std::string_view line,
                                          std::set<std::string, std::less<>>& accepted) {
    while (line.ends_with('\r')) line.remove_suffix(1);
    // Example: "codex\t  Tool A \r" loses its "\r" above, splits at the first tab into id "codex"
    // and label "  Tool A ", and is trimmed below to "Tool A".
    const auto tab = line.find('\t');
    if (tab == std::string_view::npos) return std::nullopt;
    const std::string_view id = line.substr(0, tab);
    // Control characters go before the count, so a tab inside the label is dropped, not split at.
    const std::string label = without_control_chars(line.substr(tab + 1), kMaxAgentLabelChars);
    if (!find_ai_tool(id)) return std::nullopt;
    const std::string_view trimmed = trim_white(label);
    // A blank line must not take the id from a later good one.
    if (trimmed.empty() || accepted.contains(id)) return std::nullopt;
    accepted.emplace(id);
    return AgentInfo{std::string(id), std::string(trimmed)};
}

std::vector<AgentInfo> parse_agent_lines(std::string_view output) {
    std::vector<AgentInfo> agents;
    // The set is shared across lines, so a repeated id is dropped after its first accepted line.
    std::set<std::string, std::less<>> accepted;
    while (!output.empty()) {
        // A last line without a line feed is still parsed: npos as the substr length takes the
        // rest of the output.
        const auto end = output.find('\n');
        if (auto agent = parse_agent_line(output.substr(0, end), accepted))
            agents.push_back(std::move(*agent));
        output.remove_prefix(end == std::string_view::npos ? output.size() : end + 1);
    }
    return agents;
}

std::vector<AgentInfo> detect_agents_blocking(const PluginLaunch& launch, const AppState& state) {
    const RunOutput run = run_plugin(launch, state, {"setup", "--detected"});
    // Rows of a failed or stopped run may be half a list: none are shown.
    if (!run.succeeded()) return {};
    return parse_agent_lines(run.stdout_text);
}

CommandOutcome setup_agent_blocking(const PluginLaunch& launch, const AppState& state, std::string_view id) {
    if (!find_ai_tool(id)) return command_failure(kUnknownTool);
    return command_result_from_run(run_plugin(launch, state, {"setup", std::string(id)}));
}

CommandOutcome link_statusline_blocking(const PluginLaunch& launch, const AppState& state) {
    return command_result_from_run(run_plugin(launch, state, {"link-statusline"}));
}

// Rows keep the vector's order, which is the order in which the plugin printed them.
Json write_agent_infos(const std::vector<AgentInfo>& agents) {
    Json rows = Json::array();
    for (const AgentInfo& agent : agents) {
        Json row = Json::object();
        row["id"] = agent.id;
        row["label"] = agent.label;
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace tovik
