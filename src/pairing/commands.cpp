/*
 * Command bodies for pairing and gadget settings. Every body except prepare_pairing_body first
 * asks launch_or_reject for a plugin launch, and stops if that fails. Each body then captures the
 * app state, the launch and the arguments it needs into work that runs off the calling thread, and
 * that work answers the responder with JSON. rename_body goes through run_job_work with an
 * optional "job" argument and answers through answer_outcome. The other bodies use
 * answer_from_pool.
 */
#include "pairing/commands.h"

#include <utility>

#include "common/json.h"
#include "core/command_answer.h"
#include "core/job_command.h"
#include "pairing/code_request.h"
#include "pairing/gadget_settings.h"
#include "pairing/pair.h"
#include "pairing/preparation.h"
#include "plugin/commands.h"
#include "runner/plugin_command_line.h"
#include "runtime/runtime.h"

namespace tovik {

// Preparing needs no plugin launch, so there is no rejection step.
void prepare_pairing_body(App& app, const CommandArgs&, const Responder& responder) {
    answer_from_pool(responder,
                     [state = app.state] { return write_prepare_answer(prepare_pairing_blocking(*state)); });
}

void request_code_body(App& app, const CommandArgs& args, const Responder& responder) {
    // If this is empty, launch_or_reject has already answered the responder, so returning is all
    // that is left.
    auto launch = launch_or_reject(app, responder);
    if (!launch) return;
    answer_from_pool(responder, [state = app.state, launch = std::move(*launch), addr = args.text("addr")] {
        return write_code_request_answer(request_code_blocking(launch, addr, *state));
    });
}

void pair_body(App& app, const CommandArgs& args, const Responder& responder) {
    auto launch = launch_or_reject(app, responder);
    if (!launch) return;
    answer_from_pool(responder, [state = app.state, launch = std::move(*launch), addr = args.text("addr"),
                                 code = args.text("code")] {
        return write_pair_answer(pair_blocking(launch, addr, code, *state));
    });
}

void owner_body(App& app, const CommandArgs& args, const Responder& responder) {
    auto launch = launch_or_reject(app, responder);
    if (!launch) return;
    answer_from_pool(responder,
                     [state = app.state, launch = std::move(*launch), id = args.text("id"),
                      name = args.optional_text("name"), birthday = args.optional_text("birthday")] {
                         return write_ok_message(owner_blocking(launch, id, name, birthday, *state));
                     });
}

void rename_body(App& app, const CommandArgs& args, const Responder& responder) {
    auto launch = launch_or_reject(app, responder);
    if (!launch) return;
    // Of these bodies, only renaming runs as a job. The second callback carries its outcome to the
    // responder.
    run_job_work(
        app, args.optional_text("job"),
        [state = app.state, launch = std::move(*launch), id = args.text("id"), name = args.text("name")] {
            return write_ok_message(rename_gadget(launch, state->child_path(), id, name));
        },
        [responder](Outcome<Json> outcome) { answer_outcome(responder, std::move(outcome)); });
}

void open_settings_body(App& app, const CommandArgs& args, const Responder& responder) {
    auto launch = launch_or_reject(app, responder);
    if (!launch) return;
    answer_from_pool(responder, [state = app.state, launch = std::move(*launch), id = args.text("id")] {
        return write_ok_message(open_gadget_settings(launch, state->child_path(), id));
    });
}

}  // namespace tovik
