// The command bodies of the standalone setup, the runtime update, connecting to Claude Code, the
// uninstall and the plugin's auto-update switch. Each moves its work to the blocking pool and
// answers from there (a pool failure rejects with its text).
#pragma once

#include "core/app.h"
#include "core/command_args.h"
#include "platform/shell.h"

namespace tovik {

// {"Ok": bool} or {"Err": {"key", "details"}}; progress as "install-progress" events; no job.
void install_runtime_body(App& app, const CommandArgs& args, const Responder& responder);

// {"ok", "message"}; "on" connects or disconnects; under the job named by "job" when usable.
void claude_tool_set_body(App& app, const CommandArgs& args, const Responder& responder);

// {"runtime", "version", "claude"}; under the job named by "job" when usable.
void update_runtime_body(App& app, const CommandArgs& args, const Responder& responder);

// {"ok", "message"}; launch at login and the setup-done marker go first, then the runs of
// "purge" under the job named by "job" when usable.
void uninstall_tovik_body(App& app, const CommandArgs& args, const Responder& responder);

// {"ok", "message"}; rejects with "Pairing is not ready." when no launch is stored; no job.
void auto_update_body(App& app, const CommandArgs& args, const Responder& responder);

// Switches launch at login off and removes the setup-done marker, ignoring every failure. Waits
// for the main thread: call it from the blocking pool.
void forget_setup(Shell& shell);

}  // namespace tovik
