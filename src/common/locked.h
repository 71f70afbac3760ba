// A value behind its own lock. Held only to copy, compare or replace: never across a wait or a
// child run.
#pragma once

#include <mutex>
#include <utility>

namespace tovik {

template <typename T>
class Locked {
public:
    Locked() = default;
    explicit Locked(T value) : value_(std::move(value)) {}
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

    T get() const {
        std::lock_guard lock(mutex_);
        return value_;
    }

    void set(T value) {
        std::lock_guard lock(mutex_);
        value_ = std::move(value);
    }

    // Replaces the value and gives the old one, which the caller drops after the lock is gone.
    T exchange(T value) {
        std::lock_guard lock(mutex_);
        return std::exchange(value_, std::move(value));
    }

    // Runs fn(T&) under the lock and gives its result.
    template <typename F>
    decltype(auto) with(F&& fn) {
        std::lock_guard lock(mutex_);
        return std::forward<F>(fn)(value_);
    }

    template <typename F>
    decltype(auto) with(F&& fn) const {
        std::lock_guard lock(mutex_);
        return std::forward<F>(fn)(value_);
    }

private:
    mutable std::mutex mutex_;
    T value_{};
};

}  // namespace tovik
