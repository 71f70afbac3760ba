// The program's asynchronous run time: a fixed pool of workers for tasks, and an elastic pool
// for blocking work (child processes, dialogs, downloads) that grows whenever every thread is
// busy, so a job that blocks for an hour never starves other commands.
//
// A command body reads best as: spawn a task; inside it, move blocking work to the blocking
// pool and answer from the continuation:
//
//   runtime.spawn([responder, title] {
//     runtime.spawn_blocking([title] { return pick(title); })
//         .then([responder](Outcome<std::optional<std::string>> chosen) { ... });
//   });
//
// Exceptions never leave a pool: a throwing task is logged to stderr and its Future carries
// the error text ("task failed: ..."); the pool goes on.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace tovik {

// The result of a task: its value, or the text of why it did not finish.
template <typename T>
using Outcome = std::expected<T, std::string>;

// Logs one line "tovik: <where>: <text>" to stderr, for failures that have nowhere else to go.
void log_failure(std::string_view where, std::string_view text);

// Describes the exception being handled; call only inside a catch block.
std::string current_exception_text();

namespace detail {

template <typename R>
struct OutcomeOf {
    using type = R;
};
template <typename T>
struct OutcomeOf<std::expected<T, std::string>> {
    using type = T;
};
// Work that already answers Outcome<T> gives a Future<T>: one error channel, not two.
template <typename R>
using outcome_value_t = typename OutcomeOf<R>::type;

template <typename T, typename F>
Outcome<T> run_captured(F& fn, std::string_view where) {
    using R = std::invoke_result_t<F&>;
    try {
        if constexpr (std::is_void_v<R>) {
            fn();
            return {};
        } else {
            return fn();
        }
    } catch (...) {
        std::string text = "task failed: " + current_exception_text();
        log_failure(where, text);
        return std::unexpected(std::move(text));
    }
}

template <typename T>
class FutureState {
public:
    using Continuation = std::move_only_function<void(Outcome<T>)>;

    // The first value wins; later ones are dropped.
    void set(Outcome<T> value) {
        std::unique_lock lock(mu_);
        if (settled_) return;
        settled_ = true;
        if (next_) {
            Continuation next = std::move(next_);
            lock.unlock();
            run_continuation(next, std::move(value));
            return;
        }
        value_ = std::move(value);
        lock.unlock();
        cv_.notify_all();
    }

    void then(Continuation next) {
        std::unique_lock lock(mu_);
        if (!value_) {
            next_ = std::move(next);
            return;
        }
        Outcome<T> value = std::move(*value_);
        value_.reset();
        lock.unlock();
        run_continuation(next, std::move(value));
    }

    Outcome<T> take() {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [&] { return value_.has_value(); });
        Outcome<T> value = std::move(*value_);
        value_.reset();
        return value;
    }

    bool wait_for(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mu_);
        return cv_.wait_for(lock, timeout, [&] { return value_.has_value(); });
    }

    bool ready() {
        std::lock_guard lock(mu_);
        return value_.has_value();
    }

private:
    static void run_continuation(Continuation& next, Outcome<T> value) {
        try {
            next(std::move(value));
        } catch (...) {
            log_failure("continuation", current_exception_text());
        }
    }

    std::mutex mu_;
    std::condition_variable cv_;
    std::optional<Outcome<T>> value_;
    Continuation next_;
    bool settled_ = false;
};

}  // namespace detail

// The one-shot result of spawn or spawn_blocking. Move-only; get() or then() consumes it.
// Dropping a Future is fine: the task still runs.
template <typename T>
class Future {
public:
    Future() = default;
    explicit Future(std::shared_ptr<detail::FutureState<T>> state) : state_(std::move(state)) {}

    bool valid() const { return state_ != nullptr; }
    bool ready() const { return state_ && state_->ready(); }

    // Waits for the result. Blocks the calling thread: never call it on a fixed-pool worker
    // (use then() there); it is meant for blocking-pool threads, background threads and tests.
    Outcome<T> get() {
        auto state = std::move(state_);
        return state->take();
    }

    // Waits up to timeout; true when the result is there.
    bool wait_for(std::chrono::milliseconds timeout) const { return state_->wait_for(timeout); }

    // Runs next(result) once: at once on this thread when the result is already there,
    // otherwise on the thread that delivers it (a blocking-pool thread for spawn_blocking,
    // a worker for spawn). Exceptions from next are logged and dropped.
    void then(std::move_only_function<void(Outcome<T>)> next) && {
        auto state = std::move(state_);
        state->then(std::move(next));
    }

private:
    std::shared_ptr<detail::FutureState<T>> state_;
};

template <typename F>
using future_for_t = Future<detail::outcome_value_t<std::invoke_result_t<std::decay_t<F>&>>>;

struct RuntimeOptions {
    std::size_t workers = 0;  // 0: one per hardware thread, at least 2
    std::chrono::milliseconds blocking_idle = std::chrono::seconds(10);  // then an idle thread ends
};

class Runtime {
public:
    explicit Runtime(RuntimeOptions options = {});
    // Same as shutdown().
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // Runs task on the fixed pool. The task must not block for long; it moves blocking work to
    // spawn_blocking.
    template <typename F>
    future_for_t<F> spawn(F&& task) {
        return schedule(std::forward<F>(task), false);
    }

    // Runs work on the blocking pool: an idle thread takes it, or a new thread starts. Threads
    // are reused, so work that sets per-thread state (such as the current job) restores it
    // before returning, and no work assumes a fresh thread.
    template <typename F>
    future_for_t<F> spawn_blocking(F&& work) {
        return schedule(std::forward<F>(work), true);
    }

    // Lets queued tasks finish, then joins every thread. Work spawned afterwards fails at once
    // with "the run time has stopped". Waits for blocking work that is still running. Call it
    // from a thread of neither pool.
    void shutdown();

    std::size_t worker_count() const;
    std::size_t blocking_threads() const;
    std::size_t idle_blocking_threads() const;
    // True on a thread of this run time's fixed pool.
    bool on_worker() const;

    // The process-wide run time, made on first use and never destroyed: at exit, blocking work
    // may still hold its threads, and the process ends them.
    static Runtime& global();

private:
    using Job = std::move_only_function<void()>;
    struct FixedPool;
    struct BlockingPool;

    template <typename F>
    future_for_t<F> schedule(F&& fn, bool blocking) {
        using Fn = std::decay_t<F>;
        using T = detail::outcome_value_t<std::invoke_result_t<Fn&>>;
        auto state = std::make_shared<detail::FutureState<T>>();
        Job job = [state, fn = Fn(std::forward<F>(fn)), blocking]() mutable {
            state->set(detail::run_captured<T>(fn, blocking ? "blocking task" : "task"));
        };
        if (!submit(std::move(job), blocking)) state->set(std::unexpected(std::string(kStopped)));
        return Future<T>(std::move(state));
    }

    bool submit(Job job, bool blocking);

    static constexpr std::string_view kStopped = "the run time has stopped";

    std::unique_ptr<FixedPool> fixed_;
    std::unique_ptr<BlockingPool> blocking_;
};

// The process-wide run time's spawn and spawn_blocking.
template <typename F>
future_for_t<F> spawn(F&& task) {
    return Runtime::global().spawn(std::forward<F>(task));
}

template <typename F>
future_for_t<F> spawn_blocking(F&& work) {
    return Runtime::global().spawn_blocking(std::forward<F>(work));
}

}  // namespace tovik
