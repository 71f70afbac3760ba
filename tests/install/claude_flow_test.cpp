// The install flow through Claude Code against the stand-in web service (signed releases made
// with a throwaway key) and the stand-in `claude`, whose files change as Claude Code's would.
#include "install/claude_flow.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "common/temp_folder.h"
#include "core/app_state.h"
#include "fakes/service/release_maker.h"
#include "install/claude_calls.h"
#include "install/claude_state.h"
#include "install/fake_claude.h"
#include "jobs/progress.h"
#include "release/release_test_support.h"

namespace tovik {
namespace {

namespace fs = std::filesystem;
using install_testing::FakeClaude;
using testing::ProgressRecorder;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// The version published by the fixture. Tests expect it as the installed version and as the folder
// name in the plugin cache.
constexpr std::string_view kVersion = "1.21.3";

// One line per report: "step KEY", "note KEY", "warn KEY" (a note with warn) or "log LINE", a
// log cut at its first line break (what follows is the run's output).
std::vector<std::string> summary(const std::vector<InstallProgress>& items) {
    std::vector<std::string> lines;
    for (const auto& item : items) {
        if (const auto* step = std::get_if<ProgressStep>(&item)) lines.push_back("step " + step->key);
        if (const auto* note = std::get_if<ProgressNote>(&item)) {
            lines.push_back((note->warn ? "warn " : "note ") + note->key);
        }
        // When the line has no break, find returns npos and substr keeps the whole line.
        if (const auto* log = std::get_if<ProgressLog>(&item)) lines.push_back("log " + log->line.substr(0, log->line.find('\n')));
    }
    return lines;
}

// The first list is taken by value, so the result is a new list and neither argument changes.
std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class ClaudeFlowTest : public testing::ServiceTest {
protected:
    // keys_ is declared before claude_ and so is made first. claude_ lives in the work folder and
    // trusts the service's certificate. A release is published at once, and tests that change
    // release_spec_ call publish() again.
    ClaudeFlowTest() : keys_(testing::make_test_key_pair()), claude_(work_.path, service_.ca_file()) {
        release_spec_.version = std::string(kVersion);
        release_spec_.secret_key = keys_.secret_key;
        release_spec_.base_url = service_.url("/dl/");
        publish();
    }

    // Writes a signed release into the service's "dl" folder and keeps its ReleaseInfo for direct
    // calls to check_claude_copy.
    void publish() { release_ = testing::make_release(service_.folder() / "dl", release_spec_); }

    std::shared_ptr<AppState> state() const {
        EnvironmentGroup env;
        env.home_dir = work_.path.string();
        env.platform_code = 0;
        ConfigGroup config;
        config.marketplace_url = marketplace_url();
        config.claude_config_dir = claude_.config_dir.string();
        config.release_key = keys_.public_key;
        return std::make_shared<AppState>(std::string("/usr/bin:/bin"), std::move(env), std::move(config),
                                          (work_.path / "tovik-home").string(), ReleaseSource{});
    }

    std::string marketplace_url() const { return service_.url("/dl/marketplace.json"); }
    // The summary line of the marketplace add; summary() keeps only the part before the output.
    std::string add_line() const { return "log $ claude plugin marketplace add " + marketplace_url(); }
    fs::path config() const { return claude_.config_dir; }

    // Runs the flow on a ManualClock through run_on_clock, on a fresh AppState each time,
    // recording into the given recorder.
    std::expected<bool, StepError> flow(ProgressRecorder& recorder, const fs::path& program) {
        auto app_state = state();
        ManualClock clock;
        return testing::run_on_clock<std::expected<bool, StepError>>(
            clock, [&] { return claude_plugin_flow(*app_state, program, recorder.callback(), clock); });
    }
    std::expected<bool, StepError> flow() { return flow(progress_, claude_.program); }

    // Step "marketplace" up to the match line.
    std::vector<std::string> checked() const {
        // The reports of the "marketplace" step: fetching the release, its signature and the
        // marketplace, then the line naming kVersion as matched.
        return {"step marketplace",
                "log $ curl " + service_.url("/dl/releases/latest.json"),
                "log $ curl " + service_.url("/dl/releases/latest.json.sig"),
                "log $ curl " + marketplace_url(),
                "log Tovik 1.21.3: the marketplace matches its signed release."};
    }

    // What Claude Code's files say: whether settings.json enables the plugin, the marketplaces recorded.
    Json record() const {
        // When settings.json has no enabledPlugins member, the empty object makes "enabled" read
        // false.
        const Json enabled = claude_.file("settings.json").value("enabledPlugins", Json::object());
        const Json known = claude_.file("plugins/known_marketplaces.json");
        Json marketplaces = Json::array();
        // The keys of known_marketplaces.json are the names of the recorded marketplaces.
        for (const auto& item : known.items()) marketplaces.push_back(item.key());
        return {{"plugins", Json::array({{{"enabled", enabled.value(std::string(kTovikPluginId), false)}}})},
                {"marketplaces", marketplaces}};
    }

    std::optional<std::string> installed_version() const {
        // When the installed-plugins file is missing, an empty text is parsed.
        return claude_installed_plugin_version(read_file(config() / kClaudeInstalledPluginsFile).value_or(""));
    }

    testing::TestKeyPair keys_;
    FakeClaude claude_;
    testing::ReleaseSpec release_spec_;
    ReleaseInfo release_;
};

// The flow's value is false after a first install and true where it refreshed and updated an
// existing plugin.
TEST_F(ClaudeFlowTest, FirstInstallAddsTheCheckedMarketplaceAndInstalls) {
    const auto result = flow();
    ASSERT_TRUE(result.has_value()) << result.error().details;
    EXPECT_FALSE(*result);
    EXPECT_EQ(summary(progress_.items()),
              concat(checked(), {add_line(), "step plugin", "log $ claude plugin install --scope user tovik@tovik"}));
    EXPECT_EQ(installed_version(), kVersion);
    EXPECT_TRUE(fs::is_regular_file(config() / "plugins/cache/tovik/tovik/1.21.3/VERSION"));
    // The lists run without a log line; the changing runs are logged with their output.
    EXPECT_EQ(claude_.call_words(),
              (std::vector<std::string>{"plugin marketplace list --json", "plugin marketplace add " + marketplace_url(),
                                        "plugin list --json", "plugin install --scope user tovik@tovik"}));
    EXPECT_EQ(progress_.logs()[4], "$ claude plugin marketplace add " + marketplace_url() + "\nDone: marketplace add " +
                                       marketplace_url());
}

// A second flow over the same config folder refreshes the marketplace and updates the plugin
// instead of adding and installing.
TEST_F(ClaudeFlowTest, AgainRefreshesAndUpdates) {
    ASSERT_TRUE(flow().has_value());
    ProgressRecorder again;
    const auto result = flow(again, claude_.program);
    ASSERT_TRUE(result.has_value()) << result.error().details;
    EXPECT_TRUE(*result);
    EXPECT_EQ(summary(again.items()),
              concat(checked(), {"note refreshing", "log $ claude plugin marketplace update tovik", "step plugin",
                                 "note updating", "log $ claude plugin update --scope user tovik@tovik"}));
}

// A plugin installed only for a project still gets a user install, with a projectOnly note before
// it.
TEST_F(ClaudeFlowTest, ProjectOnlyInstallGetsAUserInstall) {
    claude_.plugin("1.21.3", "project");
    const auto result = flow();
    ASSERT_TRUE(result.has_value()) << result.error().details;
    EXPECT_FALSE(*result);
    EXPECT_EQ(summary(progress_.items()),
              concat(checked(), {add_line(), "step plugin", "note projectOnly",
                                 "log $ claude plugin install --scope user tovik@tovik"}));
}

struct EnableCase {
    const char* name;
    bool enable_fails;
};

class DisabledInstall : public ClaudeFlowTest, public ::testing::WithParamInterface<EnableCase> {};

TEST_P(DisabledInstall, IsUpdatedAndEnabledAgain) {
    ASSERT_TRUE(flow().has_value());
    claude_.enable(false);
    if (GetParam().enable_fails) {
        // Scenario keys are the call's words; this one makes the enable exit 1 with that stderr.
        claude_.scenario(Json::parse(R"({"plugin enable tovik@tovik":{"exit":1,"stderr":"cannot enable\n"}})"));
    }

    ProgressRecorder again;
    const auto result = flow(again, claude_.program);
    ASSERT_TRUE(result.has_value()) << result.error().details;
    EXPECT_TRUE(*result);
    std::vector<std::string> expected =
        concat(checked(), {"note refreshing", "log $ claude plugin marketplace update tovik", "step plugin",
                           "note updating", "log $ claude plugin update --scope user tovik@tovik", "note reenabling",
                           "log $ claude plugin enable tovik@tovik"});
    if (GetParam().enable_fails) expected.push_back("warn enableFailed");
    EXPECT_EQ(summary(again.items()), expected);
    // Claude Code's settings show the plugin enabled only where the enable worked.
    EXPECT_EQ(record()["plugins"][0]["enabled"], !GetParam().enable_fails);
}

INSTANTIATE_TEST_SUITE_P(Enable, DisabledInstall,
                         ::testing::Values(EnableCase{"Works", false}, EnableCase{"Fails", true}),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

// The old marketplace is also declared with its repository in settings.json. The move notes both,
// backs up settings.json exactly once, and leaves the new URL in it.
TEST_F(ClaudeFlowTest, OldRepositoryMovedByTheAdd) {
    claude_.old_marketplace();
    write_file(config() / "settings.json",
               R"({"extraKnownMarketplaces":{"tovik":{"source":{"source":"github","repo":"tovik-devices/tovik"}}}})");

    const auto result = flow();
    ASSERT_TRUE(result.has_value()) << result.error().details;
    EXPECT_FALSE(*result);
    EXPECT_EQ(summary(progress_.items()),
              concat(checked(), {"note moving", "note movingDeclared", add_line(), "step plugin",
                                 "log $ claude plugin install --scope user tovik@tovik"}));
    int backups = 0;
    for (const auto& entry : fs::directory_iterator(config())) {
        backups += entry.path().filename().string().starts_with("settings.json.tovik-backup-") ? 1 : 0;
    }
    EXPECT_EQ(backups, 1);
    EXPECT_NE(read_file(config() / "settings.json")->find(marketplace_url()), std::string::npos);
}

TEST_F(ClaudeFlowTest, OldRepositoryThatStaysKeepsTheInstalledPlugin) {
    claude_.old_marketplace();
    claude_.plugin("1.21.2");
    claude_.scenario(Json{{"keepOldSource", true}});
    // A link to a folder cannot be copied aside: the move has to wait.
    const fs::path data = config() / kClaudePluginDataFolder;
    fs::create_directories(data);
    fs::create_directory_symlink(work_.path, data / "elsewhere");

    const auto result = flow();
    ASSERT_TRUE(result.has_value()) << result.error().details;
    EXPECT_TRUE(*result);
    std::vector<std::string> reports = summary(progress_.items());
    const std::vector<std::string> before_why =
        concat(checked(), {"note moving", add_line(), "log $ claude plugin marketplace update tovik", "note moveLongWay"});
    ASSERT_GT(reports.size(), before_why.size());
    // The reason line ends with system error text, so only its start and end are compared before
    // it is removed from the list.
    const std::string why = reports[before_why.size()];
    EXPECT_TRUE(why.starts_with("log plugin data: " + (data / "elsewhere").string() + ": ")) << why;
    EXPECT_TRUE(why.ends_with("; the move waits.")) << why;
    reports.erase(reports.begin() + static_cast<std::ptrdiff_t>(before_why.size()));
    EXPECT_EQ(reports, concat(before_why, {"warn moveLater", "step plugin", "warn keptVersion"}));
    for (const std::string& call : claude_.call_words()) {
        EXPECT_FALSE(call.starts_with("plugin uninstall")) << call;
        EXPECT_FALSE(call.starts_with("plugin marketplace remove")) << call;
    }
    // Nothing is left aside and the link is untouched; the kept 1.21.2 gives the keptVersion
    // warning.
    EXPECT_FALSE(fs::exists(plugin_data_aside(config())));
    EXPECT_TRUE(fs::is_symlink(data / "elsewhere"));
}

// A leftover aside copy with no data folder in its place is moved back before the flow's first
// report. Since no link blocks the copy, the long way then uninstalls and installs again.
TEST_F(ClaudeFlowTest, LeftoverAsideCopyIsBroughtHomeBeforeTheFlow) {
    claude_.old_marketplace();
    claude_.plugin("1.21.2");
    claude_.scenario(Json{{"keepOldSource", true}});
    // An earlier run died after the removal and before the rename back.
    const fs::path aside = plugin_data_aside(config());
    fs::create_directories(aside);
    write_file(aside / "bridge.key", "only copy");

    const auto result = flow();
    ASSERT_TRUE(result.has_value()) << result.error().details;
    EXPECT_FALSE(*result);  // the long way uninstalled it; installed again
    EXPECT_EQ(read_file(config() / kClaudePluginDataFolder / "bridge.key"), "only copy");
    EXPECT_FALSE(fs::exists(aside));
    EXPECT_EQ(summary(progress_.items()),
              concat(concat({"log plugin data: what an earlier move left aside is back in place."}, checked()),
                     {"note moving", add_line(), "log $ claude plugin marketplace update tovik", "note moveLongWay",
                      "log $ claude plugin uninstall --scope user --keep-data tovik@tovik",
                      "log $ claude plugin marketplace remove tovik", add_line(), "step plugin",
                      "log $ claude plugin install --scope user tovik@tovik"}));
}

// The long way with the plugin's data in place: Claude Code's removal deletes the data folder,
// and what it does next comes from the case.
struct LongWayCase {
    const char* name;
    bool removal_fails;
    enum { nothing, plugin_run, empty_folder } meanwhile;  // what makes the data folder again
};

class LongWay : public ClaudeFlowTest, public ::testing::WithParamInterface<LongWayCase> {
protected:
    // Every LongWay case starts from the old marketplace, plugin 1.21.2 and a data folder holding
    // a key and a pairing file, and checks those files afterwards.
    LongWay() {
        claude_.old_marketplace();
        claude_.plugin("1.21.2");
        fs::create_directories(data() / "pairings");
        write_file(data() / "bridge.key", "the only key");
        write_file(data() / "pairings" / "phone.json", R"({"id":"phone"})");
    }

    fs::path data() const { return config() / kClaudePluginDataFolder; }

    // What Claude Code itself says: the plugin listed for the user, enabled, from its cached copy
    // no longer marked unused, and the marketplace listed from the old repository again.
    void expect_plugin_as_before() const {
        const auto list = run_process(std::nullopt, claude_.program.string(), {"plugin", "list", "--json"}, std::chrono::seconds(30));
        ASSERT_TRUE(list && list->succeeded());
        const Json plugins = parse_json(list->stdout_text).value_or(Json::array());
        ASSERT_EQ(plugins.size(), 1u) << list->stdout_text;
        EXPECT_EQ(plugins[0].value("id", ""), "tovik@tovik");
        EXPECT_EQ(plugins[0].value("scope", ""), "user");
        EXPECT_EQ(plugins[0].value("enabled", false), true) << list->stdout_text;
        EXPECT_EQ(plugins[0].value("version", ""), "1.21.2");
        // The cached copy the plugin runs from must not still be marked unused.
        EXPECT_FALSE(fs::exists(fs::path(plugins[0].value("installPath", "")) / kClaudeOrphanedMark));
        const auto markets =
            run_process(std::nullopt, claude_.program.string(), {"plugin", "marketplace", "list", "--json"}, std::chrono::seconds(30));
        ASSERT_TRUE(markets && markets->succeeded());
        EXPECT_NE(markets->stdout_text.find("tovik-devices/tovik"), std::string::npos) << markets->stdout_text;
        expect_data_kept();
    }

    // The data files are byte for byte as set up, and no aside copy is left.
    void expect_data_kept() const {
        EXPECT_EQ(read_file(data() / "bridge.key"), "the only key");
        EXPECT_EQ(read_file(data() / "pairings" / "phone.json"), R"({"id":"phone"})");
        EXPECT_FALSE(fs::exists(plugin_data_aside(config())));
    }
};

TEST_P(LongWay, NeverLosesThePluginData) {
    Json scenario{{"keepOldSource", true}, {"removeFails", GetParam().removal_fails}};
    if (GetParam().meanwhile == LongWayCase::plugin_run) {
        scenario["removeRuns"] = {"/bin/sh", (testing::fake_plugin_root() / "bin" / "tovik-run").string(), "tovik.js",
                                  "--data", data().string(), "status"};
    } else if (GetParam().meanwhile == LongWayCase::empty_folder) {
        // Only an empty data folder is made again during the removal.
        scenario["removeRuns"] = {"/bin/mkdir", "-p", data().string()};
    }
    claude_.scenario(scenario);

    const auto result = flow();
    // The data must survive in every case, whether or not the flow succeeded.
    expect_data_kept();
    // What the plugin run wrote meanwhile stays beside it.
    if (GetParam().meanwhile == LongWayCase::plugin_run) {
        EXPECT_TRUE(fs::exists(data() / "calls.log"));
    }
    const std::vector<std::string> long_way =
        concat(checked(), {"note moving", add_line(), "log $ claude plugin marketplace update tovik",
                           "note moveLongWay", "log $ claude plugin uninstall --scope user --keep-data tovik@tovik",
                           "log $ claude plugin marketplace remove tovik"});
    if (GetParam().removal_fails) {
        // The plugin goes back as it was before the move, and the answer says which step failed.
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().key, StepKey::marketplaceMove);
        EXPECT_TRUE(result.error().details.starts_with(
            "Claude Code could not remove the old Tovik marketplace; the Tovik plugin is back as it was before the "
            "move.\n"))
            << result.error().details;
        EXPECT_EQ(summary(progress_.items()), long_way);
        expect_plugin_as_before();
    } else {
        ASSERT_TRUE(result.has_value()) << result.error().details;
        EXPECT_EQ(summary(progress_.items()),
                  concat(long_way, {add_line(), "step plugin", "log $ claude plugin install --scope user tovik@tovik"}));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Removal, LongWay,
    ::testing::Values(LongWayCase{"FailsAfterDeletingTheData", true, LongWayCase::nothing},
                      LongWayCase{"FailsWhileAPluginRunMakesTheFolderAgain", true, LongWayCase::plugin_run},
                      LongWayCase{"DoneWhileAPluginRunMakesTheFolderAgain", false, LongWayCase::plugin_run},
                      LongWayCase{"DoneWhileAnEmptyFolderIsMadeAgain", false, LongWayCase::empty_folder}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

TEST_F(LongWay, ALastAddThatFailsPutsThePluginBackAsItWas) {
    // The removal makes the second add fail, as a network gone meanwhile would.
    const Json later{{"keepOldSource", true}, {"plugin marketplace add " + marketplace_url(), {{"exit", 1}, {"stderr", "offline\n"}}}};
    claude_.scenario(Json{{"keepOldSource", true},
                          {"removeRuns", {"/bin/sh", "-c", "printf '%s' \"$1\" > \"$0\"",
                                          (config() / "fake-claude" / "scenario.json").string(), later.dump()}}});
    const auto result = flow();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().key, StepKey::marketplaceMove);
    EXPECT_EQ(result.error().details,
              "Claude Code could not add the Tovik marketplace from its new address; the Tovik plugin is back as it "
              "was before the move.\noffline\n");
    expect_plugin_as_before();
    // No aside copy or other leftover of the move remains.
    EXPECT_FALSE(plugin_data_leftovers(config()));
}

// Only a folder of its own can be copied aside whole: a link, or a file, in its place postpones the
// move before anything is uninstalled. With no data folder at all there is nothing to keep.
TEST_F(LongWay, NothingSafeToCopyWaitsAndNothingToCopyGoesOn) {
    claude_.scenario(Json{{"keepOldSource", true}});
    const fs::path target = work_.path / "synced-data";
    // The data folder moves elsewhere and a link to it takes its place.
    fs::rename(data(), target);
    fs::create_directory_symlink(target, data());
    auto result = flow();
    ASSERT_TRUE(result.has_value()) << result.error().details;
    EXPECT_TRUE(*result);
    const std::vector<std::string> reports = summary(progress_.items());
    EXPECT_NE(std::find(reports.begin(), reports.end(),
                        "log plugin data: " + data().string() +
                            " is a link, and the move keeps only a folder of its own; the move waits."),
              reports.end());
    // The move waits: the last three reports are the warning, the plugin step and the warning that
    // the old version was kept.
    EXPECT_EQ(std::vector<std::string>(reports.end() - 3, reports.end()),
              (std::vector<std::string>{"warn moveLater", "step plugin", "warn keptVersion"}));
    for (const std::string& call : claude_.call_words()) EXPECT_FALSE(call.starts_with("plugin uninstall")) << call;
    EXPECT_TRUE(fs::is_symlink(data()));
    EXPECT_EQ(read_file(target / "bridge.key"), "the only key");

    // The second round has no data folder at all, so nothing needs copying and the long way runs.
    fs::remove(data());
    fs::remove_all(target);
    ProgressRecorder again;
    result = flow(again, claude_.program);
    ASSERT_TRUE(result.has_value()) << result.error().details;
    EXPECT_FALSE(*result);  // uninstalled by the long way, then installed afresh
    EXPECT_EQ(claude_.call_words().back(), "plugin install --scope user tovik@tovik");
    EXPECT_FALSE(plugin_data_leftovers(config()));
}

TEST_F(LongWay, LeftoverAsideCopyBesideOtherDataStopsTheFlowWithWhatToDo) {
    claude_.scenario(Json{{"keepOldSource", true}});
    // An earlier run died before it put its copy back; the data folder was made again since.
    const fs::path aside = plugin_data_aside(config());
    // The full data folder becomes the aside copy, and a new folder with a different key takes its
    // place. The flow must stop before any report or `claude` run and leave both copies as they
    // are.
    fs::rename(data(), aside);
    fs::create_directories(data());
    write_file(data() / "bridge.key", "a later key");

    const auto result = flow();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().key, StepKey::marketplaceMove);
    EXPECT_NE(result.error().details.find("both are kept"), std::string::npos) << result.error().details;
    EXPECT_TRUE(progress_.items().empty());
    EXPECT_TRUE(claude_.call_words().empty());
    EXPECT_EQ(read_file(aside / "bridge.key"), "the only key");
    EXPECT_EQ(read_file(aside / "pairings" / "phone.json"), R"({"id":"phone"})");
    EXPECT_EQ(read_file(data() / "bridge.key"), "a later key");
}

// The removal touches `seen` only if `ended` already exists, so `seen` proves the removal ran
// after the held plugin run ended.
TEST_F(LongWay, WaitsForThePluginRunsUnderWayBeforeItSetsTheDataAside) {
    const fs::path ended = work_.path / "run-ended";
    const fs::path seen = work_.path / "seen-by-the-removal";
    claude_.scenario(Json{{"keepOldSource", true},
                          {"removeRuns", {"/bin/sh", "-c", "test -e \"$0\" && touch \"$1\"", ended.string(), seen.string()}}});
    std::optional<PluginRunGate::Run> under_way;
    // Enters the gate with no wait and keeps the Run in under_way until reset below.
    ASSERT_TRUE(plugin_run_gate().enter_for(std::chrono::nanoseconds(0), under_way));
    auto app_state = state();
    auto run = std::async(std::launch::async,
                          [&] { return claude_plugin_flow(*app_state, claude_.program, ProgressCallback{}); });
    // Spins until the gate stops letting runs in, failing if the flow finishes before it ever held
    // the gate.
    while (plugin_run_gate().lets_run()) {
        ASSERT_EQ(run.wait_for(std::chrono::milliseconds(10)), std::future_status::timeout) << "the move never held";
    }
    // `ended` is written before the run is released, so the removal that follows can see it.
    write_file(ended, "");
    under_way.reset();
    const auto result = run.get();
    ASSERT_TRUE(result.has_value()) << result.error().details;
    EXPECT_TRUE(fs::exists(seen));
    expect_data_kept();
}

TEST_F(LongWay, HoldsThePluginRunsOfTheProgramMeanwhile) {
    // The removal waits on a FIFO until the test has looked at the gate.
    const fs::path fifo = work_.path / "removal";
    // The removal's `cat` blocks reading this FIFO until the test opens it for writing and closes
    // it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    claude_.scenario(Json{{"keepOldSource", true},
                          {"removeRuns", {"/bin/sh", "-c", "cat \"$0\" > /dev/null", fifo.string()}}});
    auto app_state = state();
    auto run = std::async(std::launch::async,
                          [&] { return claude_plugin_flow(*app_state, claude_.program, ProgressCallback{}); });
    int writer = -1;
    // Opens once the removal reads it.
    while (writer < 0 && run.wait_for(std::chrono::milliseconds(10)) == std::future_status::timeout) {
        // A non-blocking open for writing fails while no reader has the FIFO open, so success
        // shows the removal is under way.
        writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    }
    ASSERT_GE(writer, 0) << "the removal never came";
    // While the removal runs, the state's plugin-run gate lets no run in; closing the writer ends
    // the removal's read.
    EXPECT_FALSE(app_state->plugin_runs.lets_run());
    ::close(writer);
    const auto result = run.get();
    ASSERT_TRUE(result.has_value()) << result.error().details;
    // Once the flow is done the gate lets runs in again.
    EXPECT_TRUE(app_state->plugin_runs.lets_run());
    expect_data_kept();
}

// A marketplace that names another archive is refused at runtimeCheck before any `claude` run, and
// the match line is never reported.
TEST_F(ClaudeFlowTest, MarketplaceNamingAnotherArchiveIsRefusedBeforeClaudeRuns) {
    release_spec_.defects = {testing::ReleaseDefect::marketplace_other_archive};
    publish();
    const auto result = flow();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), (StepError{StepKey::runtimeCheck,
                                         "the Tovik marketplace does not match the signed release 1.21.3 (another archive)"}));
    EXPECT_TRUE(claude_.calls().empty());
    std::vector<std::string> expected = checked();
    expected.pop_back();  // no match line
    EXPECT_EQ(summary(progress_.items()), expected);
}

