// Running jobs: the records the web interface follows and cancels, the registry that holds them
// by the interface's job id, and the per-thread current job through which deep code (the runner,
// waits, downloads) finds the job of the work on its thread.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tovik {

// Receives one output line of a job's child processes, newline included when there was one.
// Called from both reader threads of a run at once: it must be thread-safe.
using LineCallback = std::function<void(std::string_view line)>;

class JobHandle;
using JobRef = std::shared_ptr<JobHandle>;

class JobHandle {
public:
    explicit JobHandle(LineCallback on_line, JobRef outer = nullptr)
        : outer_(std::move(outer)), on_line_(std::move(on_line)) {}
    JobHandle(const JobHandle&) = delete;
    JobHandle& operator=(const JobHandle&) = delete;

    // A job inside outer (which may be null), so that part of a piece of work can be cancelled on
    // its own: cancelled with outer or by itself; its lines go to outer.
    static JobRef within(JobRef outer);

    // Set once, never cleared. Returns whether it was already set.
    bool cancel() noexcept { return cancelled_.exchange(true); }
    bool cancelled() const noexcept { return cancelled_.load() || (outer_ && outer_->cancelled()); }

    // Time a child gets between SIGTERM and SIGKILL; none means SIGKILL at once.
    std::optional<std::chrono::nanoseconds> grace() const;
    void set_grace(std::optional<std::chrono::nanoseconds> grace);

    void on_line(std::string_view line) const {
        if (on_line_) {
            on_line_(line);
        } else if (outer_) {
            outer_->on_line(line);
        }
    }

private:
    const JobRef outer_;
    std::atomic<bool> cancelled_{false};
    mutable std::mutex grace_mutex_;
    std::optional<std::chrono::nanoseconds> grace_;
    const LineCallback on_line_;
};

// Jobs by the web interface's id. The lock guards the map alone and is never held while a
// child runs.
class JobRegistry {
public:
    // A newer job under an id still in use cancels and displaces the older one.
    JobRef register_job(const std::string& id, LineCallback on_line);

    // Removes the entry only when it still holds this very handle, so a command that was
    // displaced cannot remove its successor.
    void unregister_job(const std::string& id, const JobRef& handle);

    // Sets the cancel flag of the job under id; the entry stays. False when there is none.
    bool cancel_job(const std::string& id);

    JobRef find(const std::string& id) const;

private:
    mutable std::mutex mutex_;
    std::unordered_map<std::string, JobRef> jobs_;
};

// The calling thread's current job (a new reference), or null.
JobRef current_job();

// Makes job the calling thread's current job, releasing the one it displaces.
void set_current_job(JobRef job);

}  // namespace tovik
