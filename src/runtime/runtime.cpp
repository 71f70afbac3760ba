/*
 * Runs jobs on two thread pools. The fixed pool starts its workers at construction and keeps them.
 * The blocking pool starts a thread whenever the queued jobs outnumber the idle threads, and each
 * thread ends after idle_limit without work. Each job runs through run_job, which logs any
 * exception instead of letting it end the thread. Shutdown drains the fixed pool before the
 * blocking pool, because fixed-pool jobs may still submit blocking work.
 */
#include "runtime/runtime.h"

#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <exception>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

namespace tovik {

void log_failure(std::string_view where, std::string_view text) {
    // One write per line so lines of concurrent failures do not interleave.
    std::string line = "tovik: ";
    line.append(where).append(": ").append(text).push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stderr);
}

// Must be called inside a catch handler: it rethrows the active exception to read its text, and
// with none active the throw calls std::terminate.
std::string current_exception_text() {
    try {
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown exception";
    }
}

namespace {

// Only fixed-pool threads set this, to their pool's address, so on_worker is false for blocking
// threads and for another Runtime's workers.
thread_local const void* tl_worker_of = nullptr;

void name_thread(const char* name) { pthread_setname_np(pthread_self(), name); }

void run_job(std::move_only_function<void()>& job, std::string_view where) {
    try {
        job();
    } catch (...) {
        log_failure(where, current_exception_text());
    }
}

}  // namespace

struct Runtime::FixedPool {
    std::mutex mu;
    std::condition_variable cv;
    std::deque<Job> queue;
    std::vector<std::thread> threads;
    bool stop = false;

    explicit FixedPool(std::size_t count) {
        threads.reserve(count);
        for (std::size_t i = 0; i < count; ++i) threads.emplace_back([this] { loop(); });
    }

    void loop() {
        name_thread("tovik-worker");
        tl_worker_of = this;
        std::unique_lock lock(mu);
        for (;;) {
            // On stop, the remaining queued jobs still run; a thread returns only once the queue
            // is empty.
            cv.wait(lock, [&] { return stop || !queue.empty(); });
            if (queue.empty()) return;  // stopping and drained
            Job job = std::move(queue.front());
            queue.pop_front();
            lock.unlock();
            run_job(job, "task");
            job = nullptr;  // its captures may spawn or post; let them go before relocking
            lock.lock();
        }
    }

    bool submit(Job job) {
        {
            std::lock_guard lock(mu);
            if (stop) return false;
            queue.push_back(std::move(job));
        }
        // Notifying after the lock is released keeps the woken thread from blocking at once on mu.
        cv.notify_one();
        return true;
    }

    void shutdown() {
        std::vector<std::thread> joining;
        {
            std::lock_guard lock(mu);
            stop = true;
            // Swapping under the lock makes worker_count read 0 afterwards and a second shutdown
            // join nothing.
            joining.swap(threads);
        }
        cv.notify_all();
        // Joined outside the lock because the workers need mu to drain the queue.
        for (auto& t : joining) t.join();
    }
};

// Threads start on demand and end after blocking_idle without work. A thread that ends cannot
// join itself, so it parks its handle in `retired` for the next submit or shutdown to join.
struct Runtime::BlockingPool {
    std::mutex mu;
    std::condition_variable cv;
    std::condition_variable all_gone;
    std::deque<Job> queue;
    std::unordered_map<std::thread::id, std::thread> threads;
    std::vector<std::thread> retired;
    std::size_t idle = 0;
    bool stop = false;
    std::chrono::milliseconds idle_limit;

    explicit BlockingPool(std::chrono::milliseconds limit) : idle_limit(limit) {}

    void loop() {
        name_thread("tovik-blocking");
        std::unique_lock lock(mu);
        for (;;) {
            if (queue.empty()) {
                if (stop) break;
                ++idle;
                // Returns false only when idle_limit passes with no job and no stop.
                bool woken = cv.wait_for(lock, idle_limit, [&] { return stop || !queue.empty(); });
                --idle;
                if (!woken) break;  // idle for too long
                continue;
            }
            Job job = std::move(queue.front());
            queue.pop_front();
            lock.unlock();
            run_job(job, "blocking task");
            job = nullptr;
            lock.lock();
        }
        // start_thread_locked inserts the handle while holding mu, which loop locks first, so the
        // handle is already in the map when the thread looks for it.
        auto self = threads.find(std::this_thread::get_id());
        if (self != threads.end()) {
            retired.push_back(std::move(self->second));
            threads.erase(self);
        }
        if (threads.empty()) all_gone.notify_all();
    }

    bool submit(Job job) {
        std::vector<std::thread> finished;
        {
            std::lock_guard lock(mu);
            if (stop) return false;
            queue.push_back(std::move(job));
            // Retired threads have left loop and released mu, so joining them outside the lock
            // finishes promptly.
            finished.swap(retired);
            // Every queued job needs a thread of its own: an idle one, or a new one.
            if (idle >= queue.size()) {
                cv.notify_one();
            } else {
                start_thread_locked();
            }
        }
        for (auto& t : finished) t.join();
        return true;
    }

    void start_thread_locked() {
        try {
            std::thread t([this] { loop(); });
            auto id = t.get_id();
            threads.emplace(id, std::move(t));
        } catch (const std::system_error& e) {
            log_failure("blocking pool", std::string("cannot start a thread: ") + e.what());
            // With no thread at all the queued work would wait for ever.
            if (threads.empty()) std::abort();
        }
    }

    void shutdown() {
        std::unique_lock lock(mu);
        stop = true;
        cv.notify_all();
        // Threads break only once stopped with an empty queue, so every queued job runs before
        // this returns.
        all_gone.wait(lock, [&] { return threads.empty(); });
        std::vector<std::thread> finished = std::move(retired);
        // A moved-from vector is only valid, not guaranteed empty, so it is cleared.
        retired.clear();
        lock.unlock();
        for (auto& t : finished) t.join();
    }

    std::size_t thread_count() {
        std::lock_guard lock(mu);
        return threads.size();
    }

    std::size_t idle_count() {
        std::lock_guard lock(mu);
        return idle;
    }
};

Runtime::Runtime(RuntimeOptions options) {
    std::size_t workers = options.workers;
    // Zero means the hardware count, at least 2, since hardware_concurrency may report 0.
    if (workers == 0) workers = std::max<std::size_t>(2, std::thread::hardware_concurrency());
    fixed_ = std::make_unique<FixedPool>(workers);
    blocking_ = std::make_unique<BlockingPool>(options.blocking_idle);
}

Runtime::~Runtime() { shutdown(); }

void Runtime::shutdown() {
    // Tasks may still hand work to the blocking pool while the fixed pool drains.
    fixed_->shutdown();
    blocking_->shutdown();
}

bool Runtime::submit(Job job, bool blocking) {
    return blocking ? blocking_->submit(std::move(job)) : fixed_->submit(std::move(job));
}

std::size_t Runtime::worker_count() const {
    // Reads the fixed pool under its own mutex; after shutdown this is 0.
    std::lock_guard lock(fixed_->mu);
    return fixed_->threads.size();
}

std::size_t Runtime::blocking_threads() const { return blocking_->thread_count(); }

std::size_t Runtime::idle_blocking_threads() const { return blocking_->idle_count(); }

bool Runtime::on_worker() const { return tl_worker_of == fixed_.get(); }

Runtime& Runtime::global() {
    // Never deleted, so its destructor and shutdown do not run at exit; static initialisation
    // makes the first call thread-safe.
    static Runtime* const instance = new Runtime();
    return *instance;
}

}  // namespace tovik
