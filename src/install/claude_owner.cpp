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

// Never destroyed: a detached thread of the start may still be waiting on it while the
// program exits.
OwnerRecord& record() {
    static auto* r = new OwnerRecord;
    return *r;
}

Fd open_lock_file(const fs::path& path, bool create) {
    if (create) {
        std::error_code ignored;
        fs::create_directories(path.parent_path(), ignored);
    }
    return Fd(
        ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | (create ? O_CREAT : 0), 0600));
}

// Whether the file at path is the one fd has open: an owner that ends removes its lock file, so a
// lock taken on a file no longer there is no lock.
bool still_there(const Fd& fd, const fs::path& path) {
    struct stat mine {
    }, named{};
    return ::fstat(fd.get(), &mine) == 0 && ::lstat(path.c_str(), &named) == 0 &&
           mine.st_dev == named.st_dev && mine.st_ino == named.st_ino;
}

// Takes the lock on the file at path without waiting; fd is (re)opened as needed. No file that
// can be made there counts as taken: nobody can lock anything there.
bool try_lock_file(Fd& fd, const fs::path& path) {
    for (int tries = 0; tries < 3; ++tries) {
        if (!fd) fd = open_lock_file(path, true);
        if (!fd) return true;
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return false;
        if (still_there(fd, path)) return true;
        fd.reset();  // its owner let it go and removed it meanwhile: the new one counts
    }
    return false;
}

}  // namespace

struct ClaudeStateOwner::Held {
    Held(Fd lock, fs::path at, JobRef own)
        : fd(std::move(lock)), path(std::move(at)), outer(current_job()), keep(fd.get()) {
        set_current_job(std::move(own));
    }
    ~Held() {
        set_current_job(std::move(outer));
        // Nothing is left beside the data folder. A child that still runs keeps the lock on the
        // removed file, but every run of an owner that ends by itself has ended; one that escaped
        // its group will not hold up the next owner.
        if (fd && still_there(fd, path)) ::unlink(path.c_str());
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
    fs::path path;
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
    const fs::path path = claude_state_lock_path(config);
    Fd fd;
    const auto deadline = std::chrono::steady_clock::now() + bound;
    OwnerRecord& r = record();
    std::unique_lock guard(r.mutex);
    while (true) {
        if (r.quitting) return std::unexpected(OwnerRefusal::quitting);
        if (job_cancelled()) return std::unexpected(OwnerRefusal::cancelled);
        if (!r.owned && try_lock_file(fd, path)) break;
        if (std::chrono::steady_clock::now() >= deadline) return std::unexpected(OwnerRefusal::busy);
        // Woken at once when an owner of this process ends; another program's is looked for
        // again each slice.
        r.changed.wait_for(guard, kSlice);
    }
    r.owned = true;
    JobRef own = JobHandle::within(current_job());
    r.job = own;
    guard.unlock();
    return ClaudeStateOwner(std::make_unique<Held>(std::move(fd), path, std::move(own)));
}

ClaudeStateOwner::ClaudeStateOwner(std::unique_ptr<Held> held) : held_(std::move(held)) {}
ClaudeStateOwner::ClaudeStateOwner(ClaudeStateOwner&& other) noexcept = default;
ClaudeStateOwner::~ClaudeStateOwner() = default;

bool claude_state_lock_free(const fs::path& config) {
    {
        std::lock_guard guard(record().mutex);
        if (record().owned) return false;
    }
    // Taken and let go at once: closing the only descriptor ends the lock. No file, no lock.
    const Fd fd = open_lock_file(claude_state_lock_path(config), false);
    return !fd || ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0;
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
