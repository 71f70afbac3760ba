/*
 * Checks how start-up turns the process environment and the login shell's folders into an
 * AppState, and how run_shell drives a HeadlessShell through plugin registration, window creation,
 * the setup hook and the end of the event loop. Most tests build a state from a literal variable
 * map through state_of, so nothing reads the real environment, and they pass platform code 0
 * unless a test needs the build's code. Shell tests queue work with post and finish with exit,
 * whose code run_shell returns. A post nested inside another post reaches the shell after the
 * setup hook. no_background keeps background threads out, except in the tests that check those
 * threads.
 */
#include "hub/startup.h"
#include "core/build_settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <set>
#include <system_error>
#include <thread>

#include "config/app_icon.h"
#include "common/base64.h"
#include "config/app_config.h"
#include "hub/quick_commands.h"
#include "hub/tray.h"
#include "platform/headless_shell.h"
#include "runner/run_process.h"
#include "support/test_support.h"
#include "tools/login_shell.h"

namespace tovik {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Dirs = std::vector<std::string>;
using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;
using Vars = std::map<std::string, std::optional<std::string>, std::less<>>;

// Builds a state with platform code 0 from only the given variables, so any key left out reads as
// unset; login is passed as the folders the login shell reports.
std::shared_ptr<AppState> state_of(Vars vars, const Dirs& login = {}) {
    return build_app_state(Environment{std::move(vars)}, login, 0);
}

// Joins folders with ':' in order, the form search_path() returns: an empty list gives "" and
// {"/a","/b"} gives "/a:/b".
std::string join(const Dirs& dirs) {
    std::string out;
    for (const std::string& d : dirs) out += (out.empty() ? "" : ":") + d;
    return out;
}

// The folders merged after the login, PATH and home folders, in this order, whenever HOME and PATH
// allow a merge.
const Dirs kFixed = {"/opt/homebrew/bin", "/usr/local/bin", "/usr/bin", "/bin"};

// Appends each kFixed folder that is absent from dirs, comparing exact strings and keeping order:
// {"/a"} becomes {"/a", "/opt/homebrew/bin", "/usr/local/bin", "/usr/bin", "/bin"}. Exact
// comparison is enough for the cases that use it, whose folders never spell a fixed one
// differently.
Dirs with_fixed(Dirs dirs) {
    for (const std::string& d : kFixed) {
        if (std::find(dirs.begin(), dirs.end(), d) == dirs.end()) dirs.push_back(d);
    }
    return dirs;
}

// The merge order is login folders, PATH folders, the three HOME folders, then kFixed, each kept
// only the first time same_path meets it. In the first case, /usr/bin enters from PATH, and /x/bin
// and /usr/bin/ repeat earlier folders. Of kFixed, only /opt/homebrew/bin and /bin are new.
// Relative, empty and unset pieces add nothing. An unset, empty or relative HOME skips the home
// folders. A colon inside HOME makes the result the raw PATH's absolute pieces, duplicates
// included.
TEST(SearchPath, MergesLoginShellProcessAndExtraFolders) {
    const std::optional<std::string> unset;
    const struct {
        const char* name;
        Dirs login;
        std::optional<std::string> path;
        std::optional<std::string> home;
        Dirs expected;
    } cases[] = {
        {"merge example",
         {"/x/bin", "/usr/local/bin"},
         "/usr/bin:/x/bin:/usr/bin/",
         "/home/u",
         {"/x/bin", "/usr/local/bin", "/usr/bin", "/home/u/.local/bin", "/home/u/.claude/local",
          "/home/u/.npm-global/bin", "/opt/homebrew/bin", "/bin"}},
        {"two colons in a row",
         {},
         "/a::/b",
         "/h",
         {"/a", "/b", "/h/.local/bin", "/h/.claude/local", "/h/.npm-global/bin", "/opt/homebrew/bin",
          "/usr/local/bin", "/usr/bin", "/bin"}},
        {"first spelling of a folder stays",
         {"/usr//bin"},
         "/usr/./bin:/usr/bin",
         "/",
         {"/usr//bin", "/.local/bin", "/.claude/local", "/.npm-global/bin", "/opt/homebrew/bin",
          "/usr/local/bin", "/bin"}},
        {"PATH unset",
         {"/l"},
         unset,
         "/h/",
         with_fixed({"/l", "/h/.local/bin", "/h/.claude/local", "/h/.npm-global/bin"})},
        {"HOME unset: no relative folder anywhere",
         {"rel", "./x", "/l"},
         "/a:.:bin::/b",
         unset,
         with_fixed({"/l", "/a", "/b"})},
        {"HOME empty", {}, "/a", "", with_fixed({"/a"})},
        {"HOME relative", {}, "/a", "home", with_fixed({"/a"})},
        {"HOME holding a colon: the raw PATH", {"/l"}, "/a:/b:/a", "/home:u", {"/a", "/b", "/a"}},
        {"raw PATH without its relative pieces", {"/l"}, ".:/a::b:/b", "/x:y", {"/a", "/b"}},
        // Nothing is made up when the raw PATH has nothing absolute: the path stays empty.
        {"raw PATH with nothing absolute", {"/l"}, "bin", "/x:y", {}},
        {"raw PATH empty", {"/l"}, "", "/x:y", {}},
        {"raw PATH unset", {"/l"}, unset, "/x:y", {}},
    };
    for (const auto& c : cases) {
        Vars vars;
        // An unset case leaves the key out of the map, unlike an empty string, which the cases
        // test separately.
        if (c.path) vars["PATH"] = c.path;
        if (c.home) vars["HOME"] = c.home;
        const auto state = state_of(vars, c.login);
        // search_path() and search_dirs() must agree: the string is exactly the list joined by
        // ':'.
        EXPECT_EQ(state->search_path(), join(c.expected)) << c.name;
        EXPECT_EQ(state->search_dirs(), c.expected) << c.name;
    }
}

// A folder holding ':' cannot be written into a colon-joined path. So any absolute one, in any
// list position, makes merge_search_path return raw unchanged.
TEST(SearchPath, AFolderHoldingAColonInAnyListGivesTheRawPath) {
    const std::optional<std::string> raw = "/p:/q";
    const Dirs plain = {"/a"};
    const Dirs colon = {"/odd:dir"};
    const std::vector<Dirs> placements[] = {
        {colon, plain, plain}, {plain, colon, plain}, {plain, plain, colon}};
    for (const auto& lists : placements) EXPECT_EQ(merge_search_path(lists, raw), "/p:/q");
    // A relative folder holding ":" is dropped before it can matter.
    const std::vector<Dirs> relative = {{"odd:dir"}, plain};
    // Only {"/a"} survives here. merge_search_path adds no fixed folders of its own, so the result
    // is exactly the merged lists.
    EXPECT_EQ(merge_search_path(relative, raw), "/a");
}

// Paths compare by components: repeated slashes, a trailing slash and "." pieces are ignored. ".."
// is not resolved, and an absolute path never equals a relative one, so "" differs from "/".
TEST(SearchPath, SamePathComparesComponents) {
    const struct {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"/usr/bin", "/usr/bin", true},
        {"/usr/bin", "/usr/bin/", true},
        {"/usr/bin", "/usr//bin", true},
        {"/usr/bin", "/usr/./bin", true},
        {"/usr/bin", "/usr/bin/.", true},
        {"/usr/bin", "/usr/bin2", false},
        {"/usr/bin", "/usr/lib/../bin", false},
        {"/usr/bin", "usr/bin", false},
        {"./bin", "bin", false},
        {"a/./b", "a/b", true},
        {"/", "//", true},
        {"", "/", false},
    };
    for (const auto& c : cases) EXPECT_EQ(same_path(c.a, c.b), c.same) << c.a << " vs " << c.b;
}

