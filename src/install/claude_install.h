// What the install and update commands do around the flow through Claude Code: which `claude` they
// use, refreshing the plugin's bridge after an update, and the shapes of their answers.
// Blocking: call from the blocking pool.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "common/clock.h"
#include "common/json.h"
#include "install/install_progress.h"

namespace tovik {

class AppState;

// The outcome of one update step, also that of the runtime update. Success: ok with empty key
// and details, whether or not anything newer was installed.
struct UpdateResult {
    std::string key;
    std::string details;
    bool ok = false;
    bool operator==(const UpdateResult&) const = default;
};

// {"ok": ..., "key": ..., "details": ...}, members in this order.
Json write_update_result(const UpdateResult& result);
UpdateResult update_result_from(const std::expected<bool, StepError>& outcome);

// {"Ok": {"updated": ...}} or {"Err": {"key": ..., "details": ...}}.
Json write_install_answer(const std::expected<bool, StepError>& outcome);

// Runs "bridge refresh --json" through the plugin launch found now, if any; output and outcome
// are not looked at.
void refresh_plugin_bridge(AppState& state);

// The flow, then a bridge refresh when an installation was updated.
std::expected<bool, StepError> install_claude_plugin(AppState& state, const std::filesystem::path& claude,
                                                     const ProgressCallback& progress, Clock& clock = system_clock());

// The `install_plugin` work: only the `claude` an earlier check cached (no search here), or
// "noClaude".
std::expected<bool, StepError> install_plugin_blocking(AppState& state, const ProgressCallback& progress,
                                                       Clock& clock = system_clock());

// None when no `claude` is found or the user's installation is missing or disabled; otherwise
// the quiet flow's result.
std::optional<UpdateResult> update_installed_claude_plugin(AppState& state, Clock& clock = system_clock());

// The `update_claude_plugin` work: that result, or "noClaude".
UpdateResult update_claude_plugin_work(AppState& state, Clock& clock = system_clock());

}  // namespace tovik
