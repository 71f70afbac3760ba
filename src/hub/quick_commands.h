// The quick commands: answered at once on the thread that delivered the call (the main thread),
// each taking at most one lock of AppState at a time.
#pragma once

#include <chrono>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "core/setup_marker.h"

namespace tovik {

class AppState;
class Shell;

// Files of the application data folder (the setup-done marker's name is in core/setup_marker.h).
inline constexpr std::string_view kAppTypingFile = "app-typing";

// The language kept for tray and notifications: "pt" for exactly "pt", "en" for anything else.
std::string interface_lang(std::string_view lang);

// Stores the interface language, forgets the drawn tray (the status loop redraws it in the new
// language) and answers {"hasTray", "os", "version"} in that order.
Json shell(AppState& state, std::string_view lang);

// Asks the shell to end the event loop with status 0; while a flow is changing Claude Code (a
// marketplace move with the plugin's data aside among them), first says so, stops its `claude`
// run and waits up to kQuitMoveBound for the flow to end.
inline constexpr std::chrono::seconds kQuitMoveBound{20};
void quit(Shell& shell, AppState& state);

// Whether first-run setup has finished: the marker in the data folder is a regular file. A link,
// FIFO or folder at its name does not count (we never make one), and nothing is opened.
bool setup_marker_done(const std::filesystem::path& data_folder);

// done true writes the marker (folders made as needed), false removes it (a missing one is
// fine), none only reports. Answers setup_marker_done; errors are the system's own description.
std::expected<bool, std::string> setup_state(Shell& shell, std::optional<bool> done);

// Starts a discovery watch, stopping the one it replaces under the live lock (up to about
// 0.5 s). Fails, starting nothing, with "Pairing is not ready." while no launch is stored.
std::expected<void, std::string> watch_start(Shell& shell, const std::shared_ptr<AppState>& state);

// Stops the running watch, if any.
void watch_stop(AppState& state);

// What an app update install calls after it stopped the watch for a restart that then failed:
// starts a watch again, but leaves one started meanwhile running, and starts nothing without a
// stored launch.
std::function<void()> watch_restarter(Shell& shell, std::shared_ptr<AppState> state);

using ExePathGetter = std::function<std::expected<std::string, std::string>()>;

// {"notInstalled": flag}: whether the program runs from a place it must not stay in. A path that
// cannot be found counts as installed.
Json app_place(const AppState& state, const ExePathGetter& exe_path);

// The app update state's JSON text.
std::string app_update_state(AppState& state);

// on given writes the setting ("1" or "0"); answers {"supported", "on": true, false or null}.
// Replies are typed only on macOS (platform code 0): elsewhere "supported" is false.
std::expected<Json, std::string> app_typing(Shell& shell, std::uint8_t platform_code, std::optional<bool> on);

}  // namespace tovik