// TOVIK_SYSTEM_BIN_DIRS splits on any Unicode white space, including no-break, ideographic,
// line-separator and next-line characters, so a folder name holding a space becomes two entries.
// An empty or all-white value gives no folders. An unset value, or one that is not valid UTF-8
// (the lone \xff byte), gives the two defaults.
TEST(Startup, SystemBinDirsSplitAtUnicodeWhiteSpace) {
    const Dirs defaults = {"/opt/homebrew/bin", "/usr/local/bin"};
    const struct {
        std::optional<std::string> value;
        Dirs expected;
    } cases[] = {
        {" \t/a  \t /b ", {"/a", "/b"}},
        {"/a\u00A0/b\u3000/c\u2028", {"/a", "/b", "/c"}},
        {"/a\n/b\r\n", {"/a", "/b"}},
        {"/my dir", {"/my", "dir"}},
        {"", {}},
        {" \t\u0085 ", {}},
        {std::nullopt, defaults},
        {"/a \xff", defaults},
    };
    for (const auto& c : cases) {
        Vars vars;
        if (c.value) vars["TOVIK_SYSTEM_BIN_DIRS"] = c.value;
        EXPECT_EQ(state_of(vars)->system_bin_dirs, c.expected) << c.value.value_or("(unset)");
    }
}

