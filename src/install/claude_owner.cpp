#include "install/claude_owner.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <utility>

#include "install/plugin_launch.h"
#include "jobs/job.h"
#include "jobs/progress.h"
#include "runner/run_process.h"

namespace tovik {

namespace fs = std::filesystem;

namespace {

constexpr std::chrono::milliseconds kSlice{50};

// The owner of this process, for a quit to stop and wait for.
struct OwnerRecord {
    std::mutex mutex;
    std::condition_variable changed;
    bool owned = false;
    bool aside = false;
    bool quitting = false;
    JobRef job;  // the owner's own job, while one is under way
};

OwnerRecord& record() {
    static OwnerRecord r;
    return r;
}

Fd open_lock_file(const fs::path& config) {
    const fs::path path = claude_state_lock_path(config);
    std::error_code ignored;
    fs::create_directories(path.parent_path(), ignored);
    return Fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600));
}

bool try_flock(const Fd& fd) { return !fd || ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0; }

}  // namespace

struct ClaudeStateOwner::Held {
    Held(Fd lock, JobRef own) : fd(std::move(lock)), outer(current_job()), keep(fd.get()) {
        set_current_job(std::move(own));
    }
    ~Held() {
        set_current_job(std::move(outer));
        fd.reset();
        OwnerRecord& r = record();
        {
            std::lock_guard guard(r.mutex);
            r.owned = false;
            r.aside = false;
            r.job = nullptr;
        }
        r.changed.notify_all();
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

    Fd fd;
    JobRef outer;
    ChildrenKeep keep;
};

fs::path claude_state_lock_path(const fs::path& config) {
    fs::path path = claude_plugin_data_dir(config);
    path += ".lock";
    return path;
}

std::expected<ClaudeStateOwner, OwnerRefusal> ClaudeStateOwner::take(const fs::path& config,
                                                                     std::chrono::nanoseconds bound) {
    Fd fd = open_lock_file(config);
    const auto deadline = std::chrono::steady_clock::now() + bound;
    OwnerRecord& r = record();
    std::unique_lock guard(r.mutex);
    while (true) {
        if (r.quitting) return std::unexpected(OwnerRefusal::quitting);
        if (job_cancelled()) return std::unexpected(OwnerRefusal::cancelled);
        if (!r.owned && try_flock(fd)) break;
        if (std::chrono::steady_clock::now() >= deadline) return std::unexpected(OwnerRefusal::busy);
        // Woken at once when an owner of this process ends; another program's is looked for
        // again each slice.
        r.changed.wait_for(guard, kSlice);
    }
    r.owned = true;
    JobRef own = JobHandle::within(current_job());
    r.job = own;
    guard.unlock();
    return ClaudeStateOwner(std::make_unique<Held>(std::move(fd), std::move(own)));
}

ClaudeStateOwner::ClaudeStateOwner(std::unique_ptr<Held> held) : held_(std::move(held)) {}
ClaudeStateOwner::ClaudeStateOwner(ClaudeStateOwner&& other) noexcept = default;
ClaudeStateOwner::~ClaudeStateOwner() = default;

bool claude_state_lock_free(const fs::path& config) {
    {
        std::lock_guard guard(record().mutex);
        if (record().owned) return false;
    }
    // Taken and let go at once: closing the only descriptor ends the lock.
    return try_flock(open_lock_file(config));
}

DataAsideMark::DataAsideMark() {
    std::lock_guard guard(record().mutex);
    record().aside = true;
}

DataAsideMark::~DataAsideMark() {
    std::lock_guard guard(record().mutex);
    record().aside = false;
}

std::optional<OwnerUnderWay> claude_owner_under_way() {
    std::lock_guard guard(record().mutex);
    if (!record().owned) return std::nullopt;
    return OwnerUnderWay{.data_aside = record().aside};
}

bool finish_claude_owner(std::chrono::nanoseconds bound) {
    OwnerRecord& r = record();
    std::unique_lock guard(r.mutex);
    r.quitting = true;
    r.changed.notify_all();
    if (r.job) r.job->cancel();
    return r.changed.wait_for(guard, bound, [&] { return !r.owned; });
}

}  // namespace tovik
