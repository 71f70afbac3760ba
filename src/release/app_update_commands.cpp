/*
 * Drives the program's own update from the web interface and a background thread.
 * install_app_update claims the pending update by setting installing in one locked step, and
 * InstallingGuard clears it on every return. It then downloads and installs with progress events,
 * stops the discovery watch and restarts. The check and install commands run on the blocking pool
 * and answer through the responder. The thread alternates checks and sleeps until stopped.
 */
#include "release/app_update_commands.h"

#include <optional>
#include <thread>
#include <utility>

#include "core/app_state.h"
#include "localnet/watch.h"
#include "runtime/runtime.h"

namespace tovik {

namespace {

// Example: done 1024 with no total gives {"done":1024,"total":null}.
std::string progress_json(std::uint64_t done, std::optional<std::uint64_t> total) {
    return "{\"done\":" + std::to_string(done) + ",\"total\":" + (total ? std::to_string(*total) : "null") + "}";
}

// Clears the slot's installing flag however the install ends: a failed download, a refused
// archive, a restart that did not happen. Only a restart that works never comes back to it.
class InstallingGuard {
public:
    explicit InstallingGuard(AppState& state) : state_(state) {}
    InstallingGuard(const InstallingGuard&) = delete;
    InstallingGuard& operator=(const InstallingGuard&) = delete;
    ~InstallingGuard() {
        state_.app_update.with([](AppUpdateSlot& slot) { slot.installing = false; });
    }

private:
    AppState& state_;
};

}  // namespace

// Because the claim is checked and set under one lock, a second caller sees installing and gets
// kAlreadyInstalling. A pending update not newer than the running version gives kNoUpdate. The
// pending update is copied out, so the slot may change during the download.
std::expected<void, std::string> install_app_update(Shell& shell, AppState& state, const UpdateSeams& seams,
                                                    const WatchStarter& start_watch) {
    auto taken = state.app_update.with([&](AppUpdateSlot& slot) -> std::expected<PendingUpdate, std::string> {
        if (slot.installing) return std::unexpected(std::string(kAlreadyInstalling));
        if (!slot.pending_update || !is_newer_version(slot.pending_update->version, seams.current_version)) {
            return std::unexpected(std::string(kNoUpdate));
        }
        slot.installing = true;
        return *slot.pending_update;
    });
    if (!taken) return std::unexpected(std::move(taken.error()));
    const InstallingGuard installing(state);

    // Called at once, so every step's error leaves through one expected while the guard still
    // holds.
    auto installed = [&]() -> std::expected<void, std::string> {
        auto updater = app_updater(state, seams.trust);
        if (!updater) return std::unexpected(std::move(updater.error()));
        auto exe = seams.exe_path ? seams.exe_path() : std::unexpected(std::string("no executable path"));
        if (!exe) return std::unexpected(std::move(exe.error()));
        const auto bundle = bundle_of(*exe);
        if (!bundle) return std::unexpected("the program does not run from an application bundle: " + *exe);
        // Sums chunk lengths, so each event carries the bytes so far, not the chunk's size.
        std::uint64_t done = 0;
        return updater_download_and_install(*updater, *taken, *bundle,
                                            [&](std::uint64_t length, std::optional<std::uint64_t> total) {
                                                done += length;
                                                (void)shell.emit("app-update-progress", progress_json(done, total));
                                            });
    }();
    if (!installed) return std::unexpected(std::move(installed.error()));
    // The watch is taken out and stopped under the live lock. Whether one existed is kept for a
    // restart that fails.
    const bool watching = state.live.with([](LiveState& live) {
        std::optional<WatchHandle> watch = std::exchange(live.watch, std::nullopt);
        if (watch) stop_watch(*watch);
        return watch.has_value();
    });
    auto restarted = shell.restart();
    // The program goes on as it was: the page that was looking for gadgets still is.
    if (!restarted && watching && start_watch) start_watch();
    return restarted;
}

void auto_update_thread(Shell& shell, std::shared_ptr<AppState> state, Clock& clock, const UpdateSeams& seams,
                        const WatchStarter& start_watch, std::stop_token stop) {
    // A false sleep means stop was requested. Each turn checks first and installs only when auto
    // install is on and the check found an installable update.
    if (!clock.sleep_for(kFirstUpdateCheck, stop)) return;
    while (true) {
        const AppUpdateState checked = check_app_update(shell, *state, seams);
        if (state->app_release.auto_install_updates && checked.installable) {
            // A failed install waits for the next turn like everything else.
            (void)install_app_update(shell, *state, seams, start_watch);
        }
        if (!clock.sleep_for(kUpdateCheckPeriod, stop)) return;
    }
}

void start_auto_update_thread(const App& app, WatchStarter start_watch) {
    // The state's shared pointer keeps it alive for the thread. The shell is captured by address,
    // and the default stop token never stops the loop.
    std::thread([shell = &app.shell, state = app.state, start_watch = std::move(start_watch)] {
        auto_update_thread(*shell, state, system_clock(), program_update_seams(), start_watch);
    }).detach();
}

// An error inside the check is already part of the state's JSON; only the pool's own failure
// rejects.
void app_update_check_body(App& app, const CommandArgs&, const Responder& responder) {
    spawn_blocking([shell = &app.shell, state = app.state] {
        return to_json_string(check_app_update(*shell, *state, program_update_seams()));
    }).then([responder](Outcome<std::string> outcome) {
        if (!outcome) {
            responder.reject(std::move(outcome.error()));
            return;
        }
        responder.resolve(std::move(*outcome));
    });
}

void app_update_install(App& app, const Responder& responder, WatchStarter start_watch) {
    spawn_blocking([shell = &app.shell, state = app.state, start_watch = std::move(start_watch)] {
        return install_app_update(*shell, *state, program_update_seams(), start_watch);
    }).then([responder](Outcome<void> outcome) {
        // One channel: the install's own error text or the pool's.
        if (!outcome) {
            responder.reject(std::move(outcome.error()));
            return;
        }
        // The install gives no value, so success resolves with the JSON text "null".
        responder.resolve("null");
    });
}

}  // namespace tovik