// TOVIK_HOME counts only when it is absolute and valid UTF-8. Otherwise the data home is HOME with
// "/.tovik" added after any trailing slash is dropped. With HOME unset too, it is the relative
// ".tovik".
TEST(Startup, DataHomeTakesOnlyAnAbsoluteTovikHome) {
    const struct {
        std::optional<std::string> tovik_home;
        std::optional<std::string> home;
        const char* expected;
    } cases[] = {
        {"/data/tovik", "/home/u", "/data/tovik"},
        {"data/tovik", "/home/u", "/home/u/.tovik"},
        {"", "/home/u", "/home/u/.tovik"},
        {"/data/\xff", "/home/u", "/home/u/.tovik"},
        {std::nullopt, "/home/u/", "/home/u/.tovik"},
        {std::nullopt, std::nullopt, ".tovik"},
    };
    for (const auto& c : cases) {
        Vars vars;
        if (c.tovik_home) vars["TOVIK_HOME"] = c.tovik_home;
        if (c.home) vars["HOME"] = c.home;
        EXPECT_EQ(state_of(vars)->data_home, c.expected) << c.tovik_home.value_or("(unset)");
    }
}

TEST(Startup, OtherFieldsFromTheEnvironment) {
    // With every variable empty, home_dir and marketplace_url keep the empty string, the optional
    // overrides become absent, and claude_config_dir falls back to the relative ".claude".
    const auto empty = state_of({{"HOME", ""},
                                 {"TOVIK_MARKETPLACE_URL", ""},
                                 {"TOVIK_CLAUDE", ""},
                                 {"APPDATA", ""},
                                 {"LOCALAPPDATA", ""},
                                 {"CLAUDE_CONFIG_DIR", ""}});
    EXPECT_EQ(empty->home_dir, "");
    EXPECT_EQ(empty->marketplace_url, "");
    EXPECT_EQ(empty->claude_override, std::nullopt);
    EXPECT_EQ(empty->appdata_dir, std::nullopt);
    EXPECT_EQ(empty->local_appdata_dir, std::nullopt);
    EXPECT_EQ(empty->claude_config_dir, ".claude");

    const auto set = state_of({{"HOME", "/home/u"},
                               {"TOVIK_MARKETPLACE_URL", "http://127.0.0.1:9/m.json"},
                               {"TOVIK_CLAUDE", "/opt/claude"},
                               {"APPDATA", "C:\\a"},
                               {"LOCALAPPDATA", "C:\\l"}});
    EXPECT_EQ(set->home_dir, "/home/u");
    EXPECT_EQ(set->marketplace_url, "http://127.0.0.1:9/m.json");
    EXPECT_EQ(set->claude_override, "/opt/claude");
    EXPECT_EQ(set->appdata_dir, "C:\\a");
    EXPECT_EQ(set->local_appdata_dir, "C:\\l");
    EXPECT_EQ(set->claude_config_dir, "/home/u/.claude");
    // A set CLAUDE_CONFIG_DIR wins over the default built from HOME.
    EXPECT_EQ(state_of({{"CLAUDE_CONFIG_DIR", "/cc"}, {"HOME", "/h"}})->claude_config_dir, "/cc");

    // Only an unset or invalid-UTF-8 TOVIK_MARKETPLACE_URL takes the service default; an empty one
    // stays empty, as checked above.
    for (const Vars& vars : {Vars{}, Vars{{"TOVIK_MARKETPLACE_URL", "https://m/\xff"}}}) {
        EXPECT_EQ(state_of(vars)->marketplace_url, service_url() + "/dl/marketplace.json");
    }
}

// Every release address is built on service_url(), and the feed is checked with the state's own
// release key. Local feeds, automatic installs and a release base override all start off.
TEST(Startup, ReleaseSourceAndKey) {
    const auto state = state_of({});
    EXPECT_THAT(service_url(), ::testing::StartsWith("https://"));
    const ReleaseSource& source = state->app_release;
    EXPECT_EQ(source.feed_url, service_url() + "/dl/installers/app/latest.json");
    EXPECT_EQ(source.download_base, service_url() + "/dl/installers/app/");
    EXPECT_EQ(source.feed_key, state->release_key);
    EXPECT_EQ(source.updater_key, std::nullopt);
    EXPECT_FALSE(source.allow_local_feed);
    EXPECT_FALSE(source.auto_install_updates);
    EXPECT_EQ(state->release_base_override, std::nullopt);

    // The build setting must be a real 32-byte key, not padding or zeros.
    ASSERT_EQ(state->release_key.size(), 44u);
    // Base64 of 32 bytes is 44 characters: eleven groups of four, ending in one '=' of padding. So
    // the length is checked first, and the decode must then give exactly 32 bytes that are not all
    // zero.
    const auto key = base64_decode(state->release_key);
    ASSERT_TRUE(key.has_value()) << state->release_key;
    EXPECT_EQ(key->size(), 32u);
    EXPECT_NE(*key, std::string(32, '\0'));
}

