#include "plugin/plugin_run.h"

#include <array>
#include <chrono>
#include <cstdlib>
#include <span>

#include "common/unicode.h"
#include "jobs/job.h"
#include "plugin/plugin_arms.h"
#include "runner/plugin_command_line.h"

namespace tovik {
namespace {

// How often a caller waiting for a run under way looks at its job's cancel.
constexpr std::chrono::milliseconds kWaitSlice{50};

using ArmTable = std::array<ArgsArm, kPluginVariantCount>;

// One arm per variant, by index, joined from the families' rows. A variant without an arm, or one
// claimed by two families, is a wiring bug and stops the program on first use.
const ArmTable& arm_table() {
    static const ArmTable table = [] {
        ArmTable arms{};
        for (const std::span<const ArmRow> family :
             {status_arms(), phone_arms(), server_arms(), apps_arms(), alerts_arms()}) {
            for (const ArmRow& row : family) {
                ArgsArm& slot = arms[static_cast<std::size_t>(row.tag)];
                if (slot) std::abort();
                slot = row.arm;
            }
        }
        for (const ArgsArm arm : arms) {
            if (!arm) std::abort();
        }
        return arms;
    }();
    return table;
}

}  // namespace

ArgsResult plugin_cmd_args(const PluginCmd& cmd, std::string_view marketplace_url) {
    return arm_table()[static_cast<std::size_t>(cmd.tag())](cmd, marketplace_url);
}

Json plugin_answer_json(const PluginAnswer& answer) {
    Json out = Json::object();
    out["ok"] = answer.ok;
    out["message"] = answer.message;
    out["json"] = answer.json ? *answer.json : Json(nullptr);
    return out;
}

PluginAnswer plugin_answer_from_run(const RunOutput& run) {
    PluginAnswer answer;
    // A cancelled child may still exit 0 on its way out; what it was asked to do is not done.
    answer.ok = run.succeeded() && !run.cancelled;
    answer.message = std::string(trim_white(plugin_output_text(run)));
    const std::string_view out = trim_white(run.stdout_text);
    if (!out.empty()) {
        if (auto doc = parse_json(out); doc && (doc->is_array() || doc->is_object()))
            answer.json = std::move(*doc);
    }
    return answer;
}

RunOutput SingleFlight::run(const Key& key, const std::function<RunOutput()>& work) {
    const JobRef job = current_job();
    std::unique_lock lock(mutex_);
    while (under_way_) {
        const std::shared_ptr<Flight> flight = under_way_;
        ++waiting_;
        while (!flight->output) {
            if (job && job->cancelled()) {
                --waiting_;
                return RunOutput{.cancelled = true};
            }
            landed_.wait_for(lock, kWaitSlice);
        }
        --waiting_;
        if (flight->key == key && !flight->output->cancelled) return *flight->output;
        // Under way now: nothing, or the run of a caller that woke first.
    }
    const auto flight = std::make_shared<Flight>(Flight{key, std::nullopt});
    under_way_ = flight;
    lock.unlock();

    RunOutput output;
    try {
        output = work();
    } catch (...) {
        land(flight, RunOutput{});  // as a failed run: its waiters must not wait forever
        throw;
    }
    land(flight, output);
    return output;
}

void SingleFlight::land(const std::shared_ptr<Flight>& flight, RunOutput output) {
    {
        std::lock_guard lock(mutex_);
        flight->output = std::move(output);
        under_way_.reset();
    }
    landed_.notify_all();
}

std::uint32_t SingleFlight::waiting() const {
    std::lock_guard lock(mutex_);
    return waiting_;
}

SingleFlight& bridge_refreshes() {
    static SingleFlight flights;
    return flights;
}

PluginAnswer run_plugin_cmd(const PluginLaunch& launch, const std::optional<std::string>& path_value,
                            const PluginCmd& cmd, std::string_view marketplace_url) {
    if (const auto grace = plugin_cmd_grace_secs(cmd)) {
        if (const JobRef job = current_job()) job->set_grace(std::chrono::seconds(*grace));
    }
    auto args = plugin_cmd_args(cmd, marketplace_url);
    if (!args) return PluginAnswer{false, std::move(args.error()), std::nullopt};
    const auto run = [&] { return run_plugin_program(launch, path_value, *args, plugin_cmd_limit_secs(cmd)); };
    if (cmd.tag() != PluginTag::bridgeRefresh) return plugin_answer_from_run(run());
    return plugin_answer_from_run(bridge_refreshes().run({plugin_command_line(launch, *args), path_value}, run));
}

}  // namespace tovik
