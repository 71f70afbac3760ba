#include "tools/commands.h"

#include <string>
#include <utility>

#include "common/json.h"
#include "runner/plugin_command_line.h"
#include "runtime/runtime.h"
#include "tools/agents.h"
#include "tools/detection.h"

namespace tovik {

namespace {

template <typename Work>
void answer_from_pool(const Responder& responder, Work work) {
    spawn_blocking(std::move(work)).then([responder](Outcome<Json> outcome) {
        if (!outcome) {
            responder.reject(std::move(outcome.error()));
            return;
        }
        responder.resolve(to_json_text(*outcome));
    });
}

// The stored launch configuration, or the rejection already sent.
std::optional<PluginLaunch> launch_or_reject(App& app, const Responder& responder) {
    auto launch = plugin_launch(*app.state);
    if (!launch) {
        responder.reject(std::move(launch.error()));
        return std::nullopt;
    }
    return std::move(*launch);
}

}  // namespace

void detect_tools_body(App& app, const CommandArgs&, const Responder& responder) {
    answer_from_pool(responder,
                     [state = app.state] { return write_tool_infos(detect_tools_blocking(*state)); });
}

void detect_agents_body(App& app, const CommandArgs&, const Responder& responder) {
    auto launch = launch_or_reject(app, responder);
    if (!launch) return;
    answer_from_pool(responder, [state = app.state, launch = std::move(*launch)] {
        return write_agent_infos(detect_agents_blocking(launch, *state));
    });
}

void setup_agent_body(App& app, const CommandArgs& args, const Responder& responder) {
    // The configuration is checked before the id: without one, every id gets the same error.
    auto launch = launch_or_reject(app, responder);
    if (!launch) return;
    answer_from_pool(responder, [state = app.state, launch = std::move(*launch), id = args.text("id")] {
        return write_ok_message(setup_agent_blocking(launch, *state, id));
    });
}

void link_statusline_body(App& app, const CommandArgs&, const Responder& responder) {
    auto launch = launch_or_reject(app, responder);
    if (!launch) return;
    answer_from_pool(responder, [state = app.state, launch = std::move(*launch)] {
        return write_ok_message(link_statusline_blocking(launch, *state));
    });
}

}  // namespace tovik
