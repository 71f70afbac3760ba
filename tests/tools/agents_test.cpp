/*
 * Tests the parsing of the plugin's "id<TAB>label" detection lines and the detect_agents,
 * setup_agent and link_statusline commands sent through HeadlessShell's IPC. pair stores a
 * PluginLaunchScript in the live state that runs tovik-run under fake_plugin_root with the test's
 * folder as data, and scenario writes the file there that says what each run prints and how it
 * exits. plugin_calls reads calls.log from the same folder to check which words each run got.
 * Without pair, every command is expected to answer "Pairing is not ready.".
 */
#include "tools/agents.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "hub/dispatcher.h"
#include "platform/headless_shell.h"
#include "support/ipc_answers.h"
#include "support/test_support.h"

namespace tovik {

// Declared in tovik so gtest finds it through AgentInfo's namespace, showing the id and the quoted
// label when a comparison fails.
static void PrintTo(const AgentInfo& agent, std::ostream* out) {
    *out << "{" << agent.id << ", " << ::testing::PrintToString(agent.label) << "}";
}

namespace {

using namespace tovik::testing;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;


// ---- the plugin's detection output ----

TEST(ParseAgentLines, KeepsTheFirstGoodLineOfEachKnownId) {
    // Worked cases: 38 a's and two spaces reach the 40-character cut, and trimming leaves 38; ten
    // escapes are dropped uncounted, so 40 of the 45 c's remain; a second tab and the escape are
    // removed from "Gem\tini\x1b[1m CLI", giving "Gemini[1m CLI".
    const struct {
        const char* name;
        std::string output;
        std::vector<AgentInfo> expected;
    } cases[] = {
        {"two rows in order",
         "codex\tCodex CLI\ngemini\tGemini\n",
         {{"codex", "Codex CLI"}, {"gemini", "Gemini"}}},
        {"unknown id, no tab, blank or control-only label",
         "claude\tClaude Code\ncursor Cursor\nopencode\t   "
         "\nopencode\t\x01\x1b\x7f\xc2\x85\ncursor\tCursor\n",
         {{"cursor", "Cursor"}}},
        {"first copilot wins", "copilot\tFirst\ncopilot\tSecond\n", {{"copilot", "First"}}},
        {"a blank copilot line blocks nothing", "copilot\t \ncopilot\tLater\n", {{"copilot", "Later"}}},
        {"carriage returns at the end", "codex\tCodex\r\r\n", {{"codex", "Codex"}}},
        {"cut at 40 kept characters, then trimmed",
         "codex\t" + std::string(38, 'a') + "  " + std::string(20, 'b') + "\n",
         {{"codex", std::string(38, 'a')}}},
        {"controls do not count toward the 40",
         "codex\t" + std::string(10, '\x1b') + std::string(45, 'c') + "\n",
         {{"codex", std::string(40, 'c')}}},
        {"a second tab and an escape are dropped, not split at",
         "gemini\tGem\tini\x1b[1m CLI\n",
         {{"gemini", "Gemini[1m CLI"}}},
        {"ids are case-sensitive", "Codex\tCodex\nCODEX\tCodex\n", {}},
        {"no final line feed", "opencode\t OpenCode ", {{"opencode", "OpenCode"}}},
        {"tab as the first character", "\tCodex\n", {}},
        {"multi-byte labels count characters",
         "cursor\t" + std::string("\xc3\xa9") + "t\xc3\xa9\n",
         {{"cursor", "\xc3\xa9t\xc3\xa9"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_agent_lines(c.output), c.expected) << c.name;
}

// The set grows only when a line is accepted: a blank label leaves it empty and does not claim the
// id, and a later line with the same id returns nothing.
TEST(ParseAgentLine, AddsOnlyAcceptedIds) {
    std::set<std::string, std::less<>> accepted;
    EXPECT_EQ(parse_agent_line("cursor\t ", accepted), std::nullopt);
    EXPECT_THAT(accepted, IsEmpty());
    EXPECT_EQ(parse_agent_line("cursor\tCursor", accepted), (AgentInfo{"cursor", "Cursor"}));
    EXPECT_THAT(accepted, ElementsAre("cursor"));
    EXPECT_EQ(parse_agent_line("cursor\tAgain", accepted), std::nullopt);
}

// ---- the commands, with the stand-in plugin program ----

std::vector<std::vector<std::string>> plugin_calls(const fs::path& data) {
    std::vector<std::vector<std::string>> calls;
    std::istringstream log(read_file(data / "calls.log").value_or(""));
    std::string line;
    while (std::getline(log, line)) {
        // Each "call " line opens a new run, so "arg" lines before the first one are ignored.
        if (line.starts_with("call ")) calls.emplace_back();
        // The first "arg" is the launcher; the plugin's words follow "tovik.js --data DIR".
        if (line.starts_with("arg ") && !calls.empty()) calls.back().push_back(line.substr(4));
    }
    // The min keeps a run with fewer than four arguments from erasing past its end.
    for (auto& args : calls) args.erase(args.begin(), args.begin() + std::min<std::size_t>(args.size(), 4));
    return calls;
}

class AgentCommands : public ::testing::Test {
protected:
    // The handler reuses the single app, so a launch set by pair is seen by every later call.
    AgentCommands() {
        EXPECT_TRUE(
            shell.create_window({.label = "main", .title = "Tovik Hub", .url = "tovik://localhost/"}));
        shell.set_ipc_handler([this](IpcCall call) { return dispatch_command(app, std::move(call)); });
    }

    // shell_program interprets the run script; a path that does not exist makes the plugin fail to
    // start.
    void pair(std::string shell_program = "/bin/sh") {
        PluginLaunch launch = PluginLaunchScript{
            std::move(shell_program), (fake_plugin_root() / "bin" / "tovik-run").string(), dir.path.string()};
        app.state->live.with([&](LiveState& live) { live.launch = launch; });
    }
    void scenario(const std::string& text) { write_file(dir.path / "scenario", text); }
    // calls.log appears only once the plugin has run.
    bool plugin_ran() const { return fs::exists(dir.path / "calls.log"); }

    IpcAnswer call(std::string_view command, std::string_view args = "{}") {
        return shell.invoke("main", command, args, 10s).value_or(err("no answer"));
    }

    TempDir dir{"tovik-agents"};
    HeadlessShell shell;
    // Declared after shell because App holds it.
    App app{shell, make_test_state(0, "/usr/bin:/bin"), std::make_shared<PendingLink>()};
};

// Even "claude", which a paired app refuses as unknown, is rejected for pairing first.
TEST_F(AgentCommands, WithoutPairingEveryCommandRejectsBeforeAnythingElse) {
    EXPECT_EQ(call("detect_agents"), err("Pairing is not ready."));
    EXPECT_EQ(call("link_statusline"), err("Pairing is not ready."));
    EXPECT_EQ(call("setup_agent", R"({"id":"cursor"})"), err("Pairing is not ready."));
    // The id is not looked at before the configuration.
    EXPECT_EQ(call("setup_agent", R"({"id":"claude"})"), err("Pairing is not ready."));
}

// claude is no known id, the tab inside the codex label and its carriage return drop out to give
// "CodexCLI", the second gemini is ignored, and stderr adds no row.
TEST_F(AgentCommands, DetectAgentsAnswersTheAcceptedRowsInPrintedOrder) {
    pair();
    scenario(
        "[setup --detected]\nout gemini\tGemini CLI\nout claude\tClaude\nout codex\tCodex\tCLI\r\n"
        "out gemini\tAgain\nerr a warning\n");
    EXPECT_EQ(call("detect_agents"),
              ok(R"([{"id":"gemini","label":"Gemini CLI"},{"id":"codex","label":"CodexCLI"}])"));
    EXPECT_THAT(plugin_calls(dir.path), ElementsAre(ElementsAre("setup", "--detected")));
}

// A nonzero exit discards rows already printed, and an unstartable shell also gives an empty list.
TEST_F(AgentCommands, DetectAgentsShowsNothingOfAFailedRun) {
    pair();
    scenario("[setup --detected]\nout codex\tCodex\nout gemini\tGemini\nexit 1\n");
    EXPECT_EQ(call("detect_agents"), ok("[]"));
    pair("/no/such/shell");
    EXPECT_EQ(call("detect_agents"), ok("[]"));
}

TEST_F(AgentCommands, SetupAgentRunsThePluginWithTheKnownId) {
    pair();
    scenario("[setup cursor]\nout Cursor is set up.\nerr (restart Cursor)\n");
    // The message joins stdout and stderr with a line feed.
    EXPECT_EQ(call("setup_agent", R"({"id":"cursor"})"),
              ok(R"x({"ok":true,"message":"Cursor is set up.\n(restart Cursor)"})x"));
    EXPECT_THAT(plugin_calls(dir.path), ElementsAre(ElementsAre("setup", "cursor")));
}

// Refused ids still answer ok with "ok":false, and the plugin never runs.
TEST_F(AgentCommands, SetupAgentRefusesIdsOutsideTheTableWithoutRunning) {
    pair();
    for (const char* id : {"claude", "Codex", "", "codex "}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(call("setup_agent", std::string(R"({"id":")") + id + "\"}"),
                  ok(R"({"ok":false,"message":"Unknown tool."})"));
    }
    EXPECT_FALSE(plugin_ran());
}

TEST_F(AgentCommands, FailuresAnswerOkFalseWithTheOutputText) {
    pair();
    // stderr is trimmed for the failure, and the token value in the later run's output is shown as
    // [hidden].
    scenario("[setup copilot]\nerr  no config folder \nexit 3\n[link-statusline]\nout linked token=abc\n");
    EXPECT_EQ(call("setup_agent", R"({"id":"copilot"})"), ok(R"({"ok":false,"message":"no config folder"})"));
    EXPECT_EQ(call("link_statusline"), ok(R"({"ok":true,"message":"linked token=[hidden]"})"));
    EXPECT_THAT(plugin_calls(dir.path),
                ElementsAre(ElementsAre("setup", "copilot"), ElementsAre("link-statusline")));

    pair("/no/such/shell");
    const IpcAnswer unstartable = call("link_statusline");
    EXPECT_TRUE(unstartable.ok);
    EXPECT_THAT(unstartable.text,
                ::testing::StartsWith(R"({"ok":false,"message":"Could not start the Tovik plugin: )"));
}

// The job argument is ignored: the run answers normally but no job-progress event follows.
TEST_F(AgentCommands, RunsAreNoJobs) {
    pair();
    scenario("[link-statusline]\nout line one\n");
    EXPECT_EQ(call("link_statusline", R"({"job":"j1"})"), ok(R"({"ok":true,"message":"line one"})"));
    shell.run_pending();
    EXPECT_THAT(event_payloads(shell, "job-progress"), IsEmpty());
}

}  // namespace
}  // namespace tovik
