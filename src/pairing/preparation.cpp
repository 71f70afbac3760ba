/*
 * Prepares pairing: finds the plugin launch, has it checked outside the live lock, and only on
 * success stores it in the live state for later commands. write_prepare_answer turns the result
 * into the Ok or Err object the page reads.
 */
#include "pairing/preparation.h"

#include <utility>

#include "core/app_state.h"
#include "install/plugin_launch.h"
#include "release/plugin_check.h"

namespace tovik {

std::expected<void, PreparePairingError> prepare_pairing_blocking(AppState& state) {
    auto launch = find_plugin_launch(state);
    // No launch found carries an empty reason.
    if (!launch) return std::unexpected(PreparePairingError{PreparePairingError::Kind::no_plugin, {}});
    // A returned reason means the check failed; the stored launch is then left untouched.
    if (auto reason = plugin_check_run(*launch, state.child_path())) {
        return std::unexpected(PreparePairingError{PreparePairingError::Kind::no_node, std::move(*reason)});
    }
    // The older configuration is dropped only after the lock is gone.
    std::optional<PluginLaunch> older =
        state.live.with([&](LiveState& live) { return std::exchange(live.launch, std::move(*launch)); });
    return {};
}

Json write_prepare_answer(const std::expected<void, PreparePairingError>& result) {
    // A success carries no value, written as null.
    if (result) return Json{{"Ok", nullptr}};
    Json inner = Json::object();
    if (result.error().kind == PreparePairingError::Kind::no_plugin) {
        inner["key"] = "noPlugin";
    } else {
        // Any kind other than no_plugin is reported as noNode with the check's reason.
        inner["key"] = "noNode";
        inner["reason"] = result.error().reason;
    }
    return Json{{"Err", std::move(inner)}};
}

}  // namespace tovik
