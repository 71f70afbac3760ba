/*
 * Connects the AI tool commands to the blocking pool. Each body captures the shared state by
 * value, and the plugin commands also capture the launch configuration. A body returns early when
 * launch_or_reject has already answered; otherwise it answers with the JSON of the blocking call.
 */
#include "tools/commands.h"

#include <string>
#include <utility>

#include "common/json.h"
#include "core/command_answer.h"
#include "runner/plugin_command_line.h"
#include "runtime/runtime.h"
#include "tools/agents.h"
#include "tools/detection.h"

namespace tovik {

void detect_tools_body(App& app, const CommandArgs&, const Responder& responder) {
    answer_from_pool(responder,
                     [state = app.state] { return write_tool_infos(detect_tools_blocking(*state)); });
}

void detect_agents_body(App& app, const CommandArgs&, const Responder& responder) {
    // An empty launch means the responder has already been rejected, so nothing else may answer
    // it.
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
    // The id is read now, on the calling thread, and held by value, so args need not outlive this
    // call.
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
