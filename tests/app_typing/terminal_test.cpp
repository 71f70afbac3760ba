/*
 * Tests the helpers that ask ps about a process and run osascript to type a reply into a terminal
 * tab. Each TerminalTest gets its own SystemStandIns folder holding scripted ps and osascript
 * programs. A test first writes a process table or an osascript scenario, then calls the helper
 * with tools that point at those programs. It then reads back the logged ps arguments or osascript
 * argument lists. typing_outcome is checked on RunOutput values built by hand, without running
 * anything.
 */
#include "app_typing/terminal.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app_typing/stand_ins.h"

namespace tovik {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::SystemStandIns;

const std::optional<std::string> kPath = "/usr/bin:/bin";
// The full command ps reports for Apple's Terminal. find_terminal accepts this path or the bare
// name Terminal, but not Terminal in another folder such as /opt/x or /Applications.
constexpr std::string_view kTerminalApp = "/Applications/Utilities/Terminal.app/Contents/MacOS/Terminal";

std::string repeat(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// Members are built in declaration order, so stand_ins' folder and programs exist when tools()
// reads their paths. tools is the fixture's own copy, which a test may repoint or reset.
class TerminalTest : public ::testing::Test {
protected:
    SystemStandIns stand_ins;
    SystemTools tools = stand_ins.tools();
};

// ps_fields passes each field as "-o NAME=", in the order given, then "-p PID". The empty header
// keeps ps from printing a title line. Only the ends of the answer are trimmed, so the two spaces
// inside "4242  4242" stay. Every failure below gives nullopt.
TEST_F(TerminalTest, PsFieldsAsksForEachFieldWithoutHeaderAndTrimsTheAnswer) {
    stand_ins.processes("4242 4000 4242 4242 ttys003 -zsh\n");
    constexpr std::string_view fields[] = {"pgid", "tpgid"};
    EXPECT_EQ(ps_fields(tools, kPath, 4242, fields), "4242  4242");
    EXPECT_THAT(stand_ins.ps_runs(), ElementsAre("-o pgid= -o tpgid= -p 4242"));

    constexpr std::string_view tty[] = {"tty"};
    EXPECT_EQ(ps_fields(tools, kPath, 77, tty), std::nullopt) << "no such process: exit 1";
    tools.ps = (stand_ins.dir() / "missing-ps").string();
    EXPECT_EQ(ps_fields(tools, kPath, 4242, tty), std::nullopt);
    tools.ps.reset();
    EXPECT_EQ(ps_fields(tools, kPath, 4242, tty), std::nullopt);
}

// Table rows read PID PPID PGID TPGID TTY COMM. The helper is true only when ps's tty, with every
// leading /dev/ dropped, equals the given tty exactly, so ttys0031 fails. The foreground group
// (tpgid) must also equal the pgid, both positive numbers: 301 against 300 fails, while +300 reads
// as 300. A switch line makes ps answer that pid as the case name says.
TEST_F(TerminalTest, SessionInFrontOnlyForTheForegroundGroupOfThatTty) {
    const struct {
        const char* name;
        std::string table;
        const char* tty;
        bool in_front;
    } cases[] = {
        {"the foreground job", "300 200 300 300 ttys003 -zsh", "ttys003", true},
        {"ps names the device", "300 200 300 300 /dev/ttys003 -zsh", "ttys003", true},
        {"every leading /dev/ goes", "300 200 300 300 /dev//dev/ttys003 -zsh", "ttys003", true},
        {"a plain tty", "300 200 300 300 tty12 -zsh", "tty12", true},
        {"another tty", "300 200 300 300 ttys004 -zsh", "ttys003", false},
        {"a tty with more after it", "300 200 300 300 ttys0031 -zsh", "ttys003", false},
        {"no terminal", "300 200 300 0 ?? -zsh", "ttys003", false},
        {"a job in the background", "300 200 300 301 ttys003 -zsh", "ttys003", false},
        {"one group number", "300 200 300 300 ttys003 -zsh\nswitch 300 one-group", "ttys003", false},
        {"group zero", "300 200 0 0 ttys003 -zsh", "ttys003", false},
        {"negative groups", "300 200 -5 -5 ttys003 -zsh", "ttys003", false},
        {"a group that is no number", "300 200 300 x ttys003 -zsh", "ttys003", false},
        {"groups with a plus", "300 200 +300 300 ttys003 -zsh", "ttys003", true},
        {"ps prints nothing", "300 200 300 300 ttys003 -zsh\nswitch 300 silent", "ttys003", false},
        {"ps fails", "300 200 300 300 ttys003 -zsh\nswitch 300 fail", "ttys003", false},
        {"no such process", "301 200 301 301 ttys003 -zsh", "ttys003", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        stand_ins.processes(c.table + "\n");
        EXPECT_EQ(session_in_front(tools, kPath, 300, c.tty), c.in_front);
    }
}

// The walk asks for the parent and command of each pid in turn and stops at the first known
// terminal. iTerm2 is a command whose last part is iTerm2, spaces in folders allowed, or begins
// with iTermServer; iTermServe is too short. For example, login at 400 is no terminal, so the walk
// reaches 300 and finds Terminal. Process 1, a parent of 0 or one that is no number, and a failing
// ps all give nullopt.
TEST_F(TerminalTest, FindTerminalWalksUpToTheHostingProgram) {
    // The session's shell (500) and its parents; each case names the program of 400 and of 300.
    const auto chain = [](std::string_view parent, std::string_view grandparent) {
        return "500 400 500 500 ttys003 -zsh\n400 300 400 0 ?? " + std::string(parent) + "\n300 1 300 0 ?? " +
               std::string(grandparent) + "\n";
    };
    const struct {
        const char* name;
        std::string table;
        std::optional<TerminalKind> found;
    } cases[] = {
        {"Apple's Terminal", chain(kTerminalApp, "/sbin/launchd"), TerminalKind::Terminal},
        {"a bare Terminal", chain("Terminal", "/sbin/launchd"), TerminalKind::Terminal},
        {"another program called Terminal", chain("/opt/x/Terminal", "/sbin/launchd"), std::nullopt},
        {"Terminal without its folder", chain("/Applications/Terminal", "/sbin/launchd"), std::nullopt},
        {"iTerm2", chain("/Applications/iTerm.app/Contents/MacOS/iTerm2", "/sbin/launchd"),
         TerminalKind::ITerm2},
        {"iTerm2's server with a version", chain("iTermServer-3.5.0", "/sbin/launchd"), TerminalKind::ITerm2},
        {"iTerm2's server", chain("/Applications/iTerm.app/Contents/MacOS/iTermServer", "x"),
         TerminalKind::ITerm2},
        {"too short for the server", chain("iTermServe", "/sbin/launchd"), std::nullopt},
        {"a command path with spaces", chain("/Applications/My Apps/iTerm2", "/sbin/launchd"),
         TerminalKind::ITerm2},
        {"found two steps up", chain("/usr/bin/login", kTerminalApp), TerminalKind::Terminal},
        {"the chain reaches process 1", chain("/usr/bin/login", "/usr/bin/tmux"), std::nullopt},
        {"a parent id with a plus", "500 +400 500 500 ttys003 -zsh\n400 1 400 0 ?? iTerm2\n",
         TerminalKind::ITerm2},
        {"a parent id that is no number", "500 4x0 500 500 ttys003 -zsh\n", std::nullopt},
        {"a parent id of 0", "500 0 500 500 ttys003 -zsh\n", std::nullopt},
        {"ps fails on a parent", chain("/usr/bin/login", "x") + "switch 300 fail\n", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        stand_ins.processes(c.table);
        EXPECT_EQ(find_terminal(tools, kPath, 500), c.found);
    }
}

// Each step is one "-o ppid= -o comm=" run, starting with the shell itself. Since 400's parent is
// 1, process 1 is never asked about.
TEST_F(TerminalTest, FindTerminalAsksForParentAndCommandAndStopsAtProcessOne) {
    stand_ins.processes("500 400 500 500 ttys003 -zsh\n400 1 400 0 ?? /usr/bin/login\n");
    EXPECT_EQ(find_terminal(tools, kPath, 500), std::nullopt);
    EXPECT_THAT(stand_ins.ps_runs(), ElementsAre("-o ppid= -o comm= -p 500", "-o ppid= -o comm= -p 400"));
}

// 600 and 601 name each other as parent, so the walk never reaches 1. It ends after
// kMaxParentSteps ps runs and gives nullopt.
TEST_F(TerminalTest, AParentLoopEndsAfterThirtyTwoRuns) {
    stand_ins.processes("600 601 600 600 ttys003 -zsh\n601 600 601 0 ?? /bin/sh\n");
    EXPECT_EQ(find_terminal(tools, kPath, 600), std::nullopt);
    EXPECT_EQ(stand_ins.ps_runs().size(), kMaxParentSteps);
}

// Seen where the runner receives them, so no test waits for a limit to pass.
TEST_F(TerminalTest, EveryPsRunHasThreeSecondsAndOsascriptSixty) {
    // Every call below finishes at once on this table and scenario.
    stand_ins.processes("500 400 500 500 ttys003 -zsh\n400 1 400 0 ?? /usr/bin/login\n");
    stand_ins.osascript_scenario("/dev/ttys003 typed\n");
    const RunRecorder recorder;
    EXPECT_TRUE(session_in_front(tools, kPath, 500, "ttys003"));
    EXPECT_EQ(find_terminal(tools, kPath, 500), std::nullopt);
    EXPECT_EQ(type_into_tab(tools, kPath, TerminalKind::Terminal, "ttys003", "yes"), std::nullopt);

    const std::string ps = *tools.ps;
    const std::string osascript = *tools.osascript;
    using Run = std::pair<std::string, std::chrono::nanoseconds>;
    std::vector<Run> runs;
    for (const RunRequest& run : recorder.runs()) runs.emplace_back(run.program, run.limit);
    // session_in_front makes two ps runs and find_terminal two (500, then 400), followed by the
    // single osascript call.
    EXPECT_THAT(runs, ElementsAre(Run{ps, 3s}, Run{ps, 3s}, Run{ps, 3s}, Run{ps, 3s}, Run{osascript, 60s}));
}

TEST_F(TerminalTest, RefusedTextsNeverReachOsascript) {
    stand_ins.osascript_scenario("/dev/ttys003 typed\n");
    // Refused: empty or white-space-only text, ideographic space included; over 2,000 characters,
    // ASCII or two-byte; any line or paragraph break; a tab; other control characters; bytes that
    // are not UTF-8. The NUL case needs its explicit length of 5, because the literal alone would
    // end at the NUL.
    const std::string refused[] = {
        "",
        "   ",
        "\t \u3000",
        repeat("x", 2001),
        repeat("\u00e9", 2001),
        "first line\nsecond line",
        "a\rb",
        "a\tb",
        "a\u2028b",
        "a\u2029b",
        "bell\a",
        "del\x7f",
        "c1\u0085",
        std::string("nul\0x", 5),
        "\xff\xfe",
    };
    for (const std::string& text : refused) {
        SCOPED_TRACE(text);
        EXPECT_EQ(type_into_tab(tools, kPath, TerminalKind::Terminal, "ttys003", text), kNotTypable);
    }
    // The scenario would answer typed, so an empty log shows that each text was refused before any
    // run.
    EXPECT_THAT(stand_ins.osascript_calls(), IsEmpty());
}

TEST_F(TerminalTest, TwoThousandCharactersAreTyped) {
    stand_ins.osascript_scenario("/dev/ttys003 typed\n");
    // Characters, not bytes: 2,000 of them take 4,000 bytes.
    const std::string text = repeat("\u00e9", 1999) + "!";
    // Exactly 2,000 characters passes, where 2,001 was refused above, and the text reaches
    // osascript unchanged as its last argument.
    EXPECT_EQ(type_into_tab(tools, kPath, TerminalKind::Terminal, "ttys003", text), std::nullopt);
    const auto calls = stand_ins.osascript_calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].back(), text);
}

// osascript runs as -e SCRIPT /dev/DEVICE TEXT. The script is fixed per terminal, the device gets
// its /dev/ back, and the reply is always the last argument. Quotes, an ampersand, a backslash and
// "end run" stay inside that one argument, and a reply of -e still lands in the text slot.
TEST_F(TerminalTest, TheReplyIsAnArgumentAndNeverPartOfTheScript) {
    stand_ins.osascript_scenario("/dev/ttys003 typed\n/dev/ttys009 typed\n");
    const std::string hostile = R"(" & (do shell script "touch /tmp/owned") & " -- 'x' \ end run)";
    EXPECT_EQ(type_into_tab(tools, kPath, TerminalKind::Terminal, "ttys003", hostile), std::nullopt);
    EXPECT_EQ(type_into_tab(tools, kPath, TerminalKind::Terminal, "ttys003", "yes"), std::nullopt);
    EXPECT_EQ(type_into_tab(tools, kPath, TerminalKind::ITerm2, "ttys009", "-e"), std::nullopt);
    const auto calls = stand_ins.osascript_calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_THAT(calls[0], ElementsAre("-e", std::string(kTerminalTypingScript), "/dev/ttys003", hostile));
    EXPECT_THAT(calls[1], ElementsAre("-e", std::string(kTerminalTypingScript), "/dev/ttys003", "yes"));
    EXPECT_THAT(calls[2], ElementsAre("-e", std::string(kITermTypingScript), "/dev/ttys009", "-e"));
    // Each script addresses its own program and reads the device and the text from its arguments.
    for (const auto& [script, bundle] : {std::pair{kTerminalTypingScript, kTerminalBundleId},
                                         std::pair{kITermTypingScript, kITermBundleId}}) {
        EXPECT_NE(script.find("application id \"" + std::string(bundle) + "\""), std::string_view::npos);
        EXPECT_NE(script.find("item 1 of argv"), std::string_view::npos);
        EXPECT_NE(script.find("item 2 of argv"), std::string_view::npos);
    }
}

// Scenario words map to outcomes: typed to nullopt, none to kNoTab, denied to kPermission, fail to
// kFailed. A run stopped at its limit also gives kPermission. An osascript path with nothing
// there, or none configured, gives kFailed.
TEST_F(TerminalTest, EachOsascriptEndingGivesItsWord) {
    // Only the run meant to pass its limit gets a short one: a busy machine may take longer than
    // that to start the stand-in at all.
    const struct {
        const char* scenario;
        std::optional<std::string_view> outcome;
        // This default gives every row the normal limit except the sleep row, which sets 500ms.
        std::chrono::nanoseconds limit = kOsascriptLimit;
    } cases[] = {
        {"typed", std::nullopt}, {"none", kNoTab}, {"denied", kPermission},
        {"fail", kFailed},       {"sleep 5", kPermission, 500ms},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario);
        stand_ins.osascript_scenario("/dev/ttys003 " + std::string(c.scenario) + "\n");
        EXPECT_EQ(type_into_tab(tools, kPath, TerminalKind::Terminal, "ttys003", "ok", c.limit), c.outcome);
    }
    SystemTools missing = tools;
    missing.osascript = (stand_ins.dir() / "no-osascript").string();
    EXPECT_EQ(type_into_tab(missing, kPath, TerminalKind::Terminal, "ttys003", "ok"), kFailed);
    missing.osascript.reset();
    EXPECT_EQ(type_into_tab(missing, kPath, TerminalKind::Terminal, "ttys003", "ok"), kFailed);
}

// The table fixes the precedence. A run that never started gives kFailed, and one stopped at the
// limit gives kPermission. Exit 0 with stdout exactly "typed" after trimming succeeds whatever
// stderr says, while "Typed" does not. Otherwise -1743 in stderr gives kPermission, even on exit
// 0. Any other exit 0 gives kNoTab. A nonzero exit or a signal gives kFailed, even after typed.
TEST(TypingOutcome, IsTheRunsEndingAlone) {
    const auto run = [](std::optional<std::int32_t> code, std::string out, std::string err,
                        bool timed_out = false) {
        RunOutput r;
        r.code = code;
        r.stdout_text = std::move(out);
        r.stderr_text = std::move(err);
        r.timed_out = timed_out;
        return std::expected<RunOutput, std::error_code>(std::move(r));
    };
    const struct {
        const char* name;
        std::expected<RunOutput, std::error_code> run;
        std::optional<std::string_view> outcome;
    } cases[] = {
        {"typed", run(0, "typed\n", ""), std::nullopt},
        {"typed between white space", run(0, " typed \n", ""), std::nullopt},
        {"typed, with a warning naming the error", run(0, "typed\n", "-1743"), std::nullopt},
        {"typed in capitals", run(0, "Typed\n", ""), kNoTab},
        {"no tab", run(0, "none\n", ""), kNoTab},
        {"nothing said", run(0, "", ""), kNoTab},
        {"automation refused", run(1, "", "execution error: Not authorized (-1743)\n"), kPermission},
        {"refusal on a clean exit", run(0, "none\n", "(-1743)"), kPermission},
        {"stopped at the limit", run(std::nullopt, "", "", true), kPermission},
        {"another error", run(1, "", "execution error: (-1728)\n"), kFailed},
        {"typed, then an error exit", run(1, "typed\n", ""), kFailed},
        {"killed by a signal", run(std::nullopt, "", ""), kFailed},
        {"not started", std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory)), kFailed},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(typing_outcome(c.run), c.outcome) << c.name;
    }
}

}  // namespace
}  // namespace tovik
