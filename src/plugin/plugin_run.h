// Turning a PluginCmd into the plugin program's words and running it under its time limit.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "core/plugin_cmd.h"
#include "core/plugin_launch.h"
#include "runner/plugin_command_line.h"
#include "runner/run_process.h"

namespace tovik {

struct PluginAnswer {
    bool ok = false;
    std::string message;
    std::optional<Json> json;  // an array or an object, keys in the order printed
    bool operator==(const PluginAnswer&) const = default;
};

// {"ok": bool, "message": string, "json": value or null}, keys in this order.
Json plugin_answer_json(const PluginAnswer& answer);

// The command's own words (the launch prefix and "--data" come later), or the message of the first
// check that fails. Pure; any thread.
std::expected<std::vector<std::string>, std::string> plugin_cmd_args(const PluginCmd& cmd,
                                                                     std::string_view marketplace_url);

// The answer a finished run gives: trimmed output text, JSON when standard output is exactly one
// array or object, ok when the exit code is present and 0 and the run was not cancelled.
PluginAnswer plugin_answer_from_run(const RunOutput& run);

// One run at a time of the commands that act on one shared thing, the bridge: two refreshes at
// once would restart it under each other. A caller that finds a run of the same command line
// (launch, words and PATH) under way waits for it and takes its output instead of starting
// another; one with another command line (a forced refresh, or one through a copy of the plugin
// just installed) waits for it to end and then runs its own. A waiter whose job is cancelled stops
// waiting, as a cancelled run. A run stopped by its own job's cancel did not do the work: a waiter
// whose job was not cancelled runs it again. Any thread; the lock is never held across a run.
class SingleFlight {
public:
    struct Key {
        PluginCommandLine line;
        std::optional<std::string> path_value;
        bool operator==(const Key&) const = default;
    };

    RunOutput run(const Key& key, const std::function<RunOutput()>& work);

    // Callers waiting now for a run under way.
    std::uint32_t waiting() const;

private:
    struct Flight {
        Key key;
        std::optional<RunOutput> output;  // set when it lands
    };
    void land(const std::shared_ptr<Flight>& flight, RunOutput output);

    mutable std::mutex mutex_;
    std::condition_variable landed_;
    std::shared_ptr<Flight> under_way_;
    std::uint32_t waiting_ = 0;
};

// The process's bridge refreshes: the status loop's, the page's and the install flow's.
SingleFlight& bridge_refreshes();

// Runs one command as the plugin program and never fails: every failure is inside the answer.
// Sets the grace period of the calling thread's current job for the commands that have one.
// A bridge refresh goes through bridge_refreshes().
// Blocking: call it on the blocking pool or a thread of its own, never on the main thread.
PluginAnswer run_plugin_cmd(const PluginLaunch& launch, const std::optional<std::string>& path_value,
                            const PluginCmd& cmd, std::string_view marketplace_url);

}  // namespace tovik
