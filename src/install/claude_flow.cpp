#include "install/claude_flow.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <system_error>
#include <utility>
#include <vector>

#include "common/fd.h"
#include "common/small_file.h"
#include "common/temp_folder.h"
#include "core/app_state.h"
#include "install/claude_owner.h"
#include "install/claude_state.h"
#include "install/download.h"
#include "install/marketplace_settings.h"
#include "install/plugin_data.h"
#include "install/plugin_launch.h"
#include "jobs/progress.h"
#include "platform/shell.h"

namespace tovik {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTempPrefix = "tovik-check-";
constexpr std::string_view kMoveImpossible =
    "The Tovik marketplace still comes from the old GitHub address, which cannot be checked against the signed "
    "release.";

std::string errno_text(int err = errno) { return std::error_code(err, std::system_category()).message(); }

std::string trim_trailing_white(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' || text.back() == '\r' ||
                             text.back() == '\f' || text.back() == '\v')) {
        text.pop_back();
    }
    return text;
}

bool is_folder(const fs::path& path) {
    std::error_code ignored;
    return fs::is_directory(path, ignored);
}

std::string installed_plugins_text(const fs::path& config) {
    return read_text_file(config / kClaudeInstalledPluginsFile).value_or(std::string());
}

bool write_bytes(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

std::int64_t unix_milliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

const Json& json_false() {
    static const Json value = false;
    return value;
}

bool disabled(const Json& entry) {
    const auto enabled = entry.find("enabled");
    return json_value_eq(enabled == entry.end() ? nullptr : &*enabled, &json_false());
}

// Re-enables a disabled installation; its failure only degrades the outcome.
void reenable_if_disabled(const ClaudeRunContext& context, bool was_disabled) {
    if (!was_disabled) return;
    emit_note(context.progress, "reenabling");
    if (!run_claude(context, ClaudeCall::pluginEnable).succeeded()) emit_note(context.progress, "enableFailed", true);
}

struct FlowInputs {
    std::string marketplace_url;
    fs::path config;
    std::string release_key;
    PluginRunGate& plugin_runs;
};

enum class MoveOutcome { moved, later };

// Moves the settings' declaration of the marketplace to our address; true when it was changed.
// The journal goes first, so that a stop before the add has ended leaves a way back.
bool declare_our_source(const ClaudeRunContext& context, const FlowInputs& in, bool log_failure) {
    if (auto journal = journal_declaration(in.config, in.marketplace_url); !journal) {
        // Without its journal the rewrite could not be taken back after a stop: it waits.
        if (log_failure) report_log(context.progress, "settings: " + journal.error());
        return false;
    }
    const auto moved = move_marketplace_source(in.config / kClaudeSettingsFile, in.marketplace_url);
    if (!moved || !*moved) clear_declaration_journal(in.config);
    if (!moved) {
        if (log_failure) report_log(context.progress, "settings: " + moved.error());
        return false;
    }
    if (*moved) emit_note(context.progress, "movingDeclared");
    return *moved;
}

// The add. When it fails, a declaration the flow just made is put back: left alone, it would hide
// from Claude Code the marketplace on record, which the installed plugin comes from. Either way
// the declaration then agrees with Claude Code's record, so its journal goes.
RunOutput add_marketplace(const ClaudeRunContext& context, const FlowInputs& in, const ClaudeSnapshot& before,
                          bool declared) {
    RunOutput add = run_claude(context, ClaudeCall::marketplaceAdd, in.marketplace_url);
    if (!add.succeeded() && declared) {
        if (auto restored = restore_claude_file(before.settings); !restored) {
            report_log(context.progress, "settings: " + restored.error());
            return add;  // the journal stays, for the next flow or start to set it back
        }
    }
    if (declared) clear_declaration_journal(in.config);
    return add;
}

std::string data_folder_problem(const fs::path& data) {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(data, error);
    if (status.type() == fs::file_type::not_found || fs::is_directory(status)) return {};
    if (fs::is_symlink(status)) return data.string() + " is a link, and the move keeps only a folder of its own";
    return data.string() + " is not a folder";
}

// A long way that failed after the uninstall: the plugin goes back as it was before the move.
StepError long_way_failed(const FlowInputs& in, const ClaudeSnapshot& before,
                          std::string_view what, const RunOutput& run) {
    std::string details = "Claude Code could not " + std::string(what);
    if (auto back = put_plugin_back(before, in.config); back) {
        details += "; the Tovik plugin is back as it was before the move.";
    } else {
        details += ", and the Tovik plugin could not be put back as it was before the move (" + back.error() + ").";
    }
    clear_declaration_journal(in.config);
    if (std::string output = plugin_output_text(run); !output.empty()) details += "\n" + output;
    // No "rolledBack" note: its text is about a copy that failed its check; the details say it all.
    return StepError{StepKey::marketplaceMove, std::move(details)};
}

// The marketplace is still listed from the old repository. The add (or a refresh) usually moves
// it; otherwise the long way removes and adds it again, which makes Claude Code drop the plugin's
// data: that folder waits aside meanwhile.
std::expected<MoveOutcome, StepError> move_marketplace(const ClaudeRunContext& context, const FlowInputs& in,
                                                       const ClaudeSnapshot& before) {
    emit_note(context.progress, "moving");
    const bool declared = declare_our_source(context, in, true);
    const RunOutput add = add_marketplace(context, in, before, declared);
    // A failed add is not worked around: the long way would take away a plugin that works.
    if (!add.succeeded()) return std::unexpected(step_error_from_run(StepKey::marketplaceMove, add));
    if (marketplace_mentions_url(context, in.marketplace_url)) return MoveOutcome::moved;
    (void)run_claude(context, ClaudeCall::marketplaceUpdate);
    if (marketplace_mentions_url(context, in.marketplace_url)) return MoveOutcome::moved;

    emit_note(context.progress, "moveLongWay");
    const auto later = [&](const std::string& why) {
        report_log(context.progress, "plugin data: " + why + "; the move waits.");
        emit_note(context.progress, "moveLater", true);
        return MoveOutcome::later;
    };
    // Only a folder of its own can be copied aside whole; Claude Code's removal would take the
    // rest with it.
    const fs::path data = claude_plugin_data_dir(in.config);
    if (std::string problem = data_folder_problem(data); !problem.empty()) return later(problem);
    // No plugin run may make the data folder again while it is away, with a fresh key in it.
    const auto hold = in.plugin_runs.hold();
    if (!in.plugin_runs.wait_for_runs(kPluginRunsUnderWayBound)) return later("runs of the Tovik plugin are still under way");
    const auto aside = set_plugin_data_aside(in.config);
    if (!aside) return later(aside.error());

    RunOutput removal;
    {
        const DataAsideMark marked;
        (void)run_claude(context, ClaudeCall::uninstallKeepData);
        // A removal may delete the data folder even when it fails: the copy goes back either way.
        removal = run_claude(context, ClaudeCall::marketplaceRemove);
        if (auto back = put_plugin_data_back(in.config); !back) {
            return std::unexpected(StepError{StepKey::marketplaceMove, back.error()});
        }
    }
    if (!removal.succeeded()) {
        return std::unexpected(long_way_failed(in, before, "remove the old Tovik marketplace", removal));
    }
    const RunOutput again = run_claude(context, ClaudeCall::marketplaceAdd, in.marketplace_url);
    if (again.succeeded()) return MoveOutcome::moved;
    return std::unexpected(
        long_way_failed(in, before, "add the Tovik marketplace from its new address", again));
}

std::expected<bool, StepError> one_attempt(const ClaudeRunContext& context, const FlowInputs& in) {
    const auto temp = TempFolder::make(kTempPrefix);
    if (!temp) return std::unexpected(StepError{StepKey::runtimeDownload, temp.error()});
    report_progress(context.progress, ProgressStep{"marketplace"});

    const auto base = release_base(in.marketplace_url);
    if (!base) return std::unexpected(base.error());
    const auto release = fetch_signed_release(context.search_path, *base, temp->path(), in.release_key,
                                              context.progress);
    if (!release) return std::unexpected(release.error());
    const fs::path downloaded = temp->path() / "marketplace.json";
    if (auto got = curl_download(context.search_path, in.marketplace_url, downloaded, context.progress); !got) {
        return std::unexpected(got.error());
    }
    const std::string verified = read_marketplace_bytes(downloaded).value_or(std::string());
    if (auto matches = check_marketplace_copy(verified, *release); !matches) {
        return std::unexpected(StepError{StepKey::runtimeCheck, matches.error()});
    }
    const auto installed = claude_installed_plugin_version(installed_plugins_text(in.config));
    if (auto gate = check_release_version(release->version, installed); !gate) {
        return std::unexpected(StepError{StepKey::runtimeCheck, gate.error()});
    }
    report_log(context.progress, "Tovik " + release->version + ": the marketplace matches its signed release.");

    // Nothing in Claude Code has changed up to here.
    const Json marketplaces = claude_json_list(context, ClaudeCall::marketplaceList);
    const ClaudeSnapshot before = take_claude_snapshot(in.config, temp->path());
    bool keep_installed = false;
    if (const Json* entry = find_marketplace_entry(marketplaces)) {
        if (to_json_text(*entry).find(kOldMarketplaceRepo) != std::string::npos) {
            const auto moved = move_marketplace(context, in, before);
            if (!moved) return std::unexpected(moved.error());
            keep_installed = *moved == MoveOutcome::later;
        } else {
            emit_note(context.progress, "refreshing");
            if (!run_claude(context, ClaudeCall::marketplaceUpdate).succeeded()) {
                emit_note(context.progress, "refreshFailed", true);
            }
        }
    } else {
        const bool declared = declare_our_source(context, in, false);
        const RunOutput add = add_marketplace(context, in, before, declared);
        if (!add.succeeded()) return std::unexpected(step_error_from_run(StepKey::marketplaceAdd, add));
    }

    report_progress(context.progress, ProgressStep{"plugin"});
    const Json plugins = claude_json_list(context, ClaudeCall::pluginList);
    if (keep_installed) {
        // The marketplace could not be moved yet: the installed plugin stays as it is, unchecked.
        const Json* entry = find_plugin_entry(plugins);
        if (!entry) return std::unexpected(StepError{StepKey::marketplaceMove, std::string(kMoveImpossible)});
        emit_note(context.progress, "keptVersion", true);
        reenable_if_disabled(context, disabled(*entry));
        return true;
    }

    if (auto wrong = check_claude_copy(in.config, *release, false)) {
        rollback_marketplace(context, before, in.config, verified);
        return std::unexpected(StepError{StepKey::runtimeCheck, std::move(*wrong)});
    }

    bool updated = false;
    if (const Json* entry = find_plugin_entry(plugins)) {
        const bool was_disabled = disabled(*entry);
        emit_note(context.progress, "updating");
        const RunOutput update = run_claude(context, ClaudeCall::pluginUpdate);
        if (!update.succeeded()) return std::unexpected(step_error_from_run(StepKey::pluginUpdate, update));
        reenable_if_disabled(context, was_disabled);
        updated = true;
    } else {
        if (has_plugin_id(plugins)) emit_note(context.progress, "projectOnly");
        const RunOutput install = run_claude(context, ClaudeCall::pluginInstall);
        if (!install.succeeded()) return std::unexpected(step_error_from_run(StepKey::pluginInstall, install));
    }

    if (auto wrong = check_claude_copy(in.config, *release, true)) {
        // An update goes back to the version it replaced; a fresh install is taken away, keeping
        // the plugin's data for the next try. The marketplace goes back only when it is the copy
        // itself that is wrong, not just the version installed from it.
        std::string details = std::move(*wrong);
        const auto previous = claude_installed_plugin_version(before.installed_plugins.bytes.value_or(""));
        if (updated && previous && put_previous_version_back(before, in.config)) {
            details += "; the version installed before, " + *previous + ", is back in place";
        } else {
            (void)run_claude(context, ClaudeCall::uninstallKeepData);
            details += "; it was uninstalled again, so the Tovik plugin is not installed";
        }
        if (check_claude_copy(in.config, *release, false)) rollback_marketplace(context, before, in.config, verified);
        return std::unexpected(StepError{StepKey::runtimeCheck, std::move(details)});
    }
    return updated;
}

// What an earlier move left is brought home before this flow looks at Claude Code; a copy that
// cannot be told from a changed data folder stops the flow with what to do.
std::expected<void, StepError> recover_plugin_data_for_flow(const FlowInputs& in, const ProgressCallback& progress) {
    const auto recovered = bring_plugin_data_home(in.config, in.plugin_runs);
    if (!recovered) return std::unexpected(StepError{StepKey::marketplaceMove, recovered.error()});
    if (*recovered) report_log(progress, "plugin data: what an earlier move left aside is back in place.");
    return {};
}

}  // namespace

