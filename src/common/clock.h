// The clock seam for long waits: the program sleeps on SystemClock, tests move ManualClock by
// hand so waits of hours run in microseconds.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>

namespace tovik {

class Clock {
public:
    using time_point = std::chrono::steady_clock::time_point;
    using duration = std::chrono::steady_clock::duration;

    virtual ~Clock() = default;

    virtual time_point now() = 0;

    // Blocks the calling thread until now() has reached t.
    virtual void sleep_until(time_point t) = 0;

    // Like sleep_until, but returns early when stop is requested. True when t was reached,
    // false when the wait was stopped.
    virtual bool sleep_until(time_point t, std::stop_token stop) = 0;

    void sleep_for(duration d) { sleep_until(now() + d); }
    bool sleep_for(duration d, std::stop_token stop) { return sleep_until(now() + d, stop); }
};

class SystemClock final : public Clock {
public:
    time_point now() override;
    void sleep_until(time_point t) override;
    bool sleep_until(time_point t, std::stop_token stop) override;
};

// Time moves only when the test calls advance() or set(). Sleepers stay blocked until the
// time passes their target; wait_for_sleepers lets a test advance only after the thread
// under test is actually waiting, so nothing depends on real timing.
class ManualClock final : public Clock {
public:
    explicit ManualClock(time_point start = time_point{} + std::chrono::hours(1));

    time_point now() override;
    void sleep_until(time_point t) override;
    bool sleep_until(time_point t, std::stop_token stop) override;

    void advance(duration d);
    // Moves to t; never backwards (a steady clock does not go back).
    void set(time_point t);

    // Threads blocked in sleep_until right now.
    std::size_t sleepers();
    // The earliest target among the sleepers, if any.
    std::optional<time_point> next_deadline();

    // Blocks until at least n threads sleep; false when real_timeout passes first, so a
    // broken test fails instead of hanging.
    bool wait_for_sleepers(std::size_t n, std::chrono::milliseconds real_timeout = std::chrono::seconds(10));

private:
    std::mutex mutex_;
    std::condition_variable_any changed_;
    time_point now_;
    std::multiset<time_point> deadlines_;
};

// The process-wide real clock.
Clock& system_clock();

}  // namespace tovik
