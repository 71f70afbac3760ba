/*
 * Four command bodies that hand the Claude Code checks, the plugin install and the plugin update
 * to blocking work, each capturing a copy of app.state so the work no longer reads app itself;
 * three answer through answer_from_pool, the update through the job runner.
 */
#include "install/commands.h"

#include <utility>

#include "common/json.h"
#include "core/command_answer.h"
#include "core/job_command.h"
#include "install/claude_find.h"
#include "install/claude_flow.h"
#include "install/claude_install.h"
#include "install/claude_state.h"
#include "runtime/runtime.h"

namespace tovik {

void check_claude_body(App& app, const CommandArgs&, const Responder& responder) {
    answer_from_pool(responder, [state = app.state] { return write_claude_check(check_claude_blocking(*state)); });
}

void claude_tool_state_body(App& app, const CommandArgs&, const Responder& responder) {
    answer_from_pool(responder,
                     [state = app.state] { return write_claude_tool_state(claude_tool_state_blocking(*state)); });
}

void install_plugin_body(App& app, const CommandArgs&, const Responder& responder) {
    // The shell is taken by address, so app.shell must still exist when the pooled install sends
    // its progress events.
    answer_from_pool(responder, [state = app.state, shell = &app.shell] {
        return write_install_answer(install_plugin_blocking(*state, install_progress_events(*shell)));
    });
}

void update_claude_plugin_body(App& app, const CommandArgs& args, const Responder& responder) {
    run_job_work(
        app, args.optional_text("job"), [state = app.state] { return write_update_result(update_claude_plugin_work(*state)); },
        [responder](Outcome<Json> outcome) { answer_outcome(responder, std::move(outcome)); });
}

}  // namespace tovik