// TMPDIR points at a fresh folder so the test can check that every check folder made there is gone
// afterwards.
TEST_F(ClaudeFlowTest, MissingReleaseInformationIsRetriedWithFreshFolders) {
    TempDir tmp("tovik-tmpdir");
    const char* old = ::getenv("TMPDIR");
    const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("TMPDIR", tmp.path.c_str(), 1);
    // Ten failures are more than the four attempts, so every fetch gets a 404.
    service_.fail_next("/dl/releases/latest.json", 404, 10);

    const auto result = flow();
    // TMPDIR is restored before any ASSERT can return early.
    if (saved) {
        ::setenv("TMPDIR", saved->c_str(), 1);
    } else {
        ::unsetenv("TMPDIR");
    }
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().key, StepKey::runtimeDownload);
    EXPECT_NE(result.error().details.find("404"), std::string::npos) << result.error().details;
    const std::string fetch = "log $ curl " + service_.url("/dl/releases/latest.json");
    std::vector<std::string> expected;
    // Each attempt reports the step and the fetch; a wait line follows every attempt but the last,
    // at 5, 15 and 40 seconds.
    for (const char* wait : {"5", "15", "40", ""}) {
        expected.push_back("step marketplace");
        expected.push_back(fetch);
        if (*wait) expected.push_back(std::string("log (trying again in ") + wait + " s)");
    }
    EXPECT_EQ(summary(progress_.items()), expected);
    EXPECT_TRUE(claude_.calls().empty());
    for (const auto& entry : fs::directory_iterator(tmp.path)) {
        EXPECT_FALSE(entry.path().filename().string().starts_with("tovik-check-")) << entry.path();
    }
}

