#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>

#include "install/claude_calls.h"
#include "install/commands.h"
#include "install/plugin_calls.h"
#include "fake_claude.h"
#include "platform/headless_shell.h"
#include "support/test_support.h"

namespace tovik {
namespace {

using namespace tovik::install_testing;
using tovik::testing::TempDir;
using ::testing::ElementsAre;

TEST(CallTables, AnOperandIsOneArgumentAfterTheWordsOfRowsThatTakeOne) {
    EXPECT_THAT(claude_call_args(ClaudeCall::marketplaceAdd, "https://h/a b.json"),
                ElementsAre("plugin", "marketplace", "add", "https://h/a b.json"));
    // A row without an operand drops the one it is given, so "ignored" does not appear in the
    // words.
    EXPECT_THAT(claude_call_args(ClaudeCall::pluginList, "ignored"), ElementsAre("plugin", "list", "--json"));
    EXPECT_THAT(plugin_call_args(PluginCall::appInstallZip, "/t/tovik plugin.zip"),
                ElementsAre("app", "install", "--zip", "/t/tovik plugin.zip"));
    // The operand need not be last in its row's words: here it follows "--data" as that flag's
    // value.
    EXPECT_THAT(plugin_call_args(PluginCall::check, "/data"), ElementsAre("--check", "--data", "/data"));
    EXPECT_THAT(plugin_call_args(PluginCall::uninstall, "ignored"), ElementsAre("uninstall"));
    // Only the check goes to the launcher without the launch prefix.
    for (const PluginCallSpec& row : plugin_calls()) EXPECT_EQ(row.launcher_itself, row.id == PluginCall::check);
}

// The bodies answer from the pool, not on the caller's thread.
TEST(ClaudeCommands, AnswerThroughTheResponder) {
    TempDir dir;
    const FakeClaude claude(dir.path);
    StatePlaces places;
    places.search_path = dir.path.string();
    places.home_dir = dir.path.string();
    places.claude_override = claude.program.string();
    HeadlessShell shell;
    App app{shell, make_state(places), std::make_shared<PendingLink>()};

    // Runs one body with empty arguments and returns what its Responder hands over. The call to
    // get() blocks until set_value runs, so a body that answers later on another thread is still
    // waited for.
    const auto call = [&](void (*body)(App&, const CommandArgs&, const Responder&)) {
        std::promise<IpcAnswer> answered;
        auto answer = answered.get_future();
        body(app, CommandArgs{}, Responder([&answered](IpcAnswer a) { answered.set_value(std::move(a)); }));
        return answer.get();
    };
    EXPECT_EQ(call(check_claude_body),
              (IpcAnswer{true, R"({"found":true,"path":")" + claude.program.string() +
                                   R"j(","version":"2.1.224 (Claude Code)","tooOld":false,"minVersion":"2.1.224"})j"}));
    // The tool state repeats found and tooOld from the same check and adds connected and
    // pluginVersion, which are false and null here.
    EXPECT_EQ(call(claude_tool_state_body),
              (IpcAnswer{true, R"({"found":true,"tooOld":false,"connected":false,"pluginVersion":null,"minVersion":"2.1.224"})"}));
}

}  // namespace
}  // namespace tovik
