// Turning the GTK loop from a test until something holds.
#pragma once

#include <glib.h>

#include <chrono>
#include <functional>

namespace tovik::testing {

// Runs the GTK loop until done() holds or the timeout passes; returns done().
inline bool pump_until(const std::function<bool()>& done,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
    }
    return true;
}

}  // namespace tovik::testing
