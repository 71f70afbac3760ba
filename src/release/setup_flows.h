// The flows around the plugin program's own copy: connecting it to Claude Code or disconnecting
// it, updating the runtime, uninstalling Tovik, and switching on the plugin's automatic updates.
// Every flow here blocks on child runs: call it from the blocking pool, under the command's job.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/clock.h"
#include "common/json.h"
#include "core/plugin_launch.h"
#include "install/claude_install.h"
#include "install/plugin_launch.h"
#include "plugin/commands.h"

namespace tovik {

class AppState;

inline constexpr std::string_view kClaudeNotFound = "Claude Code was not found.";
inline constexpr std::string_view kNoStandaloneCopy = "Tovik isn't installed on this computer yet: run setup again.";
inline constexpr std::string_view kCommandCouldNotStart = "Tovik's command could not start.";
inline constexpr std::string_view kCommandCouldNotStartFolderStays = "Tovik's command could not start; its folder stays.";
inline constexpr std::string_view kMarketplaceNotHttps = "The marketplace URL must be https.";
// What the plugin program's own update says when Claude Code, not the plugin, keeps it current.
inline constexpr std::string_view kClaudeKeepsItCurrent = "Claude Code installed Tovik and keeps it up to date";

// Where a standalone copy would go, and what starts it.
struct StandaloneTarget {
    ScriptTools tools;
    std::filesystem::path data_home;
};

// Nothing when the data home holds a standalone copy, or Claude Code's copy installs one there
// ("app install", 120 s); otherwise the reason.
std::optional<std::string> ensure_standalone_plugin(const std::filesystem::path& claude,
                                                    const std::optional<std::string>& search_path,
                                                    const std::filesystem::path& claude_config_dir,
                                                    const StandaloneTarget& target);

// `claude_tool_set`: on connects the plugin through Claude Code (then makes sure of a standalone
// copy, whose failure does not count); off first makes sure of the standalone copy, unlinks the
// status line and uninstalls the plugin from Claude Code keeping its data. Either way the stored
// launch follows what is installed at the end.
CommandOutcome setup_via_claude(AppState& state, bool on, Clock& clock = system_clock());

struct RuntimeUpdate {
    UpdateResult runtime;
    std::optional<std::string> version;
    std::optional<UpdateResult> claude;
    bool operator==(const RuntimeUpdate&) const = default;
};

// {"runtime": {...}, "version": text or null, "claude": {...} or null}.
Json write_runtime_update(const RuntimeUpdate& update);

// `update_runtime`: the standalone copy updates itself (retried after passing network faults,
// without log lines), or the standalone setup runs when there is none, it cannot start, or
// Claude Code keeps it current; after a successful runtime step, Claude Code's copy is updated
// and the plugin's bridge refreshed.
RuntimeUpdate update_runtime_flow(AppState& state, Clock& clock = system_clock());

// `uninstall_tovik`'s runs: the standalone copy's own uninstall, Claude Code's uninstall, and the
// stored launch cleared whatever they did. ok is false only when the standalone uninstall ran
// and failed.
CommandOutcome uninstall_flow(AppState& state, bool purge);

// `auto_update`: "autoupdate --url" with the marketplace URL when that is plain https.
CommandOutcome run_auto_update(const PluginLaunch& launch, const AppState& state);

}  // namespace tovik
