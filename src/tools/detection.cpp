/*
 * Decides, for each known AI tool, whether it is present and where. A probe context is copied from
 * the app state and shared read-only by one thread per tool. Each probe finds the tool's
 * configuration folder from environment overrides or the home folder, and looks for the program in
 * the absolute search folders. It runs the program's --version only when the program counts. Each
 * result goes into a fixed slot per tool, so the output keeps table order whichever probe finishes
 * first.
 */
#include "tools/detection.h"

#include <re2/re2.h>
#include <sys/stat.h>

#include <array>
#include <thread>
#include <utility>

#include "common/unicode.h"
#include "runner/run_process.h"

namespace tovik {

namespace {

std::string join_path(std::string_view base, std::string_view part) {
    std::string joined(base);
    if (!joined.empty() && !joined.ends_with('/')) joined.push_back('/');
    joined.append(part);
    return joined;
}

// With no home folder known, relative paths such as ".codex" are never returned.
std::optional<std::string> in_home(const ProbeContext& context, std::string_view part) {
    if (context.home.empty()) return std::nullopt;
    return join_path(context.home, part);
}

// stat follows symbolic links, so a link to a regular file counts as one and a broken link does
// not.
bool is_regular_file(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool is_directory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Built on first use and kept: every probe thread shares it (RE2 is safe to share).
const RE2& version_pattern() {
    // Example: "tool 1.2.3-beta.1 (build)" yields "1.2.3-beta.1"; a bare "12" does not match,
    // because two dot-separated numbers are required.
    static const RE2 pattern(R"((\d+\.\d+(?:\.\d+)?(?:[-+][0-9A-Za-z.]{1,20})?))");
    return pattern;
}

// Only these count without a configuration folder: the others' program names are too common to
// say on their own that the tool is there.
bool counts_without_folder(std::string_view id) { return id == "codex" || id == "opencode"; }

std::optional<std::string> probe_version(const ProbeContext& context, const std::string& program) {
    auto run = run_process(context.path_value, program, {"--version"}, context.version_limit);
    // A run that does not start or does not succeed leaves the version null; the tool stays found.
    if (!run || !run->succeeded()) return std::nullopt;
    return version_from_output(run->stdout_text);
}

}  // namespace

ProbeContext probe_context(const AppState& state) {
    ProbeContext context;
    context.home = state.home_dir;
    context.search_dirs = state.search_dirs();
    context.env = state.tool_env;
    context.path_value = state.child_path();
    return context;
}

std::optional<std::string> tool_config_folder(const ProbeContext& context, const AiTool& tool) {
    const ToolEnvironment& env = context.env;
    // A set override wins as given; otherwise the folder sits under the home folder.
    if (tool.id == "codex") return env.codex_home ? env.codex_home : in_home(context, ".codex");
    if (tool.id == "copilot") return env.copilot_home ? env.copilot_home : in_home(context, ".copilot");
    if (tool.id == "gemini") {
        // The variable names the folder that holds ".gemini", not ".gemini" itself.
        if (env.gemini_cli_home) return join_path(*env.gemini_cli_home, ".gemini");
        return in_home(context, ".gemini");
    }
    if (tool.id == "opencode") {
        // A relative XDG_CONFIG_HOME is ignored, and the home-folder default is used instead.
        if (env.xdg_config_home && env.xdg_config_home->starts_with('/')) {
            return join_path(*env.xdg_config_home, "opencode");
        }
        return in_home(context, ".config/opencode");
    }
    if (tool.id == "cursor") return env.cursor_dir ? env.cursor_dir : in_home(context, ".cursor");
    // Only an id outside the five handled above reaches this.
    return std::nullopt;
}

std::optional<std::string> find_tool_program(const std::vector<std::string>& search_dirs,
                                             std::string_view program) {
    for (const std::string& dir : search_dirs) {
        // A relative folder would be looked up in whatever folder the program runs in.
        if (!dir.starts_with('/')) continue;
        // Example: dirs {"bin", "/usr/local/bin"} with program "codex" skips "bin" and checks
        // "/usr/local/bin/codex".
        std::string candidate = join_path(dir, program);
        if (is_regular_file(candidate)) return candidate;
    }
    return std::nullopt;
}

std::optional<std::string> version_from_output(std::string_view output) {
    while (!output.empty()) {
        const auto end = output.find('\n');
        const std::string_view line = trim_white(output.substr(0, end));
        output.remove_prefix(end == std::string_view::npos ? output.size() : end + 1);
        // Example: the output "\n  v2.0.1 (x)\n1.0" skips the blank line and gives "2.0.1" from
        // the first line that is not blank.
        if (line.empty()) continue;
        re2::StringPiece match;
        if (!RE2::PartialMatch(re2::StringPiece(line.data(), line.size()), version_pattern(), &match)) {
            return std::nullopt;
        }
        return std::string(match.data(), match.size());
    }
    return std::nullopt;
}

ToolInfo tool_probe(const ProbeContext& context, const AiTool& tool) {
    ToolInfo info{std::string(tool.id), std::string(tool.label), false, std::nullopt, std::nullopt};
    const auto folder = tool_config_folder(context, tool);
    const auto program = find_tool_program(context.search_dirs, tool.program);
    const bool has_folder = folder && is_directory(*folder);
    // A program on the path with no folder counts only for codex and opencode; a folder alone
    // still counts, with the folder as the path and no version.
    if (program && (has_folder || counts_without_folder(tool.id))) {
        info.found = true;
        info.path = program;
        info.version = probe_version(context, *program);
    } else if (has_folder) {
        info.found = true;
        info.path = folder;
    }
    return info;
}

std::vector<ToolInfo> detect_tools_with(const ProbeContext& context) {
    // Each thread writes only its own slot, so no lock is needed, and joining before the read
    // makes every write visible.
    std::array<ToolInfo, kAiTools.size()> results;
    {
        // jthreads: should starting one fail, those already started are still joined.
        std::array<std::jthread, kAiTools.size()> probes;
        for (std::size_t i = 0; i < kAiTools.size(); ++i) {
            probes[i] =
                std::jthread([&context, &results, i] { results[i] = tool_probe(context, kAiTools[i]); });
        }
        for (std::jthread& probe : probes) probe.join();
    }
    return {results.begin(), results.end()};
}

std::vector<ToolInfo> detect_tools_blocking(const AppState& state) {
    return detect_tools_with(probe_context(state));
}

Json write_tool_infos(const std::vector<ToolInfo>& infos) {
    Json rows = Json::array();
    for (const ToolInfo& info : infos) {
        Json row = Json::object();
        row["id"] = info.id;
        row["label"] = info.label;
        row["found"] = info.found;
        // A missing version or path becomes JSON null rather than an absent key.
        row["version"] = info.version ? Json(*info.version) : Json(nullptr);
        row["path"] = info.path ? Json(*info.path) : Json(nullptr);
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace tovik
