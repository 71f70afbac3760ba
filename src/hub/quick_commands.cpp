#include "hub/quick_commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <thread>
#include <utility>

#include "app_typing/setting.h"
#include "common/small_file.h"
#include "core/build_settings.h"
#include "core/app_state.h"
#include "core/notification.h"
#include "install/claude_owner.h"
#include "localnet/watch.h"
#include "platform/shell.h"
#include "core/app_update.h"
#include "runner/plugin_command_line.h"

namespace tovik {

namespace fs = std::filesystem;

std::string interface_lang(std::string_view lang) { return lang == "pt" ? "pt" : "en"; }

Json shell(AppState& state, std::string_view lang) {
    std::string stored = interface_lang(lang);
    state.live.with([&](LiveState& live) { live.lang = std::move(stored); });
    state.tray_snapshot.set(std::nullopt);
    Json answer = Json::object();
    answer["hasTray"] = state.tray_enabled.load();
    answer["os"] = platform_os_name(state.platform_code);
    answer["version"] = program_version();
    return answer;
}

void quit(Shell& shell, AppState& state) {
    const auto owner = claude_owner_under_way();
    if (!owner) return shell.exit(0);
    // A flow is changing Claude Code: its `claude` run is stopped and the flow (with a move, its
    // put-back of the plugin's data) waited for, so nothing is left running unseen. Past the
    // bound the next start waits for what is left and puts the data back.
    const bool portuguese = state.live.with([](const LiveState& live) { return live.lang == "pt"; });
    NotificationText note;
    if (owner->data_aside) {
        std::fprintf(stderr, "tovik-hub: putting the Tovik plugin's data back before quitting (at most %lld s)\n",
                     static_cast<long long>(kQuitMoveBound.count()));
        note.body = portuguese ? "Recolocando os dados do plugin Tovik no lugar antes de sair."
                               : "Putting the Tovik plugin's data back before quitting.";
    } else {
        std::fprintf(stderr, "tovik-hub: stopping Claude Code's work on the Tovik plugin before quitting (at most %lld s)\n",
                     static_cast<long long>(kQuitMoveBound.count()));
        note.body = portuguese ? "Encerrando o trabalho do Claude Code no plugin Tovik antes de sair."
                               : "Stopping Claude Code's work on the Tovik plugin before quitting.";
    }
    titled_notification(note);
    (void)shell.notify(note.title, note.body);
    std::thread([&shell] {
        (void)finish_claude_owner(kQuitMoveBound);
        shell.exit(0);
    }).detach();
}

bool setup_marker_done(const fs::path& data_folder) {
    struct stat st {};
    const fs::path marker = data_folder / kSetupDoneMarker;
    return ::lstat(marker.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::expected<bool, std::string> setup_state(Shell& shell, std::optional<bool> done) {
    auto folder = shell.app_data_dir();
    if (!folder) return std::unexpected(folder.error());
    const fs::path marker = *folder / kSetupDoneMarker;
    if (done == true) {
        if (auto made = make_folder(*folder); !made) return std::unexpected(made.error());
        if (auto written = write_small_file(marker, "1"); !written) return std::unexpected(written.error());
    } else if (done == false) {
        // Nothing to remove (no marker, or no folder to hold one) is the state asked for.
        if (auto removed = remove_setup_marker(*folder); !removed) return std::unexpected(removed.error());
    }
    return setup_marker_done(*folder);
}

namespace {

// keep_running: a watch that runs already stays, and nothing is started.
std::expected<void, std::string> start_watch(Shell& shell, const std::shared_ptr<AppState>& state_ref,
                                             bool keep_running) {
    AppState& state = *state_ref;
    auto launch = plugin_launch(state);
    if (!launch) return std::unexpected(launch.error());
    WatchHandle handle;
    const bool replaced = state.live.with([&](LiveState& live) {
        if (keep_running && live.watch) return false;
        std::optional<WatchHandle> previous = std::exchange(live.watch, handle);
        // Under the lock, so a racing start or stop never sees two watchers alive.
        if (previous) stop_watch(*previous);
        return true;
    });
    if (!replaced) return {};
    // Read on the watch thread: this may be the main thread, and the path may still be settling.
    // The gate shares the state's life, so the thread may outlive the caller's handle on it.
    start_watch_thread(std::move(*launch), [state_ref] { return state_ref->child_path(); },
                       std::shared_ptr<PluginRunGate>(state_ref, &state_ref->plugin_runs), std::move(handle), shell);
    return {};
}

}  // namespace

std::expected<void, std::string> watch_start(Shell& shell, const std::shared_ptr<AppState>& state) {
    return start_watch(shell, state, false);
}

std::function<void()> watch_restarter(Shell& shell, std::shared_ptr<AppState> state) {
    // Pairing undone meanwhile leaves nothing to watch with, and no one to tell.
    return [&shell, state = std::move(state)] { (void)start_watch(shell, state, true); };
}

void watch_stop(AppState& state) {
    state.live.with([](LiveState& live) {
        std::optional<WatchHandle> previous = std::exchange(live.watch, std::nullopt);
        if (previous) stop_watch(*previous);
    });
}

Json app_place(const AppState& state, const ExePathGetter& exe_path) {
    bool not_installed = false;
    if (auto path = exe_path()) not_installed = runs_from_temporary_place(state.platform_code, *path);
    Json answer = Json::object();
    answer["notInstalled"] = not_installed;
    return answer;
}

std::string app_update_state(AppState& state) {
    AppUpdateState copy = state.app_update.with(
        [](const AppUpdateSlot& slot) { return clone_app_update_state(slot.update_state); });
    return to_json_string(copy);
}

std::expected<Json, std::string> app_typing(Shell& shell, std::uint8_t platform_code,
                                            std::optional<bool> on) {
    auto folder = shell.app_data_dir();
    if (!folder) return std::unexpected(folder.error());
    if (on) {
        if (auto made = make_folder(*folder); !made) return std::unexpected(made.error());
        if (auto written = write_small_file(*folder / kAppTypingFile, *on ? "1" : "0"); !written) {
            return std::unexpected(written.error());
        }
    }
    Json answer = Json::object();
    answer["supported"] = platform_code == 0;
    switch (read_app_typing_setting(folder->string())) {
        case AppTypingSetting::On:
            answer["on"] = true;
            break;
        case AppTypingSetting::Off:
            answer["on"] = false;
            break;
        case AppTypingSetting::Unset:
            answer["on"] = nullptr;
            break;
    }
    return answer;
}

}  // namespace tovik
