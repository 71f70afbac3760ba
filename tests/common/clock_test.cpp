/*
 * Drives a manual clock from several threads. Sleepers block in sleep_for or sleep_until, the test
 * waits until the clock counts them, then moves time with advance or set and joins the threads
 * that should have woken. The stoppable overloads return true when the target is reached and false
 * when a stop request ends the wait, on the manual and the system clock alike.
 */
#include "common/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace tovik {
namespace {

using namespace std::chrono_literals;

TEST(ManualClock, SleeperWakesOnlyWhenTimeReachesItsTarget) {
    ManualClock clock;
    const auto start = clock.now();
    std::atomic<bool> woke{false};
    Clock::time_point woke_at{};
    std::thread sleeper([&] {
        clock.sleep_for(5s);
        woke_at = clock.now();
        woke = true;
    });
    // Without this wait the advances below could run before the sleeper has started waiting, and
    // the checks would race with it.
    ASSERT_TRUE(clock.wait_for_sleepers(1));
    EXPECT_EQ(clock.next_deadline(), start + 5s);

    clock.advance(4s);
    EXPECT_EQ(clock.sleepers(), 1u);
    EXPECT_FALSE(woke);

    clock.advance(1s);
    sleeper.join();
    EXPECT_EQ(woke_at, start + 5s);
    EXPECT_EQ(clock.sleepers(), 0u);
    EXPECT_EQ(clock.next_deadline(), std::nullopt);
}

TEST(ManualClock, AdvancingToTheNextDeadlineWakesOnlyThatSleeper) {
    ManualClock clock;
    const auto start = clock.now();
    std::thread late([&] { clock.sleep_until(start + 6h); });
    std::thread early([&] { clock.sleep_until(start + 40s); });
    ASSERT_TRUE(clock.wait_for_sleepers(2));

    // Setting time to the earliest deadline, start + 40s, wakes only the early thread; the 6h
    // sleeper stays counted.
    clock.set(*clock.next_deadline());
    early.join();
    EXPECT_EQ(clock.sleepers(), 1u);
    EXPECT_EQ(clock.next_deadline(), start + 6h);

    // An earlier time is ignored: now() stays at start + 40s.
    clock.set(start);  // never backwards
    EXPECT_EQ(clock.now(), start + 40s);
    clock.advance(6h);
    late.join();
}

TEST(ManualClock, PastTargetDoesNotBlock) {
    ManualClock clock;
    clock.sleep_until(clock.now());
    clock.sleep_until(clock.now() - 1s);
    EXPECT_TRUE(clock.sleep_until(clock.now(), std::stop_token{}));
    EXPECT_EQ(clock.sleepers(), 0u);
}

TEST(ManualClock, StopRequestEndsTheWaitWithoutTimeMoving) {
    ManualClock clock;
    const auto start = clock.now();
    std::atomic<int> result{-1};
    // The stop request, not the 6h target, ends the wait, so sleep_for returns false and result
    // becomes 0.
    std::jthread sleeper([&](std::stop_token stop) { result = clock.sleep_for(6h, stop) ? 1 : 0; });
    ASSERT_TRUE(clock.wait_for_sleepers(1));
    sleeper.request_stop();
    sleeper.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(clock.now(), start);
    EXPECT_EQ(clock.sleepers(), 0u);
}

TEST(ManualClock, WaitForSleepersGivesUp) {
    ManualClock clock;
    EXPECT_FALSE(clock.wait_for_sleepers(1, 1ms));
}

TEST(SystemClock, StoppableSleep) {
    Clock& clock = system_clock();
    std::stop_source stopped;
    stopped.request_stop();
    EXPECT_FALSE(clock.sleep_until(clock.now() + 1h, stopped.get_token()));
    EXPECT_TRUE(clock.sleep_until(clock.now() + 1ms, std::stop_source().get_token()));
}

}  // namespace
}  // namespace tovik
