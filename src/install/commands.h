// The command bodies of Claude Code's checks and of the plugin's install and update through it; each moves its work to the blocking pool and
// answers from there (a pool failure rejects with its text).
#pragma once

#include "core/app.h"
#include "core/command_args.h"
#include "platform/shell.h"

namespace tovik {

// {"found", "path", "version", "tooOld", "minVersion"}
void check_claude_body(App& app, const CommandArgs& args, const Responder& responder);

// {"found", "tooOld", "connected", "pluginVersion", "minVersion"}
void claude_tool_state_body(App& app, const CommandArgs& args, const Responder& responder);

// {"Ok": {"updated": ...}} or {"Err": {"key", "details"}}; progress as "install-progress"
// events; no job.
void install_plugin_body(App& app, const CommandArgs& args, const Responder& responder);

// {"ok", "key", "details"}; quiet, under the job named by "job" when that id is usable.
void update_claude_plugin_body(App& app, const CommandArgs& args, const Responder& responder);

}  // namespace tovik
