// One owner of Claude Code's Tovik state at a time: between threads, between programs, and for as
// long as a `claude` run an owner started outlives it.
#include "install/claude_owner.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>

#include "jobs/job.h"
#include "jobs/progress.h"
#include "runner/run_process.h"
#include "support/test_support.h"

namespace tovik {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;

// Long enough that only a fault makes a test wait for it.
constexpr auto kNever = std::chrono::hours(1);

TEST(ClaudeStateOwner, ThreadsTakeTurnsAndAnotherWaitsForTheFirstToEnd) {
    const TempDir config("tovik-owner");
    auto first = ClaudeStateOwner::take(config.path, 0s);
    ASSERT_TRUE(first.has_value());
    EXPECT_TRUE(claude_owner_under_way().has_value());
    EXPECT_FALSE(claude_state_lock_free(config.path));

    auto busy =
        std::async(std::launch::async, [&] { return ClaudeStateOwner::take(config.path, 0s).has_value(); });
    EXPECT_FALSE(busy.get());

    std::promise<void> waiting;
    auto second = std::async(std::launch::async, [&] {
        waiting.set_value();
        return ClaudeStateOwner::take(config.path, kNever).has_value();
    });
    waiting.get_future().wait();
    { auto ended = std::move(*first); }
    EXPECT_TRUE(second.get());
    EXPECT_FALSE(claude_owner_under_way().has_value());
    EXPECT_TRUE(claude_state_lock_free(config.path));
    // Nothing is left beside the data folder.
    EXPECT_FALSE(std::filesystem::exists(claude_state_lock_path(config.path)));
}

TEST(ClaudeStateOwner, ACancelledJobGivesUpWaiting) {
    const TempDir config("tovik-owner");
    auto first = ClaudeStateOwner::take(config.path, 0s);
    ASSERT_TRUE(first.has_value());
    const JobRef job = std::make_shared<JobHandle>(LineCallback{});
    auto waiter = std::async(std::launch::async, [&] {
        return with_current_job(job, [&] { return ClaudeStateOwner::take(config.path, kNever); });
    });
    job->cancel();
    const auto refused = waiter.get();
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), OwnerRefusal::cancelled);
}

// A `claude` run that outlives its killed program: its lock stays held until it ends, so the next
// start cannot act on the data folder while the run can still delete it. The program is a child
// of the test that ends without a word, as a kill ends it.
TEST(ClaudeStateOwnerDeathTest, AChildOfAKilledOwnerKeepsTheLockUntilItEnds) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const TempDir config("tovik-owner");
    // The child runs this test afresh, so it learns the folder from its environment.
    ::setenv("TOVIK_OWNER_TEST_DIR", config.path.c_str(), 0);
    const std::filesystem::path folder(std::getenv("TOVIK_OWNER_TEST_DIR"));
    const std::filesystem::path survivor_pid = folder / "survivor.pid";
    const auto killed = [&] {
        auto owner = ClaudeStateOwner::take(folder, 0s);
        if (!owner) std::_Exit(2);
        const auto run =
            run_process(std::nullopt, "/bin/sh",
                        {"-c", "sleep 600 >/dev/null 2>&1 & echo $! > \"$0\"", survivor_pid.string()}, 30s);
        std::_Exit(run && run->succeeded() ? 0 : 3);
    };
    EXPECT_EXIT(killed(), ::testing::ExitedWithCode(0), "");
    ::unsetenv("TOVIK_OWNER_TEST_DIR");
    const pid_t pid = std::stoi(testing::read_file(survivor_pid).value_or("0"));
    ASSERT_GT(pid, 0);

    EXPECT_FALSE(claude_state_lock_free(config.path));
    const auto refused = ClaudeStateOwner::take(config.path, 0s);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), OwnerRefusal::busy);

    ::kill(pid, SIGKILL);
    // The waiting owner gets the lock once the survivor has gone, without a bound to beat.
    EXPECT_TRUE(ClaudeStateOwner::take(config.path, kNever).has_value());
}

TEST(ClaudeStateOwner, ChildrenOfOtherThreadsDoNotKeepTheLock) {
    const TempDir config("tovik-owner");
    auto owner = ClaudeStateOwner::take(config.path, 0s);
    ASSERT_TRUE(owner.has_value());
    auto other = std::async(std::launch::async, [] {
        return run_process(std::nullopt, "/bin/sh",
                           {"-c", "[ -e /proc/self/fd/3 ] && echo kept || echo none"}, 30s);
    });
    const auto run = other.get();
    ASSERT_TRUE(run.has_value());
    EXPECT_EQ(run->stdout_text, "none\n");
}

// A quit ends the process, so it runs in a child of the test: it stops the owner's `claude` run,
// waits for the owner to end, and lets no owner begin after it.
TEST(ClaudeStateOwnerDeathTest, QuitStopsTheRunWaitsForTheOwnerAndLetsNoneBegin) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const TempDir config("tovik-owner");
    const auto quit = [&] {
        const JobRef outer = std::make_shared<JobHandle>(LineCallback{});
        std::promise<void> started;
        auto flow = std::async(std::launch::async, [&] {
            return with_current_job(outer, [&] {
                RunOutput run;
                {
                    auto owner = ClaudeStateOwner::take(config.path, 0s);
                    if (!owner) std::_Exit(2);
                    started.set_value();
                    // Stands for Claude Code's removal, which would run for minutes.
                    run = run_process(std::nullopt, "/bin/sleep", {"600"}, std::chrono::seconds(900)).value();
                }
                // After the owner the flow's own job is current again, and not cancelled.
                return run.cancelled && current_job() == outer && !outer->cancelled();
            });
        });
        started.get_future().wait();
        if (!claude_owner_under_way()) std::_Exit(3);
        if (!finish_claude_owner(kNever)) std::_Exit(4);
        if (!flow.get()) std::_Exit(5);
        if (claude_owner_under_way()) std::_Exit(6);
        const auto refused = ClaudeStateOwner::take(config.path, kNever);
        if (refused || refused.error() != OwnerRefusal::quitting) std::_Exit(7);
        std::_Exit(0);
    };
    EXPECT_EXIT(quit(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tovik