RunOutput run_claude(const ClaudeRunContext& context, ClaudeCall call, std::string_view operand) {
    const ClaudeCallSpec& spec = claude_call(call);
    const std::vector<std::string> args = claude_call_args(call, operand);
    auto run = run_process(context.search_path, context.claude.native(), args, spec.limit());
    if (!run) run = RunOutput{.stderr_text = "Could not start Claude Code: " + run.error().message()};
    if (context.progress) {
        std::string line = "$ claude";
        for (const std::string& arg : args) line += " " + arg;
        if (std::string output = trim_trailing_white(plugin_output_text(*run)); !output.empty()) {
            line += "\n" + output;
        }
        context.progress(ProgressLog{std::move(line)});
    }
    return std::move(*run);
}

Json claude_json_list(const ClaudeRunContext& context, ClaudeCall call) {
    const ClaudeCallSpec& spec = claude_call(call);
    const auto run = run_process(context.search_path, context.claude.native(), claude_call_args(call), spec.limit());
    if (!run || !run->succeeded()) return Json::array();
    auto parsed = parse_json(run->stdout_text);
    if (!parsed || !parsed->is_array()) return Json::array();
    return std::move(*parsed);
}

const Json* find_marketplace_entry(const Json& list) {
    if (!list.is_array()) return nullptr;
    for (const Json& element : list) {
        if (!element.is_object()) continue;
        const auto name = element.find("name");
        if (name != element.end() && name->is_string() && name->get_ref<const std::string&>() == kTovikMarketplace) {
            return &element;
        }
    }
    return nullptr;
}

