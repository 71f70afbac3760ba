/*
 * Implements the job handles, the registry keyed by id and the per-thread current job. A handle's
 * grace is looked up along its chain of outer jobs. The registry changes its map only under its
 * lock, and any handle it lets go of is cancelled or dropped after that lock is released.
 */
#include "jobs/job.h"

#include <utility>

namespace tovik {

namespace {
thread_local JobRef t_current_job;
}

// An empty callback makes on_line forward each line to outer.
JobRef JobHandle::within(JobRef outer) { return std::make_shared<JobHandle>(LineCallback{}, std::move(outer)); }

std::optional<std::chrono::nanoseconds> JobHandle::grace() const {
    {
        std::lock_guard lock(grace_mutex_);
        // Its own grace wins. Without one it asks outer after unlocking, so no two grace locks are
        // held at once. With neither, the result is none.
        if (grace_ || !outer_) return grace_;
    }
    return outer_->grace();
}

void JobHandle::set_grace(std::optional<std::chrono::nanoseconds> grace) {
    std::lock_guard lock(grace_mutex_);
    grace_ = grace;
}

JobRef JobRegistry::register_job(const std::string& id, LineCallback on_line) {
    auto job = std::make_shared<JobHandle>(std::move(on_line));
    JobRef displaced;
    {
        std::lock_guard lock(mutex_);
        auto [it, inserted] = jobs_.try_emplace(id, job);
        if (!inserted) displaced = std::exchange(it->second, job);
    }
    if (displaced) displaced->cancel();
    return job;
}

void JobRegistry::unregister_job(const std::string& id, const JobRef& handle) {
    JobRef removed;  // released after the lock
    std::lock_guard lock(mutex_);
    auto it = jobs_.find(id);
    if (it != jobs_.end() && it->second == handle) {
        removed = std::move(it->second);
        jobs_.erase(it);
    }
}

bool JobRegistry::cancel_job(const std::string& id) {
    JobRef job = find(id);
    if (!job) return false;
    job->cancel();
    return true;
}

JobRef JobRegistry::find(const std::string& id) const {
    std::lock_guard lock(mutex_);
    auto it = jobs_.find(id);
    return it == jobs_.end() ? nullptr : it->second;
}

JobRef current_job() { return t_current_job; }

void set_current_job(JobRef job) { t_current_job = std::move(job); }

}  // namespace tovik
