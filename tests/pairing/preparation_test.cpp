/*
 * Checks the prepare_pairing command. It looks for a standalone plugin copy under the state's
 * home, runs the launcher's "--check", and stores a launch configuration only when the check
 * passes. The gadget commands need that stored configuration and err before it exists. A failure
 * answers Err with a key and, for a failed check, a reason, and it leaves the earlier stored
 * configuration as it was.
 */
#include "pairing/preparation.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pairing_fixture.h"

namespace tovik {
namespace {

using namespace tovik::testing;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A state whose data home is the test's own: empty (no plugin), or holding the stand-in as the
// standalone copy, its data folder being the fixture's.
class PreparePairing : public PairingFixture {
protected:
    // A fresh AppState replaces the fixture's one, so that every lookup goes to the test's own
    // home folder. Its launch slot starts empty, which is why the gadget commands are refused
    // before prepare.
    PreparePairing() {
        EnvironmentGroup env;
        env.home_dir = home.string();
        env.platform_code = 0;
        env.tool_env.shell = "/nonexistent/tovik-test-shell";
        ConfigGroup config;
        config.claude_config_dir = (dir.path / "claude").string();
        app.state = std::make_shared<AppState>(std::string("/usr/bin:/bin"), std::move(env),
                                               std::move(config), home.string(), ReleaseSource{});
    }

    void install_standalone() {
        std::filesystem::create_directories(home / "app" / "1.0.0" / "bin");
        write_file(home / "app" / "1.0.0" / "bin" / "hook.js", "");
        write_file(home / "current", "1.0.0\n");
        std::filesystem::create_directory_symlink(fake_plugin_root() / "bin", home / "bin");
        write_file(home / "config.json", to_json_text(Json{{"dataDir", data.string()}}));
    }

    std::optional<PluginLaunch> stored() const {
        return app.state->live.with([](const LiveState& live) { return live.launch; });
    }

    IpcAnswer prepare() { return call("prepare_pairing", "{}"); }

    const std::filesystem::path home = dir.path / "home";
    // Stands for a configuration stored by an earlier success.
    const PluginLaunch earlier = PluginLaunchScript{"/bin/sh", "/earlier/bin/tovik-run", "/earlier/data"};
};

// With an empty home the answer is noPlugin, no check is run, and the earlier configuration stays
// stored.
TEST_F(PreparePairing, NoPluginAnywhereKeepsTheEarlierConfiguration) {
    app.state->live.with([this](LiveState& live) { live.launch = earlier; });
    EXPECT_EQ(prepare(), ok(R"({"Err":{"key":"noPlugin"}})"));
    EXPECT_EQ(stored(), earlier);
    EXPECT_THAT(calls(), IsEmpty());
}

// A check printing "missing reason=node" gives noNode with that reason. One that only exits 1
// gives noNode with an empty reason. Each prepare runs the check anew, hence two "--check"
// entries.
TEST_F(PreparePairing, AFailedCheckAnswersItsReasonAndKeepsTheEarlierConfiguration) {
    install_standalone();
    app.state->live.with([this](LiveState& live) { live.launch = earlier; });
    struct Case {
        const char* section;
        const char* answer;
    };
    const std::vector<Case> cases = {
        {"out missing reason=node\n", R"({"Err":{"key":"noNode","reason":"node"}})"},
        {"exit 1\n", R"({"Err":{"key":"noNode","reason":""}})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.section);
        scenario(std::string("[--check]\n") + c.section);
        EXPECT_EQ(prepare(), ok(c.answer));
        EXPECT_EQ(stored(), earlier);
    }
    EXPECT_THAT(calls(), ElementsAre("--check", "--check"));
}

// The "[*]" section answers every other argument list with "done". The log shows how each command
// maps to plugin arguments. For example, owner with id "abc" and name "Ana" becomes "owner abc
// --name Ana", and open_settings becomes "settings abc".
TEST_F(PreparePairing, APassedCheckStoresTheStandaloneCopyAndTheGadgetCommandsWork) {
    install_standalone();
    scenario("[--check]\nout ok\n[*]\nout done\n");
    const std::vector<std::pair<const char*, const char*>> gadget_calls = {
        {"request_code", R"({"addr":"192.168.1.40"})"}, {"pair", R"({"addr":"192.168.1.40","code":"4827"})"},
        {"owner", R"({"id":"abc","name":"Ana"})"},      {"rename", R"({"id":"abc","name":"Desk"})"},
        {"open_settings", R"({"id":"abc"})"},
    };
    for (const auto& [command, args] : gadget_calls) {
        EXPECT_EQ(call(command, args), err("Pairing is not ready.")) << command;
    }

    EXPECT_EQ(prepare(), ok(R"({"Ok":null})"));
    EXPECT_EQ(stored(), PluginLaunch(PluginLaunchScript{"/bin/sh", (home / "bin" / "tovik-run").string(),
                                                        data.string()}));
    for (const auto& [command, args] : gadget_calls) {
        const IpcAnswer answer = call(command, args);
        EXPECT_TRUE(answer.ok) << command << ": " << answer.text;
    }
    EXPECT_THAT(calls(), ElementsAre("--check", "pair --request 192.168.1.40", "pair 192.168.1.40 4827",
                                     "owner abc --name Ana", "rename abc Desk", "settings abc"));

    // Again with the same copy: the same configuration, stored anew.
    EXPECT_EQ(prepare(), ok(R"({"Ok":null})"));
    EXPECT_EQ(stored(), PluginLaunch(PluginLaunchScript{"/bin/sh", (home / "bin" / "tovik-run").string(),
                                                        data.string()}));
}

// Success writes "Ok" as null. An error writes its key before its reason, and a 5000-character
// reason comes out whole.
TEST(PrepareAnswer, KeyThenReason) {
    EXPECT_EQ(to_json_text(write_prepare_answer({})), R"({"Ok":null})");
    const std::string long_reason(5000, 'r');
    EXPECT_EQ(to_json_text(write_prepare_answer(
                  std::unexpected(PreparePairingError{PreparePairingError::Kind::no_node, long_reason}))),
              R"({"Err":{"key":"noNode","reason":")" + long_reason + R"("}})");
}

}  // namespace
}  // namespace tovik