bool marketplace_entry_mentions_url(const Json& list, std::string_view url) {
    const Json* entry = find_marketplace_entry(list);
    if (!entry) return false;
    const std::string quoted = "\"" + std::string(url) + "\"";
    return to_json_text(*entry).find(quoted) != std::string::npos;
}

bool marketplace_mentions_url(const ClaudeRunContext& context, std::string_view url) {
    return marketplace_entry_mentions_url(claude_json_list(context, ClaudeCall::marketplaceList), url);
}

fs::path marketplace_folder(const fs::path& config) { return config / kClaudeMarketplaceFolder; }

fs::path marketplace_copy_path(const fs::path& config) {
    const fs::path folder = marketplace_folder(config);
    return is_folder(folder) ? folder / ".claude-plugin" / "marketplace.json" : folder;
}

std::expected<std::string, std::string> read_marketplace_bytes(const fs::path& path) {
    // Non-blocking, so that a FIFO put in the file's place cannot stall the flow.
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) return std::unexpected(errno_text());
    std::string bytes(kMarketplaceReadLimit, '\0');
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const auto n = ::read(fd.get(), bytes.data() + filled, bytes.size() - filled);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) break;
            return std::unexpected(errno_text());
        }
        if (n == 0) break;
        filled += static_cast<std::size_t>(n);
    }
    bytes.resize(filled);
    return bytes;
}