// build_app_state without a platform code takes kBuildPlatformCode, which this build sets to 1,
// while state_of passes 0. The live state, tray snapshot, tray flag and update slot all begin
// empty or false.
TEST(Startup, StartsWithEmptySharedParts) {
    const auto state = build_app_state(Environment{}, {});
    EXPECT_EQ(state->platform_code, kBuildPlatformCode);
    EXPECT_EQ(kBuildPlatformCode, 1);
    EXPECT_EQ(state_of({})->platform_code, 0);
    const LiveState live = state->live.get();
    EXPECT_FALSE(live.launch);
    EXPECT_EQ(live.lang, "");
    EXPECT_FALSE(live.cached_claude_path);
    EXPECT_FALSE(live.watch);
    EXPECT_EQ(state->tray_snapshot.get(), std::nullopt);
    EXPECT_FALSE(state->tray_enabled.load());
    const AppUpdateSlot slot = state->app_update.get();
    EXPECT_FALSE(slot.pending_update);
    EXPECT_FALSE(slot.installing);
    // The update state serializes with an empty current version and every other field null or
    // false.
    EXPECT_EQ(
        to_json_string(clone_app_update_state(slot.update_state)),
        R"({"current":"","latest":null,"notes":null,"installable":false,"error":null,"checked":false})");
}