TEST_F(ClaudeFlowTest, OtherInstalledVersionIsUninstalledKeepingItsData) {
    claude_.scenario(Json{{"installVersion", "1.21.2"}});
    const auto result = flow();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(),
              (StepError{StepKey::runtimeCheck,
                         "the Tovik plugin Claude Code installed (1.21.2) does not match the signed release 1.21.3; "
                         "it was uninstalled again, so the Tovik plugin is not installed"}));
    const auto calls = claude_.call_words();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), "plugin uninstall --scope user --keep-data tovik@tovik");
    // Claude Code's copy was right: no rollback, and no second attempt.
    EXPECT_EQ(summary(progress_.items()).back(), "log $ claude plugin uninstall --scope user --keep-data tovik@tovik");
    EXPECT_TRUE(fs::is_regular_file(marketplace_copy_path(config())));
}

TEST_F(ClaudeFlowTest, RollbackOfNothingRemovesTheMarketplace) {
    // After the add, Claude Code's copy lists no plugins. There was no marketplace before, so the
    // rollback removes it.
    claude_.scenario(Json{{"addBytes", R"({"name":"tovik","owner":{"name":"Tovik"},"plugins":[]})"}});
    const auto result = flow();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(),
              (StepError{StepKey::runtimeCheck, "Claude Code's copy: the Tovik marketplace does not match the signed "
                                                "release 1.21.3 (not exactly one tovik plugin)"}));
    EXPECT_EQ(summary(progress_.items()),
              concat(checked(), {add_line(), "step plugin", "log $ claude plugin marketplace remove tovik",
                                 "warn rolledBack"}));
    EXPECT_FALSE(fs::exists(marketplace_folder(config())));
    EXPECT_TRUE(record()["marketplaces"].empty());
}

