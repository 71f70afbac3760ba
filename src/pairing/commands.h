// The command bodies of pairing and of the gadget's owner, name and settings page. Each but
// prepare_pairing rejects with "Pairing is not ready." before any work when no launch
// configuration is stored; the work runs on the blocking pool and a pool failure rejects with
// its text.
#pragma once

#include "core/app.h"
#include "core/command_args.h"
#include "platform/shell.h"

namespace tovik {

// {"Ok": null} or {"Err": {"key", ["reason"]}}.
void prepare_pairing_body(App& app, const CommandArgs& args, const Responder& responder);

// "addr": {"result", ["seconds" | "message"], "localNetwork"}; no job.
void request_code_body(App& app, const CommandArgs& args, const Responder& responder);

// "addr", "code": {"result", ..., "localNetwork"}; no job.
void pair_body(App& app, const CommandArgs& args, const Responder& responder);

// "id", optional "name" and "birthday": {"ok", "message"}.
void owner_body(App& app, const CommandArgs& args, const Responder& responder);

// "id", "name", optional "job": {"ok", "message"}, under the job when its id is usable.
void rename_body(App& app, const CommandArgs& args, const Responder& responder);

// "id": {"ok", "message"}.
void open_settings_body(App& app, const CommandArgs& args, const Responder& responder);

}  // namespace tovik
