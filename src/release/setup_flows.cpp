#include "release/setup_flows.h"

#include <utility>
#include <vector>

#include "core/checks.h"
#include "common/unicode.h"
#include "core/app_state.h"
#include "install/claude_calls.h"
#include "install/claude_find.h"
#include "install/claude_owner.h"
#include "install/claude_state.h"
#include "install/plugin_data.h"
#include "install/plugin_calls.h"
#include "plugin/plugin_run.h"
#include "install/download.h"
#include "release/standalone_setup.h"
#include "runner/plugin_command_line.h"

namespace tovik {

namespace fs = std::filesystem;

namespace {

std::string trimmed_output(const RunOutput& run) { return std::string(trim_white(plugin_output_text(run))); }

std::string joined_lines(const std::vector<std::string>& texts) {
    std::string out;
    for (const std::string& text : texts) {
        if (text.empty()) continue;
        if (!out.empty()) out += '\n';
        out += text;
    }
    return out;
}

RunOutput run_plugin_call(const PluginLaunch& launch, const std::optional<std::string>& search_path, PluginCall call,
                          std::string_view operand = {}) {
    return run_plugin_program(launch, search_path, plugin_call_args(call, operand), plugin_call(call).limit_secs);
}

// A `claude` that cannot be started counts as a run without output.
RunOutput run_claude_call(const std::optional<std::string>& search_path, const fs::path& claude, ClaudeCall call) {
    auto run = run_process(search_path, claude.native(), claude_call_args(call), claude_call(call).limit());
    return run ? std::move(*run) : RunOutput{};
}

void store_installed_launch(AppState& state) {
    if (auto launch = find_plugin_launch(state)) {
        state.live.with([&](LiveState& live) { live.launch = std::move(*launch); });
    }
}

UpdateResult update_result_of(const std::expected<void, StepError>& outcome) {
    if (outcome) return UpdateResult{.ok = true};
    return UpdateResult{std::string(step_key_name(outcome.error().key)), outcome.error().details, false};
}

CommandOutcome connect(AppState& state, const fs::path& claude, const StandaloneTarget& target, Clock& clock) {
    // Quiet: the job's output lines show the progress.
    const auto installed = install_claude_plugin(state, claude, ProgressCallback{}, clock);
    if (!installed) {
        const StepError& error = installed.error();
        return {false, error.details.empty() ? std::string(step_key_name(error.key)) : error.details};
    }
    // The plugin works through Claude Code's copy even when no standalone copy could be made.
    (void)ensure_standalone_plugin(claude, state.child_path(), fs::path(state.claude_config_dir), target);
    return {true, {}};
}

// The refusal of a flow that found Claude Code's Tovik state owned past its wait, or was stopped.
CommandOutcome owner_refused(OwnerRefusal refusal) {
    if (refusal == OwnerRefusal::busy) return command_failure(kClaudeStateBusy);
    return command_failure(trim_white(kStoppedCancelledNote));
}

CommandOutcome disconnect(AppState& state, const fs::path& claude) {
    const auto launch = find_plugin_launch(state);
    if (!launch) return {false, std::string(kCommandCouldNotStart)};
    // Its uninstall changes Claude Code as a move does: one at a time, and stopped by a quit.
    const auto owner = ClaudeStateOwner::take(state.claude_config_dir, kClaudeStateWait);
    if (!owner) return owner_refused(owner.error());
    const std::optional<std::string> search_path = state.child_path();
    PluginCmd unlink(PluginTag::statusline);  // "link" stays false
    const PluginAnswer unlinked = run_plugin_cmd(*launch, search_path, unlink, state.marketplace_url);
    const RunOutput removed = run_claude_call(search_path, claude, ClaudeCall::removeKeepData);
    const bool still_enabled = claude_plugin_enabled(claude, search_path);
    return {!still_enabled, joined_lines({unlinked.message, trimmed_output(removed)})};
}

}  // namespace

std::optional<std::string> ensure_standalone_plugin(const fs::path& claude, const std::optional<std::string>& search_path,
                                                    const fs::path& claude_config_dir, const StandaloneTarget& target) {
    if (installed_plugin_version(target.data_home)) return std::nullopt;
    const auto root = plugin_launcher_path(search_path, claude, claude_config_dir);
    if (!root) return std::string(kNoStandaloneCopy);
    const PluginLaunch launch = build_plugin_launch(*root, claude_plugin_data_dir(claude_config_dir), target.tools.shell);
    const RunOutput run = run_plugin_call(launch, search_path, PluginCall::appInstall);
    if (run.succeeded() && installed_plugin_version(target.data_home)) return std::nullopt;
    return trimmed_output(run);
}

CommandOutcome setup_via_claude(AppState& state, bool on, Clock& clock) {
    const auto claude = claude_path(state);
    if (!claude) return {false, std::string(kClaudeNotFound)};
    const StandaloneTarget target{find_script_tools(state), fs::path(state.data_home)};

    CommandOutcome outcome;
    if (on) {
        outcome = connect(state, *claude, target, clock);
    } else {
        // Without a standalone copy the plugin would stop working along with Claude Code's.
        if (auto missing = ensure_standalone_plugin(*claude, state.child_path(), fs::path(state.claude_config_dir),
                                                    target)) {
            return {false, std::move(*missing)};
        }
        outcome = disconnect(state, *claude);
    }
    store_installed_launch(state);
    return outcome;
}

Json write_runtime_update(const RuntimeUpdate& update) {
    Json answer = Json::object();
    answer["runtime"] = write_update_result(update.runtime);
    answer["version"] = update.version ? Json(*update.version) : Json(nullptr);
    answer["claude"] = update.claude ? write_update_result(*update.claude) : Json(nullptr);
    return answer;
}

RuntimeUpdate update_runtime_flow(AppState& state, Clock& clock) {
    const fs::path data_home(state.data_home);
    std::optional<std::expected<void, StepError>> runtime;
    if (installed_plugin_version(data_home)) {
        if (const auto launch = find_plugin_launch(state)) {
            const std::optional<std::string> search_path = state.child_path();
            bool claude_keeps_it = false;
            // Only the plugin's own update is repeated; no progress callback, so no log lines.
            auto updated = with_network_retries(
                [&]() -> std::expected<void, StepError> {
                    const PluginAnswer answer =
                        run_plugin_cmd(*launch, search_path, PluginCmd(PluginTag::updatePlugin), state.marketplace_url);
                    if (!answer.ok) return std::unexpected(StepError{StepKey::runtimeUpdate, answer.message});
                    claude_keeps_it = answer.message.find(kClaudeKeepsItCurrent) != std::string::npos;
                    return {};
                },
                ProgressCallback{}, clock);
            if (!updated || !claude_keeps_it) runtime = std::move(updated);
        }
    }
    // Reports are dropped: this command shows its job's output lines instead.
    if (!runtime) runtime = standalone_setup(state, ProgressCallback{}, clock);

    RuntimeUpdate update;
    update.runtime = update_result_of(*runtime);
    update.version = installed_plugin_version(data_home);
    if (*runtime) {
        update.claude = update_installed_claude_plugin(state, clock);
        refresh_plugin_bridge(state);
    }
    return update;
}

CommandOutcome uninstall_flow(AppState& state, bool purge) {
    // A move under way (here or in another program) has the plugin's data aside: the uninstall
    // waits for it rather than pull the data from under it.
    const auto owner = ClaudeStateOwner::take(state.claude_config_dir, kClaudeStateWait);
    if (!owner) return owner_refused(owner.error());
    // Data an earlier marketplace move left aside is brought home first, so that it goes (or
    // stays) with the data folder instead of coming back at the next start.
    (void)bring_plugin_data_home(state.claude_config_dir, state.plugin_runs);
    const std::optional<std::string> search_path = state.child_path();
    bool ok = true;
    std::vector<std::string> texts;
    if (installed_plugin_version(fs::path(state.data_home))) {
        if (const auto launch = find_plugin_launch(state)) {
            const RunOutput run =
                run_plugin_call(*launch, search_path, purge ? PluginCall::uninstallPurge : PluginCall::uninstall);
            ok = run.succeeded();
            texts.push_back(trimmed_output(run));
        } else {
            texts.emplace_back(kCommandCouldNotStartFolderStays);
        }
    }

    // The search runs under the lock, so no other command caches a `claude` meanwhile; what it
    // finds is not stored.
    const std::optional<fs::path> claude = state.live.with([&](LiveState& live) -> std::optional<fs::path> {
        if (live.cached_claude_path) return fs::path(*live.cached_claude_path);
        return find_claude(state, search_path);
    });
    if (claude) {
        const ClaudeCall call = purge ? ClaudeCall::removeWithData : ClaudeCall::removeKeepData;
        if (auto run = run_process(search_path, claude->native(), claude_call_args(call), claude_call(call).limit())) {
            texts.push_back(trimmed_output(*run));
        }
    }

    state.live.with([](LiveState& live) { live.launch.reset(); });
    return {ok, joined_lines(texts)};
}

CommandOutcome run_auto_update(const PluginLaunch& launch, const AppState& state) {
    if (!is_https_marketplace_url(state.marketplace_url)) return command_failure(kMarketplaceNotHttps);
    return command_result_from_run(
        run_plugin_call(launch, state.child_path(), PluginCall::autoUpdateUrl, state.marketplace_url));
}

}  // namespace tovik
