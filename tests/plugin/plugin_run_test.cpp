#include "plugin/plugin_run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "jobs/job.h"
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

}  // namespace
}  // namespace tovik
