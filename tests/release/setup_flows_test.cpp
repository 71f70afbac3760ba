// Connecting and disconnecting through Claude Code, the runtime update, the uninstall and the
// auto-update switch, with the stand-in `claude` and the stand-in plugin program.
#include "release/setup_flows.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/app_state.h"
#include "install/claude_calls.h"
#include "install/fake_claude.h"
#include "jobs/progress.h"
#include "release/release_test_support.h"

namespace tovik {
namespace {

namespace fs = std::filesystem;
using install_testing::FakeClaude;
using testing::fake_plugin_root;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// The words of each call of the stand-in plugin logged in a data folder (after "--data DIR").
std::vector<std::string> plugin_calls(const fs::path& data) {
    // Reads calls.log, where a "call " line starts a call, "arg X" lines add words and "end"
    // closes it. Each closed call yields the words after "--data DIR", joined by spaces: args
    // "--data", "/d", "update", "plugin" give "update plugin". A missing log gives an empty list.
    std::vector<std::string> calls;
    std::vector<std::string> args;
    const std::string log = read_file(data / "calls.log").value_or("");
    std::size_t start = 0;
    while (start < log.size()) {
        const std::size_t end = log.find('\n', start);
        const std::string line = log.substr(start, end - start);
        // A last line without a newline gives end == npos: substr then takes the rest, and start
        // jumps to the end to stop the loop.
        start = end == std::string::npos ? log.size() : end + 1;
        if (line.starts_with("call ")) args.clear();
        if (line.starts_with("arg ")) args.push_back(line.substr(4));
        if (line != "end") continue;
        const auto at = std::find(args.begin(), args.end(), "--data");
        std::string words;
        // min stops the iterator from passing the end when "--data" is last (one step) or absent
        // (no step), and an absent "--data" yields an empty entry.
        for (auto it = at + std::min<std::ptrdiff_t>(2, args.end() - at); it != args.end(); ++it) {
            words += (words.empty() ? "" : " ") + *it;
        }
        calls.push_back(words);
    }
    return calls;
}

bool contains(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

class SetupFlowsTest : public ::testing::Test {
protected:
    // TOVIK_HOME points at data_home_ for the fixture's lifetime and is restored or unset by the
    // destructor; claude_ relies on work_ being declared before it.
    SetupFlowsTest() : claude_(work_.path / "cc") {
        old_home_ = ::getenv("TOVIK_HOME") ? std::optional<std::string>(::getenv("TOVIK_HOME")) : std::nullopt;
        ::setenv("TOVIK_HOME", data_home_.c_str(), 1);
    }
    ~SetupFlowsTest() override {
        if (old_home_) {
            ::setenv("TOVIK_HOME", old_home_->c_str(), 1);
        } else {
            ::unsetenv("TOVIK_HOME");
        }
    }

    // with_claude sets claude_override to FakeClaude's program; the marketplace URL can be
    // replaced to make the download step fail.
    std::shared_ptr<AppState> state(bool with_claude, std::string marketplace_url = "https://h.invalid/dl/m.json") const {
        EnvironmentGroup env;
        env.home_dir = work_.path.string();
        env.platform_code = 0;
        if (with_claude) env.claude_override = claude_.program.string();
        ConfigGroup config;
        config.marketplace_url = std::move(marketplace_url);
        config.claude_config_dir = claude_.config_dir.string();
        return std::make_shared<AppState>(std::string("/usr/bin:/bin"), std::move(env), std::move(config),
                                          data_home_.string(), ReleaseSource{});
    }

    // A standalone copy as the plugin program leaves one: its launcher in the data home's bin.
    void install_standalone(const std::string& version) const {
        // Copies the plugin program's bin files into the data home, makes an app folder for the
        // version with a hook.js, and writes the version plus a newline to "current".
        fs::create_directories(data_home_ / "bin");
        for (const auto& item : fs::directory_iterator(fake_plugin_root() / "bin")) {
            fs::copy_file(item.path(), data_home_ / "bin" / item.path().filename(), fs::copy_options::overwrite_existing);
        }
        fs::create_directories(data_home_ / "app" / version / "bin");
        write_file(data_home_ / "app" / version / "bin" / "hook.js", "");
        write_file(data_home_ / "current", version + "\n");
    }

    // Claude Code's copy of the plugin, listed for the user and enabled.
    void install_claude_copy(const std::string& version) const {
        claude_.plugin(version);
    }

    fs::path standalone_data() const { return data_home_ / "data"; }
    fs::path claude_data() const { return claude_.config_dir / kClaudePluginDataFolder; }

    // The scenario file tells the plugin program in that data folder how to answer: a "[words]"
    // heading for a call, "out"/"err" lines, and an "exit N" code.
    void scenario(const fs::path& data, const std::string& text) const {
        fs::create_directories(data);
        write_file(data / "scenario", text);
    }

    static std::optional<PluginLaunch> stored(const AppState& s) {
        return s.live.with([](const LiveState& live) { return live.launch; });
    }

    TempDir work_{"tovik-flows"};
    FakeClaude claude_;
    const fs::path data_home_ = work_.path / "tovik-home";
    std::optional<std::string> old_home_;
    // A launch with nonexistent paths, used to see whether a flow kept, replaced or cleared the
    // stored launch.
    const PluginLaunch sentinel_ = PluginLaunchScript{"/bin/sh", "/nonexistent/bin/tovik-run", "/nonexistent/data"};
};

TEST_F(SetupFlowsTest, WithoutClaudeCodeNothingChangesEitherWay) {
    for (const bool on : {true, false}) {
        auto s = state(false);
        s->live.with([&](LiveState& live) { live.launch = sentinel_; });
        EXPECT_EQ(setup_via_claude(*s, on), (CommandOutcome{false, "Claude Code was not found."}));
        EXPECT_EQ(stored(*s), sentinel_);
    }
    EXPECT_FALSE(fs::exists(data_home_));
}

// With no copy installed, Claude Code is never asked to uninstall anything.
TEST_F(SetupFlowsTest, DisconnectWithoutAnyCopyRunsNothing) {
    auto s = state(true);
    EXPECT_EQ(setup_via_claude(*s, false),
              (CommandOutcome{false, "Tovik isn't installed on this computer yet: run setup again."}));
    for (const auto& words : claude_.call_words()) EXPECT_FALSE(words.starts_with("plugin uninstall")) << words;
    EXPECT_FALSE(fs::exists(data_home_));
}

// Only Claude Code's copy exists. Disconnecting installs the standalone copy through it, unlinks
// the status line, removes Claude's copy keeping its data, and stores a launch built from both
// folders.
TEST_F(SetupFlowsTest, DisconnectKeepsAStandaloneCopyAndRemovesClaudeCodes) {
    install_claude_copy("1.21.3");
    auto s = state(true);
    const CommandOutcome outcome = setup_via_claude(*s, false);
    EXPECT_TRUE(outcome.ok) << outcome.message;
    EXPECT_TRUE(outcome.message.starts_with("ok")) << outcome.message;  // the status-line run's text first
    EXPECT_EQ(installed_plugin_version(data_home_), "1.21.3");
    EXPECT_TRUE(contains(claude_.call_words(), "plugin uninstall --scope user --keep-data tovik@tovik"));
    // "app install" through Claude Code's copy, then the status line through the new one.
    EXPECT_EQ(plugin_calls(claude_data()), (std::vector<std::string>{"app install", "unlink-statusline"}));
    EXPECT_EQ(stored(*s), build_plugin_launch(data_home_, claude_data()));
}

TEST_F(SetupFlowsTest, AConnectThatFailsAnswersItsDetails) {
    // "nowhere" has no slash, so release_base fails with an empty base and that detail is the
    // whole answer.
    auto s = state(true, "nowhere");
    EXPECT_EQ(setup_via_claude(*s, true), (CommandOutcome{false, "unexpected download address "}));
    EXPECT_FALSE(fs::exists(data_home_));
}

// With exit 1 the printed sentence becomes the error details and nothing else runs. With exit 0
// the sentence is ignored and the standalone setup proceeds.
TEST_F(SetupFlowsTest, TheClaudeSentenceCountsOnlyWithExitZero) {
    install_standalone("1.21.0");
    const std::string sentence = "Tovik 1.21.0: Claude Code installed Tovik and keeps it up to date.";
    scenario(standalone_data(), "[update plugin]\nout " + sentence + "\nexit 1\n");
    auto s = state(false, "nowhere");
    EXPECT_EQ(update_runtime_flow(*s), (RuntimeUpdate{{"runtimeUpdate", sentence, false}, "1.21.0", std::nullopt}));
    EXPECT_EQ(plugin_calls(standalone_data()), (std::vector<std::string>{"update plugin"}));

    // With exit 0 the standalone setup runs instead (and here fails at the release base).
    scenario(standalone_data(), "[update plugin]\nout " + sentence + "\nexit 0\n");
    EXPECT_EQ(update_runtime_flow(*s).runtime, (UpdateResult{"runtimeDownload", "unexpected download address ", false}));
}

// Four attempts with waits of 5, 15 and 40 seconds between them. Each wait's start is keyed by how
// many calls had run, and the clock only moves during waits. So the gap between keys 1 and 2 is
// exactly the first wait, and the last wait ends at clock.now().
TEST_F(SetupFlowsTest, PassingFailuresOfThePluginUpdateWaitAndRetry) {
    install_standalone("1.21.0");
    scenario(standalone_data(), "[update plugin]\nerr curl: (7) Failed to connect\nexit 1\n");
    auto s = state(false);
    ManualClock clock;
    // When each wait began, by how many times the plugin had run; the clock stands still during a run.
    std::map<std::size_t, Clock::time_point> wait_began;
    const auto update = testing::run_on_clock<RuntimeUpdate>(
        clock, [&] { return update_runtime_flow(*s, clock); },
        [&] {
            // A sleeper that has not yet woken from the last move is seen again: skip it.
            const auto deadline = clock.next_deadline();
            // Skips a sleeper whose deadline has already been reached and which has not woken yet.
            if (!deadline || *deadline <= clock.now()) return;
            // try_emplace keeps the first time seen for each count, so repeated sightings of one
            // wait do not move it.
            wait_began.try_emplace(plugin_calls(standalone_data()).size(), clock.now());
        });
    EXPECT_EQ(update.runtime, (UpdateResult{"runtimeUpdate", "curl: (7) Failed to connect", false}));
    EXPECT_EQ(plugin_calls(standalone_data()).size(), 4U);
    ASSERT_EQ(wait_began.size(), 3U);
    EXPECT_EQ(wait_began[2] - wait_began[1], std::chrono::seconds(5));
    EXPECT_EQ(wait_began[3] - wait_began[2], std::chrono::seconds(15));
    EXPECT_EQ(clock.now() - wait_began[3], std::chrono::seconds(40));
    EXPECT_EQ(update.claude, std::nullopt);
}

// The job is cancelled at the first sleep. The clock ends at most 50 ms past that sleep, so the
// wait ended on the cancel rather than on its deadline, and the plugin ran only once.
TEST_F(SetupFlowsTest, ACancelEndsTheWaitAtOnce) {
    install_standalone("1.21.0");
    scenario(standalone_data(), "[update plugin]\nerr socket hang up\nexit 1\n");
    auto s = state(false);
    ManualClock clock;
    auto job = std::make_shared<JobHandle>(LineCallback{});
    std::optional<Clock::time_point> first_sleep;
    const auto update = testing::run_on_clock<RuntimeUpdate>(
        clock, [&] { return with_current_job(job, [&] { return update_runtime_flow(*s, clock); }); },
        [&] {
            if (!first_sleep) first_sleep = clock.now();
            job->cancel();
        });
    // The attempt after the wait starts nothing for the cancelled job, and its error is the last.
    EXPECT_EQ(update.runtime, (UpdateResult{"runtimeUpdate", "(stopped: cancelled)", false}));
    EXPECT_EQ(plugin_calls(standalone_data()).size(), 1U);
    ASSERT_TRUE(first_sleep);
    EXPECT_LE(clock.now() - *first_sleep, std::chrono::milliseconds(50));
}

// The runtime step fails, so "claude" is null and the bridge is never refreshed.
TEST_F(SetupFlowsTest, AFailedRuntimeStepSkipsClaudeCode) {
    install_standalone("1.21.0");
    install_claude_copy("1.21.0");
    scenario(standalone_data(), "[update plugin]\nerr not today\nexit 1\n");
    auto s = state(true);
    const RuntimeUpdate update = update_runtime_flow(*s);
    EXPECT_EQ(to_json_text(write_runtime_update(update)),
              R"({"runtime":{"ok":false,"key":"runtimeUpdate","details":"not today"},"version":"1.21.0","claude":null})");
    EXPECT_FALSE(contains(plugin_calls(standalone_data()), "bridge refresh --json"));
}

TEST_F(SetupFlowsTest, ASuccessfulRuntimeStepWithoutClaudeCodeStillRefreshesTheBridge) {
    install_standalone("1.21.0");
    auto s = state(false);
    EXPECT_EQ(to_json_text(write_runtime_update(update_runtime_flow(*s))),
              R"({"runtime":{"ok":true,"key":"","details":""},"version":"1.21.0","claude":null})");
    EXPECT_EQ(plugin_calls(standalone_data()), (std::vector<std::string>{"update plugin", "bridge refresh --json"}));
}

// Even with nothing to remove, the stored launch is cleared and the answer is ok with an empty
// message.
TEST_F(SetupFlowsTest, UninstallWithNothingInstalledStillClearsTheLaunch) {
    auto s = state(false);
    s->live.with([&](LiveState& live) { live.launch = sentinel_; });
    EXPECT_EQ(uninstall_flow(*s, false), (CommandOutcome{true, ""}));
    EXPECT_EQ(stored(*s), std::nullopt);
}

// Purge adds --purge for the plugin and drops --keep-data for Claude Code. Each round reinstalls
// Claude's copy and deletes calls.log, so it sees only its own calls.
TEST_F(SetupFlowsTest, UninstallAsksBothCopiesWithOrWithoutTheirData) {
    const struct {
        bool purge;
        std::string plugin_words;
        std::string claude_words;
    } cases[] = {
        {true, "uninstall --purge", "plugin uninstall --scope user tovik@tovik"},
        {false, "uninstall", "plugin uninstall --scope user --keep-data tovik@tovik"},
    };
    install_standalone("1.21.0");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.purge);
        install_claude_copy("1.21.0");
        fs::remove(standalone_data() / "calls.log");
        auto s = state(true);
        const CommandOutcome outcome = uninstall_flow(*s, c.purge);
        EXPECT_TRUE(outcome.ok);
        EXPECT_TRUE(outcome.message.starts_with("ok\n")) << outcome.message;
        EXPECT_EQ(plugin_calls(standalone_data()), std::vector<std::string>{c.plugin_words});
        EXPECT_EQ(claude_.call_words().back(), c.claude_words);
    }
}

TEST_F(SetupFlowsTest, AFailedStandaloneUninstallAnswersItsOutput) {
    install_standalone("1.21.0");
    scenario(standalone_data(), "[uninstall]\nout could not remove it\nexit 1\n");
    auto s = state(false);
    // The failed uninstall's printed output becomes the message.
    EXPECT_EQ(uninstall_flow(*s, false), (CommandOutcome{false, "could not remove it"}));
}

// Anything but a lowercase https URL with a host and no space, including U+00A0, is refused before
// the plugin runs, so no calls.log appears. A 20,000-character URL passes and reaches the plugin
// unchanged after --url.
TEST_F(SetupFlowsTest, AutoUpdateAcceptsOnlyPlainHttps) {
    const PluginLaunch launch =
        PluginLaunchScript{"/bin/sh", (fake_plugin_root() / "bin" / "tovik-run").string(), standalone_data().string()};
    for (const std::string url : {"file:///some/folder/marketplace.json", "HTTPS://h/dl/marketplace.json",
                                  "https://h/dl/market place.json", "https://h/dl/market\u00a0place.json", "https:/"}) {
        SCOPED_TRACE(url);
        EXPECT_EQ(run_auto_update(launch, *state(false, url)),
                  (CommandOutcome{false, "The marketplace URL must be https."}));
    }
    EXPECT_FALSE(fs::exists(standalone_data() / "calls.log"));

    const std::string long_url = "https://h/" + std::string(20'000, 'a') + "/marketplace.json";
    EXPECT_EQ(run_auto_update(launch, *state(false, long_url)), (CommandOutcome{true, "ok"}));
    EXPECT_EQ(plugin_calls(standalone_data()), (std::vector<std::string>{"autoupdate --url " + long_url}));
}

}  // namespace
}  // namespace tovik
