/*
 * Counts holds and runs under one mutex and wakes every waiter on one condition variable whenever
 * change moves either count. A run is counted only while no hold is, and wait_for_runs lets a
 * holder wait until the run count falls to zero.
 */
#include "core/plugin_run_gate.h"

namespace tovik {

bool PluginRunGate::enter_for(std::chrono::nanoseconds slice, std::optional<Run>& run) {
    std::unique_lock lock(mutex_);
    // The predicate form rechecks holds_ after each wakeup, so false means the slice ran out with
    // a hold still counted and no run was taken.
    if (!changed_.wait_for(lock, slice, [&] { return holds_ == 0; })) return false;
    ++runs_;
    lock.unlock();
    run.emplace(Run(*this));
    return true;
}

bool PluginRunGate::lets_run() {
    std::lock_guard lock(mutex_);
    if (holds_ == 0) return true;
    ++refusals_;
    return false;
}

bool PluginRunGate::wait_for_runs(std::chrono::nanoseconds bound) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, bound, [&] { return runs_ == 0; });
}

std::uint64_t PluginRunGate::refusals() const {
    std::lock_guard lock(mutex_);
    return refusals_;
}

std::uint32_t PluginRunGate::runs_under_way() const {
    std::lock_guard lock(mutex_);
    return runs_;
}

void PluginRunGate::change(int which, int delta) {
    {
        std::lock_guard lock(mutex_);
        std::uint32_t& count = which == holds_delta ? holds_ : runs_;
        count = static_cast<std::uint32_t>(static_cast<int>(count) + delta);
    }
    changed_.notify_all();
}

PluginRunGate& plugin_run_gate() {
    static PluginRunGate gate;
    return gate;
}

}  // namespace tovik
