#include "runner/plugin_command_line.h"

#include <type_traits>
#include <utility>

#include "common/utf8.h"
#include "lib/app_state.h"

namespace tovik {

std::expected<PluginLaunch, std::string> plugin_launch(AppState& state) {
    auto copy = state.live.with([](const LiveState& live) -> std::optional<PluginLaunch> {
        if (!live.launch) return std::nullopt;
        return clone_plugin_launch(*live.launch);
    });
    if (!copy) return std::unexpected(std::string(kPairingNotReady));
    return std::move(*copy);
}

PluginLaunch clone_plugin_launch(const PluginLaunch& launch) { return launch; }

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

}  // namespace tovik
