#include "plugin/plugin_run.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <signal.h>

#include "jobs/job.h"
#include "jobs/progress.h"
#include "support/test_support.h"

namespace tovik {
namespace {

using namespace std::chrono_literals;

TEST(PluginAnswer, FromRun) {
    struct Case {
        std::string out;
        std::optional<std::int32_t> code;
        bool ok;
        std::string json;  // dump of the kept value, empty for none
        std::string message;
    };
    const Case cases[] = {
        {"[]\n", 0, true, "[]", "[]"},
        {"42\n", 0, true, "", "42"},
        {"\"text\"\n", 0, true, "", "\"text\""},
        {"null\n", 0, true, "", "null"},
        {"", 0, true, "", ""},
        {"{\"a\": 1}\nstarted\n", 0, true, "", "{\"a\": 1}\nstarted"},
        {"\n\n  {\"b\": 1, \"a\": 2}\n\n", 0, true, R"({"b":1,"a":2})", "{\"b\": 1, \"a\": 2}"},
        {"{\"b\": 1}\n", 1, false, R"({"b":1})", "{\"b\": 1}"},
        {"{\"b\": 1}\n", std::nullopt, false, R"({"b":1})", "{\"b\": 1}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        RunOutput run;
        run.stdout_text = c.out;
        run.code = c.code;
        const PluginAnswer answer = plugin_answer_from_run(run);
        EXPECT_EQ(answer.ok, c.ok);
        EXPECT_EQ(answer.message, c.message);
        EXPECT_EQ(answer.json ? answer.json->dump() : "", c.json);
    }

    // A stopped run keeps its note in the message, and its JSON is still read.
    RunOutput stopped;
    stopped.stdout_text = "[1]\n";
    stopped.timed_out = true;
    const PluginAnswer answer = plugin_answer_from_run(stopped);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.message, "[1]\n(stopped: it took too long)");
    EXPECT_EQ(answer.json, Json::array({1}));
}

// A child may exit 0 on the TERM of a stop. After a time-out that code stands; after a cancel
// the work was not done, whatever the code says.
TEST(PluginAnswer, FromAStoppedRunThatExitedZero) {
    struct Case {
        bool timed_out;
        bool cancelled;
        bool ok;
        std::string message;
    };
    const Case cases[] = {
        {true, false, true, "[1]\n(stopped: it took too long)"},
        {false, true, false, "[1]\n(stopped: cancelled)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        RunOutput run;
        run.stdout_text = "[1]\n";
        run.code = 0;
        run.timed_out = c.timed_out;
        run.cancelled = c.cancelled;
        const PluginAnswer answer = plugin_answer_from_run(run);
        EXPECT_EQ(answer.ok, c.ok);
        EXPECT_EQ(answer.message, c.message);
        EXPECT_EQ(answer.json, Json::array({1}));
    }
}

TEST(PluginAnswer, JsonKeyOrder) {
    EXPECT_EQ(plugin_answer_json({false, "m", std::nullopt}).dump(),
              R"({"ok":false,"message":"m","json":null})");
    EXPECT_EQ(plugin_answer_json({true, "", Json::parse(R"({"z":1,"a":2})")}).dump(),
              R"({"ok":true,"message":"","json":{"z":1,"a":2}})");
}

class RunPluginCmd : public ::testing::Test {
protected:
    void TearDown() override { set_current_job(nullptr); }

    PluginAnswer run(const std::string& json) {
        auto cmd = read_plugin_cmd_text(json);
        EXPECT_TRUE(cmd.has_value()) << json;
        const PluginLaunch launch = PluginLaunchScript{
            "/bin/sh", (testing::fake_plugin_root() / "bin" / "tovik-run").string(), dir.path.string()};
        return run_plugin_cmd(launch, std::nullopt, *cmd, "");
    }

    testing::TempDir dir;
};

// The grace period is set before the arguments are made, and only inside a job.
TEST_F(RunPluginCmd, GracePeriodOfTheJob) {
    struct Case {
        std::string json;
        std::optional<std::chrono::nanoseconds> grace;
    };
    const Case cases[] = {
        {R"({"cmd": "bridgeRefresh", "wait": true})", 20s},
        {R"({"cmd": "bridgeRefresh", "wait": false})", std::nullopt},
        {R"({"cmd": "voice", "action": "setup"})", 5s},
        {R"({"cmd": "voice", "action": "Setup"})", std::nullopt},
        {R"({"cmd": "status"})", std::nullopt},
    };
    for (const auto& c : cases) {
        auto job = std::make_shared<JobHandle>(nullptr);
        set_current_job(job);
        run(c.json);
        EXPECT_EQ(job->grace(), c.grace) << c.json;
    }

    // A later command leaves an earlier grace alone.
    auto job = std::make_shared<JobHandle>(nullptr);
    job->set_grace(7s);
    set_current_job(job);
    run(R"({"cmd": "status"})");
    EXPECT_EQ(job->grace(), 7s);

    set_current_job(nullptr);
    run(R"({"cmd": "bridgeRefresh", "wait": true})");  // no job: nothing to set, nothing breaks
}

// Arguments that fail their checks start no process.
TEST_F(RunPluginCmd, RefusedArgumentsStartNothing) {
    const PluginCmd cmd(PluginTag::phone);
    const auto args = plugin_cmd_args(cmd, "");
    ASSERT_FALSE(args.has_value());
    const PluginAnswer answer = run(R"({"cmd": "phone", "action": ""})");
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.message, args.error());
    EXPECT_EQ(answer.json, std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(dir.path / "calls.log"));
}

SingleFlight::Key refresh_key(std::string words) {
    return {PluginCommandLine{"/bin/sh", {"tovik-run", "tovik.js", "--data", "/d", std::move(words)}},
            "/usr/bin:/bin"};
}

RunOutput output_of(std::string text, bool cancelled = false) {
    RunOutput out;
    out.stdout_text = std::move(text);
    if (!cancelled) out.code = 0;
    out.cancelled = cancelled;
    return out;
}

// Waits for something another thread does; the test's own time limit bounds it.
template <typename F>
void wait_for(F&& done) {
    while (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

// The first caller's run holds until it is let go, so that the others are seen arriving while it
// is under way. Any other caller's run answers its name.
class SingleFlightRuns : public ::testing::Test {
protected:
    std::future<RunOutput> start_held(RunOutput out) {
        return std::async(std::launch::async, [this, out] {
            return flights.run(refresh_key("bridge refresh --json"), [&] {
                ++held_runs;
                started.set_value();
                let_go.get_future().wait();
                return out;
            });
        });
    }

    std::future<RunOutput> start_other(std::string name, SingleFlight::Key key, JobRef job = nullptr) {
        return std::async(std::launch::async, [this, name, key, job] {
            return with_current_job(job, [&] {
                return flights.run(key, [&] {
                    ++other_runs;
                    return output_of(name);
                });
            });
        });
    }
    std::future<RunOutput> start_other(std::string name) {
        return start_other(std::move(name), refresh_key("bridge refresh --json"));
    }

    void wait_until_waiting(std::uint32_t count) {
        wait_for([&] { return flights.waiting() == count; });
    }

    SingleFlight flights;
    std::promise<void> started;
    std::promise<void> let_go;
    std::atomic<int> held_runs{0};
    std::atomic<int> other_runs{0};
};

TEST_F(SingleFlightRuns, CallersOfTheSameLineTakeTheRunUnderWay) {
    auto first = start_held(output_of("restarted"));
    started.get_future().wait();
    auto second = start_other("second");
    auto third = start_other("third");
    wait_until_waiting(2);
    let_go.set_value();
    for (auto* caller : {&first, &second, &third}) EXPECT_EQ(caller->get().stdout_text, "restarted");
    EXPECT_EQ(held_runs, 1);
    EXPECT_EQ(other_runs, 0);

    // Landed, it is over: the next caller runs its own.
    EXPECT_EQ(start_other("later").get().stdout_text, "later");
    EXPECT_EQ(other_runs, 1);
}

// Another command line waits for the run under way to end, then runs its own: never two at once.
TEST_F(SingleFlightRuns, AnotherLineRunsAfterTheRunUnderWay) {
    const SingleFlight::Key same = refresh_key("bridge refresh --json");
    const SingleFlight::Key other_lines[] = {
        refresh_key("bridge refresh --json --force"),
        {PluginCommandLine{"/bin/sh", {"/new/tovik-run", "tovik.js", "--data", "/d", "bridge refresh --json"}},
         same.path_value},
        {same.line, "/opt/node/bin:/usr/bin:/bin"},
        {same.line, std::nullopt},
    };
    for (const auto& other : other_lines) {
        SCOPED_TRACE(other.line.args[0] + " " + other.line.args.back() + " PATH " +
                     other.path_value.value_or("unset"));
        started = {};
        let_go = {};
        other_runs = 0;
        auto first = start_held(output_of("restarted"));
        started.get_future().wait();
        auto second = start_other("other", other);
        wait_until_waiting(1);
        EXPECT_EQ(other_runs, 0);
        let_go.set_value();
        EXPECT_EQ(first.get().stdout_text, "restarted");
        EXPECT_EQ(second.get().stdout_text, "other");
        EXPECT_EQ(other_runs, 1);
    }
}

TEST_F(SingleFlightRuns, AWaiterCancelledStopsWaitingAndTheRunGoesOn) {
    auto first = start_held(output_of("restarted"));
    started.get_future().wait();
    const JobRef job = std::make_shared<JobHandle>(LineCallback{});
    auto second = start_other("second", refresh_key("bridge refresh --json"), job);
    wait_until_waiting(1);
    job->cancel();
    const RunOutput out = second.get();
    EXPECT_TRUE(out.cancelled);
    EXPECT_FALSE(plugin_answer_from_run(out).ok);
    EXPECT_EQ(flights.waiting(), 0u);
    let_go.set_value();
    EXPECT_EQ(first.get().stdout_text, "restarted");
    EXPECT_EQ(other_runs, 0);
}

// The run under way was stopped by its own job's cancel, so the refresh was not done: a waiter
// that still wants it runs it.
TEST_F(SingleFlightRuns, AWaiterRunsAgainWhenTheRunUnderWayWasCancelled) {
    auto first = start_held(output_of("", true));
    started.get_future().wait();
    auto second = start_other("second");
    wait_until_waiting(1);
    let_go.set_value();
    EXPECT_TRUE(first.get().cancelled);
    EXPECT_EQ(second.get().stdout_text, "second");
    EXPECT_EQ(other_runs, 1);
}

// A run that throws still lands: its waiter gets a failed run instead of waiting for ever, and the
// next caller runs anew.
TEST_F(SingleFlightRuns, ARunThatThrowsLandsAsFailed) {
    auto first = std::async(std::launch::async, [&] {
        return flights.run(refresh_key("bridge refresh --json"), [&]() -> RunOutput {
            started.set_value();
            let_go.get_future().wait();
            throw std::runtime_error("no threads left");
        });
    });
    started.get_future().wait();
    auto second = start_other("second");
    wait_until_waiting(1);
    let_go.set_value();
    EXPECT_THROW(first.get(), std::runtime_error);
    EXPECT_FALSE(second.get().succeeded());
    EXPECT_EQ(other_runs, 0);
    EXPECT_EQ(start_other("later").get().stdout_text, "later");
}

// The stand-in's "hang"s: sleeps, children of the processes whose calls were logged.
std::vector<pid_t> stand_in_sleeps(const std::filesystem::path& calls_log) {
    std::istringstream log(testing::read_file(calls_log).value_or(""));
    std::vector<pid_t> sleeps;
    for (std::string line; std::getline(log, line);) {
        if (!line.starts_with("pid ")) continue;
        const std::string pid = line.substr(4);
        std::ifstream children("/proc/" + pid + "/task/" + pid + "/children");
        for (pid_t child = 0; children >> child;) {
            std::ifstream comm("/proc/" + std::to_string(child) + "/comm");
            std::string name;
            if (comm >> name && name == "sleep") sleeps.push_back(child);
        }
    }
    return sleeps;
}

// Through the stand-in plugin program: two refreshes asked for at once start one run, and both
// callers read its answer.
TEST_F(RunPluginCmd, TwoRefreshesAtOnceStartOneRun) {
    testing::write_file(dir.path / "scenario", "[bridge refresh --json]\nhang\nout {\"status\":\"restarted\"}\n");
    const auto log = dir.path / "calls.log";
    auto first = std::async(std::launch::async, [&] { return run(R"({"cmd": "bridgeRefresh"})"); });
    wait_for([&] { return stand_in_sleeps(log).size() == 1; });
    auto second = std::async(std::launch::async, [&] { return run(R"({"cmd": "bridgeRefresh"})"); });
    // The second caller waits for the first run, or (the fault) starts a run of its own.
    wait_for([&] { return bridge_refreshes().waiting() == 1 || stand_in_sleeps(log).size() == 2; });
    for (const pid_t sleep : stand_in_sleeps(log)) ::kill(sleep, SIGTERM);  // the runs go on to answer

    const PluginAnswer answer = first.get();
    EXPECT_TRUE(answer.ok) << answer.message;
    EXPECT_EQ(answer.json, Json::parse(R"({"status":"restarted"})"));
    EXPECT_EQ(second.get(), answer);
    const std::string calls = testing::read_file(log).value_or("");
    std::size_t count = 0;
    for (auto at = calls.find("call "); at != std::string::npos; at = calls.find("call ", at + 1)) ++count;
    EXPECT_EQ(count, 1u) << calls;
}

}  // namespace
}  // namespace tovik
