#include "runner/plugin_command_line.h"

#include <chrono>
#include <type_traits>
#include <utility>

#include "common/utf8.h"
#include "core/plugin_run_gate.h"
#include "jobs/job.h"

namespace tovik {

namespace {
// How often a run waiting for the data folder looks at its job's cancel.
constexpr std::chrono::milliseconds kGateSlice{50};
}  // namespace

PluginCommandLine plugin_command_line(const PluginLaunch& launch, const std::vector<std::string>& args) {
    PluginCommandLine line = std::visit(
        [](const auto& form) -> PluginCommandLine {
            using Form = std::decay_t<decltype(form)>;
            if constexpr (std::is_same_v<Form, PluginLaunchScript>) {
                // The launcher finds the script beside itself; it wants the bare name, not a path.
                return {form.shell_program, {form.run_script, "tovik.js", "--data", form.data_dir}};
            } else {
                return {form.node, {decode_lossy(form.script), "--data", form.data_dir}};
            }
        },
        launch);
    line.args.insert(line.args.end(), args.begin(), args.end());
    return line;
}

RunOutput run_plugin_program(const PluginLaunch& launch, const std::optional<std::string>& path_value,
                             const std::vector<std::string>& args, std::uint64_t limit_secs) {
    // While the plugin's data folder is away, a run would make it again with a fresh key.
    std::optional<PluginRunGate::Run> under_way;
    while (!plugin_run_gate().enter_for(kGateSlice, under_way)) {
        if (const JobRef job = current_job(); job && job->cancelled()) return RunOutput{.cancelled = true};
    }
    PluginCommandLine line = plugin_command_line(launch, args);
    // Beyond what a duration holds, a limit is no limit.
    constexpr std::uint64_t kMaxSecs =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::nanoseconds::max()).count();
    const auto limit = limit_secs >= kMaxSecs ? std::chrono::nanoseconds::max()
                                              : std::chrono::nanoseconds(std::chrono::seconds(limit_secs));
    auto out = run_process(path_value, line.program, line.args, limit);
    if (out) return std::move(*out);
    return RunOutput{.stderr_text = "Could not start the Tovik plugin: " + out.error().message()};
}

}  // namespace tovik
