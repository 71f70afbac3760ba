// Reading the stored plugin launch configuration and turning it into a command line.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/plugin_launch.h"
#include "runner/run_process.h"

namespace tovik {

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
