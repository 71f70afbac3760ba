#include "hub/startup.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <utility>

#include "common/json.h"
#include "common/unicode.h"
#include "common/utf8.h"
#include "config/app_config.h"
#include "core/build_settings.h"
#include "core/app.h"
#include "core/deep_link.h"
#include "hub/dispatcher.h"
#include "hub/quick_commands.h"
#include "hub/status_loop.h"
#include "hub/tray.h"
#include "install/claude_owner.h"
#include "install/plugin_data.h"
#include "localnet/watch.h"
#include "release/app_update_commands.h"
#include "release/placement.h"
#include "runtime/runtime.h"
#include "tools/login_shell.h"

extern char** environ;

namespace tovik {

namespace fs = std::filesystem;

namespace {

// A changing `claude` run is stopped at 240 s by the program that started it; one that outlived
// its program gets as long, and a little more.
constexpr std::chrono::seconds kStartOwnerWait{250};

constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;
constexpr std::string_view kBuildFailure = "error while building Tovik Installer";
constexpr std::array<std::string_view, 4> kFixedExtraDirs = {"/opt/homebrew/bin", "/usr/local/bin",
                                                             "/usr/bin", "/bin"};

// Start-up cannot go on: one line on standard error, then the process ends at once (other
// threads may be running, so no static destructors).
[[noreturn]] void fatal(std::string_view message) {
    std::string line(message);
    std::replace(line.begin(), line.end(), '\n', ' ');
    line.push_back('\n');
    std::fflush(stdout);
    (void)!::write(STDERR_FILENO, line.data(), line.size());
    std::_Exit(101);
}

std::optional<std::string> non_empty(const std::optional<std::string>& value) {
    if (value && !value->empty()) return value;
    return std::nullopt;
}

// Appends a relative part the way a path join does: no separator after an empty base or one
// that already ends with "/".
std::string join_path(std::string_view base, std::string_view part) {
    std::string joined(base);
    if (!joined.empty() && !joined.ends_with('/')) joined.push_back('/');
    joined.append(part);
    return joined;
}

bool is_absolute(std::string_view path) { return path.starts_with('/'); }

std::string join_dirs(const std::vector<std::string>& dirs) {
    std::string joined;
    for (const std::string& dir : dirs) {
        if (!joined.empty()) joined.push_back(':');
        joined += dir;
    }
    return joined;
}

struct PathComponents {
    bool root = false;
    std::vector<std::string_view> parts;
    bool operator==(const PathComponents&) const = default;
};

PathComponents components(std::string_view path) {
    PathComponents out;
    out.root = is_absolute(path);
    bool first = true;
    while (!path.empty()) {
        const auto slash = path.find('/');
        const std::string_view part = path.substr(0, slash);
        path.remove_prefix(slash == std::string_view::npos ? path.size() : slash + 1);
        // "." counts only where it starts a relative path ("./bin" is not "bin").
        if (part.empty()) continue;
        if (part != "." || (first && !out.root)) out.parts.push_back(part);
        first = false;
    }
    return out;
}

// ---- the setup hook and the window-event hook ----

// Whether the first-run setup has finished; unknown (no data folder) counts as not finished.
bool setup_done(Shell& shell) {
    const auto folder = shell.app_data_dir();
    if (!folder) return false;
    return setup_marker_done(*folder);
}

// Runs once on the main thread before the event loop takes anything else.
void run_setup_hook(App& app, bool hidden, const BackgroundStart& start_background) {
    // Launch links: each one is taken as if it had been opened while the program ran.
    if (auto urls = app.shell.launch_urls()) {
        for (const std::string& url : *urls) handle_deep_link_text(app.shell, *app.pending_link, url);
    }
    const bool tray = install_tray(app);
    // A hidden start keeps the window hidden only when the tray can bring it back and setup is
    // done; otherwise the user would have no way in.
    if (!(tray && hidden && setup_done(app.shell))) show_main_window(app.shell);
    start_background(app);
}

// Window-event hook for a close request: whether the window may close. Before setup is done,
// closing the main window quits; after it, the window only hides while a tray can bring it back.
bool on_window_close_request(App& app, const std::string& label) {
    if (label != kMainWindow) return true;
    // The tray's host can go away after start-up; only a tray that is still shown can bring the
    // window back.
    if (setup_done(app.shell) && app.state->tray_enabled.load() && app.shell.has_tray()) {
        (void)app.shell.hide_window(kMainWindow);
        return false;
    }
    quit(app.shell, *app.state);
    return true;
}

// ---- the end of the event loop ----

// Run-event handler for the end of the event loop: a running discovery watcher leads its own
// process group and would outlive the program, so it is stopped here, under the live lock.
void on_event_loop_exit(App& app) {
    app.state->live.with([](LiveState& live) {
        if (auto handle = std::exchange(live.watch, std::nullopt)) stop_watch(*handle);
    });
    // However the loop ended, a flow changing Claude Code is stopped and gets its chance to put
    // the plugin's data back, and none begins any more.
    (void)finish_claude_owner(kQuitMoveBound);
}

void report_recovery(const std::expected<bool, std::string>& recovered) {
    if (!recovered) {
        std::fprintf(stderr, "tovik-hub: %s\n", recovered.error().c_str());
    } else if (*recovered) {
        std::fprintf(stderr, "tovik-hub: what a change to Claude Code's Tovik plugin that was cut short left is put right\n");
    }
}

// Before any run of the plugin: what a marketplace move that was cut short left aside may be the
// plugin's only key. While another owner holds Claude Code's state (a `claude` run the stopped
// program left, or a second program's move), nothing is touched until it ends: a removal still
// under way would delete the data folder after the copy went back. Meanwhile the plugin waits.
void recover_plugin_data_at_start(const std::shared_ptr<AppState>& state) {
    const fs::path config(state->claude_config_dir);
    const bool leftovers = plugin_data_leftovers(config);
    // A lock file left by a killed program goes too, once whatever it started has ended.
    std::error_code ignored;
    if (!leftovers && !fs::exists(fs::symlink_status(claude_state_lock_path(config), ignored))) return;
    if (auto owner = ClaudeStateOwner::take(config, std::chrono::nanoseconds::zero())) {
        report_recovery(bring_plugin_data_home(config, state->plugin_runs));
        return;
    }
    std::shared_ptr<PluginRunGate::Hold> hold;
    if (leftovers) {
        std::fprintf(stderr,
                     "tovik-hub: waiting for an earlier change to Claude Code's Tovik plugin to end before bringing "
                     "the plugin's data home (at most %lld s)\n",
                     static_cast<long long>(kStartOwnerWait.count()));
        // Held from here, so that no plugin run starts before the thread has begun waiting.
        hold = std::make_shared<PluginRunGate::Hold>(state->plugin_runs);
    }
    std::thread([state, config, hold] {
        auto owner = ClaudeStateOwner::take(config, kStartOwnerWait);
        if (!owner) {
            if (hold) {
                std::fprintf(stderr, "tovik-hub: Claude Code's Tovik plugin is still being changed; the next start "
                                     "or install brings the plugin's data home\n");
            }
            return;
        }
        report_recovery(bring_plugin_data_home(config, state->plugin_runs));
    }).detach();
}

// ---- the context thread ----

struct ContextJob {
    AssetTable assets;
    std::optional<AppContext> context;
};

void* context_thread_main(void* arg) {
    auto* job = static_cast<ContextJob*>(arg);
    try {
        auto built = build_app_context(job->assets);
        if (!built) fatal("unable to build the application context: " + built.error());
        job->context = std::move(*built);
    } catch (...) {
        fatal("unable to build the application context: " + current_exception_text());
    }
    return nullptr;
}

// The context builder gets a deep stack of its own, whatever the main thread's is.
AppContext build_context_on_own_thread(AssetTable assets) {
    ContextJob job{assets, std::nullopt};
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) fatal("unable to create thread with 8MiB stack");
    int rc = pthread_attr_setstacksize(&attr, kContextStackBytes);
    pthread_t thread{};
    if (rc == 0) rc = pthread_create(&thread, &attr, context_thread_main, &job);
    pthread_attr_destroy(&attr);
    if (rc != 0) fatal("unable to create thread with 8MiB stack");
    pthread_join(thread, nullptr);
    return std::move(*job.context);
}

void register_or_fail(Shell& shell, ShellPlugin plugin, std::vector<std::string> launch_args = {}) {
    if (auto done = shell.register_plugin(plugin, std::move(launch_args)); !done) stop_unbuilt(done.error());
}

}  // namespace