// Only an argument equal byte for byte to "--hidden" counts, in any position including the first.
// Prefixes, suffixes, a leading space, a single dash or upper case do not.
TEST(Startup, HiddenOnlyForTheExactArgument) {
    const struct {
        Dirs args;
        bool hidden;
    } cases[] = {
        {{"tovik-hub", "--hidden"}, true},
        {{"--hidden"}, true},
        {{"tovik-hub", "a", "--hidden", "b"}, true},
        {{"tovik-hub"}, false},
        {{}, false},
        {{"tovik-hub", "--hidden=1"}, false},
        {{"tovik-hub", "--hiddenx"}, false},
        {{"tovik-hub", "-hidden"}, false},
        {{"tovik-hub", " --hidden"}, false},
        {{"tovik-hub", "--HIDDEN"}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_hidden_start(c.args), c.hidden) << join(c.args);

    // command_line copies argc entries of argv, program name included, into a vector of strings.
    char prog[] = "tovik-hub", hidden[] = "--hidden";
    char* argv[] = {prog, hidden, nullptr};
    EXPECT_THAT(command_line(2, argv), ElementsAre("tovik-hub", "--hidden"));
}

// read_environment takes a snapshot: a variable removed afterwards stays in the earlier
// Environment, and only a new read sees the change.
TEST(Startup, EnvironmentIsReadOnce) {
    ASSERT_EQ(::setenv("TOVIK_STARTUP_TEST", "a=b", 1), 0);
    const Environment env = read_environment();
    ::unsetenv("TOVIK_STARTUP_TEST");
    EXPECT_EQ(env.get("TOVIK_STARTUP_TEST"), "a=b");
    EXPECT_EQ(read_environment().get("TOVIK_STARTUP_TEST"), std::nullopt);

    // A key mapped to nullopt reads the same as a key never given, while an empty string stays a
    // present value.
    const Environment built{{{"SET", ""}, {"GONE", std::nullopt}}};
    EXPECT_EQ(built.get("SET"), "");
    EXPECT_EQ(built.get("GONE"), std::nullopt);
    EXPECT_EQ(built.get("MISSING"), std::nullopt);
}

// ---- run_shell through the headless shell ----

// The status loop and its kin hold the shell; tests run without them.
void no_background(const App&) {}

// Each test gets a fresh state with platform code 0 and no variables or login folders.
class RunShellTest : public ::testing::Test {
protected:
    std::shared_ptr<AppState> state = build_app_state(Environment{}, {}, 0);
};

// One queued task drives everything after start-up, so each check sees the shell as run_shell left
// it. exit(7) ends the loop and becomes run_shell's return value.
TEST_F(RunShellTest, RegistersPluginsInOrderAndInstallsTheHandlers) {
    HeadlessShell shell;
    std::vector<ShellPlugin> plugins;
    std::vector<std::string> autostart_args;
    std::optional<HeadlessWindow> main_window;
    std::optional<IpcAnswer> unknown, first_take, second_take;
    std::vector<EmittedEvent> events;
    // Runs as the event loop's first work, after every start-up step.
    shell.post([&] {
        plugins = shell.registered_plugins();
        autostart_args = shell.autostart_launch_args();
        main_window = shell.window("main");
        unknown = shell.invoke("main", "no_such_command");
        // The second instance passes an enable link in its arguments, and open_urls passes an
        // install link. Both reach the main window as deep-link events, and only the later one
        // stays pending.
        shell.second_instance({"/usr/bin/tovik-hub", "tovik://apps/enable/clock"}, "/");
        shell.open_urls({"tovik://apps/install/weather"});
        first_take = shell.invoke("main", "deep_link_take");
        second_take = shell.invoke("main", "deep_link_take");
        if (auto w = shell.window("main")) events = w->events;
        shell.exit(7);
    });
    // The third argument is the hidden-start flag; false gives a normal start.
    EXPECT_EQ(run_shell(shell, state, false, {}, no_background), 7);

    using P = ShellPlugin;
    // Plugins must be registered in exactly this order. The autostart entry gets the single launch
    // argument "--hidden", the one is_hidden_start accepts.
    EXPECT_THAT(plugins, ElementsAre(P::single_instance, P::deep_link, P::opener, P::notification, P::dialog,
                                     P::autostart, P::updater));
    EXPECT_THAT(autostart_args, ElementsAre("--hidden"));

    // The main window is built from the default app context's main-window options, so a change
    // there must show up in the created window.
    const AppContext context = build_app_context({}).value();
    ASSERT_TRUE(main_window);
    EXPECT_EQ(main_window->options, context.main_window().window);
    // Created hidden; the setup hook, which runs after this check, decides.
    EXPECT_FALSE(main_window->visible);
    // The built-in product mark is every window's icon.
    EXPECT_EQ(main_window->icon, product_mark_image());
    EXPECT_EQ(shell.default_window_icon(), product_mark_image());

    ASSERT_TRUE(unknown);
    // A name in no table stops at the gate, before the dispatcher.
    EXPECT_EQ(*unknown, (IpcAnswer{false, command_not_allowed_error("no_such_command")}));
    // Both hand-overs reached the one pending link that deep_link_take reads.
    EXPECT_THAT(events, ElementsAre(EmittedEvent{"deep-link", R"({"kind":"enable","id":"clock"})"},
                                    EmittedEvent{"deep-link", R"({"kind":"install","id":"weather"})"}));
    // deep_link_take hands over the pending link once, and the second call answers the JSON null.
    EXPECT_EQ(first_take, (IpcAnswer{true, R"({"kind":"install","id":"weather"})"}));
    EXPECT_EQ(second_take, (IpcAnswer{true, "null"}));
}

// The answers show which page calls the built-in permissions let through. set_position, and the
// shell command invoked with invoke_from's false flag, are refused with command_not_allowed_error.
// center is allowed and answers null.
TEST_F(RunShellTest, PageCallsPassTheBuiltInPermissions) {
    HeadlessShell shell;
    std::vector<std::optional<IpcAnswer>> answers;
    shell.post([&] {
        answers.push_back(shell.invoke("main", "plugin:window|set_position", R"({"x":1,"y":1})"));
        answers.push_back(shell.invoke_from("main", false, "shell", R"({"lang":"en"})"));
        answers.push_back(shell.invoke("main", "plugin:window|center"));
        shell.exit(0);
    });
    run_shell(shell, state, false, {}, no_background);
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[0], (IpcAnswer{false, command_not_allowed_error("plugin:window|set_position")}));
    EXPECT_EQ(answers[1], (IpcAnswer{false, command_not_allowed_error("shell")}));
    EXPECT_EQ(answers[2], (IpcAnswer{true, "null"}));
}

// A watch stored in the live state must have its stop flag raised and be cleared when the loop
// ends. The copy kept here shares that flag, which is why it can be read afterwards.
TEST_F(RunShellTest, TheEndOfTheLoopStopsTheDiscoveryWatch) {
    const WatchHandle watch;
    state->live.with([&](LiveState& live) { live.watch = watch; });
    HeadlessShell shell;
    shell.post([&] { shell.exit(0); });
    EXPECT_EQ(run_shell(shell, state, true, {}, no_background), 0);
    EXPECT_TRUE(watch.stop_flag->load());
    EXPECT_FALSE(state->live.get().watch);
}

// A failed plugin registration or window creation ends the process with code 101, printing the
// error text as the only stderr line. The threadsafe style re-runs the test binary for each death
// test instead of forking the current process.
TEST_F(RunShellTest, AShellThatCannotBeBuiltIsFatal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (HeadlessOp op : {HeadlessOp::register_plugin, HeadlessOp::create_window}) {
        EXPECT_EXIT(
            {
                HeadlessShell shell;
                shell.fail(op, "no display");
                run_shell(shell, state, false, {}, no_background);
            },
            ::testing::ExitedWithCode(101), "^error while building Tovik Installer: no display\n$");
    }
}

