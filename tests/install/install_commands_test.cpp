// The install_plugin and update_claude_plugin commands: which `claude` they use, what they answer,
// their events and job, and the bridge refresh after an update.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "core/app.h"
#include "core/command_args.h"
#include "fakes/service/release_maker.h"
#include "install/claude_flow.h"
#include "install/claude_install.h"
#include "install/commands.h"
#include "install/fake_claude.h"
#include "release/release_test_support.h"

namespace tovik {
namespace {

namespace fs = std::filesystem;
using install_testing::FakeClaude;
using testing::event_payloads;
using testing::read_file;

// update_claude_plugin takes one argument, an optional text "job" naming the job the update runs
// under.
constexpr std::array<ArgDef, 1> kUpdateArgs = {{{"job", ArgKind::optional_text}}};

class InstallCommandsTest : public testing::ServiceTest {
protected:
    InstallCommandsTest() : claude_(work_.path, service_.ca_file()) {
        EXPECT_TRUE(shell_.create_window({.label = "main", .title = "Tovik Hub", .url = "tovik://localhost/"}));
        const auto keys = testing::make_test_key_pair();
        testing::ReleaseSpec spec;
        spec.version = "1.21.3";
        spec.secret_key = keys.secret_key;
        spec.base_url = service_.url("/dl/");
        testing::make_release(service_.folder() / "dl", spec);

        EnvironmentGroup env;
        env.home_dir = work_.path.string();
        env.platform_code = 0;
        env.claude_override = claude_.program.string();
        ConfigGroup config;
        config.marketplace_url = service_.url("/dl/marketplace.json");
        config.claude_config_dir = claude_.config_dir.string();
        config.release_key = keys.public_key;
        state_ = std::make_shared<AppState>(std::string("/usr/bin:/bin"), std::move(env), std::move(config),
                                            (work_.path / "tovik-home").string(), ReleaseSource{});
    }

    // The body may answer from a pool thread, so the promise hands the answer back, and the call
    // blocks until the Responder is invoked; a body that never answers leaves the test waiting.
    IpcAnswer call(void (*body)(App&, const CommandArgs&, const Responder&), const CommandArgs& args = {}) {
        App app{shell_, state_, std::make_shared<PendingLink>()};
        std::promise<IpcAnswer> answered;
        auto answer = answered.get_future();
        body(app, args, Responder([&answered](IpcAnswer a) { answered.set_value(std::move(a)); }));
        return answer.get();
    }

    IpcAnswer update(const std::string& args_json) {
        // Reads the arguments as the command receives them, checked against kUpdateArgs.
        const auto args = read_command_args("update_claude_plugin", kUpdateArgs, args_json);
        EXPECT_TRUE(args.has_value());
        return call(update_claude_plugin_body, *args);
    }

    // Installs through the flow with the cached `claude`, as after a check.
    void install_first() {
        // The install command uses only this cached path from an earlier check; without it the
        // command answers noClaude at once.
        state_->live.with([&](LiveState& live) { live.cached_claude_path = claude_.program.string(); });
        ASSERT_EQ(call(install_plugin_body), (IpcAnswer{true, R"({"Ok":{"updated":false}})"}));
    }

    // Delivers what the pool threads emitted, then gives the main window's events of that name.
    std::vector<std::string> events(std::string_view name) {
        // Events emitted on pool threads wait in the shell until run_pending delivers them, so
        // reading first would miss them.
        shell_.run_pending();
        return event_payloads(shell_, name);
    }

    // Calls of the stand-in plugin installed in Claude Code, by their words.
    std::vector<std::string> plugin_calls() const {
        const std::string log = read_file(claude_.config_dir / kClaudePluginDataFolder / "calls.log").value_or("");
        std::vector<std::string> calls;
        std::vector<std::string> args;
        std::size_t start = 0;
        while (start < log.size()) {
            const std::size_t end = log.find('\n', start);
            const std::string line = log.substr(start, end - start);
            start = end == std::string::npos ? log.size() : end + 1;
            if (line.starts_with("call ")) args.clear();
            if (line.starts_with("arg ")) args.push_back(line.substr(4));
            if (line != "end") continue;
            // The words after "--data DIR".
            const auto data = std::find(args.begin(), args.end(), "--data");
            std::string words;
            // The skip is capped at the arguments left after "--data", so args ending in "--data",
            // or with none (find gives end), never step past end; for example, "--data /d bridge
            // refresh --json" gives "bridge refresh --json".
            for (auto it = data + std::min<std::ptrdiff_t>(2, args.end() - data); it != args.end(); ++it) {
                words += (words.empty() ? "" : " ") + *it;
            }
            calls.push_back(words);
        }
        return calls;
    }

