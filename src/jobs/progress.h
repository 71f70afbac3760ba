// What deep code uses of the current job (cancel checks, cancellable waits) and how a job's
// output lines become the "job-progress" lines the web interface shows.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "common/clock.h"
#include "jobs/job.h"

namespace tovik {

class Shell;

// 1 to 64 bytes, each an ASCII letter or digit, "-" or "_". Any other id runs without a job.
bool is_usable_job_id(std::string_view id);

// One raw output line as the web interface shows it: trailing white space gone, only the part
// after the last CR, terminal colour/cursor sequences removed, token values hidden, control
// characters dropped, trimmed, and cut to 159 characters and "…" when longer than 160. None
// when nothing printable is left.
std::optional<std::string> clean_job_line(std::string_view raw);

// True when the calling thread's current job has been cancelled.
bool job_cancelled();

// Sleeps for duration in steps of at most 50 ms, returning early once the current job (read
// once, at the start) is cancelled.
void sleep_unless_cancelled(std::chrono::nanoseconds duration, Clock& clock = system_clock());

// True when the text names a temporary network or server failure (the runner's time-out note
// included), compared after ASCII lower-casing.
bool is_transient_failure(std::string_view text);

// Sends {"job": id, "line": line} as "job-progress" to the main window; a failure is ignored.
void emit_job_progress(Shell& shell, std::string_view id, std::string_view line);

// The line callback of a command's job: cleans each line and emits what is left.
LineCallback job_progress_callback(Shell& shell, std::string id);

// While one is alive on a thread, the "job-progress" events of that thread are gathered and sent
// together, in order, when the outermost one ends. A reader holds one over each block it reads,
// so a burst of lines costs the main thread one wake-up instead of one every few lines.
class ProgressBatch {
public:
    ProgressBatch();
    ~ProgressBatch();
    ProgressBatch(const ProgressBatch&) = delete;
    ProgressBatch& operator=(const ProgressBatch&) = delete;
};

// Runs work with job as the calling thread's current job and puts the thread's previous job
// back afterwards, so a reused pool thread never carries a job into later work.
template <typename F>
decltype(auto) with_current_job(JobRef job, F&& work) {
    struct Restore {
        JobRef previous;
        ~Restore() { set_current_job(std::move(previous)); }
    } restore{current_job()};
    set_current_job(std::move(job));
    return std::forward<F>(work)();
}

}  // namespace tovik