// After a good install, a refresh leaves a broken copy, and the rollback writes back the earlier
// copy byte for byte.
TEST_F(ClaudeFlowTest, RollbackPutsBackAFolderSnapshot) {
    ASSERT_TRUE(flow().has_value());
    const std::string before = read_file(marketplace_copy_path(config())).value();
    // The refresh writes these bytes as Claude Code's copy.
    claude_.scenario(Json{{"addBytes", "not json"}});

    ProgressRecorder again;
    const auto result = flow(again, claude_.program);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().details,
              "Claude Code's copy: the Tovik marketplace does not match the signed release 1.21.3 (not JSON)");
    EXPECT_EQ(summary(again.items()).back(), "warn rolledBack");
    EXPECT_EQ(read_file(marketplace_copy_path(config())), before);
}

TEST_F(ClaudeFlowTest, ClaudeCopyIsReadWithABound) {
    ASSERT_TRUE(flow().has_value());
    // One byte over kMaxReleaseDocument is refused as too big.
    write_file(marketplace_copy_path(config()), std::string(kMaxReleaseDocument + 1, ' '));
    EXPECT_EQ(check_claude_copy(config(), release_, false),
              "Claude Code's copy: the Tovik marketplace does not match the signed release 1.21.3 (too big)");
    fs::remove(marketplace_copy_path(config()));
    // A missing copy gives a message naming its path, followed by the system's reason.
    const auto unreadable = check_claude_copy(config(), release_, false);
    ASSERT_TRUE(unreadable.has_value());
    EXPECT_TRUE(unreadable->starts_with("Claude Code's copy of the Tovik marketplace could not be read (" +
                                        marketplace_copy_path(config()).string() + "): "))
        << *unreadable;
}

