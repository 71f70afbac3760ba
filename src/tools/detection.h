// Which of the AI coding tools are present: each tool's configuration folder and its program on
// the search path, and the version the program reports. Read-only; the five probes run at once.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "core/app_state.h"
#include "tools/ai_tools.h"

namespace tovik {

inline constexpr std::chrono::seconds kVersionProbeLimit{5};

// What the probes share, read-only, for one detection.
struct ProbeContext {
    std::string home;
    std::vector<std::string> search_dirs;
    ToolEnvironment env;
    std::optional<std::string> path_value;  // PATH of the version runs; none inherits ours
    std::chrono::nanoseconds version_limit = kVersionProbeLimit;
};

// Copies what detection needs out of the state; waits for the search path like child runs do.
ProbeContext probe_context(const AppState& state);

struct ToolInfo {
    std::string id;
    std::string label;
    bool found = false;
    std::optional<std::string> version;
    std::optional<std::string> path;  // the program, or the configuration folder without one
    bool operator==(const ToolInfo&) const = default;
};

// Where the tool keeps its configuration. None when it would lie in an unknown home folder
// (HOME unset): a relative folder would be looked for in whatever folder the program runs in.
std::optional<std::string> tool_config_folder(const ProbeContext& context, const AiTool& tool);

// The first search folder (absolute ones only) holding the program as a regular file.
std::optional<std::string> find_tool_program(const std::vector<std::string>& search_dirs,
                                             std::string_view program);

// The version in the first line of the output that is not blank; later lines are not read.
std::optional<std::string> version_from_output(std::string_view output);

// One tool: folder and program decide whether it counts, the program's "--version" run (within
// the context's limit) gives the version. Blocking.
ToolInfo tool_probe(const ProbeContext& context, const AiTool& tool);

// Every tool of kAiTools probed on a thread of its own, in table order. Blocking for as long as
// the slowest probe.
std::vector<ToolInfo> detect_tools_with(const ProbeContext& context);
std::vector<ToolInfo> detect_tools_blocking(const AppState& state);

// [{"id", "label", "found", "version", "path"}, ...], nulls for missing values.
Json write_tool_infos(const std::vector<ToolInfo>& infos);

}  // namespace tovik