// ---- environment ----

std::optional<std::string> Environment::get(std::string_view name) const {
    const auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
}

Environment read_environment() {
    Environment env;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        const auto eq = text.find('=');
        if (eq == std::string_view::npos) continue;
        // The first entry of a name wins, as getenv finds it.
        env.vars.emplace(std::string(text.substr(0, eq)), std::string(text.substr(eq + 1)));
    }
    return env;
}

// ---- search path ----

bool same_path(std::string_view a, std::string_view b) { return a == b || components(a) == components(b); }

std::vector<std::string> extra_search_dirs(std::string_view home) {
    std::vector<std::string> dirs;
    // Without a home these would be relative, that is inside whatever the working folder is.
    if (!home.empty()) {
        for (std::string_view part : {".local/bin", ".claude/local", ".npm-global/bin"}) {
            dirs.push_back(join_path(home, part));
        }
    }
    dirs.insert(dirs.end(), kFixedExtraDirs.begin(), kFixedExtraDirs.end());
    return dirs;
}

std::string merge_search_path(std::span<const std::vector<std::string>> lists,
                              const std::optional<std::string>& raw_path) {
    std::vector<std::string> taken;
    bool holds_colon = false;
    for (const auto& list : lists) {
        for (const std::string& dir : list) {
            // Empty and relative entries would look programs up in the working folder.
            if (!is_absolute(dir)) continue;
            const bool seen = std::any_of(taken.begin(), taken.end(),
                                          [&](const std::string& t) { return same_path(t, dir); });
            if (seen) continue;
            holds_colon = holds_colon || dir.find(':') != std::string::npos;
            taken.push_back(dir);
        }
    }
    if (!holds_colon) return join_dirs(taken);

    // No join can express such a folder: the raw PATH as it is, less its relative pieces. Nothing
    // is added when none is left: an empty path leaves children the program's own environment.
    std::vector<std::string> absolute;
    for (std::string& dir : split_path_list(raw_path.value_or(""))) {
        if (is_absolute(dir)) absolute.push_back(std::move(dir));
    }
    return join_dirs(absolute);
}

