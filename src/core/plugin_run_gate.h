// Keeps runs of the plugin program away from the plugin's data folder while the install flow
// moves Claude Code's marketplace the long way: Claude Code deletes that folder, and any plugin
// run meanwhile would make it again with a fresh key in place of the one the phones know.
// The holder first waits for the runs already under way; every new run waits while it is held.
// There is one gate per process, as there is one data folder. Any thread; the lock is never held
// across a wait.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

namespace tovik {

class PluginRunGate {
public:
    // Holds the gate while it lives; holds nest.
    class [[nodiscard]] Hold {
    public:
        explicit Hold(PluginRunGate& gate) : gate_(gate) { gate_.change(holds_delta, +1); }
        ~Hold() { gate_.change(holds_delta, -1); }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        PluginRunGate& gate_;
    };

    // A run under way while it lives.
    class [[nodiscard]] Run {
    public:
        Run(Run&& other) noexcept : gate_(other.gate_) { other.gate_ = nullptr; }
        ~Run() {
            if (gate_) gate_->change(runs_delta, -1);
        }
        Run(const Run&) = delete;
        Run& operator=(const Run&) = delete;
        Run& operator=(Run&&) = delete;

    private:
        friend class PluginRunGate;
        explicit Run(PluginRunGate& gate) : gate_(&gate) {}
        PluginRunGate* gate_;
    };

    Hold hold() { return Hold(*this); }

    // Waits up to slice for the gate to be free and then counts a run under way; false when it
    // was still held. Callers loop, looking at their cancel between slices.
    bool enter_for(std::chrono::nanoseconds slice, std::optional<Run>& run);

    // Whether a background loop may start a run now (it does not wait). Each refusal is counted,
    // so that one can see that runs are waiting.
    bool lets_run();

    // For the holder: waits up to bound for the runs under way to end. False when some remain.
    bool wait_for_runs(std::chrono::nanoseconds bound);

    std::uint64_t refusals() const;
    std::uint32_t runs_under_way() const;

private:
    static constexpr int holds_delta = 0;
    static constexpr int runs_delta = 1;
    void change(int which, int delta);

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::uint32_t holds_ = 0;
    std::uint32_t runs_ = 0;
    std::uint64_t refusals_ = 0;
};

// The process's gate.
PluginRunGate& plugin_run_gate();

}  // namespace tovik