// ---- the setup hook and closing the main window ----

struct SetupCase {
    // tray: whether creating the tray succeeds; marker: whether the setup-done marker file exists;
    // hidden: whether the start is hidden; shown: whether the main window ends up visible.
    bool tray, marker, hidden;
    bool shown;
};

class SetupHookTest : public RunShellTest {
protected:
    // A temporary folder, given to the shell as its data directory by tests that need no folder
    // per case.
    TempDir data;

    // Makes tray creation fail when no tray is wanted. It also writes the setup-done marker into
    // the folder the shell uses as its data directory, so the setup hook finds it.
    static void prepare(HeadlessShell& shell, bool tray, bool marker, const fs::path& folder) {
        if (!tray) shell.fail(HeadlessOp::create_tray, "no tray here");
        if (marker) write_file(folder / std::string(kSetupDoneMarker), "1");
    }
};

// The window stays hidden only when all three hold: a tray exists, the setup-done marker is
// present and the start is hidden. The other four cases each lose at least one of them, and the
// window shows.
TEST_F(SetupHookTest, MainWindowShowsUnlessAHiddenStartCanStayHidden) {
    const SetupCase cases[] = {
        {true, true, true, false}, {true, true, false, true},   {true, false, true, true},
        {false, true, true, true}, {false, false, false, true},
    };
    for (const SetupCase& c : cases) {
        TempDir folder;
        HeadlessShell shell(folder.path);
        prepare(shell, c.tray, c.marker, folder.path);
        std::optional<HeadlessWindow> main;
        // Queued behind the setup hook by the hook's own first post.
        shell.post([&] {
            shell.post([&] {
                main = shell.window("main");
                shell.exit(0);
            });
        });
        run_shell(shell, state, c.hidden, {}, no_background);
        ASSERT_TRUE(main);
        EXPECT_EQ(main->visible, c.shown)
            << "tray " << c.tray << " marker " << c.marker << " hidden " << c.hidden;
    }
}

// The background starter runs exactly once, after the main window of a normal start is shown. The
// hook also creates the tray with its initial options and sets tray_enabled.
TEST_F(SetupHookTest, BuildsTheTrayAndStartsTheBackgroundOnce) {
    HeadlessShell shell(data.path);
    int starts = 0;
    bool shown_before_start = false;
    std::optional<TrayOptions> tray;
    shell.post([&] {
        shell.post([&] {
            tray = shell.tray();
            shell.exit(0);
        });
    });
    run_shell(shell, state, false, {}, [&](const App& app) {
        ++starts;
        shown_before_start = shell.window("main")->visible;
        EXPECT_EQ(app.state, state);
    });
    EXPECT_EQ(starts, 1);
    EXPECT_TRUE(shown_before_start);
    EXPECT_TRUE(state->tray_enabled.load());
    ASSERT_TRUE(tray);
    EXPECT_EQ(*tray, initial_tray_options());
}

// When the shell cannot name a data folder, no setup-done marker can be found, so even a hidden
// start with a tray shows the window.
TEST_F(SetupHookTest, WithoutADataFolderTheWindowShows) {
    HeadlessShell shell;
    shell.fail(HeadlessOp::app_data_dir, "no home");
    std::optional<HeadlessWindow> main;
    shell.post([&] {
        shell.post([&] {
            main = shell.window("main");
            shell.exit(0);
        });
    });
    run_shell(shell, state, true, {}, no_background);
    ASSERT_TRUE(main);
    EXPECT_TRUE(main->visible);
}

// Launch URLs are read during setup. Each valid deep link is emitted in order, the https address
// is skipped and the last link stays pending. A link shows the window despite the hidden start
// with tray and marker.
TEST_F(SetupHookTest, LaunchLinksGoOutInOrderAndTheLastStaysPending) {
    HeadlessShell shell(data.path);
    prepare(shell, true, true, data.path);
    shell.set_launch_urls(
        {"tovik://apps/enable/clock", "https://example.invalid/", "tovik://apps/install/weather"});
    std::optional<HeadlessWindow> main;
    std::optional<IpcAnswer> take;
    shell.post([&] {
        shell.post([&] {
            main = shell.window("main");
            take = shell.invoke("main", "deep_link_take");
            shell.exit(0);
        });
    });
    run_shell(shell, state, true, {}, no_background);
    ASSERT_TRUE(main);
    // A link brings the window forward even on a hidden start.
    EXPECT_TRUE(main->visible);
    EXPECT_THAT(main->events, ElementsAre(EmittedEvent{"deep-link", R"({"kind":"enable","id":"clock"})"},
                                          EmittedEvent{"deep-link", R"({"kind":"install","id":"weather"})"}));
    EXPECT_EQ(take, (IpcAnswer{true, R"({"kind":"install","id":"weather"})"}));
}

