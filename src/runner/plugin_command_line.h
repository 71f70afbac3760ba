// Reading the stored plugin launch configuration and turning it into a command line.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runner/plugin_launch.h"
#include "runner/run_process.h"

namespace tovik {

class AppState;

// What every command that needs the plugin program answers until pairing preparation has
// stored a launch configuration.
inline constexpr std::string_view kPairingNotReady = "Pairing is not ready.";

// A copy of the stored configuration, taken under the live lock; kPairingNotReady when none.
// Any thread.
std::expected<PluginLaunch, std::string> plugin_launch(AppState& state);

// A deep copy, for callers that already hold the live lock.
PluginLaunch clone_plugin_launch(const PluginLaunch& launch);

struct PluginCommandLine {
    std::string program;            // platform string, passed as it is
    std::vector<std::string> args;  // each element is one argument: nothing is split or quoted
    bool operator==(const PluginCommandLine&) const = default;
};

// Script: shell_program run_script "tovik.js" --data data_dir args...
// Node:   node script --data data_dir args...   (script decoded lossily into text)
PluginCommandLine plugin_command_line(const PluginLaunch& launch, const std::vector<std::string>& args);

// One run of the plugin program under the calling thread's job. Never fails: a program that
// cannot be started becomes a run whose standard error reads "Could not start the Tovik plugin:
// {reason}", without exit code or stop flag. Blocking.
RunOutput run_plugin_program(const PluginLaunch& launch, const std::optional<std::string>& path_value,
                             const std::vector<std::string>& args, std::uint64_t limit_secs);

}  // namespace tovik
