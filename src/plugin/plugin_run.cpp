#include "plugin/plugin_run.h"

#include <array>
#include <chrono>
#include <cstdlib>
#include <span>

#include "common/unicode.h"
#include "jobs/job.h"
#include "plugin/plugin_arms.h"
#include "runner/plugin_command_line.h"

namespace tovik {
namespace {

using ArmTable = std::array<ArgsArm, kPluginVariantCount>;

// One arm per variant, by index, joined from the families' rows. A variant without an arm, or one
// claimed by two families, is a wiring bug and stops the program on first use.
const ArmTable& arm_table() {
    static const ArmTable table = [] {
        ArmTable arms{};
        for (const std::span<const ArmRow> family :
             {status_arms(), phone_arms(), server_arms(), apps_arms(), alerts_arms()}) {
            for (const ArmRow& row : family) {
                ArgsArm& slot = arms[static_cast<std::size_t>(row.tag)];
                if (slot) std::abort();
                slot = row.arm;
            }
        }
        for (const ArgsArm arm : arms) {
            if (!arm) std::abort();
        }
        return arms;
    }();
    return table;
}

}  // namespace

ArgsResult plugin_cmd_args(const PluginCmd& cmd, std::string_view marketplace_url) {
    return arm_table()[static_cast<std::size_t>(cmd.tag())](cmd, marketplace_url);
}

Json plugin_answer_json(const PluginAnswer& answer) {
    Json out = Json::object();
    out["ok"] = answer.ok;
    out["message"] = answer.message;
    out["json"] = answer.json ? *answer.json : Json(nullptr);
    return out;
}

PluginAnswer plugin_answer_from_run(const RunOutput& run) {
    PluginAnswer answer;
    // A cancelled child may still exit 0 on its way out; what it was asked to do is not done.
    answer.ok = run.succeeded() && !run.cancelled;
    answer.message = std::string(trim_white(plugin_output_text(run)));
    const std::string_view out = trim_white(run.stdout_text);
    if (!out.empty()) {
        if (auto doc = parse_json(out); doc && (doc->is_array() || doc->is_object()))
            answer.json = std::move(*doc);
    }
    return answer;
}

PluginAnswer run_plugin_cmd(const PluginLaunch& launch, const std::optional<std::string>& path_value,
                            const PluginCmd& cmd, std::string_view marketplace_url) {
    if (const auto grace = plugin_cmd_grace_secs(cmd)) {
        if (const JobRef job = current_job()) job->set_grace(std::chrono::seconds(*grace));
    }
    auto args = plugin_cmd_args(cmd, marketplace_url);
    if (!args) return PluginAnswer{false, std::move(args.error()), std::nullopt};
    return plugin_answer_from_run(run_plugin_program(launch, path_value, *args, plugin_cmd_limit_secs(cmd)));
}

}  // namespace tovik
