// The command body of the channel terminal.
#pragma once

#include "core/app.h"
#include "core/command_args.h"
#include "platform/shell.h"

namespace tovik {

// {"ok", "terminal", "reason", "found", "details"}; the optional "job" follows the work (a
// cancel ends the login-shell check as "notOnPath").
void open_channel_terminal_body(App& app, const CommandArgs& args, const Responder& responder);

}  // namespace tovik