// A program that cannot start fails the add. Its log line holds the command, then the reason on
// the next line.
TEST_F(ClaudeFlowTest, UnstartableClaudeLogsWhyOnTheNextLine) {
    const auto result = flow(progress_, work_.path / "no-such-claude");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().key, StepKey::marketplaceAdd);
    EXPECT_TRUE(result.error().details.starts_with("Could not start Claude Code: ")) << result.error().details;
    const auto logs = progress_.logs();
    ASSERT_FALSE(logs.empty());
    EXPECT_TRUE(logs.back().starts_with("$ claude plugin marketplace add " + marketplace_url() +
                                        "\nCould not start Claude Code: "))
        << logs.back();
}

TEST_F(ClaudeFlowTest, TimeLimitNoteOfAClaudeRunIsRetried) {
    // The runner's note for a run stopped by its limit counts as a passing fault.
    RunOutput stopped;
    stopped.timed_out = true;
    // A run output with only timed_out set.
    const StepError error = step_error_from_run(StepKey::marketplaceAdd, stopped);
    EXPECT_NE(error.details.find("(stopped: it took too long)"), std::string::npos);
    EXPECT_TRUE(is_transient_failure(error.details));
}

// Two flows on one AppState at once: the recorded calls show one whole install followed by the
// other's whole update, with nothing interleaved. One value is false and the other true.
TEST_F(ClaudeFlowTest, TwoFlowsRunOneAfterTheOther) {
    // A slow add leaves plenty of room for the second flow to slip in, were it not kept out.
    claude_.scenario(Json::parse("{\"plugin marketplace add " + marketplace_url() + "\":{\"sleep\":0.5}}"));
    auto app_state = state();
    const auto run = [&] { return claude_plugin_flow(*app_state, claude_.program, ProgressCallback{}); };
    auto first = std::async(std::launch::async, run);
    auto second = std::async(std::launch::async, run);
    const auto a = first.get();
    const auto b = second.get();
    ASSERT_TRUE(a.has_value() && b.has_value());
    EXPECT_NE(*a, *b);  // one installed, the other updated
    EXPECT_EQ(claude_.call_words(),
              (std::vector<std::string>{"plugin marketplace list --json", "plugin marketplace add " + marketplace_url(),
                                        "plugin list --json", "plugin install --scope user tovik@tovik",
                                        "plugin marketplace list --json", "plugin marketplace update tovik",
                                        "plugin list --json", "plugin update --scope user tovik@tovik"}));
}

