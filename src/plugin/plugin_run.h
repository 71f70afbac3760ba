// Turning a PluginCmd into the plugin program's words and running it under its time limit.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "core/plugin_cmd.h"
#include "core/plugin_launch.h"
#include "runner/run_process.h"

namespace tovik {

struct PluginAnswer {
    bool ok = false;
    std::string message;
    std::optional<Json> json;  // an array or an object, keys in the order printed
    bool operator==(const PluginAnswer&) const = default;
};

// {"ok": bool, "message": string, "json": value or null}, keys in this order.
Json plugin_answer_json(const PluginAnswer& answer);

// The command's own words (the launch prefix and "--data" come later), or the message of the first
// check that fails. Pure; any thread.
std::expected<std::vector<std::string>, std::string> plugin_cmd_args(const PluginCmd& cmd,
                                                                     std::string_view marketplace_url);

// The answer a finished run gives: trimmed output text, JSON when standard output is exactly one
// array or object, ok when the exit code is present and 0 and the run was not cancelled.
PluginAnswer plugin_answer_from_run(const RunOutput& run);

// Runs one command as the plugin program and never fails: every failure is inside the answer.
// Sets the grace period of the calling thread's current job for the commands that have one.
// Blocking: call it on the blocking pool or a thread of its own, never on the main thread.
PluginAnswer run_plugin_cmd(const PluginLaunch& launch, const std::optional<std::string>& path_value,
                            const PluginCmd& cmd, std::string_view marketplace_url);

}  // namespace tovik
