// Bringing Claude Code to the signed plugin release: the published marketplace is checked against
// the signed release before `claude` may install from it, Claude Code's marketplace is added,
// refreshed or moved off the old repository, the plugin is installed, updated or re-enabled, and
// Claude Code's own copy is checked at the end, with its marketplace put back when it went wrong.
// Everything here blocks on child runs and downloads: call it from the blocking pool.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "common/clock.h"
#include "common/json.h"
#include "install/claude_calls.h"
#include "install/claude_files.h"
#include "install/install_progress.h"
#include "install/plugin_data.h"
#include "install/release_info.h"
#include "runner/run_process.h"

namespace tovik {

class AppState;
class Shell;

// What every `claude` run of the flow needs. The callback is lent, not owned.
struct ClaudeRunContext {
    std::filesystem::path claude;
    std::optional<std::string> search_path;  // the child's PATH
    const ProgressCallback& progress;
};

// One row of the call table, under its limit, with PATH from the context. A `claude` that cannot
// be started gives a run that never exited, with "Could not start Claude Code: <reason>" on
// standard error. Logs "$ claude <args>" and, on the next lines, the run's output text.
RunOutput run_claude(const ClaudeRunContext& context, ClaudeCall call, std::string_view operand = {});

// A list run (60 s, no log line): the printed array when the run exited 0 and its whole output
// is a JSON array, else an empty array.
Json claude_json_list(const ClaudeRunContext& context, ClaudeCall call);

// The first object of the list whose "name" is the string "tovik"; none otherwise.
const Json* find_marketplace_entry(const Json& list);

// The compact text of the list's Tovik entry holds the URL between two double quotes.
bool marketplace_entry_mentions_url(const Json& list, std::string_view url);

// The same for a fresh marketplace list.
bool marketplace_mentions_url(const ClaudeRunContext& context, std::string_view url);

// <config>/plugins/marketplaces/tovik
std::filesystem::path marketplace_folder(const std::filesystem::path& config);
// The marketplace.json inside that folder when it is a folder, else the folder's path itself.
std::filesystem::path marketplace_copy_path(const std::filesystem::path& config);
// A marketplace.json is read up to one byte past the largest allowed, so that the check can tell
// a file that is too big without reading it whole.
inline constexpr std::size_t kMarketplaceReadLimit = kMaxReleaseDocument + 1;
std::expected<std::string, std::string> read_marketplace_bytes(const std::filesystem::path& path);

// Whether Claude Code's marketplace copy (and, with_version, its installed version) is the signed
// release; the message says what is wrong.
std::optional<std::string> check_claude_copy(const std::filesystem::path& config, const ReleaseInfo& release,
                                             bool with_version);

// Claude Code's marketplace folder before the flow changes it.
struct SnapshotNothing {
    bool operator==(const SnapshotNothing&) const = default;
};
struct SnapshotFile {
    std::string bytes;
    bool operator==(const SnapshotFile&) const = default;
};
struct SnapshotFolder {
    std::filesystem::path copy;
    bool operator==(const SnapshotFolder&) const = default;
};
using MarketplaceSnapshot = std::variant<SnapshotNothing, SnapshotFile, SnapshotFolder>;

// A folder is copied to <temp>/marketplace-before; a file is kept as bytes; nothing there, or a
// copy that failed, is Nothing.
MarketplaceSnapshot take_marketplace_snapshot(const std::filesystem::path& config, const std::filesystem::path& temp);

// Claude Code as the flow found it: its marketplace copy, the two files that say where that copy
// comes from (Claude Code refuses to refresh when they disagree with it), and what is installed.
struct ClaudeSnapshot {
    MarketplaceSnapshot marketplace;
    SavedFile known_marketplaces;
    SavedFile settings;
    SavedFile installed_plugins;
};
ClaudeSnapshot take_claude_snapshot(const std::filesystem::path& config, const std::filesystem::path& temp);

// Puts Claude Code's marketplace back as the snapshot saw it: the copy together with the known
// marketplaces and the settings, or none of them when one could not be saved. For Nothing: removes
// the marketplace through `claude` when no Tovik plugin is installed in any scope and there is no
// data folder, else writes the verified bytes as its copy. Every failure is ignored; reports
// "rolledBack" when something was put back.
void rollback_marketplace(const ClaudeRunContext& context, const ClaudeSnapshot& snapshot,
                          const std::filesystem::path& config, std::string_view verified);

// After a move that failed once the plugin was uninstalled: Claude Code's marketplace copy, its
// record of marketplaces, its settings and its installed plugins as the snapshot saw them, and the
// installed version's cached folder no longer marked as unused. The message says what could not
// be put back; nothing is tried when the snapshot lacks any of them.
std::expected<void, std::string> put_plugin_back(const ClaudeSnapshot& snapshot, const std::filesystem::path& config);

// After an update that Claude Code recorded under another version than the signed release: the
// installation it replaced is made current again (its record, and its cached folder no longer
// marked as unused), and the folder of the unwanted one is marked unused instead. False, changing
// nothing, when the snapshot holds no user installation whose folder is still there.
bool put_previous_version_back(const ClaudeSnapshot& snapshot, const std::filesystem::path& config);

void emit_note(const ProgressCallback& progress, std::string_view key, bool warn = false);
StepError step_error_from_run(StepKey key, const RunOutput& run);

// The failure of a flow whose job was cancelled while it waited for another flow to end.
StepError flow_cancelled_error();

// Brings Claude Code to the signed release: updated is true when the user's installation was
// updated (or kept while a marketplace move waits), false after a fresh install. Whole attempts
// are repeated after passing network faults, waiting on clock. Flows of this process run one at a
// time: a later one waits, and gives up changing nothing when its job is cancelled meanwhile.
// What an earlier move left beside the plugin's data folder is brought home first.
// Blocks for many minutes at worst; runs under the calling thread's current job.
std::expected<bool, StepError> claude_plugin_flow(AppState& state, const std::filesystem::path& claude,
                                                  const ProgressCallback& progress, Clock& clock = system_clock());

// "install-progress" with the report to the main window; a failure to emit is ignored.
void emit_install_progress(Shell& shell, const InstallProgress& report);

// The callback that emits every report; the shell must outlive it.
ProgressCallback install_progress_events(Shell& shell);

}  // namespace tovik
