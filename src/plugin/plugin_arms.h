// The per-variant arms of plugin_cmd_args. Each family of variants keeps its arms in a file of its
// own and hands over its rows here; plugin_run.cpp joins the rows into one table by variant.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/plugin_cmd.h"

namespace tovik {

// The command's own words, or the message of the first check that fails. Arms are pure.
using ArgsResult = std::expected<std::vector<std::string>, std::string>;
using ArgsArm = ArgsResult (*)(const PluginCmd& cmd, std::string_view marketplace_url);

struct ArmRow {
    PluginTag tag;
    ArgsArm arm;
};

// Status, AI tools, updates, gadget controls, desk shortcuts, the emergency stop and the SDK.
std::span<const ArmRow> status_arms();
// Phones, the account and the cloud tier.
std::span<const ArmRow> phone_arms();
// The relay server, voice, the terminal helper, away sessions and the bridge.
std::span<const ArmRow> server_arms();
// The gadget's apps.
std::span<const ArmRow> apps_arms();
// App alerts and quiet hours.
std::span<const ArmRow> alerts_arms();

}  // namespace tovik
