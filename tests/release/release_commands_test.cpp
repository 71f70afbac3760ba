// The bodies of uninstall_tovik and auto_update: what they do before their work and when they
// refuse to start it.
#include "release/commands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <string>

#include "core/app.h"
#include "core/command_args.h"
#include "core/setup_marker.h"
#include "support/test_support.h"

namespace tovik {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

// Argument definitions for uninstall_tovik: "purge" is a flag and "job" optional text;
// read_command_args checks the JSON argument text against them.
constexpr std::array<ArgDef, 2> kUninstallArgs = {{{"purge", ArgKind::flag}, {"job", ArgKind::optional_text}}};

class ReleaseCommandsTest : public ::testing::Test {
protected:
    // Points the home folder, Claude's config folder and the data home all into the temporary
    // folder, so the commands run against files the test owns.
    ReleaseCommandsTest() {
        EnvironmentGroup env;
        env.home_dir = dir_.path.string();
        env.platform_code = 0;
        ConfigGroup config;
        config.marketplace_url = "https://h.invalid/dl/marketplace.json";
        config.claude_config_dir = (dir_.path / "claude").string();
        state_ = std::make_shared<AppState>(std::string("/usr/bin:/bin"), std::move(env), std::move(config),
                                            (dir_.path / "tovik-home").string(), ReleaseSource{});
    }

    // Runs one command body with a fresh App and turns its Responder callback into a future.
    // Pumping run_pending every 5 ms is required: a body whose answer depends on a queued shell
    // call would otherwise never answer, and the wait would spin forever.
    IpcAnswer call(void (*body)(App&, const CommandArgs&, const Responder&), const CommandArgs& args = {}) {
        App app{shell_, state_, std::make_shared<PendingLink>()};
        std::promise<IpcAnswer> answered;
        auto answer = answered.get_future();
        body(app, args, Responder([&answered](IpcAnswer a) { answered.set_value(std::move(a)); }));
        // The shell's own calls wait for the main thread, which is this one.
        while (answer.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) shell_.run_pending();
        return answer.get();
    }

    // Declaration order matters: app_data_ and shell_ are built from dir_.path, and members are
    // initialised in the order declared.
    TempDir dir_{"tovik-release-commands"};
    const fs::path app_data_ = dir_.path / "app-data";
    HeadlessShell shell_{app_data_};
    std::shared_ptr<AppState> state_;
};

// Sets up autostart, the setup marker and a launch with nonexistent paths, then uninstalls without
// purge. It expects an ok answer with an empty message, and autostart, the marker and the launch
// all gone.
TEST_F(ReleaseCommandsTest, UninstallForgetsTheSetupEvenWithNothingToRemove) {
    ASSERT_TRUE(shell_.enable_autostart({"--hidden"}));
    fs::create_directories(app_data_);
    write_file(app_data_ / kSetupDoneMarker, "1");
    state_->live.with([](LiveState& live) {
        live.launch = PluginLaunchScript{"/bin/sh", "/nonexistent/bin/tovik-run", "/nonexistent/data"};
    });
    const auto args = read_command_args("uninstall_tovik", kUninstallArgs, R"({"purge":false})");
    ASSERT_TRUE(args);
    EXPECT_EQ(call(uninstall_tovik_body, *args), (IpcAnswer{true, R"({"ok":true,"message":""})"}));
    EXPECT_FALSE(shell_.autostart_on());
    EXPECT_FALSE(fs::exists(app_data_ / kSetupDoneMarker));
    EXPECT_FALSE(state_->live.with([](const LiveState& live) { return live.launch.has_value(); }));
}

TEST_F(ReleaseCommandsTest, AutoUpdateWithoutALaunchStartsNothing) {
    // No launch is stored, so auto_update_body refuses with the pairing message instead of
    // starting anything.
    EXPECT_EQ(call(auto_update_body), (IpcAnswer{false, "Pairing is not ready."}));
}

}  // namespace
}  // namespace tovik