std::optional<std::string> check_claude_copy(const fs::path& config, const ReleaseInfo& release, bool with_version) {
    const fs::path copy = marketplace_copy_path(config);
    const auto bytes = read_marketplace_bytes(copy);
    if (!bytes) {
        return "Claude Code's copy of the Tovik marketplace could not be read (" + copy.string() + "): " + bytes.error();
    }
    if (auto matches = check_marketplace_copy(*bytes, release); !matches) return "Claude Code's copy: " + matches.error();
    if (with_version) {
        const auto installed = claude_installed_plugin_version(installed_plugins_text(config));
        if (installed != release.version) {
            return "the Tovik plugin Claude Code installed (" + installed.value_or("none") +
                   ") does not match the signed release " + release.version;
        }
    }
    return std::nullopt;
}

MarketplaceSnapshot take_marketplace_snapshot(const fs::path& config, const fs::path& temp) {
    const fs::path folder = marketplace_folder(config);
    if (is_folder(folder)) {
        const fs::path copy = temp / "marketplace-before";
        if (copy_folder_tree(folder, copy)) return SnapshotFolder{copy};
        return SnapshotNothing{};
    }
    if (auto saved = save_claude_file(folder); saved.bytes) return SnapshotFile{std::move(*saved.bytes)};
    return SnapshotNothing{};
}

