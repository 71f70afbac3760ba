/*
 * Implements the real and the hand-moved clock. SystemClock forwards to the steady clock and real
 * sleeps. ManualClock keeps its time under one mutex, together with a multiset holding the targets
 * of the threads now sleeping. A single condition variable is notified on every change to either,
 * so sleepers, advance, set and wait_for_sleepers all wake one another.
 */
#include "common/clock.h"

#include <thread>

namespace tovik {

Clock::time_point SystemClock::now() { return std::chrono::steady_clock::now(); }

void SystemClock::sleep_until(time_point t) { std::this_thread::sleep_until(t); }

// Nothing ever notifies this local condition variable, so only the deadline or a stop request ends
// the wait. Returns false whenever a stop was requested, even if t had also passed.
bool SystemClock::sleep_until(time_point t, std::stop_token stop) {
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    // Only a stop request wakes this wait early; the predicate is never true otherwise.
    cv.wait_until(lock, stop, t, [] { return false; });
    return !stop.stop_requested();
}

ManualClock::ManualClock(time_point start) : now_(start) {}

Clock::time_point ManualClock::now() {
    std::lock_guard lock(mutex_);
    return now_;
}

void ManualClock::sleep_until(time_point t) {
    // A token that can never be stopped.
    sleep_until(t, std::stop_token{});
}

bool ManualClock::sleep_until(time_point t, std::stop_token stop) {
    std::unique_lock lock(mutex_);
    // Already reached: returns without registering as a sleeper.
    if (now_ >= t) return true;
    // A multiset keeps equal targets apart, and erasing by iterator removes only this thread's
    // entry.
    const auto mine = deadlines_.insert(t);
    changed_.notify_all();  // for wait_for_sleepers
    const bool reached = changed_.wait(lock, stop, [&] { return now_ >= t; });
    // The second notify lets wait_for_sleepers and other observers see the count drop.
    deadlines_.erase(mine);
    changed_.notify_all();
    return reached;
}

void ManualClock::advance(duration d) {
    std::lock_guard lock(mutex_);
    // A zero or negative step never moves time back; the notify still makes sleepers recheck.
    if (d > duration::zero()) now_ += d;
    changed_.notify_all();
}

void ManualClock::set(time_point t) {
    std::lock_guard lock(mutex_);
    if (t > now_) now_ = t;
    changed_.notify_all();
}

std::size_t ManualClock::sleepers() {
    std::lock_guard lock(mutex_);
    return deadlines_.size();
}

std::optional<Clock::time_point> ManualClock::next_deadline() {
    std::lock_guard lock(mutex_);
    if (deadlines_.empty()) return std::nullopt;
    return *deadlines_.begin();
}

bool ManualClock::wait_for_sleepers(std::size_t n, std::chrono::milliseconds real_timeout) {
    std::unique_lock lock(mutex_);
    // A real-time wait that rechecks each time a sleeper registers or leaves.
    return changed_.wait_for(lock, real_timeout, [&] { return deadlines_.size() >= n; });
}

Clock& system_clock() {
    static SystemClock clock;
    return clock;
}

}  // namespace tovik
