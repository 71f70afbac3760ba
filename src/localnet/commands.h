// The command bodies of gadget discovery on the local network.
#pragma once

#include "core/app.h"
#include "core/command_args.h"
#include "platform/shell.h"

namespace tovik {

// [{"id", "name", "addr"}, ...] from one run of the plugin's discover, on the blocking pool;
// rejects with "Pairing is not ready." before any run when no launch configuration is stored.
void discover_body(App& app, const CommandArgs& args, const Responder& responder);

}  // namespace tovik