ClaudeSnapshot take_claude_snapshot(const fs::path& config, const fs::path& temp) {
    return ClaudeSnapshot{
        .marketplace = take_marketplace_snapshot(config, temp),
        .known_marketplaces = save_claude_file(config / kClaudeKnownMarketplacesFile),
        .settings = save_claude_file(config / kClaudeSettingsFile),
        .installed_plugins = save_claude_file(config / kClaudeInstalledPluginsFile),
    };
}

namespace {

// The marketplace copy as the snapshot saw it; false for a snapshot of nothing.
bool restore_marketplace_copy(const MarketplaceSnapshot& snapshot, const fs::path& config) {
    const fs::path folder = marketplace_folder(config);
    if (const auto* saved = std::get_if<SnapshotFolder>(&snapshot)) {
        remove_everything_at(folder);
        (void)copy_folder_tree(saved->copy, folder);
        return true;
    }
    if (const auto* file = std::get_if<SnapshotFile>(&snapshot)) {
        remove_everything_at(folder);
        (void)write_bytes(folder, file->bytes);
        return true;
    }
    return false;
}

// Claude Code marks the cache folder of a version it no longer uses and sweeps it away later.
void mark_unused(const fs::path& folder, bool unused) {
    std::error_code ignored;
    if (!unused) {
        fs::remove(folder / kClaudeOrphanedMark, ignored);
    } else if (is_folder(folder)) {
        (void)write_bytes(folder / kClaudeOrphanedMark, std::to_string(unix_milliseconds()));
    }
}

}  // namespace

void rollback_marketplace(const ClaudeRunContext& context, const ClaudeSnapshot& snapshot, const fs::path& config,
                          std::string_view verified) {
    const bool saved_whole = snapshot.known_marketplaces.readable && snapshot.settings.readable;
    const bool saved_copy = !std::holds_alternative<SnapshotNothing>(snapshot.marketplace);
    if (saved_copy && !saved_whole) {
        // Half a put-back would leave Claude Code's record and its copy disagreeing for good.
        report_log(context.progress, "Claude Code's marketplace was left as it is: its files could not be saved before.");
        return;
    }
    if (!restore_marketplace_copy(snapshot.marketplace, config)) {
        const Json plugins = claude_json_list(context, ClaudeCall::pluginList);
        if (!has_plugin_id(plugins) && !something_at(claude_plugin_data_dir(config))) {
            (void)run_claude(context, ClaudeCall::marketplaceRemove);
        } else {
            // Something still depends on the marketplace: leave one whose content was verified.
            const fs::path copy = marketplace_copy_path(config);
            std::error_code ignored;
            fs::create_directories(copy.parent_path(), ignored);
            (void)write_bytes(copy, verified);
        }
    }
    if (saved_copy) {
        (void)restore_claude_file(snapshot.known_marketplaces);
        (void)restore_claude_file(snapshot.settings);
    }
    emit_note(context.progress, "rolledBack", true);
}

