/*
 * Tests the run time's two pools, the fixed workers behind spawn and the growing blocking pool
 * behind spawn_blocking, along with the Future and Outcome they hand back. Two helpers coordinate
 * the threads. eventually polls for states that nothing signals, such as idle or retired thread
 * counts. Gate holds tasks until the test opens it and counts their arrivals, so a test can know
 * that many tasks are running at once. EitherPool runs the same result and error contract on both
 * pools through a bool parameter.
 */
#include "runtime/runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace tovik {
namespace {

using namespace std::chrono_literals;

// Polls cond until it holds or 5 s pass; for states no one signals (idle counts).
bool eventually(const std::function<bool()>& cond) {
    // The deadline is fixed once, so the whole wait stays near 5 s however often cond is checked,
    // and the 1 ms sleep keeps the loop from spinning.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!cond()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// A gate that tasks wait behind and that counts who arrived.
class Gate {
public:
    // Returns false when the gate stayed shut for 10 s.
    bool arrive_and_wait() {
        // One condition variable serves both waits, so the arrival is counted and announced with
        // notify_all under the lock, where wait_arrivals sees it at once.
        std::unique_lock lock(mu_);
        ++arrived_;
        cv_.notify_all();
        // The result is the predicate's value, so it is true only if open() ran before the 10 s
        // ran out.
        return cv_.wait_for(lock, 10s, [&] { return open_; });
    }
    bool wait_arrivals(int n) {
        std::unique_lock lock(mu_);
        // False when fewer than n tasks have arrived after 5 s, which turns a pool that cannot run
        // them side by side into a test failure rather than a hang.
        return cv_.wait_for(lock, 5s, [&] { return arrived_ >= n; });
    }
    void open() {
        std::lock_guard lock(mu_);
        open_ = true;
        cv_.notify_all();
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    int arrived_ = 0;
    bool open_ = false;
};

// The same contract holds on both pools.
class EitherPool : public ::testing::TestWithParam<bool> {
protected:
    template <typename F>
    auto run(F&& fn) {
        // A true parameter picks the blocking pool, matching the "blocking" and "fixed" names
        // given to the instances.
        return GetParam() ? rt.spawn_blocking(std::forward<F>(fn)) : rt.spawn(std::forward<F>(fn));
    }
    Runtime rt{RuntimeOptions{.workers = 2}};
};

TEST_P(EitherPool, DeliversValuesAndErrors) {
    EXPECT_EQ(run([] { return 42; }).get(), 42);
    // A task returning nothing still gives an Outcome that holds a value on success.
    EXPECT_TRUE(run([] {}).get().has_value());
    // Work that answers an Outcome gives its error straight through.
    Outcome<int> refused = run([]() -> Outcome<int> { return std::unexpected("refused"); }).get();
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "refused");
    // A thrown std::exception becomes an error carrying its what() text after "task failed: ".
    Outcome<int> thrown = run([]() -> int { throw std::runtime_error("boom"); }).get();
    ASSERT_FALSE(thrown.has_value());
    EXPECT_EQ(thrown.error(), "task failed: boom");
}

TEST_P(EitherPool, ThrowingTasksDoNotStopThePool) {
    std::vector<Future<void>> failures;
    // Twenty throws against two workers make each worker survive several, and throwing an int,
    // which is not a std::exception, gives the "unknown exception" text.
    for (int i = 0; i < 20; ++i) failures.push_back(run([] { throw 7; }));
    for (auto& f : failures) EXPECT_EQ(f.get().error(), "task failed: unknown exception");
    EXPECT_EQ(run([] { return 5; }).get(), 5);
    // The pool still reports two workers after the throws.
    EXPECT_EQ(rt.worker_count(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Pools, EitherPool, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& param) {
                             return param.param ? "blocking" : "fixed";
                         });

TEST(BlockingPool, GrowsWhileEveryThreadBlocksAndTasksStillRun) {
    constexpr int kBlocked = 20;
    Runtime rt{RuntimeOptions{.workers = 2}};
    Gate gate;
    std::vector<Future<bool>> blocked;
    // With only two workers, all twenty waiting at once proves the blocking pool grows to at least
    // one thread per blocked task.
    for (int i = 0; i < kBlocked; ++i) {
        blocked.push_back(rt.spawn_blocking([&gate] { return gate.arrive_and_wait(); }));
    }
    // All twenty run at once: none can finish before the gate opens.
    ASSERT_TRUE(gate.wait_arrivals(kBlocked));
    EXPECT_GE(rt.blocking_threads(), static_cast<std::size_t>(kBlocked));

    // Neither the fixed pool nor further blocking work waits for them.
    Future<int> task = rt.spawn([] { return 1; });
    // The bounded wait makes a starved pool fail the test instead of hanging it.
    ASSERT_TRUE(task.wait_for(5s));
    EXPECT_EQ(task.get(), 1);
    Future<int> more = rt.spawn_blocking([] { return 2; });
    ASSERT_TRUE(more.wait_for(5s));
    EXPECT_EQ(more.get(), 2);

    gate.open();
    // Each true means that task saw the gate open within its own 10 s.
    for (auto& f : blocked) EXPECT_EQ(f.get(), true);
}

TEST(BlockingPool, ReusesAnIdleThread) {
    Runtime rt;
    auto first = rt.spawn_blocking([] { return std::this_thread::get_id(); }).get();
    // Waiting for the first thread to report idle means the second task can find it free.
    ASSERT_TRUE(eventually([&] { return rt.idle_blocking_threads() == 1; }));
    auto second = rt.spawn_blocking([] { return std::this_thread::get_id(); }).get();
    EXPECT_EQ(first, second);
    EXPECT_EQ(rt.blocking_threads(), 1u);
}

TEST(BlockingPool, IdleThreadsRetire) {
    // Threads of the blocking pool retire after 20 ms with no work.
    Runtime rt{RuntimeOptions{.blocking_idle = 20ms}};
    Gate gate;
    std::vector<Future<bool>> work;
    for (int i = 0; i < 3; ++i) work.push_back(rt.spawn_blocking([&] { return gate.arrive_and_wait(); }));
    ASSERT_TRUE(gate.wait_arrivals(3));
    EXPECT_EQ(rt.blocking_threads(), 3u);
    gate.open();
    for (auto& f : work) EXPECT_EQ(f.get(), true);
    // Retirement signals nothing, so the count is polled.
    EXPECT_TRUE(eventually([&] { return rt.blocking_threads() == 0; }));
    // A retired pool starts again on demand.
    EXPECT_EQ(rt.spawn_blocking([] { return 3; }).get(), 3);
}

// The shape of a command body: a task hands blocking work over and answers from the
// continuation, which runs where the work ran.
TEST(Future, ContinuationRunsOnceOnTheDeliveringThread) {
    Runtime rt;
    Gate gate;
    std::promise<std::pair<int, bool>> answer;
    std::atomic<int> calls = 0;
    std::thread::id work_thread;
    // The continuation's findings travel through the promise, because this thread cannot see the
    // blocking-pool thread directly.
    rt.spawn([&] {
        rt.spawn_blocking([&] {
              work_thread = std::this_thread::get_id();
              gate.arrive_and_wait();
              return 9;
          }).then([&](Outcome<int> r) {
            ++calls;
            // value_or(-1) turns an error into -1, so a failed task shows up in the value check.
            answer.set_value({r.value_or(-1), std::this_thread::get_id() == work_thread});
        });
    });
    ASSERT_TRUE(gate.wait_arrivals(1));
    gate.open();
    auto [value, on_work_thread] = answer.get_future().get();
    EXPECT_EQ(value, 9);
    EXPECT_TRUE(on_work_thread);
    EXPECT_EQ(calls.load(), 1);

    // Already there: the continuation runs at once on the caller's thread.
    Future<int> ready = rt.spawn([] { return 4; });
    ASSERT_TRUE(ready.wait_for(5s));
    std::thread::id ran_on;
    // The future is already fulfilled, so then runs the callback before returning, and ran_on is
    // set by the time it is checked.
    std::move(ready).then([&](Outcome<int>) { ran_on = std::this_thread::get_id(); });
    EXPECT_EQ(ran_on, std::this_thread::get_id());
}

TEST(Runtime, ShutdownFinishesQueuedWorkThenRefuses) {
    Runtime rt{RuntimeOptions{.workers = 2}};
    std::atomic<int> done = 0;
    for (int i = 0; i < 50; ++i) {
        rt.spawn([&] {
            std::this_thread::sleep_for(100us);
            ++done;
        });
        rt.spawn_blocking([&] { ++done; });
    }
    // shutdown returns only after the queued work of both pools has run: 50 fixed tasks plus 50
    // blocking tasks make 100.
    rt.shutdown();
    EXPECT_EQ(done.load(), 100);
    // After shutdown, spawning still returns a future, one that holds the stopped error.
    EXPECT_EQ(rt.spawn([] { return 1; }).get().error(), "the run time has stopped");
    EXPECT_EQ(rt.spawn_blocking([] { return 1; }).get().error(), "the run time has stopped");
}

TEST(Runtime, KnowsItsWorkersAndHasAtLeastTwo) {
    // Asking for zero workers still gives at least two.
    Runtime rt{RuntimeOptions{.workers = 0}};
    EXPECT_GE(rt.worker_count(), 2u);
    EXPECT_FALSE(rt.on_worker());
    EXPECT_TRUE(rt.spawn([&] { return rt.on_worker(); }).get().value());
    // Blocking-pool threads do not count as workers, and neither does the test's own thread.
    EXPECT_FALSE(rt.spawn_blocking([&] { return rt.on_worker(); }).get().value());
}

}  // namespace
}  // namespace tovik