TEST_F(SetupHookTest, ALaunchUrlThatIsNoDeepLinkIsIgnored) {
    HeadlessShell shell(data.path);
    prepare(shell, true, true, data.path);
    shell.set_launch_urls({"https://example.invalid/", "tovik://nothing"});
    std::optional<HeadlessWindow> main;
    shell.post([&] {
        shell.post([&] {
            main = shell.window("main");
            shell.exit(0);
        });
    });
    run_shell(shell, state, true, {}, no_background);
    ASSERT_TRUE(main);
    EXPECT_FALSE(main->visible);
    EXPECT_THAT(main->events, IsEmpty());
}

// Closing main quits with code 0 unless both a tray and the setup-done marker exist. Only then is
// the close refused, the window hidden and no exit code set.
TEST_F(SetupHookTest, ClosingMainQuitsUntilSetupIsDoneAndThenHidesWhileATrayExists) {
    struct Case {
        bool tray, marker;
        bool closed;
        std::optional<int> exit_code;
    };
    const Case cases[] = {
        {true, false, true, 0},
        {false, false, true, 0},
        {false, true, true, 0},
        {true, true, false, std::nullopt},
    };
    for (const Case& c : cases) {
        TempDir folder;
        HeadlessShell shell(folder.path);
        prepare(shell, c.tray, c.marker, folder.path);
        bool closed = false;
        std::optional<HeadlessWindow> main;
        std::optional<int> code_after_close;
        shell.post([&] {
            shell.post([&] {
                // request_close reports whether the window really closed. exit_code(), read right
                // after, shows whether the close asked the loop to end.
                closed = shell.request_close("main");
                code_after_close = shell.exit_code();
                main = shell.window("main");
                shell.exit(9);
            });
        });
        run_shell(shell, state, false, {}, no_background);
        EXPECT_EQ(closed, c.closed) << "tray " << c.tray << " marker " << c.marker;
        EXPECT_EQ(code_after_close, c.exit_code) << "tray " << c.tray << " marker " << c.marker;
        if (!c.closed) {
            ASSERT_TRUE(main);
            EXPECT_FALSE(main->visible);
        }
    }
}

// Close requests on windows other than main are not intercepted: the gadget window closes and no
// exit is requested.
TEST_F(SetupHookTest, ClosingAnotherWindowIsLeftToTheShell) {
    HeadlessShell shell(data.path);
    bool closed = false;
    std::optional<int> code;
    shell.post([&] {
        shell.post([&] {
            (void)shell.create_window(WindowOptions{.label = "gadget-1", .url = "http://127.0.0.1:1/"});
            closed = shell.request_close("gadget-1");
            code = shell.exit_code();
            shell.exit(0);
        });
    });
    run_shell(shell, state, false, {}, no_background);
    EXPECT_TRUE(closed);
    EXPECT_EQ(code, std::nullopt);
}

// ---- what really starts ----

// Threads of this process without a name of their own: the run time's pools name theirs, so a
// new unnamed one is a thread start-up made with a plain std::thread.
std::set<std::string> unnamed_threads() {
    // Reads the first word of a comm file, up to white space; a file that cannot be opened gives
    // an empty name.
    const auto comm = [](const fs::path& file) {
        std::string name;
        std::ifstream(file) >> name;
        return name;
    };
    const std::string program = comm("/proc/self/comm");
    std::set<std::string> found;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        // A thread keeps the program's comm name unless it is renamed, so the tasks still carrying
        // it are the unnamed ones. The set holds task ids, so sets taken before and after can be
        // compared.
        if (comm(task.path() / "comm") == program) found.insert(task.path().filename());
    }
    return found;
}