std::expected<void, std::string> put_plugin_back(const ClaudeSnapshot& snapshot, const fs::path& config) {
    const bool saved_whole = snapshot.known_marketplaces.readable && snapshot.settings.readable &&
                             snapshot.installed_plugins.readable &&
                             !std::holds_alternative<SnapshotNothing>(snapshot.marketplace);
    if (!saved_whole) return std::unexpected(std::string("Claude Code's files could not be saved before the move"));
    (void)restore_marketplace_copy(snapshot.marketplace, config);
    std::string failures;
    for (const SavedFile* saved : {&snapshot.known_marketplaces, &snapshot.settings, &snapshot.installed_plugins}) {
        if (auto restored = restore_claude_file(*saved); !restored) {
            failures += (failures.empty() ? "" : "; ") + saved->path.string() + ": " + restored.error();
        }
    }
    if (!failures.empty()) return std::unexpected(std::move(failures));
    if (const auto installed = claude_installed_plugin_path(snapshot.installed_plugins.bytes.value_or(""))) {
        mark_unused(*installed, false);
    }
    return {};
}

bool put_previous_version_back(const ClaudeSnapshot& snapshot, const fs::path& config) {
    const auto& saved = snapshot.installed_plugins;
    const auto previous = claude_installed_plugin_path(saved.bytes.value_or(""));
    if (!saved.readable || !previous || !is_folder(*previous)) return false;
    const auto unwanted = claude_installed_plugin_path(installed_plugins_text(config));
    if (!restore_claude_file(saved)) return false;
    // Ours is current again, the unwanted one not.
    mark_unused(*previous, false);
    if (unwanted && *unwanted != *previous) mark_unused(*unwanted, true);
    return true;
}

void emit_note(const ProgressCallback& progress, std::string_view key, bool warn) {
    if (progress) progress(ProgressNote{std::string(key), warn});
}

StepError step_error_from_run(StepKey key, const RunOutput& run) { return StepError{key, plugin_output_text(run)}; }

StepError flow_cancelled_error() {
    // What a download stopped by the cancel would have said.
    return StepError{StepKey::runtimeDownload, std::string(kStoppedCancelledNote)};
}

std::expected<bool, StepError> claude_plugin_flow(AppState& state, const fs::path& claude,
                                                  const ProgressCallback& progress, Clock& clock) {
    const FlowInputs in{state.marketplace_url, fs::path(state.claude_config_dir), state.release_key,
                        state.plugin_runs};
    // Two flows at once, here or in another program, would restore each other's snapshots and
    // take each other's copy of the plugin's data.
    auto owner = ClaudeStateOwner::take(in.config, kClaudeStateWait);
    if (!owner) {
        if (owner.error() == OwnerRefusal::busy) return std::unexpected(StepError{StepKey::marketplaceMove, std::string(kClaudeStateBusy)});
        return std::unexpected(flow_cancelled_error());
    }
    if (auto recovered = recover_plugin_data_for_flow(in, progress); !recovered) return std::unexpected(recovered.error());
    const ClaudeRunContext context{claude, state.child_path(), progress};
    return with_network_retries([&] { return one_attempt(context, in); }, progress, clock);
}

void emit_install_progress(Shell& shell, const InstallProgress& report) {
    (void)shell.emit("install-progress", to_json_text(install_progress_json(report)));
}

ProgressCallback install_progress_events(Shell& shell) {
    return [&shell](const InstallProgress& report) { emit_install_progress(shell, report); };
}

}  // namespace tovik
