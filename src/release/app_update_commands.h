// The program's own update as the web interface and the background reach it: the check and
// install commands, the install itself and the thread that checks every six hours.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>

#include "common/clock.h"
#include "core/app.h"
#include "core/command_args.h"
#include "platform/shell.h"
#include "release/app_update_check.h"

namespace tovik {

inline constexpr std::chrono::seconds kFirstUpdateCheck{4};
inline constexpr std::chrono::seconds kUpdateCheckPeriod{21'600};

inline constexpr std::string_view kAlreadyInstalling = "An update is already being installed.";
inline constexpr std::string_view kNoUpdate = "No update to install.";

// Starts a discovery watch again, as the web interface's watch_start does. The program itself
// (the layer above) knows how; an install hands it the watch it had to stop for a restart that
// then failed.
using WatchStarter = std::function<void()>;

// Downloads, checks and installs the pending update, with "app-update-progress" events, then
// stops the discovery watch and restarts the program. Gives nothing only when the restart
// returns (the test shell's), else the error text; after a failed restart a watch it stopped is
// started again with start_watch (none where no watch can run). The slot's installing flag holds
// for the run and is cleared however it ends, a failed restart included. Blocking.
std::expected<void, std::string> install_app_update(Shell& shell, AppState& state, const UpdateSeams& seams,
                                                    const WatchStarter& start_watch = {});

// The automatic update thread's body: first check after 4 s, then 6 h after each turn ends;
// installs only with auto_install_updates. Returns only when stop is requested (tests).
void auto_update_thread(Shell& shell, std::shared_ptr<AppState> state, Clock& clock, const UpdateSeams& seams,
                        const WatchStarter& start_watch, std::stop_token stop = {});

// Starts auto_update_thread on a plain detached thread on the real clock.
void start_auto_update_thread(const App& app, WatchStarter start_watch);

// The app update state's JSON text.
void app_update_check_body(App& app, const CommandArgs& args, const Responder& responder);
// Null after a restart that returned, the error text otherwise.
void app_update_install(App& app, const Responder& responder, WatchStarter start_watch);

}  // namespace tovik
