/*
 * Runs the plugin program as jobs and checks what the fixture sees. PluginJobs opens a main window
 * and a second window, and routes their IPC calls to dispatch_command. start_job hands a
 * run_plugin_program call to run_job_work, whose completion callback fills a promise. The script
 * under fake_plugin_root logs each call to calls.log in the data folder, which read_calls turns
 * back into LoggedCall records, while the scenario file chooses what it prints. Progress events
 * are read from the shell only after its pending work has run.
 */
#include "core/job_command.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <future>
#include <sstream>

#include "hub/dispatcher.h"
#include "platform/headless_shell.h"
#include "runner/plugin_command_line.h"
#include "support/test_support.h"

namespace tovik {
namespace {

using namespace tovik::testing;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using Clock = std::chrono::steady_clock;

// One call of the stand-in plugin program, as it logged it.
struct LoggedCall {
    std::string form;
    std::vector<std::string> args;
    std::string path;
    pid_t pid = 0;
    pid_t pgid = 0;
    std::string input;
};

// Each log line is a key, a space, then a value. A "call" line opens a record and later lines fill
// the newest one, so "arg --data" appends "--data" to its args. Lines before the first call are
// skipped, and a missing log gives no calls.
std::vector<LoggedCall> read_calls(const fs::path& data) {
    std::vector<LoggedCall> calls;
    std::istringstream log(read_file(data / "calls.log").value_or(""));
    std::string line;
    while (std::getline(log, line)) {
        auto space = line.find(' ');
        std::string key = line.substr(0, space);
        std::string value = space == std::string::npos ? "" : line.substr(space + 1);
        if (key == "call") calls.push_back({.form = value});
        if (calls.empty()) continue;
        LoggedCall& call = calls.back();
        if (key == "arg") call.args.push_back(value);
        if (key == "path") call.path = value;
        if (key == "pid") call.pid = std::stoi(value);
        if (key == "pgid") call.pgid = std::stoi(value);
        if (key == "stdin") call.input = value;
    }
    return calls;
}

class PluginJobs : public ::testing::Test {
protected:
    // The second window lets tests check that progress events reach main alone. The IPC handler is
    // what makes shell.invoke of cancel_job reach the app.
    PluginJobs() {
        EXPECT_TRUE(
            shell.create_window({.label = "main", .title = "Tovik Hub", .url = "tovik://localhost/"}));
        EXPECT_TRUE(
            shell.create_window({.label = "gadget-1", .title = "Gadget", .url = "http://192.0.2.1/"}));
        shell.set_ipc_handler([this](IpcCall call) { return dispatch_command(app, std::move(call)); });
    }

    PluginLaunch script_launch() const {
        return PluginLaunchScript{"/bin/sh", (fake_plugin_root() / "bin" / "tovik-run").string(), data()};
    }
    std::string data() const { return dir.path.string(); }
    void scenario(const std::string& text) { write_file(dir.path / "scenario", text); }

    // Starts the plugin program under the command job id; the future gives the run.
    std::future<RunOutput> start_job(const std::optional<std::string>& id, std::vector<std::string> args) {
        // The promise is shared so the completion callback, which may run after start_job returns,
        // can still set it. A failed outcome yields a default RunOutput.
        auto result = std::make_shared<std::promise<RunOutput>>();
        auto done = result->get_future();
        run_job_work(
            app, id,
            [this, launch = script_launch(), args] {
                return run_plugin_program(launch, app.state->search_path(), args, 60);
            },
            [result](Outcome<RunOutput> out) { result->set_value(out.value_or(RunOutput{})); });
        return done;
    }

    RunOutput run_as_job(const std::optional<std::string>& id, std::vector<std::string> args) {
        return start_job(id, std::move(args)).get();
    }

    // Pending shell work runs first so that events queued by the job are delivered before the
    // payloads are read.
    std::vector<std::string> progress_lines(std::string_view window = "main") {
        shell.run_pending();
        return event_payloads(shell, "job-progress", window);
    }

