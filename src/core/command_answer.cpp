/*
 * Turns pool outcomes into responder answers and fetches the plugin launch configuration,
 * rejecting the responder with the error text when either fails.
 */
#include "core/command_answer.h"

namespace tovik {

void answer_outcome(const Responder& responder, Outcome<Json> outcome) {
    if (!outcome) {
        responder.reject(std::move(outcome.error()));
        return;
    }
    responder.resolve(to_json_text(*outcome));
}

std::optional<PluginLaunch> launch_or_reject(App& app, const Responder& responder) {
    auto launch = plugin_launch(*app.state);
    if (!launch) {
        responder.reject(std::move(launch.error()));
        return std::nullopt;
    }
    return std::move(*launch);
}

}  // namespace tovik
