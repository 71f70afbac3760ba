/*
 * Wraps the Claude Code plugin flow for the install and update commands and turns its outcome into
 * their JSON answers. install_claude_plugin runs the flow and asks the plugin launch found at that
 * moment for a bridge refresh, but only when the flow reports an updated installation. The install
 * command uses only the `claude` path already cached in the live state. The update command looks
 * `claude` up and first checks that the user's Tovik installation is enabled, answering noClaude
 * when either check fails.
 */
#include "install/claude_install.h"

#include <utility>

#include "core/app_state.h"
#include "install/claude_find.h"
#include "install/claude_flow.h"
#include "install/claude_state.h"
#include "install/plugin_launch.h"
#include "plugin/plugin_run.h"

namespace tovik {

Json write_update_result(const UpdateResult& result) {
    Json out = Json::object();
    out["ok"] = result.ok;
    out["key"] = result.key;
    out["details"] = result.details;
    return out;
}

UpdateResult update_result_from(const std::expected<bool, StepError>& outcome) {
    if (outcome) return UpdateResult{.ok = true};
    // Positional fields follow the struct's order: the step key's name, its details, then ok
    // false.
    return UpdateResult{std::string(step_key_name(outcome.error().key)), outcome.error().details, false};
}

Json write_install_answer(const std::expected<bool, StepError>& outcome) {
    Json out = Json::object();
    if (outcome) {
        Json ok = Json::object();
        ok["updated"] = *outcome;
        out["Ok"] = std::move(ok);
    } else {
        out["Err"] = write_step_error(outcome.error());
    }
    return out;
}

void refresh_plugin_bridge(AppState& state) {
    const auto launch = find_plugin_launch(state);
    if (!launch) return;
    // force and wait stay off.
    (void)run_plugin_cmd(*launch, state.child_path(), PluginCmd(PluginTag::bridgeRefresh), state.marketplace_url);
}

std::expected<bool, StepError> install_claude_plugin(AppState& state, const std::filesystem::path& claude,
                                                     const ProgressCallback& progress, Clock& clock) {
    auto outcome = claude_plugin_flow(state, claude, progress, clock);
    // Only true (an updated installation) leads to a refresh. False after a fresh install, and any
    // error, return the outcome untouched with no refresh.
    if (outcome && *outcome) refresh_plugin_bridge(state);
    return outcome;
}

std::expected<bool, StepError> install_plugin_blocking(AppState& state, const ProgressCallback& progress,
                                                       Clock& clock) {
    // The cached path is read under the live state's guard and returned by value, so no search for
    // `claude` happens here.
    const std::optional<std::string> claude =
        state.live.with([](const LiveState& live) { return live.cached_claude_path; });
    if (!claude) return std::unexpected(StepError{StepKey::noClaude, {}});
    return install_claude_plugin(state, *claude, progress, clock);
}

std::optional<UpdateResult> update_installed_claude_plugin(AppState& state, Clock& clock) {
    const auto claude = claude_path(state);
    // Two cases give none: no `claude` is found, or its plugin list shows no enabled user
    // installation. update_claude_plugin_work answers noClaude for both.
    if (!claude || !claude_plugin_enabled(*claude, state.child_path())) return std::nullopt;
    // Quiet: the job's output lines show the progress instead.
    return update_result_from(install_claude_plugin(state, *claude, ProgressCallback{}, clock));
}

UpdateResult update_claude_plugin_work(AppState& state, Clock& clock) {
    if (auto result = update_installed_claude_plugin(state, clock)) return std::move(*result);
    return UpdateResult{std::string(step_key_name(StepKey::noClaude)), {}, false};
}

}  // namespace tovik
