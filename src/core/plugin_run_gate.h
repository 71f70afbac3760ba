// Holds back the program's own background runs of the plugin program (the status loop, the
// discovery watch) while something must not see the plugin's data folder made again: the install
// flow moving Claude Code's marketplace the long way, which has Claude Code delete that folder and
// then puts the saved copy back. A run already under way is not stopped.
// Any thread; no lock is ever held.
#pragma once

#include <atomic>
#include <cstdint>

namespace tovik {

class PluginRunGate {
public:
    // Holds the gate while it lives; holds nest.
    class [[nodiscard]] Hold {
    public:
        explicit Hold(PluginRunGate& gate) : gate_(gate) { gate_.holds_.fetch_add(1); }
        ~Hold() { gate_.holds_.fetch_sub(1); }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        PluginRunGate& gate_;
    };

    Hold hold() { return Hold(*this); }

    // Whether a background plugin run may start now. Each refusal is counted, so that one can
    // see that runs are waiting.
    bool lets_run() {
        if (holds_.load() == 0) return true;
        refusals_.fetch_add(1);
        return false;
    }

    std::uint64_t refusals() const { return refusals_.load(); }

private:
    std::atomic<std::uint32_t> holds_{0};
    std::atomic<std::uint64_t> refusals_{0};
};

}  // namespace tovik
