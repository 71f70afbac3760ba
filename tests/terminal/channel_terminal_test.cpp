/*
 * Tests the open_channel_terminal command end to end: each call goes through HeadlessShell's IPC
 * handler into dispatch_command with a fresh App built on the fixture's current state. Each test
 * first writes root/login-shell, whose PATH decides whether claude is found, because the state's
 * own search path points at a folder that does not exist. The tests then check the JSON answer,
 * the script at data_home/tovik-channel.command and its mode, and the runs that the open program
 * under system_dir wrote to open.log. use_state swaps the state, and later calls see the new one
 * because the handler reads the member each time.
 */
#include "terminal/channel_terminal.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "install/fake_claude.h"
#include "hub/dispatcher.h"
#include "platform/headless_shell.h"
#include "support/ipc_answers.h"
#include "support/test_support.h"

namespace tovik {

namespace {

using namespace tovik::testing;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using Clock = std::chrono::steady_clock;

// The exact script the command must write; the last test compares channel_script_text against it
// byte for byte.
constexpr std::string_view kScript =
    "#!/bin/sh\n"
    "# Written by the Tovik app: starts Claude Code with Tovik's reply channel.\n"
    "cd \"$HOME\" || exit 1\n"
    "claude --dangerously-load-development-channels server:tovik-phone\n";

// Expected answer for reason "failed"; Json(details).dump() quotes and escapes the text, so "p:
// Not a directory" ends the answer as "details":"p: Not a directory"}.
std::string failed(const std::string& details) {
    return R"({"ok":false,"terminal":null,"reason":"failed","found":null,"details":)" + Json(details).dump() +
           "}";
}

// Expected answer for reason "notOnPath"; found carries the path where claude was seen, or a
// default Json when it was seen nowhere.
std::string not_on_path(const std::optional<std::string>& found) {
    return R"({"ok":false,"terminal":null,"reason":"notOnPath","found":)" +
           (found ? Json(*found) : Json()).dump() + R"(,"details":null})";
}

// The one success answer the tests expect, always naming Terminal.
constexpr std::string_view kOpened =
    R"({"ok":true,"terminal":"Terminal","reason":null,"found":null,"details":null})";

// Masks to permission and special bits so the result compares directly with 0700 or 0644; a failed
// stat is reported but still returns the zeroed struct's mode, 0.
unsigned mode_of(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// One run of the stand-in open, as it logged it.
struct OpenRun {
    // Every "arg" line of one run, in order.
    std::vector<std::string> args;
    std::string cwd;
    std::string input;
    std::string output;
};

// Fixture with its own temporary root holding home, the data home under it, and a system folder
// with the open program.
class ChannelTerminal : public ::testing::Test {
protected:
    // The window is named "main" because open_terminal invokes the command on that label;
    // use_state runs last so state exists before any call.
    ChannelTerminal() {
        fs::create_directories(home);
        fs::create_directories(system_dir);
        fs::copy_file(fs::path(TOVIK_FAKES_DIR) / "open" / "open", system_dir / "open");
        EXPECT_TRUE(
            shell.create_window({.label = "main", .title = "Tovik Hub", .url = "tovik://localhost/"}));
        shell.set_ipc_handler([this](IpcCall call) {
            App app{shell, state, std::make_shared<PendingLink>()};
            return dispatch_command(app, std::move(call));
        });
        use_state();
    }

    // A login shell that takes "-ilc", runs before first, then the command on login_path.
    fs::path write_login_shell(const std::string& login_path, const std::string& before = "") {
        // Exits 64 unless called as "-ilc", so a call made another way counts as a failed check;
        // before runs ahead of the command, which lets a test make the shell hang.
        const fs::path path = root.path / "login-shell";
        write_file(path, "#!/bin/sh\n[ \"$1\" = -ilc ] || exit 64\nPATH='" + login_path + "'\nexport PATH\n" +
                             before + "eval \"$2\"\n");
        ::chmod(path.c_str(), 0755);
        return path;
    }

    // A folder holding a program named claude, for the login shell's PATH.
    std::string claude_folder() {
        // Returns a PATH with this folder first, so a login shell given it finds claude.
        const fs::path dir = root.path / "login-bin";
        fs::create_directories(dir);
        write_file(dir / "claude", "#!/bin/sh\nexit 0\n");
        ::chmod((dir / "claude").c_str(), 0755);
        return dir.string() + ":/usr/bin:/bin";
    }

    // Only code 0 sets tools.open, so any other code leaves the build with no opener; data
    // defaults to data_home.
    void use_state(std::uint8_t code = 0, std::optional<fs::path> data = std::nullopt) {
        EnvironmentGroup env;
        env.home_dir = home.string();
        env.platform_code = code;
        if (code == 0) env.tools.open = (system_dir / "open").string();
        env.tool_env.shell = (root.path / "login-shell").string();
        ConfigGroup config;
        config.claude_config_dir = (home / ".claude").string();
        // No claude on the state's search path: where it is found is up to each test.
        state = std::make_shared<AppState>(root.path.string() + "/no-bin", std::move(env), std::move(config),
                                           data.value_or(data_home).string(), ReleaseSource{});
    }

    // Waits up to ten seconds; with no answer it yields a failed answer whose text says so, making
    // the failure visible in the comparison.
    IpcAnswer open_terminal(std::string_view args = "{}") {
        return shell.invoke("main", "open_channel_terminal", args, 10s)
            .value_or(IpcAnswer{false, "no answer"});
    }

    // Each log line is "key value"; a line with no space has an empty value, and "end" closes a
    // run, so a run without an end line is dropped.
    std::vector<OpenRun> open_runs() const {
        std::vector<OpenRun> runs;
        std::istringstream log(read_file(system_dir / "open.log").value_or(""));
        std::string line;
        OpenRun run;
        while (std::getline(log, line)) {
            const auto space = line.find(' ');
            const std::string key = line.substr(0, space);
            const std::string value = space == std::string::npos ? "" : line.substr(space + 1);
            if (key == "arg") run.args.push_back(value);
            if (key == "cwd") run.cwd = value;
            if (key == "stdin") run.input = value;
            if (key == "stdout") run.output = value;
            // std::exchange hands the finished run over and resets run for the next one.
            if (key == "end") runs.push_back(std::exchange(run, {}));
        }
        return runs;
    }

    fs::path script() const { return data_home / "tovik-channel.command"; }

    // Declared first: home, data_home and system_dir are derived from root.path during
    // construction, and it is destroyed last, removing everything after shell and state are gone.
    TempDir root{"tovik-channel"};
    const fs::path home = root.path / "home";
    const fs::path data_home = home / ".tovik";
    const fs::path system_dir = root.path / "system";
    HeadlessShell shell;
    std::shared_ptr<AppState> state;
};

// claude exists under home/.local/bin but not on the login PATH, so the answer names that path and
// neither the data home nor a run of open appears.
TEST_F(ChannelTerminal, NotOnTheLoginPathNamesWhereTheProgramFoundClaude) {
    install_testing::FakeClaude claude(home / ".local" / "bin");
    write_login_shell("/usr/bin:/bin");
    EXPECT_EQ(open_terminal(), ok(not_on_path((home / ".local/bin/claude").string())));
    EXPECT_FALSE(fs::exists(data_home)) << "nothing is written";
    EXPECT_THAT(open_runs(), IsEmpty());
}

// With no claude anywhere the first check fails on PATH; the second fails because the login shell
// no longer exists.
TEST_F(ChannelTerminal, NotOnPathWithClaudeNowhere) {
    write_login_shell("/usr/bin:/bin");
    EXPECT_EQ(open_terminal(), ok(not_on_path(std::nullopt)));
    // A shell that cannot be started is a check that did not pass.
    fs::remove(root.path / "login-shell");
    EXPECT_EQ(open_terminal(), ok(not_on_path(std::nullopt)));
    EXPECT_THAT(open_runs(), IsEmpty());
}

// The older script is longer and mode 0644, so an exact match with kScript shows no leftover tail
// and 0700 shows the mode was set.
TEST_F(ChannelTerminal, WritesTheScriptOverAnOlderOneAndOpensItInTerminal) {
    write_login_shell(claude_folder());
    fs::create_directories(data_home);
    write_file(script(),
               "echo older script, longer than the new one ......................................\n"
               "..........................................................................\n"
               "..........................................................................\n");
    ::chmod(script().c_str(), 0644);

    EXPECT_EQ(open_terminal(), ok(std::string(kOpened)));
    EXPECT_EQ(read_file(script()), std::string(kScript));
    EXPECT_EQ(mode_of(script()), 0700u);
    EXPECT_FALSE(fs::exists(data_home / "tovik-channel.command.tmp"));
    const auto runs = open_runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_THAT(runs[0].args, ElementsAre("-a", "Terminal", script().string()));
    // canonical, because the temporary root may sit under a linked folder and the run records the
    // resolved folder.
    EXPECT_EQ(runs[0].cwd, fs::canonical(home).string());
    EXPECT_EQ(runs[0].input, "/dev/null");
    EXPECT_EQ(runs[0].output, "/dev/null");
}

// Three missing levels are made, and a changed script is written over again on the second call,
// giving two runs of open.
TEST_F(ChannelTerminal, MakesAMissingDataHomeAndWritesAgainEachTime) {
    write_login_shell(claude_folder());
    const fs::path nested = root.path / "a" / "b" / "data";
    use_state(0, nested);
    EXPECT_EQ(open_terminal(), ok(std::string(kOpened)));
    EXPECT_EQ(read_file(nested / "tovik-channel.command"), std::string(kScript));
    write_file(nested / "tovik-channel.command", "changed");
    EXPECT_EQ(open_terminal(), ok(std::string(kOpened)));
    EXPECT_EQ(read_file(nested / "tovik-channel.command"), std::string(kScript));
    EXPECT_EQ(open_runs().size(), 2u);
}

// A plain file as a parent makes creation fail; the answer names the script path followed by the
// ENOTDIR text.
TEST_F(ChannelTerminal, ADataHomeThatCannotBeMadeFailsWithTheScriptPath) {
    write_login_shell(claude_folder());
    write_file(root.path / "plain-file", "x");
    const fs::path under_file = root.path / "plain-file" / ".tovik";
    use_state(0, under_file);
    const std::string path = (under_file / "tovik-channel.command").string();
    EXPECT_EQ(open_terminal(), ok(failed(path + ": Not a directory")));
    EXPECT_THAT(open_runs(), IsEmpty());
}

// A link planted at the temporary name must not be followed: the answer carries the ELOOP text,
// and the linked file keeps its content and mode.
TEST_F(ChannelTerminal, APlantedLinkAtTheTemporaryNameIsNotFollowed) {
    write_login_shell(claude_folder());
    fs::create_directories(data_home);
    const fs::path victim = root.path / "victim";
    write_file(victim, "keep me\n");
    ::chmod(victim.c_str(), 0644);
    fs::create_symlink(victim, data_home / "tovik-channel.command.tmp");

    const IpcAnswer answer = open_terminal();
    EXPECT_EQ(answer, ok(failed(script().string() + ": Too many levels of symbolic links")));
    EXPECT_EQ(read_file(victim), "keep me\n");
    EXPECT_EQ(mode_of(victim), 0644u);
    EXPECT_FALSE(fs::exists(script()));
    EXPECT_THAT(open_runs(), IsEmpty());
}

// A hard link at the temporary name yields the EEXIST text rather than truncating the file it
// shares.
TEST_F(ChannelTerminal, ASecondNameOfAnotherFileIsNotTruncated) {
    write_login_shell(claude_folder());
    fs::create_directories(data_home);
    const fs::path victim = root.path / "victim";
    write_file(victim, "keep me\n");
    fs::create_hard_link(victim, data_home / "tovik-channel.command.tmp");
    EXPECT_EQ(open_terminal(), ok(failed(script().string() + ": File exists")));
    EXPECT_EQ(read_file(victim), "keep me\n");
}

// The cases show the expected details: spaces and line feeds trimmed, an empty error leaves only
// the prefix, and the byte 0xff becomes U+FFFD; the prefix is always /usr/bin/open whatever path
// ran.
TEST_F(ChannelTerminal, AFailingOpenGivesItsTrimmedStandardError) {
    write_login_shell(claude_folder());
    const struct {
        const char* error_text;
        const char* details;
    } cases[] = {
        {"  LSOpenURLsWithRole() failed with error -600.\n\n",
         "/usr/bin/open: LSOpenURLsWithRole() failed with error -600."},
        {"", "/usr/bin/open: "},
        {"bad \xff byte\n", "/usr/bin/open: bad \xef\xbf\xbd byte"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.details);
        write_file(system_dir / "fail", c.error_text);
        EXPECT_EQ(open_terminal(), ok(failed(c.details)));
        EXPECT_EQ(read_file(script()), std::string(kScript)) << "the script was written first";
    }
}

// A missing opener is reported under the name /usr/bin/open with the ENOENT text.
TEST_F(ChannelTerminal, AnOpenerThatCannotStartIsNamedAsUsrBinOpen) {
    write_login_shell(claude_folder());
    fs::remove(system_dir / "open");
    EXPECT_EQ(open_terminal(), ok(failed("/usr/bin/open: No such file or directory")));
}

// Code 1 leaves no opener, yet the script is still written before the attempt.
TEST_F(ChannelTerminal, TheLinuxBuildWritesTheScriptButHasNoOpener) {
    write_login_shell(claude_folder());
    use_state(1);
    EXPECT_EQ(open_terminal(), ok(R"({"ok":false,"terminal":null,"reason":"failed","found":null,)"
                                  R"("details":"/usr/bin/open: No such file or directory"})"));
    EXPECT_EQ(read_file(script()), std::string(kScript));
    EXPECT_THAT(open_runs(), IsEmpty());
}

// The login shell marks that it started and then sleeps 30 seconds; the thread waits up to five
// seconds for the mark before cancelling job "channel-1", and the answer must come well before the
// sleep ends.
TEST_F(ChannelTerminal, ACancelledJobEndsTheCheckAsNotOnPath) {
    const fs::path started = root.path / "shell-started";
    write_login_shell(claude_folder(), "touch '" + started.string() + "'\nsleep 30\n");
    std::jthread canceller([&] {
        for (int i = 0; i < 500 && !fs::exists(started); ++i) std::this_thread::sleep_for(10ms);
        EXPECT_TRUE(state->jobs.cancel_job("channel-1"));
    });
    const auto start = Clock::now();
    EXPECT_EQ(open_terminal(R"({"job":"channel-1"})"), ok(not_on_path(std::nullopt)));
    EXPECT_LT(Clock::now() - start, 5s);
    EXPECT_FALSE(fs::exists(script()));
}

// A 64-character id makes a job and one job-progress event naming it; 65 characters or a space
// still open the terminal but add no event.
TEST_F(ChannelTerminal, OnlyAUsableJobIdMakesAJob) {
    write_login_shell(claude_folder(), "echo checking\n");
    const std::string longest(64, 'j');
    EXPECT_EQ(open_terminal(R"({"job":")" + longest + "\"}"), ok(std::string(kOpened)));
    shell.run_pending();
    EXPECT_THAT(event_payloads(shell, "job-progress"), ElementsAre(HasSubstr(longest)));

    for (const std::string& id : {std::string(65, 'j'), std::string("has space")}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(open_terminal(R"({"job":")" + id + "\"}"), ok(std::string(kOpened)));
        shell.run_pending();
        EXPECT_EQ(event_payloads(shell, "job-progress").size(), 1u) << "no job, no progress";
    }
}

TEST(ChannelScript, IsFourLinesStartingClaudeWithTheChannel) { EXPECT_EQ(channel_script_text(), kScript); }

}  // namespace
}  // namespace tovik
