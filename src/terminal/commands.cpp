/*
 * Hands the blocking channel-terminal work to the job runner and answers the responder with its
 * JSON result.
 */
#include "terminal/commands.h"

#include <utility>

#include "common/json.h"
#include "core/command_answer.h"
#include "core/job_command.h"
#include "terminal/channel_terminal.h"

namespace tovik {

void open_channel_terminal_body(App& app, const CommandArgs& args, const Responder& responder) {
    // The lambda keeps its own copy of the state pointer, so the work can still run after this
    // body returns.
    run_job_work(
        app, args.optional_text("job"),
        [state = app.state] { return write_channel_terminal_result(channel_terminal(*state)); },
        [responder](Outcome<Json> outcome) { answer_outcome(responder, std::move(outcome)); });
}

}  // namespace tovik
