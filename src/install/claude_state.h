// What Claude Code knows of the Tovik plugin, read without changing anything: its plugin list,
// the version recorded in installed_plugins.json, and the `claude_tool_state` answer. Failures
// of every kind read as "not installed" or "no version". Also two JSON helpers shared with the
// apps catalogue.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"

namespace tovik {

class AppState;

// The first object of the list whose "id" is "tovik@tovik" and whose "scope" is missing, null or
// "user"; none for anything else, a list that is no array included.
const Json* find_plugin_entry(const Json& list);

// Some object of the list has the id "tovik@tovik", whatever its scope.
bool has_plugin_id(const Json& list);

// A copy of the user's Tovik entry in `claude plugin list --json`; none unless that run exited 0
// with a JSON array. Blocks for up to 60 s.
std::optional<Json> claude_plugin_entry(const std::filesystem::path& claude, const std::optional<std::string>& path_value);

// That entry exists and its "enabled" is not the boolean false.
bool claude_plugin_enabled(const std::filesystem::path& claude, const std::optional<std::string>& path_value);

// The "version" text of the user's installation of "tovik@tovik" in the content of
// installed_plugins.json (empty text for a file that could not be read). Both layouts count: the
// ids under a "plugins" object, or at the top.
std::optional<std::string> claude_installed_plugin_version(std::string_view text);
// Its "installPath" text, read the same way.
std::optional<std::string> claude_installed_plugin_path(std::string_view text);

// Structural equality with absent values: member order is ignored, element order is not, and
// numbers are equal only when held alike (1 and 1.0 differ), unlike the JSON library's ==.
bool json_value_eq(const Json* a, const Json* b);

// A deep copy, member order kept; none for none.
std::optional<Json> clone_json_value(const Json* value);

struct ClaudeToolState {
    bool found = false;
    bool too_old = false;
    bool connected = false;
    std::optional<std::string> plugin_version;
    bool operator==(const ClaudeToolState&) const = default;
};

// {"found", "tooOld", "connected", "pluginVersion", "minVersion"}, in this order.
Json write_claude_tool_state(const ClaudeToolState& state);

// The `claude_tool_state` work: the cached `claude`, its version probe, then its plugin list.
ClaudeToolState claude_tool_state_blocking(AppState& state);

}  // namespace tovik