// ---- state ----

std::string merged_search_path(const Environment& env, const std::vector<std::string>& login_dirs) {
    const std::optional<std::string> raw_path = env.get("PATH");
    const std::vector<std::string> lists[] = {
        login_dirs,
        raw_path ? split_path_list(*raw_path) : std::vector<std::string>{},
        extra_search_dirs(env.get("HOME").value_or("")),
    };
    return merge_search_path(lists, raw_path);
}

std::shared_ptr<AppState> build_app_state(const Environment& env, const std::vector<std::string>& login_dirs,
                                          std::uint8_t platform_code) {
    auto state = app_state_awaiting_path(env, platform_code);
    state->settle_search_path(merged_search_path(env, login_dirs));
    return state;
}

namespace {

// A variable that is set, valid UTF-8 and not empty; anything else counts as unset.
std::optional<std::string> usable_text(const Environment& env, std::string_view name) {
    auto value = env.get(name);
    if (value && !value->empty() && is_valid_utf8(*value)) return value;
    return std::nullopt;
}

ToolEnvironment tool_environment(const Environment& env) {
    ToolEnvironment tools;
    tools.codex_home = usable_text(env, "CODEX_HOME");
    tools.copilot_home = usable_text(env, "COPILOT_HOME");
    tools.gemini_cli_home = usable_text(env, "GEMINI_CLI_HOME");
    tools.xdg_config_home = usable_text(env, "XDG_CONFIG_HOME");
    tools.cursor_dir = usable_text(env, "TOVIK_CURSOR_DIR");
    tools.shell = usable_text(env, "SHELL");
    return tools;
}

}  // namespace

std::shared_ptr<AppState> app_state_awaiting_path(const Environment& env, std::uint8_t platform_code) {
    const std::string home = env.get("HOME").value_or("");

    EnvironmentGroup group;
    group.home_dir = home;
    const auto bin_dirs = env.get("TOVIK_SYSTEM_BIN_DIRS");
    if (bin_dirs && is_valid_utf8(*bin_dirs)) {
        group.system_bin_dirs = split_white_space(*bin_dirs);
    } else {
        group.system_bin_dirs = {"/opt/homebrew/bin", "/usr/local/bin"};
    }
    group.claude_override = non_empty(env.get("TOVIK_CLAUDE"));
    group.appdata_dir = non_empty(env.get("APPDATA"));
    group.local_appdata_dir = non_empty(env.get("LOCALAPPDATA"));
    group.platform_code = platform_code;
    group.tool_env = tool_environment(env);

    const std::string key = release_signing_key();
    ConfigGroup config;
    const auto marketplace = env.get("TOVIK_MARKETPLACE_URL");
    config.marketplace_url =
        marketplace && is_valid_utf8(*marketplace) ? *marketplace : service_url() + "/dl/marketplace.json";
    config.claude_config_dir = non_empty(env.get("CLAUDE_CONFIG_DIR")).value_or(join_path(home, ".claude"));
    config.release_key = key;
    config.release_base_override = std::nullopt;

    const auto tovik_home = env.get("TOVIK_HOME");
    std::string data_home = tovik_home && is_valid_utf8(*tovik_home) && is_absolute(*tovik_home)
                                ? *tovik_home
                                : join_path(home, ".tovik");

    ReleaseSource release;
    release.feed_url = service_url() + "/dl/installers/app/latest.json";
    release.feed_key = key;
    release.download_base = service_url() + "/dl/installers/app/";
    release.updater_key = std::nullopt;
    release.allow_local_feed = false;
    release.auto_install_updates = false;

    return std::make_shared<AppState>(std::nullopt, std::move(group), std::move(config),
                                      std::move(data_home), std::move(release));
}

