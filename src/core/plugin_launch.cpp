/*
 * Hands out deep copies of the stored plugin launch configuration, made inside the live-state
 * accessor, or the kPairingNotReady message when no configuration has been stored yet.
 */
#include "core/plugin_launch.h"

#include <optional>
#include <utility>

#include "core/app_state.h"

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

}  // namespace tovik
