// Where the plugin program lives (the standalone copy under the data home, or the copy Claude
// Code installed) and the launch configuration that starts it. Nothing here keeps state: each
// call reads the disk again, and may run `claude`. Call from the blocking pool.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "core/plugin_launch.h"

namespace tovik {

class AppState;

// The whole file as UTF-8 text; text that is not UTF-8 is an error
// (std::errc::illegal_byte_sequence), and so is anything but a regular file. A FIFO in the
// file's place does not block.
std::expected<std::string, std::error_code> read_text_file(std::filesystem::path path);

// The standalone version named by <folder>/current (digits and dots, trimmed) when that
// version's app/<version>/bin/hook.js is a regular file.
std::optional<std::string> installed_plugin_version(const std::filesystem::path& folder);

// <folder>/plugins/data/tovik-tovik, from Claude Code's configuration folder; the disk is not read.
std::filesystem::path claude_plugin_data_dir(const std::filesystem::path& folder);

// The absolute "dataDir" text of <folder>/config.json, whether or not it exists.
std::optional<std::filesystem::path> read_plugin_config(const std::filesystem::path& folder);

// read_plugin_config, else the fallback when it is an existing folder, else <folder>/data.
std::filesystem::path plugin_data_dir(const std::filesystem::path& folder, const std::filesystem::path& fallback);

// The root of Claude Code's copy: the user's entry of `claude plugin list --json` (exit code
// not looked at) when its installPath holds bin/tovik-run, else the newest version folder of
// Claude Code's plugin cache that holds one. Blocks for up to 60 s.
std::optional<std::filesystem::path> plugin_launcher_path(const std::optional<std::string>& path_value,
                                                          const std::filesystem::path& claude,
                                                          const std::filesystem::path& config_folder);

struct ScriptTools {
    std::optional<std::string> shell;
    std::optional<std::string> node;
};

// The launch tools this system offers beyond the defaults: none.
ScriptTools find_script_tools(const AppState& state);

// The script launch of <root>/bin/tovik-run with that data folder, through the shell given or
// "/bin/sh"; paths become texts lossily. Checks nothing.
PluginLaunch build_plugin_launch(const std::filesystem::path& root, const std::filesystem::path& data_dir,
                                 const std::optional<std::string>& shell = std::nullopt);

enum class PluginLaunchError { no_plugin };

// The standalone copy when one is installed, else Claude Code's copy found through the cached
// `claude` (no search is started: without a cached path there is no plugin).
std::expected<PluginLaunch, PluginLaunchError> find_plugin_launch(AppState& state);

}  // namespace tovik