    // claude_ is built from work_ and service_ of the base fixture, which exist before any member
    // here.
    FakeClaude claude_;
    HeadlessShell shell_;
    std::shared_ptr<AppState> state_;
};

TEST_F(InstallCommandsTest, InstallWithoutACachedClaudeAnswersAtOnce) {
    EXPECT_EQ(call(install_plugin_body), (IpcAnswer{true, R"({"Err":{"key":"noClaude","details":""}})"}));
    EXPECT_TRUE(claude_.calls().empty());  // no search, although the override names a working one
    EXPECT_TRUE(service_.requests().empty());
}

TEST_F(InstallCommandsTest, InstallEmitsEveryReportAndNoRefreshFollows) {
    install_first();
    const auto reports = events("install-progress");
    // At least eight reports: the marketplace step first, then the curl log of latest.json, and
    // the plugin install log line last.
    ASSERT_GE(reports.size(), 8U);
    EXPECT_EQ(reports.front(), R"({"kind":"step","key":"marketplace"})");
    EXPECT_EQ(reports[1], R"({"kind":"log","line":"$ curl )" + service_.url("/dl/releases/latest.json") + "\"}");
    EXPECT_NE(std::find(reports.begin(), reports.end(), R"({"kind":"step","key":"plugin"})"), reports.end());
    EXPECT_TRUE(reports.back().starts_with(R"({"kind":"log","line":"$ claude plugin install --scope user tovik@tovik)"));
    // A first install refreshes no bridge and starts no job.
    EXPECT_TRUE(plugin_calls().empty());
    EXPECT_TRUE(events("job-progress").empty());
}

TEST_F(InstallCommandsTest, AgainRefreshesTheBridgeOnce) {
    install_first();
    // A second install reports updated and refreshes the bridge exactly once.
    EXPECT_EQ(call(install_plugin_body), (IpcAnswer{true, R"({"Ok":{"updated":true}})"}));
    EXPECT_EQ(plugin_calls(), std::vector<std::string>{"bridge refresh --json"});
}

TEST_F(InstallCommandsTest, UpdateOfAProjectOnlyInstallDoesNotRunTheFlow) {
    // A project-only install is not the user's, so the update answers noClaude after only the
    // probe and the list, and the service sees no request.
    claude_.plugin("1.21.3", "project");
    EXPECT_EQ(update(R"({"job":"up-1"})"), (IpcAnswer{true, R"({"ok":false,"key":"noClaude","details":""})"}));
    for (const std::string& words : claude_.call_words()) {
        EXPECT_TRUE(words == "--version" || words == "plugin list --json") << words;
    }
    EXPECT_TRUE(service_.requests().empty());
}

TEST_F(InstallCommandsTest, UpdateUnderAJobIsQuietAndRefreshesTheBridge) {
    install_first();
    const std::size_t reports = events("install-progress").size();
    // Under job "up-1" progress goes to job-progress instead of install-progress, and the job is
    // gone from state_->jobs once the update answers.
    EXPECT_EQ(update(R"({"job":"up-1"})"), (IpcAnswer{true, R"({"ok":true,"key":"","details":""})"}));
    EXPECT_FALSE(events("job-progress").empty());
    EXPECT_EQ(events("install-progress").size(), reports);
    EXPECT_EQ(plugin_calls(), std::vector<std::string>{"bridge refresh --json"});
    EXPECT_EQ(state_->jobs.find("up-1"), nullptr);
}

// Ids of 65 characters or with a space are refused as job ids, yet the update still runs and
// refreshes the bridge once, only without job events.
class UnusableJobId : public InstallCommandsTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(UnusableJobId, UpdateRunsWithoutAJob) {
    install_first();
    EXPECT_EQ(update(Json{{"job", GetParam()}}.dump()), (IpcAnswer{true, R"({"ok":true,"key":"","details":""})"}));
    EXPECT_TRUE(events("job-progress").empty());
    EXPECT_EQ(plugin_calls().size(), 1U);
}

INSTANTIATE_TEST_SUITE_P(Ids, UnusableJobId, ::testing::Values(std::string(65, 'j'), std::string("up 1")));

// Results are written as ok, key, details in that order, and an error names its step by key.
TEST(UpdateResult, WritesAllThreeMembersInOrder) {
    EXPECT_EQ(to_json_text(write_update_result(update_result_from(true))), R"({"ok":true,"key":"","details":""})");
    EXPECT_EQ(to_json_text(write_update_result(
                  update_result_from(std::unexpected(StepError{StepKey::pluginUpdate, "failed\n"})))),
              R"({"ok":false,"key":"pluginUpdate","details":"failed\n"})");
    EXPECT_EQ(to_json_text(write_install_answer(std::unexpected(StepError{StepKey::marketplaceAdd, "x"}))),
              R"({"Err":{"key":"marketplaceAdd","details":"x"}})");
}

}  // namespace
}  // namespace tovik
