// The command bodies of the AI tools: detection, and the plugin program's agent setup and
// status-line link. Each answers from the blocking pool (a pool failure rejects with its text).
#pragma once

#include "core/app.h"
#include "core/command_args.h"
#include "platform/shell.h"

namespace tovik {

// [{"id", "label", "found", "version", "path"}, ...] for the five tools, in table order.
void detect_tools_body(App& app, const CommandArgs& args, const Responder& responder);

// The next three reject with "Pairing is not ready." before anything else when no launch
// configuration is stored.

// [{"id", "label"}, ...] as the plugin program printed them.
void detect_agents_body(App& app, const CommandArgs& args, const Responder& responder);

// {"ok", "message"}; argument "id".
void setup_agent_body(App& app, const CommandArgs& args, const Responder& responder);

// {"ok", "message"}
void link_statusline_body(App& app, const CommandArgs& args, const Responder& responder);

}  // namespace tovik
