// The one application state: built once at start-up, shared by every command body, the status
// loop and the background threads. Plain fields never change after creation; the rest sits
// behind locks held only to copy values in or out.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/locked.h"
#include "core/app_update.h"
#include "core/plugin_launch.h"
#include "core/plugin_run_gate.h"
#include "core/search_path.h"
#include "core/system_tools.h"
#include "core/watch_handle.h"
#include "jobs/job.h"

namespace tovik {

// 0 macOS, 1 Linux, 2 Windows. The build fixes it; tests build states with 0 to drive the
// macOS paths through stand-ins.
#if defined(__APPLE__)
inline constexpr std::uint8_t kBuildPlatformCode = 0;
#else
inline constexpr std::uint8_t kBuildPlatformCode = 1;
#endif

// "mac", "linux" or "windows", as the web interface is told.
const char* platform_os_name(std::uint8_t platform_code);

struct LiveState {
    std::optional<PluginLaunch> launch;
    std::string lang;  // "en" or "pt" once the web interface has said; empty before
    std::optional<std::string> cached_claude_path;
    std::optional<WatchHandle> watch;
};

enum class TrayBadge : std::uint8_t { Attention = 0, Running = 1, NoBadge = 2 };

struct TraySnapshot {
    TrayBadge badge = TrayBadge::NoBadge;
    std::vector<std::string> lines;
    bool operator==(const TraySnapshot&) const = default;
};

// Variables read for the AI tool detection and the channel terminal; each is present only when
// it was set, valid UTF-8 and not empty.
struct ToolEnvironment {
    std::optional<std::string> codex_home;       // CODEX_HOME
    std::optional<std::string> copilot_home;     // COPILOT_HOME
    std::optional<std::string> gemini_cli_home;  // GEMINI_CLI_HOME: the folder that holds ".gemini"
    std::optional<std::string> xdg_config_home;  // XDG_CONFIG_HOME, as set (absolute or not)
    std::optional<std::string> cursor_dir;       // TOVIK_CURSOR_DIR
    std::optional<std::string> shell;            // SHELL; none runs "/bin/zsh"
    bool operator==(const ToolEnvironment&) const = default;
};

struct EnvironmentGroup {
    std::string home_dir;
    std::vector<std::string> system_bin_dirs;
    std::optional<std::string> claude_override;
    std::optional<std::string> appdata_dir;
    std::optional<std::string> local_appdata_dir;
    std::uint8_t platform_code = kBuildPlatformCode;
    SystemTools tools = system_tools_for(kBuildPlatformCode);
    ToolEnvironment tool_env;
};

struct ConfigGroup {
    std::string marketplace_url;
    std::string claude_config_dir;
    std::string release_key;
    std::optional<std::string> release_base_override;
};

class AppState {
public:
    // A search path of none is settled later, by settle_search_path.
    AppState(std::optional<std::string> search_path, EnvironmentGroup env, ConfigGroup config, std::string data_home,
             ReleaseSource app_release);
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;

    const std::string home_dir;
    const std::vector<std::string> system_bin_dirs;
    const std::optional<std::string> claude_override;
    const std::optional<std::string> appdata_dir;
    const std::optional<std::string> local_appdata_dir;
    const std::uint8_t platform_code;
    const SystemTools tools;  // ps, osascript, hdiutil, open
    const ToolEnvironment tool_env;
    const std::string marketplace_url;
    const std::string claude_config_dir;
    const std::string release_key;
    const std::optional<std::string> release_base_override;
    const std::string data_home;
    const ReleaseSource app_release;

    // The merged search path given as PATH to child processes, and its folders. Both wait until
    // start-up has settled the path: call them from the pool, a thread of its own or after start-up.
    const std::string& search_path() const { return search_path_.text(); }
    const std::vector<std::string>& search_dirs() const { return search_path_.dirs(); }
    bool search_path_settled() const { return search_path_.settled(); }
    // The PATH to give a child: none for an empty search path, which leaves the child the
    // program's own environment. Waits like search_path().
    std::optional<std::string> child_path() const;
    void settle_search_path(std::string text) { search_path_.settle(std::move(text)); }

    Locked<LiveState> live;
    Locked<std::optional<TraySnapshot>> tray_snapshot;
    Locked<AppUpdateSlot> app_update;
    JobRegistry jobs;
    std::atomic<bool> tray_enabled{false};
    // The process's gate, held while the install flow moves the marketplace the long way.
    PluginRunGate& plugin_runs = plugin_run_gate();

private:
    SearchPath search_path_;
};

using AppStateRef = std::shared_ptr<AppState>;

}  // namespace tovik