TEST_F(ClaudeFlowTest, WaitingFlowStopsWhenItsJobIsCancelled) {
    claude_.scenario(Json::parse("{\"plugin marketplace add " + marketplace_url() + "\":{\"sleep\":2}}"));
    auto app_state = state();
    auto first = std::async(std::launch::async,
                            [&] { return claude_plugin_flow(*app_state, claude_.program, ProgressCallback{}); });
    // Once the first flow is inside its slow add, the second has to wait for it.
    for (int i = 0; i < 500 && claude_.calls().size() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(claude_.calls().size(), 2U);
    const std::size_t requests = service_.requests().size();

    // The second flow runs under this job, so cancelling the job stops it while it waits.
    auto job = std::make_shared<JobHandle>(LineCallback{});
    ProgressRecorder waiting;
    auto second = std::async(std::launch::async, [&] {
        return with_current_job(job, [&] { return claude_plugin_flow(*app_state, claude_.program, waiting.callback()); });
    });
    // After 200 ms the second flow is still waiting for the first.
    EXPECT_EQ(second.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    job->cancel();
    ASSERT_EQ(second.wait_for(std::chrono::seconds(1)), std::future_status::ready);
    const auto cancelled = second.get();
    ASSERT_FALSE(cancelled.has_value());
    EXPECT_EQ(cancelled.error(), flow_cancelled_error());
    EXPECT_TRUE(waiting.items().empty());
    // The cancelled flow made no report and no request to the service.
    EXPECT_EQ(service_.requests().size(), requests);
    EXPECT_EQ(first.wait_for(std::chrono::seconds(0)), std::future_status::timeout);  // still in its add
    EXPECT_TRUE(first.get().has_value());
    // Only the first flow's four calls are recorded.
    EXPECT_EQ(claude_.calls().size(), 4U);
}

// Pieces of the flow that need neither service nor `claude`.

struct MentionCase {
    const char* name;
    const char* list;
    bool mentions;
};

class MarketplaceList : public ::testing::TestWithParam<MentionCase> {};

TEST_P(MarketplaceList, MentionsTheUrlOnlyInTheTovikEntryAsAWholeString) {
    const Json list = Json::parse(GetParam().list);
    // Only the first entry named exactly "tovik" counts. The URL must equal its "url", or the
    // "url" under "source", as a whole string. Any list that is not an array mentions nothing.
    EXPECT_EQ(marketplace_entry_mentions_url(list, "https://h/dl/marketplace.json"), GetParam().mentions);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MarketplaceList,
    ::testing::Values(
        MentionCase{"UrlSource", R"([{"name":"tovik","source":{"source":"url","url":"https://h/dl/marketplace.json"}}])", true},
        MentionCase{"FlatUrl", R"([{"name":"tovik","url":"https://h/dl/marketplace.json"}])", true},
        MentionCase{"LongerUrl", R"([{"name":"tovik","url":"https://h/dl/marketplace.json.old"}])", false},
        MentionCase{"OtherEntry", R"([{"name":"other","url":"https://h/dl/marketplace.json"},{"name":"tovik"}])", false},
        MentionCase{"FirstTovikWins",
                    R"([{"name":"tovik"},{"name":"tovik","url":"https://h/dl/marketplace.json"}])", false},
        MentionCase{"NameNotAString", R"([{"name":["tovik"],"url":"https://h/dl/marketplace.json"}])", false},
        MentionCase{"NotAnArray", R"({"name":"tovik","url":"https://h/dl/marketplace.json"})", false}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

TEST_F(ClaudeFlowTest, FailedAddPutsTheSettingsBackAndKeepsTheInstalledPlugin) {
    const struct {
        const char* name;
        bool old_marketplace;
        Json declared;  // the settings' source of the "tovik" marketplace
        StepKey key;
    } cases[] = {
        {"during the move off the old repository", true,
         Json{{"source", "github"}, {"repo", "tovik-devices/tovik"}}, StepKey::marketplaceMove},
        {"with another address declared", false, Json{{"source", "url"}, {"url", "https://elsewhere.invalid/m.json"}},
         StepKey::marketplaceAdd},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(config());
        fs::create_directories(config() / "fake-claude");
        claude_.trust(service_.ca_file());
        if (c.old_marketplace) claude_.old_marketplace();
        claude_.plugin("1.21.2");
        Json settings = claude_.file("settings.json");
        settings["extraKnownMarketplaces"]["tovik"]["source"] = c.declared;
        write_file(config() / "settings.json", settings.dump(2));
        fs::create_directories(config() / kClaudePluginDataFolder);
        write_file(config() / kClaudePluginDataFolder / "bridge.key", "key");
        // Claude Code does not trust the certificate that our own download trusted.
        claude_.trust({});

        const auto result = flow();
        ASSERT_FALSE(result.has_value());
        // The move off the old repository fails as marketplaceMove, and another declared address
        // fails as marketplaceAdd.
        EXPECT_EQ(result.error().key, c.key);
        EXPECT_NE(result.error().details.find("certificate"), std::string::npos) << result.error().details;
        // settings.json is put back byte for byte, and nothing is uninstalled or removed.
        EXPECT_EQ(read_file(config() / "settings.json"), settings.dump(2));
        for (const std::string& call : claude_.call_words()) {
            EXPECT_FALSE(call.starts_with("plugin uninstall")) << call;
            EXPECT_FALSE(call.starts_with("plugin marketplace remove")) << call;
        }
        const auto entry = claude_plugin_entry(claude_.program, "/usr/bin:/bin");
        ASSERT_TRUE(entry);
        EXPECT_EQ((*entry)["version"], "1.21.2");
        EXPECT_EQ(read_file(config() / kClaudePluginDataFolder / "bridge.key"), "key");
    }
}

TEST_F(ClaudeFlowTest, RollbackPutsTheRecordAndTheSettingsBackWithTheCopy) {
    // An old marketplace: a folder, recorded and declared with the old repository.
    claude_.old_marketplace();
    Json settings;
    settings["extraKnownMarketplaces"]["tovik"]["source"] = {{"source", "github"}, {"repo", "tovik-devices/tovik"}};
    write_file(config() / "settings.json", settings.dump(2));
    const fs::path old_copy = marketplace_folder(config()) / ".claude-plugin" / "marketplace.json";
    const auto before = [&] {
        return std::vector{read_file(old_copy), read_file(config() / kClaudeKnownMarketplacesFile),
                           read_file(config() / "settings.json")};
    };
    const auto saved = before();
    // The add moves the marketplace but leaves a copy that is not the one we checked.
    claude_.scenario(Json{{"addBytes", "not json"}});

    const auto result = flow();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().key, StepKey::runtimeCheck);
    EXPECT_EQ(summary(progress_.items()).back(), "warn rolledBack");
    EXPECT_EQ(before(), saved);
    // Claude Code's record and its copy agree again: it can refresh the marketplace.
    claude_.scenario(Json::object());
    const auto update = run_process(std::string("/usr/bin:/bin"), claude_.program.native(),
                                    {"plugin", "marketplace", "update", "tovik"}, std::chrono::seconds(60));
    ASSERT_TRUE(update);
    EXPECT_TRUE(update->succeeded()) << update->stderr_text;
}

TEST_F(ClaudeFlowTest, UpdateToAnotherVersionPutsThePreviousOneBack) {
    release_spec_.version = "1.21.2";
    publish();
    ASSERT_TRUE(flow().has_value());
    const fs::path cache = config() / kClaudePluginCacheFolder;
    release_spec_.version = std::string(kVersion);
    publish();
    // The archive's own plugin.json names another version than the signed release.
    claude_.scenario(Json{{"installVersion", "1.21.3-rc.2"}});

    ProgressRecorder again;
    const auto result = flow(again, claude_.program);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(),
              (StepError{StepKey::runtimeCheck,
                         "the Tovik plugin Claude Code installed (1.21.3-rc.2) does not match the signed release "
                         "1.21.3; the version installed before, 1.21.2, is back in place"}));
    EXPECT_EQ(installed_version(), "1.21.2");
    // Claude Code marked the folder the update replaced; the put-back takes that mark away.
    EXPECT_FALSE(fs::exists(cache / "1.21.2" / kClaudeOrphanedMark));
    EXPECT_TRUE(fs::exists(cache / "1.21.3-rc.2" / kClaudeOrphanedMark));
    for (const std::string& call : claude_.call_words()) EXPECT_FALSE(call.starts_with("plugin uninstall")) << call;
    const auto entry = claude_plugin_entry(claude_.program, "/usr/bin:/bin");
    ASSERT_TRUE(entry);
    EXPECT_EQ((*entry)["version"], "1.21.2");
    EXPECT_EQ((*entry)["enabled"], true);
}

TEST(FindMarketplaceEntry, SkipsWhatIsNoObjectNamedTovik) {
    // The plain string and the "TOVIK" object are skipped, and of the two matching entries the
    // first, n 1, is found.
    const Json list = Json::parse(R"(["tovik", {"name":"TOVIK"}, {"name":"tovik","n":1}, {"name":"tovik","n":2}])");
    const Json* entry = find_marketplace_entry(list);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ((*entry)["n"], 1);
}

TEST(CopyFolderTree, CopiesNestedFoldersAndFilesThroughLinks) {
    TempDir dir;
    const fs::path from = dir.path / "from";
    fs::create_directories(from / "a" / "b");
    write_file(from / "a" / "b" / "deep", "deep");
    write_file(dir.path / "outside", "outside");
    // A link to a file is copied as a plain file holding the target's bytes.
    fs::create_symlink(dir.path / "outside", from / "link");
    ASSERT_TRUE(copy_folder_tree(from, dir.path / "to" / "nested").has_value());
    EXPECT_EQ(read_file(dir.path / "to/nested/a/b/deep"), "deep");
    EXPECT_FALSE(fs::is_symlink(dir.path / "to/nested/link"));
    EXPECT_EQ(read_file(dir.path / "to/nested/link"), "outside");
}

TEST(CopyFolderTree, LinkToAFolderFails) {
    TempDir dir;
    fs::create_directories(dir.path / "from");
    fs::create_directories(dir.path / "target");
    fs::create_directory_symlink(dir.path / "target", dir.path / "from" / "folder-link");
    const auto copied = copy_folder_tree(dir.path / "from", dir.path / "to");
    ASSERT_FALSE(copied.has_value());
    // A link to a folder stops the copy, and the error names the link.
    EXPECT_NE(copied.error().find("folder-link"), std::string::npos) << copied.error();
}

TEST(TempFolder, IsPrivateFreshAndGoneWithItsOwner) {
    fs::path kept;
    {
        auto a = TempFolder::make("tovik-check-");
        auto b = TempFolder::make("tovik-check-");
        ASSERT_TRUE(a.has_value() && b.has_value());
        EXPECT_NE(a->path(), b->path());
        const std::string name = a->path().filename().string();
        // 12 is the length of "tovik-check-", followed by six letters or digits.
        ASSERT_EQ(name.size(), std::string("tovik-check-").size() + 6);
        for (char c : name.substr(12)) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << name;
        struct stat info {};
        ASSERT_EQ(::stat(a->path().c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700U);
        fs::create_directories(a->path() / "x" / "y");
        write_file(a->path() / "x" / "y" / "f", "f");
        kept = a->path();
    }
    // The folder, with its nested contents, is gone once its owner leaves the scope.
    EXPECT_FALSE(fs::exists(kept));
}

TEST(TempFolder, ReportsWhyItCannotBeMade) {
    const char* old = ::getenv("TMPDIR");
    const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("TMPDIR", "/proc/no-such-folder", 1);
    const auto made = TempFolder::make("tovik-check-");
    if (saved) {
        ::setenv("TMPDIR", saved->c_str(), 1);
    } else {
        ::unsetenv("TMPDIR");
    }
    EXPECT_FALSE(made.has_value());
}

}  // namespace
}  // namespace tovik
