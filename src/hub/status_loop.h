// The status loop: about every six seconds it runs the plugin program's `status`, sends the
// answer to the page, keeps the tray's badge and menu current, announces sessions that need the
// user and phones that wait for access, refreshes the plugin's bridge after an update or while
// it is outdated, and starts the app-typing thread when a session may want a typed reply. A pass
// that finds the state's plugin-run gate held runs nothing.
//
// Threads: the loop has a thread of its own; tray changes are carried out on the main thread
// (the shell hands them over). No lock is held while a child runs or the main thread is waited
// for.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

#include "app_typing/typing_pass.h"
#include "bridge/exchange.h"
#include "common/clock.h"
#include "common/json.h"
#include "core/app.h"
#include "core/notification.h"

namespace tovik {

inline constexpr std::string_view kLastRunVersionFile = "last-run-version";

// What tests replace: the clock of the waits, how the bridge-refresh thread is started (tests
// keep it to join it) and how the app-typing pass is started (typing_thread_main on a detached
// thread when empty).
struct StatusLoopSeams {
    Clock* clock = nullptr;                                   // the system clock when null
    std::function<void(std::function<void()>)> start_thread;  // a detached thread when empty
    std::function<void(AppTypingStart)> start_app_typing;
};

// Runs until stop is requested (the program never requests it: the loop ends with the process).
void status_loop(App app, StatusLoopSeams seams = {}, std::stop_token stop = {});

// Starts the loop on a detached thread of its own.
void start_status_loop(App app);

}  // namespace tovik
