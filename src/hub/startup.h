// Start-up: the environment read once, the merged search path every child process gets, the
// one AppState, and run(), which registers the window shell's plugins, installs the hooks and
// runs the event loop.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "assets/embedded_assets.h"
#include "core/app.h"
#include "core/app_state.h"
#include "platform/shell.h"
#include "release/placement.h"

namespace tovik {

// The process environment, read once. Values are raw bytes and need not be valid UTF-8; a
// variable that is absent, or present with nothing, is unset. Tests build their own.
struct Environment {
    std::map<std::string, std::optional<std::string>, std::less<>> vars;

    std::optional<std::string> get(std::string_view name) const;
};

Environment read_environment();

// Whether two paths name the same folder: byte-equal, or equal component by component, so that
// "/usr/bin", "/usr/bin/" and "/usr//bin" are one. "." inside a path is no component.
bool same_path(std::string_view a, std::string_view b);

// The folders tried after the login shell's and the process's: three under HOME, which are left
// out when HOME is empty, then four fixed ones.
std::vector<std::string> extra_search_dirs(std::string_view home);

// Merges folder lists in order into one PATH text: empty, relative and repeated entries are
// skipped, the first occurrence keeps its place. When a kept folder holds ":" no join can
// express it, and the absolute pieces of raw_path are taken as they are instead (empty when none
// is left). The result never lets a program be found in the working folder.
std::string merge_search_path(std::span<const std::vector<std::string>> lists,
                              const std::optional<std::string>& raw_path);

// The search path from the login shell's folders, the process's PATH and the extra folders.
std::string merged_search_path(const Environment& env, const std::vector<std::string>& login_dirs);

// The one state, its search path not settled yet.
std::shared_ptr<AppState> app_state_awaiting_path(const Environment& env,
                                                  std::uint8_t platform_code = kBuildPlatformCode);

// The same with the login shell's folders known: the search path is settled at once.
std::shared_ptr<AppState> build_app_state(const Environment& env, const std::vector<std::string>& login_dirs,
                                          std::uint8_t platform_code = kBuildPlatformCode);

// Asks the login shell on a thread of its own and settles the state's search path with what it
// reports (or without it when it fails).
void settle_search_path_from_login_shell(std::shared_ptr<AppState> state, Environment env);

// True when any argument, the program path included, is exactly "--hidden".
bool is_hidden_start(std::span<const std::string> args);
std::vector<std::string> command_line(int argc, char** argv);

inline constexpr std::string_view kHiddenArg = "--hidden";
// Reads the environment, asks the login shell, builds the state and runs the shell until the
// program exits; returns the exit status.
int run(int argc, char** argv, Shell& shell, AssetTable assets);

// What the setup hook starts last: the program's long-lived background threads.
using BackgroundStart = std::function<void(const App&)>;

// The installer-image tidy-up: started only on macOS (platform code 0), with the running version.
using PlacementStart = std::function<void(std::string version, AppStateRef state)>;
void start_placement_check(const App& app, const PlacementStart& start = start_placement_thread);

// How each long-lived thread is started; an empty one is the real start. Tests make one fail.
struct BackgroundThreadStarts {
    std::function<void(App)> status_loop;
    std::function<void(const App&)> auto_update;
    PlacementStart placement;
};

// The status loop, the automatic update thread and, on macOS, the placement check. A thread that
// cannot be started stops the program: running on without it would leave the tray and the update
// checks silently dead.
void start_background_threads(const App& app, const BackgroundThreadStarts& starts = {});

// Start-up cannot go on: "error while building Tovik Installer: <cause>" on standard error, then
// the process ends with status 101. For a shell that cannot be made at all (no display).
[[noreturn]] void stop_unbuilt(std::string_view cause);

// The part of run after the state exists: plugins in their fixed order, the managed App, the
// hooks, the context built on a thread with an 8 MiB stack, the main window, the event loop.
// Returns the event loop's exit status. Call it on the shell's main thread. A shell that cannot
// be built (a plugin refused, no main window) ends the process with status 101.
int run_shell(Shell& shell, std::shared_ptr<AppState> state, bool hidden, AssetTable assets = {},
              BackgroundStart start_background = {});

}  // namespace tovik
