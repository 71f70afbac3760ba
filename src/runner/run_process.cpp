#include "runner/run_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "common/abort_with.h"
#include "common/byte_scan.h"
#include "common/fd.h"
#include "common/unicode.h"
#include "common/utf8.h"
#include "jobs/job.h"
#include "jobs/progress.h"
#include "jobs/redact.h"
#include "runner/spawn.h"
#include "runtime/runtime.h"

namespace tovik {

namespace {

using SteadyClock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kWaitStep = 100ms;
constexpr std::size_t kReadBlock = 64 * 1024;  // a full pipe in one read
// While the pipe refills as fast as it is read, the lines of back-to-back blocks reach the page
// together, up to this many bytes: a burst then costs the main thread a wake-up per few blocks
// instead of one per block. Once the pipe is empty, what was gathered goes out before the wait.
constexpr std::size_t kBatchBytes = 256 * 1024;

// How long the readers go on after the child's exit: a descendant (a daemon started on purpose)
// may hold the pipes for as long as it lives.
constexpr auto kReadAfterExit = 1s;

// What a stream keeps: its start and its end. A child that never stops writing must not fill
// the memory; the middle is what a person reads least.
constexpr std::size_t kKeepHead = 8 * 1024 * 1024;
constexpr std::size_t kKeepTail = 8 * 1024 * 1024;
// The read buffer never holds more than this (plus a block): past it, its front is dropped down
// to the tail. An unfinished line longer than the tail reaches the job in pieces as it slides.
constexpr std::size_t kWindow = kKeepHead + kKeepTail;

std::error_code errno_code(int err = errno) { return {err, std::system_category()}; }

struct Pipe {
    Fd read;
    Fd write;
};

std::expected<Pipe, std::error_code> make_pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(errno_code());
    return Pipe{Fd(fds[0]), Fd(fds[1])};
}

// ---- the child ----

// Waits for one child with a time bound. Uses a pidfd where the kernel has one, and falls back
// to polling the child's state.
class Child {
public:
    // Called by syscall number: the C library header of this release lacks C++ linkage.
    explicit Child(pid_t pid) : pid_(pid), pidfd_(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))) {}

    pid_t pid() const { return pid_; }
    bool reaped() const { return reaped_; }

    // The raw wait status once the child has ended, nothing while it runs.
    std::expected<std::optional<int>, std::error_code> wait_for(std::chrono::nanoseconds bound) {
        const auto until = SteadyClock::now() + bound;
        std::chrono::nanoseconds step = 500us;
        while (true) {
            auto status = try_reap();
            if (!status || status->has_value()) return status;
            auto now = SteadyClock::now();
            if (now >= until) return std::optional<int>{};
            auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(until - now);
            if (pidfd_.get() >= 0) {
                pollfd p{pidfd_.get(), POLLIN, 0};
                timespec ts{static_cast<time_t>(left.count() / 1'000'000'000),
                            static_cast<long>(left.count() % 1'000'000'000)};
                if (::ppoll(&p, 1, &ts, nullptr) < 0 && errno != EINTR) return std::unexpected(errno_code());
            } else {
                std::this_thread::sleep_for(std::min<std::chrono::nanoseconds>(left, step));
                step = std::min<std::chrono::nanoseconds>(step * 2, 10ms);
            }
        }
    }

    void kill_group(int sig) const { ::kill(-pid_, sig); }

    // SIGKILL to the group and the child, then reap it; errors are of no use here.
    void hard_kill() {
        kill_group(SIGKILL);
        if (reaped_) return;
        ::kill(pid_, SIGKILL);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        reaped_ = true;
    }

private:
    std::expected<std::optional<int>, std::error_code> try_reap() {
        int status = 0;
        pid_t r;
        do {
            r = ::waitpid(pid_, &status, WNOHANG);
        } while (r < 0 && errno == EINTR);
        if (r < 0) return std::unexpected(errno_code());
        if (r == 0) return std::optional<int>{};
        reaped_ = true;
        return std::optional<int>{status};
    }

    pid_t pid_;
    Fd pidfd_;
    bool reaped_ = false;
};

std::optional<std::int32_t> exit_code(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return std::nullopt;
}

// ---- the readers ----

// Shared by the runner and its two readers. A reader that has just counted itself done still
// holds the lock for a moment after the runner may have moved on, hence the shared ownership.
struct ReadersDone {
    std::mutex mutex;
    std::condition_variable cv;
    int count = 0;

    // Waits until both readers are done or keep_waiting says to stop; true when both are done.
    template <typename Pred>
    bool wait(Pred keep_waiting) {
        std::unique_lock lock(mutex);
        while (count < 2) {
            auto step = keep_waiting();
            if (!step) return false;
            cv.wait_for(lock, *step);
        }
        return true;
    }
};

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// A cut never falls inside a character, so both sides decode as they were written: pos moves on
// (or back) over the at most three continuation bytes of a sequence.
std::size_t char_start_from(std::string_view bytes, std::size_t pos) {
    const std::size_t limit = std::min(bytes.size(), pos + 3);
    while (pos < limit && is_continuation(bytes[pos])) ++pos;
    return pos;
}

std::size_t char_start_before(std::string_view bytes, std::size_t pos) {
    const std::size_t limit = pos > 3 ? pos - 3 : 0;
    while (pos > limit && pos < bytes.size() && is_continuation(bytes[pos])) --pos;
    return pos;
}

// Put where the middle of a long stream was left out, so whoever reads the text knows.
std::string cut_note(std::uint64_t bytes) {
    return "\n\u2026 (" + std::to_string(bytes) + " bytes of output cut here) \u2026\n";
}

// Reads one pipe on a thread of the blocking pool (reused threads keep short runs cheap): keeps
// the start and the end of the stream and hands each whole line to the job. The runner's stop
// event makes it take what the pipe holds at that moment and return, so a descendant that keeps
// the pipe open cannot hold the run.
class Reader {
public:
    Reader(Fd fd, int stop_fd, JobRef job, std::shared_ptr<ReadersDone> done)
        : fd_(std::move(fd)), stop_fd_(stop_fd), job_(std::move(job)), done_(std::move(done)) {
        auto started = spawn_blocking([this, keep = done_] { run(); });
        if (started.ready() && !started.get()) abort_with("could not start a reader");
    }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // The stream as text. Only once the runner has seen both readers done.
    std::string take_text() {
        // Every kept byte went to the job in a line found valid: the text needs no second pass
        // (a cut falls between characters, and the note is valid text).
        const bool known_valid = job_ && !lossy_;
        std::string bytes = take_bytes();
        if (known_valid) return bytes;
        return decode_lossy_owned(std::move(bytes));
    }

private:
    std::string take_bytes() {
        if (head_.empty()) {
            // Reads leave room for a whole block; a short output should not keep it.
            if (bytes_.size() < kReadBlock) bytes_.shrink_to_fit();
            return std::move(bytes_);
        }
        const std::size_t tail_from =
            char_start_from(bytes_, bytes_.size() - std::min(bytes_.size(), kKeepTail));
        const std::string_view tail = std::string_view(bytes_).substr(tail_from);
        const std::string note = cut_note(dropped_ + tail_from - head_.size());
        std::string kept;
        kept.reserve(head_.size() + note.size() + tail.size());
        kept.append(head_).append(note).append(tail);
        return kept;
    }

    void run() {
        pollfd fds[2] = {{stop_fd_, POLLIN, 0}, {fd_.get(), POLLIN, 0}};
        std::optional<ProgressBatch> batch;
        std::size_t batched = 0;
        while (true) {
            const int ready = ::poll(fds, 2, batch ? 0 : -1);
            if (ready < 0) {
                if (errno == EINTR) continue;
                break;
            }
            if (ready == 0) {
                batch.reset();  // nothing more for now: the gathered lines go out before the wait
                batched = 0;
                continue;
            }
            if (fds[0].revents & POLLIN) {
                drain();
                break;
            }
            if (fds[1].revents == 0) continue;
            if (job_ && !batch) batch.emplace();
            const auto [n, err] = read_block(kReadBlock);
            if (n == 0 || (n < 0 && err != EINTR)) break;
            if (n > 0 && (batched += static_cast<std::size_t>(n)) >= kBatchBytes) {
                batch.reset();
                batched = 0;
            }
        }
        if (line_start_ < bytes_.size()) {
            ProgressBatch last;
            emit_line(bytes_.size());
        }
        batch.reset();
        fd_.reset();
        ReadersDone& done = *done_;
        std::lock_guard lock(done.mutex);
        ++done.count;
        done.cv.notify_all();
    }

    // Only what the pipe holds now: a writer that never stops must not keep us here.
    void drain() {
        int avail = 0;
        if (::ioctl(fd_.get(), FIONREAD, &avail) < 0) return;
        ::fcntl(fd_.get(), F_SETFL, ::fcntl(fd_.get(), F_GETFL) | O_NONBLOCK);
        std::size_t left = static_cast<std::size_t>(avail);
        while (left > 0) {
            const auto [n, err] = read_block(std::min(left, kReadBlock));
            if (n < 0 && err == EINTR) continue;
            if (n <= 0) break;
            left -= static_cast<std::size_t>(n);
        }
    }

    struct ReadResult {
        ssize_t n;
        int err;
    };

    // Reads at most max bytes straight onto the end of the kept bytes, then hands on the lines
    // they complete.
    ReadResult read_block(std::size_t max) {
        const std::size_t from = bytes_.size();
        if (bytes_.capacity() < from + max) grow(from + max);
        ReadResult result{0, 0};
        // The read writes straight into the room; filling it with zeros first would be wasted.
        bytes_.resize_and_overwrite(from + max, [&](char* data, std::size_t) {
            result.n = ::read(fd_.get(), data + from, max);
            result.err = result.n < 0 ? errno : 0;
            return from + (result.n > 0 ? static_cast<std::size_t>(result.n) : 0);
        });
        if (result.n > 0) {
            take(from);
            if (bytes_.size() > kWindow) slide();
        }
        return result;
    }

    // Four times over rather than doubling: each step copies everything read so far, and a long
    // stream then copies a third of itself instead of all of it. Never past what the window can
    // hold, so a long stream costs no more memory than the bound and a block.
    void grow(std::size_t needed) {
        std::string bigger;
        bigger.reserve(std::clamp(4 * bytes_.capacity(), needed, kWindow + kReadBlock));
        bigger.append(bytes_);
        bytes_.swap(bigger);
    }

    // The window is full: the start is kept once, and everything before the tail goes. An
    // unfinished line that would not fit in the tail is handed on as it stands.
    void slide() {
        if (head_.empty()) head_.assign(bytes_, 0, char_start_before(bytes_, kKeepHead));
        const std::size_t tail_from = bytes_.size() - kKeepTail;
        if (line_start_ < tail_from) {
            ProgressBatch batch;
            emit_line(bytes_.size());
        }
        bytes_.erase(0, tail_from);
        line_start_ -= tail_from;
        valid_end_ = valid_end_ > tail_from ? valid_end_ - tail_from : 0;
        dropped_ += tail_from;
    }

    void take(std::size_t from) {
        if (!job_) return;
        ProgressBatch batch;  // the block's lines reach the page together
        // One UTF-8 pass over each block instead of one per line: a line ends with a newline, so
        // each line inside the valid run is valid too. The pass goes on from where the last one
        // stopped (a character cut by the block's end, or a bad byte), so no byte is read twice
        // over a long line.
        const std::size_t start = std::max(valid_end_, line_start_);
        valid_end_ = start + valid_utf8_prefix(std::string_view(bytes_).substr(start));
        std::size_t pos = from;
        while (const void* nl = std::memchr(bytes_.data() + pos, '\n', bytes_.size() - pos)) {
            pos = static_cast<std::size_t>(static_cast<const char*>(nl) - bytes_.data()) + 1;
            emit_line(pos, pos <= valid_end_);
        }
    }

    void emit_line(std::size_t end, bool known_valid = false) {
        if (job_) {
            const std::string_view line = std::string_view(bytes_).substr(line_start_, end - line_start_);
            if (known_valid || is_valid_utf8(line)) {
                job_->on_line(line);
            } else {
                lossy_ = true;
                job_->on_line(decode_lossy(line));
            }
        }
        line_start_ = end;
    }

    Fd fd_;
    int stop_fd_;
    JobRef job_;
    std::shared_ptr<ReadersDone> done_;
    std::string bytes_;          // the stream from dropped_ on; all of it until the window fills
    std::string head_;           // the stream's start, once the window has slid
    std::uint64_t dropped_ = 0;  // bytes gone from the front of bytes_ (the head's among them)
    std::size_t line_start_ = 0;
    std::size_t valid_end_ = 0;  // bytes_ from line_start_ up to here are known valid UTF-8
    bool lossy_ = false;         // a line handed to the job was not valid UTF-8
};

thread_local RunRecorder* t_recorder = nullptr;
thread_local int t_kept_fd = -1;

}  // namespace

ChildrenKeep::ChildrenKeep(int fd) { t_kept_fd = fd; }

ChildrenKeep::~ChildrenKeep() { t_kept_fd = -1; }

RunRecorder::RunRecorder() { t_recorder = this; }

RunRecorder::~RunRecorder() { t_recorder = nullptr; }

std::expected<RunOutput, std::error_code> run_process(const std::optional<std::string>& path_value,
                                                      const std::string& program,
                                                      const std::vector<std::string>& args,
                                                      std::chrono::nanoseconds limit) {
    if (t_recorder) t_recorder->runs_.push_back(RunRequest{program, args, limit});
    JobRef job = current_job();
    if (job && job->cancelled()) return RunOutput{.cancelled = true};

    auto out_pipe = make_pipe();
    if (!out_pipe) return std::unexpected(out_pipe.error());
    auto err_pipe = make_pipe();
    if (!err_pipe) return std::unexpected(err_pipe.error());
    Fd stop(::eventfd(0, EFD_CLOEXEC));
    if (stop.get() < 0) return std::unexpected(errno_code());

    // The readers wait on the pipes before the child exists: waking pool threads while the
    // child starts up would only get in its way.
    auto done = std::make_shared<ReadersDone>();
    Reader out_reader(std::move(out_pipe->read), stop.get(), job, done);
    Reader err_reader(std::move(err_pipe->read), stop.get(), job, done);
    auto stop_readers = [&] {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(stop.get(), &one, sizeof one);
        done->wait([] { return std::optional<SteadyClock::duration>(kWaitStep); });
    };

    auto pid = spawn_in_own_group(program, args, path_value,
                                  {.output = out_pipe->write.get(), .error = err_pipe->write.get(), .kept = t_kept_fd});
    out_pipe->write.reset();
    err_pipe->write.reset();
    if (!pid) {
        stop_readers();
        return std::unexpected(pid.error());
    }
    Child child(*pid);

    const auto start = SteadyClock::now();
    const auto deadline =
        limit >= SteadyClock::time_point::max() - start ? SteadyClock::time_point::max() : start + limit;

    RunOutput result;
    std::optional<std::error_code> wait_error;
    bool exited = false;
    while (true) {
        auto now = SteadyClock::now();
        auto remaining = now >= deadline ? SteadyClock::duration::zero() : deadline - now;
        auto status = child.wait_for(std::min<std::chrono::nanoseconds>(remaining, kWaitStep));
        if (!status) {
            wait_error = status.error();
            break;
        }
        if (status->has_value()) {
            result.code = exit_code(**status);
            exited = true;
            break;
        }
        if (job && job->cancelled()) {
            result.cancelled = true;
            break;
        }
        if (SteadyClock::now() >= deadline) {
            result.timed_out = true;
            break;
        }
    }

    if (wait_error) {
        // Leave nothing running behind an error.
        child.hard_kill();
    } else if (!exited) {
        // Stop the group: SIGTERM and the job's grace period first when it has one.
        auto grace = job ? job->grace() : std::nullopt;
        bool ended_in_grace = false;
        if (grace) {
            child.kill_group(SIGTERM);
            auto status = child.wait_for(*grace);
            if (status && status->has_value()) {
                child.kill_group(SIGKILL);  // the rest of the group
                result.code = exit_code(**status);
                ended_in_grace = true;
            }
        }
        if (!ended_in_grace) child.hard_kill();
    } else {
        // The child ended by itself; a descendant may still hold the pipes, perhaps for good.
        // What the child wrote last is in the pipes already: read on briefly, then take what came.
        // The descendant is left alone.
        const auto read_until = std::min(
            SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(kReadAfterExit), deadline);
        done->wait([&]() -> std::optional<SteadyClock::duration> {
            auto now = SteadyClock::now();
            if (now >= read_until || (job && job->cancelled())) return std::nullopt;
            return std::min<SteadyClock::duration>(read_until - now, kWaitStep);
        });
    }

    stop_readers();
    result.stdout_text = out_reader.take_text();
    result.stderr_text = err_reader.take_text();
    if (wait_error) return std::unexpected(*wait_error);
    return result;
}

std::string plugin_output_text(const RunOutput& output) {
    std::string text;
    for (const std::string* stream : {&output.stdout_text, &output.stderr_text}) {
        if (is_blank(*stream)) continue;
        text += trim_white_end(*stream);
        text += '\n';
    }
    if (output.timed_out) text += kStoppedTooLongNote;
    if (output.cancelled) text += kStoppedCancelledNote;
    return redact_tokens(text);
}

}  // namespace tovik