// With platform code 1, the real starter (run_shell given no background starter) must add exactly
// two unnamed threads.
TEST_F(SetupHookTest, TheRealStarterStartsTheStatusLoopThread) {
    // The Linux build: the placement check is for macOS alone (see PlacementStart below).
    state = build_app_state(Environment{}, {}, 1);
    // The loop keeps the shell for the rest of the process, as in the program.
    auto* shell = new HeadlessShell(data.path);
    shell->post([shell] { shell->post([shell] { shell->exit(0); }); });
    const std::set<std::string> before = unnamed_threads();
    run_shell(*shell, state, false, {});
    std::set<std::string> started;
    // Threads start asynchronously, so this polls up to 100 times at 20 ms, about two seconds, and
    // stops once two new ids appear.
    for (int i = 0; i < 100 && started.size() < 2; ++i) {
        for (const std::string& tid : unnamed_threads()) {
            if (!before.contains(tid)) started.insert(tid);
        }
        if (started.size() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Two threads on Linux: the status loop and the automatic update thread (the placement
    // thread is for code 0 alone).
    EXPECT_EQ(started.size(), 2u);
}

// Each case makes one of the three starts throw what std::thread throws when no thread is
// available. The program must then exit with 101 and name that thread; the message ends with the
// error code's system description.
TEST_F(SetupHookTest, ABackgroundThreadThatCannotStartStopsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // What std::thread throws when the system has no thread to give.
    const auto refuse = [](auto&&...) {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    };
    const auto fine = [](auto&&...) {};
    struct Case {
        const char* thread;
        BackgroundThreadStarts starts;
    };
    // The three starts are given in the order status loop, automatic update, placement check,
    // matching each case's name.
    const Case cases[] = {
        {"status loop", {refuse, fine, fine}},
        {"automatic update", {fine, refuse, fine}},
        {"placement check", {fine, fine, refuse}},  // the state's platform code is 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.thread);
        EXPECT_EXIT(
            {
                HeadlessShell shell(data.path);
                // Without the stop the loop would run on and end here with status 0.
                shell.post([&] { shell.post([&] { shell.exit(0); }); });
                run_shell(shell, state, false, {},
                          [&](const App& app) { start_background_threads(app, c.starts); });
                std::exit(0);
            },
            ::testing::ExitedWithCode(101),
            "^unable to start the " + std::string(c.thread) + " thread: Resource temporarily unavailable\n$");
    }
}

// Only platform code 0 starts the placement check, handing the starter the running version string
// and the same AppState the App holds. Code 1 starts nothing.
TEST(PlacementStart, StartsOnlyOnMacOSWithTheRunningVersionAndTheState) {
    HeadlessShell shell;
    for (const std::uint8_t code : {std::uint8_t{0}, std::uint8_t{1}}) {
        const App app{shell, build_app_state(Environment{}, {}, code), std::make_shared<PendingLink>()};
        std::vector<std::pair<std::string, AppState*>> started;
        start_placement_check(app, [&](std::string version, AppStateRef given) {
            started.emplace_back(std::move(version), given.get());
        });
        if (code == 0) {
            EXPECT_THAT(started, ElementsAre(std::pair<std::string, AppState*>{"1.21.2", app.state.get()}));
        } else {
            EXPECT_THAT(started, IsEmpty());
        }
    }
}

// The fake login shell takes a second to answer. Start-up must still return within half a second
// with the path unsettled, and child_path() must wait for the settled path.
TEST(Startup, TheLoginShellRunsBesideStartUpAndChildrenWaitForItsPath) {
    TempDir dir;
    const fs::path login = dir.path / "slow-login-shell";
    // The script sleeps, prints a greeting line and then the path; the greeting does not end up in
    // the path. owner_all makes the script executable so it can run as SHELL.
    write_file(login, "#!/bin/sh\nsleep 1\nprintf 'Welcome\\n/slow/bin:/usr/bin\\n'\n");
    fs::permissions(login, fs::perms::owner_all);
    const Environment env{{{"SHELL", login.string()}, {"PATH", "/usr/bin:/bin"}, {"HOME", "/h"}}};

    const auto started = std::chrono::steady_clock::now();
    auto state = app_state_awaiting_path(env, 0);
    settle_search_path_from_login_shell(state, env);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(500))
        << "start-up waited for the login shell";
    EXPECT_FALSE(state->search_path_settled());

    // A child run takes the path from the state, so it starts only with the settled path.
    auto run = run_process(state->child_path(), "/bin/sh", {"-c", "printf %s \"$PATH\""}, std::chrono::seconds(10));
    ASSERT_TRUE(run.has_value());
    // Trace: the login shell gives /slow/bin and /usr/bin, PATH adds /bin, and HOME /h adds its
    // three folders. kFixed then adds /opt/homebrew/bin and /usr/local/bin, since its /usr/bin and
    // /bin are repeats.
    EXPECT_EQ(run->stdout_text,
              "/slow/bin:/usr/bin:/bin:/h/.local/bin:/h/.claude/local:/h/.npm-global/bin:/opt/homebrew/bin:"
              "/usr/local/bin");
    EXPECT_THAT(state->search_dirs(), ::testing::Contains("/slow/bin"));
}

}  // namespace
}  // namespace tovik
