// The optional job of a command: a usable id registers a job whose output lines go to the web
// interface as "job-progress"; the command's blocking work runs on the blocking pool with that
// job current, and the job is unregistered when the work is over.
#pragma once

#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "jobs/progress.h"
#include "core/app.h"
#include "runtime/runtime.h"

namespace tovik {

struct CommandJob {
    std::string id;
    JobRef handle;
};

// None for a missing or unusable id: the command then runs without a job, and without error.
std::optional<CommandJob> register_command_job(App& app, const std::optional<std::string>& id);

// Runs work() on the blocking pool inside the job wrapper, unregisters the job, then hands the
// outcome (Outcome<result of work>) to done on the pool thread.
template <typename Work, typename Done>
void run_job_work(App& app, const std::optional<std::string>& id, Work work, Done done) {
    std::optional<CommandJob> job = register_command_job(app, id);
    JobRef handle = job ? job->handle : nullptr;
    spawn_blocking([handle = std::move(handle), work = std::move(work)]() mutable {
        return with_current_job(std::move(handle), work);
    }).then([state = app.state, job = std::move(job), done = std::move(done)](auto outcome) mutable {
        if (job) state->jobs.unregister_job(job->id, job->handle);
        done(std::move(outcome));
    });
}

}  // namespace tovik
