// How the plugin program is started: through a shell with its launcher script, or through a
// Node.js runtime with its script. Each form carries the plugin's data folder.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <variant>

namespace tovik {

class AppState;

// Platform strings are raw path bytes and need not be valid UTF-8; texts always are.
struct PluginLaunchScript {
    std::string shell_program;  // platform string, normally "/bin/sh"
    std::string run_script;     // <plugin root>/bin/tovik-run
    std::string data_dir;
    bool operator==(const PluginLaunchScript&) const = default;
};

struct PluginLaunchNode {
    std::string node;    // platform string
    std::string script;  // platform string: <plugin root>/bin/tovik.js
    std::string data_dir;
    bool operator==(const PluginLaunchNode&) const = default;
};

// A value type: copies are deep, so a reader copies it out under the state lock and runs
// children without holding that lock.
using PluginLaunch = std::variant<PluginLaunchScript, PluginLaunchNode>;

// What every command that needs the plugin program answers until pairing preparation has
// stored a launch configuration.
inline constexpr std::string_view kPairingNotReady = "Pairing is not ready.";

// A copy of the stored configuration, taken under the live lock; kPairingNotReady when none.
// Any thread.
std::expected<PluginLaunch, std::string> plugin_launch(AppState& state);

// A deep copy, for callers that already hold the live lock.
PluginLaunch clone_plugin_launch(const PluginLaunch& launch);

}  // namespace tovik