    TempDir dir{"tovik-plugin"};
    HeadlessShell shell;
    App app{shell, make_test_state(0, "/usr/bin:/bin"), std::make_shared<PendingLink>()};
};

// The script form passes run_script, then tovik.js and --data before the caller's arguments, while
// the node form passes the script and --data alone. Each call gets the given PATH, /dev/null as
// input and a process group apart from the test's.
TEST_F(PluginJobs, TheStandInSeesTheCommandLineOfBothForms) {
    auto script =
        run_plugin_program(script_launch(), std::string("/usr/bin:/bin"), {"status", "--screen"}, 10);
    EXPECT_EQ(script.code, 0);
    std::string node_script = (fake_plugin_root() / "bin" / "tovik.js").string();
    auto node = run_plugin_program(PluginLaunchNode{"node", node_script, data()},
                                   std::string("/usr/bin:/bin"), {}, 10);
    EXPECT_EQ(node.code, 0) << node.stderr_text;

    auto calls = read_calls(dir.path);
    ASSERT_EQ(calls.size(), 2u);
    const std::string run_script = std::get<PluginLaunchScript>(script_launch()).run_script;
    EXPECT_THAT(calls[0].args, ElementsAre(run_script, "tovik.js", "--data", data(), "status", "--screen"));
    EXPECT_THAT(calls[1].args, ElementsAre(node_script, "--data", data()));
    for (const auto& call : calls) {
        EXPECT_EQ(call.path, "/usr/bin:/bin");
        EXPECT_EQ(call.input, "/dev/null");
        EXPECT_NE(call.pgid, ::getpgrp());
    }
    EXPECT_EQ(calls[0].pgid, calls[0].pid);  // the launcher leads its own group
}

// A launcher that cannot be started leaves no exit code and turns the failure into stderr text,
// which plugin_output_text ends with a newline.
TEST_F(PluginJobs, AProgramThatCannotStartBecomesOutputText) {
    auto out = run_plugin_program(PluginLaunchScript{"/nonexistent/sh", "/x/tovik-run", data()}, std::nullopt,
                                  {"status"}, 10);
    EXPECT_EQ(out.stdout_text, "");
    EXPECT_EQ(out.stderr_text, "Could not start the Tovik plugin: No such file or directory");
    EXPECT_EQ(out.code, std::nullopt);
    EXPECT_FALSE(out.timed_out || out.cancelled);
    EXPECT_EQ(plugin_output_text(out), "Could not start the Tovik plugin: No such file or directory\n");
}

// Traced lines: the colour escapes around "one" are dropped, 10%\r20%\r30% keeps only 30%, the
// token value becomes [hidden], and 200 x's arrive as 159 x's and an ellipsis.
TEST_F(PluginJobs, OutputLinesArriveCleanedAndInOrderOnTheMainWindowOnly) {
    scenario(
        "[sync]\nout \x1b[32mone\x1b[0m\nsleep 0.1\nerr 10%\r20%\r30%\nsleep 0.1\nout token=s3cret\n"
        "sleep 0.1\nout " +
        std::string(200, 'x') + "\n");
    auto out = run_as_job("job-7", {"sync"});
    EXPECT_EQ(out.code, 0);
    EXPECT_THAT(progress_lines(),
                ElementsAre(R"({"job":"job-7","line":"one"})", R"({"job":"job-7","line":"30%"})",
                            R"({"job":"job-7","line":"token=[hidden]"})",
                            R"({"job":"job-7","line":")" + std::string(159, 'x') + "\u2026\"}"));
    EXPECT_THAT(progress_lines("gadget-1"), ::testing::IsEmpty());
    EXPECT_EQ(app.state->jobs.find("job-7"), nullptr);  // unregistered once the work ended
}

// No id, an empty id, one with a space and one of 65 characters all still run and return their
// output, but none of them sends a progress event.
TEST_F(PluginJobs, UnusableIdsRunWithoutAJobAndWithoutEvents) {
    scenario("[x]\nout visible\n");
    for (std::optional<std::string> id :
         {std::optional<std::string>{}, std::optional<std::string>{""},
          std::optional<std::string>{"has space"}, std::optional<std::string>{std::string(65, 'a')}}) {
        auto out = run_as_job(id, {"x"});
        EXPECT_EQ(out.stdout_text, "visible\n");
    }
    EXPECT_THAT(progress_lines(), ::testing::IsEmpty());
}

TEST_F(PluginJobs, CancelJobStopsTheWholeGroupPromptly) {
    scenario("[wait]\nout started\ngrandchild\nhang\n");
    auto done = start_job("j1", {"wait"});
    // Waiting for grandchild.pid means the whole process tree exists before the cancel, so the
    // group check covers the grandchild too.
    ASSERT_TRUE(shell.run_until([&] { return fs::exists(dir.path / "grandchild.pid"); }, 5s));
    const pid_t pgid = read_calls(dir.path).at(0).pgid;

    const auto cancelled_at = Clock::now();
    EXPECT_EQ(shell.invoke("main", "cancel_job", R"({"job":"j1"})"), (IpcAnswer{true, "true"}));
    ASSERT_EQ(done.wait_for(2s), std::future_status::ready);
    const auto stopped_after = Clock::now() - cancelled_at;
    auto out = done.get();
    EXPECT_LT(stopped_after, 250ms);
    EXPECT_TRUE(out.cancelled);
    EXPECT_TRUE(group_gone(pgid));
    // The job is unregistered once cancelled, so a second cancel answers false.
    EXPECT_EQ(shell.invoke("main", "cancel_job", R"({"job":"j1"})"), (IpcAnswer{true, "false"}));
}

TEST_F(PluginJobs, ASecondJobUnderTheSameIdCancelsTheFirst) {
    scenario("[slow]\nhang\n[quick]\nout done\n");
    auto first_done = start_job("dup", {"slow"});
    // The first run must have logged its call, so the second job really meets a running job under
    // dup.
    ASSERT_TRUE(shell.run_until([&] { return !read_calls(dir.path).empty(); }, 5s));

    auto second = run_as_job("dup", {"quick"});
    EXPECT_EQ(second.stdout_text, "done\n");
    ASSERT_EQ(first_done.wait_for(2s), std::future_status::ready);
    EXPECT_TRUE(first_done.get().cancelled);
    EXPECT_EQ(app.state->jobs.find("dup"), nullptr);
}

}  // namespace
}  // namespace tovik
