// Runs of the plugin program wait while the gate is held, and the holder can wait for the runs
// that were under way: every run, the page's own included, goes through run_plugin_program.
#include "core/plugin_run_gate.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>

#include "jobs/job.h"
#include "jobs/progress.h"
#include "runner/plugin_command_line.h"
#include "support/test_support.h"

namespace tovik {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

TEST(PluginRunGate, HolderWaitsForRunsUnderWayAndNewRunsWaitForTheHolder) {
    PluginRunGate gate;
    std::optional<PluginRunGate::Run> run;
    ASSERT_TRUE(gate.enter_for(0ns, run));
    EXPECT_EQ(gate.runs_under_way(), 1u);
    {
        const auto hold = gate.hold();
        EXPECT_FALSE(gate.wait_for_runs(0ns));
        std::optional<PluginRunGate::Run> later;
        EXPECT_FALSE(gate.enter_for(0ns, later));
        EXPECT_FALSE(later);
        EXPECT_FALSE(gate.lets_run());
        auto waiting = std::async(std::launch::async, [&] { return gate.wait_for_runs(1h); });
        run.reset();
        EXPECT_TRUE(waiting.get());
    }
    EXPECT_TRUE(gate.lets_run());
    EXPECT_EQ(gate.refusals(), 1u);
}

class PluginProgramRun : public ::testing::Test {
protected:
    RunOutput run_status() {
        const PluginLaunch launch =
            PluginLaunchScript{"/bin/sh", (testing::fake_plugin_root() / "bin" / "tovik-run").string(), data_.string()};
        return run_plugin_program(launch, std::string("/usr/bin:/bin"), {"status"}, 60);
    }
    bool ran() const { return fs::exists(data_ / "calls.log"); }

    testing::TempDir dir_{"tovik-gate"};
    const fs::path data_ = dir_.path / "data";
};

TEST_F(PluginProgramRun, StartsOnlyOnceTheHoldEnds) {
    std::optional<PluginRunGate::Hold> hold(std::in_place, plugin_run_gate());
    auto run = std::async(std::launch::async, [&] { return run_status(); });
    // The run is held back for as long as the hold lives; the hold outlives a busy machine's
    // scheduling by far, and the run is then let through.
    EXPECT_EQ(run.wait_for(300ms), std::future_status::timeout);
    EXPECT_FALSE(ran());
    hold.reset();
    EXPECT_TRUE(run.get().succeeded());
    EXPECT_TRUE(ran());
}

TEST_F(PluginProgramRun, WaitingRunEndsAsCancelledWithItsJob) {
    const auto hold = plugin_run_gate().hold();
    const JobRef job = std::make_shared<JobHandle>(LineCallback{});
    auto run = std::async(std::launch::async, [&] { return with_current_job(job, [&] { return run_status(); }); });
    job->cancel();
    EXPECT_TRUE(run.get().cancelled);
    EXPECT_FALSE(ran());
}

}  // namespace
}  // namespace tovik