bool is_hidden_start(std::span<const std::string> args) {
    return std::any_of(args.begin(), args.end(), [](const std::string& arg) { return arg == kHiddenArg; });
}

std::vector<std::string> command_line(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 0; i < argc && argv && argv[i]; ++i) args.emplace_back(argv[i]);
    return args;
}

// ---- context and run ----

void start_placement_check(const App& app, const PlacementStart& start) {
    if (app.state->platform_code == 0) start(std::string(program_version()), app.state);
}

void start_background_threads(const App& app, const BackgroundThreadStarts& starts) {
    // A thread start throws when the system refuses one; that must not pass as a failed task.
    const auto start_or_stop = [](std::string_view name, const auto& start) {
        try {
            start();
        } catch (...) {
            fatal("unable to start the " + std::string(name) + " thread: " + current_exception_text());
        }
    };
    start_or_stop("status loop",
                  [&] { starts.status_loop ? starts.status_loop(app) : start_status_loop(app); });
    start_or_stop("automatic update", [&] {
        starts.auto_update ? starts.auto_update(app)
                           : start_auto_update_thread(app, watch_restarter(app.shell, app.state));
    });
    start_or_stop("placement check", [&] {
        starts.placement ? start_placement_check(app, starts.placement) : start_placement_check(app);
    });
}

void stop_unbuilt(std::string_view cause) { fatal(std::string(kBuildFailure) + ": " + std::string(cause)); }

int run_shell(Shell& shell, std::shared_ptr<AppState> state, bool hidden, AssetTable assets,
              BackgroundStart start_background) {
    // The shell's managed state: shared with every handler, so it lives as long as they can run.
    auto app = std::make_shared<App>(App{shell, std::move(state), std::make_shared<PendingLink>()});

    register_or_fail(shell, ShellPlugin::single_instance);
    shell.set_second_instance_handler([app](const std::vector<std::string>& argv, const std::string&) {
        on_second_instance(app->shell, *app->pending_link, argv);
    });
    register_or_fail(shell, ShellPlugin::deep_link);
    shell.set_open_url_handler([app](const std::vector<std::string>& urls) {
        Json list = Json::array();
        for (const std::string& url : urls) list.push_back(url);
        on_open_url(app->shell, *app->pending_link, to_json_text(list));
    });
    register_or_fail(shell, ShellPlugin::opener);
    register_or_fail(shell, ShellPlugin::notification);
    register_or_fail(shell, ShellPlugin::dialog);
    // A start at login is a hidden start.
    register_or_fail(shell, ShellPlugin::autostart, {std::string(kHiddenArg)});
    register_or_fail(shell, ShellPlugin::updater);

    recover_plugin_data_at_start(app->state);
    // Queued now, so it is the first thing the event loop runs.
    if (!start_background) start_background = [](const App& started) { start_background_threads(started); };
    shell.post([app, hidden, start = std::move(start_background)] { run_setup_hook(*app, hidden, start); });
    shell.set_close_request_handler(
        [app](const std::string& label) { return on_window_close_request(*app, label); });
    shell.set_ipc_handler([app](IpcCall call) { return dispatch_command(*app, std::move(call)); });

    const AppContext context = build_context_on_own_thread(assets);
    // Every window, the main one and gadget pages, shows the product mark.
    (void)shell.set_default_window_icon(context.default_window_icon);
    // Every call of the page passes the built-in permissions before the dispatcher sees it.
    shell.set_command_gate([permissions = context.permissions](std::string_view command,
                                                               std::string_view window,
                                                               std::string_view webview, bool local_page) {
        return command_allowed(permissions, command, window, webview, local_page);
    });
    if (auto built = shell.create_window(context.main_window().window); !built) stop_unbuilt(built.error());

    const int status = shell.run();
    on_event_loop_exit(*app);
    return status;
}

void settle_search_path_from_login_shell(std::shared_ptr<AppState> state, Environment env) {
    // The login shell may take seconds (its start-up files are the user's): it runs beside the
    // window's creation, and every child run waits for the path it settles.
    std::thread([state = std::move(state), env = std::move(env)] {
        // SHELL as the tools read it: set, UTF-8 and not empty, else the default shell.
        state->settle_search_path(merged_search_path(env, login_shell_path(state->tool_env.shell)));
    }).detach();
}

int run(int argc, char** argv, Shell& shell, AssetTable assets) {
    Environment env = read_environment();
    auto state = app_state_awaiting_path(env);
    settle_search_path_from_login_shell(state, std::move(env));
    const auto args = command_line(argc, argv);
    return run_shell(shell, std::move(state), is_hidden_start(args), assets);
}

}  // namespace tovik
