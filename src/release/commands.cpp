/*
 * Command bodies that move their work to the blocking pool and answer the responder with its
 * result. Most hand the pool's Outcome<Json> to json_answer. The job-aware ones pass the optional
 * "job" argument to run_job_work. The uninstall runs two pool steps, one after the other: first
 * the shell's part, then the job's flow.
 */
#include "release/commands.h"

#include <utility>

#include "common/json.h"
#include "core/command_answer.h"
#include "core/job_command.h"
#include "core/setup_marker.h"
#include "install/claude_flow.h"
#include "release/setup_flows.h"
#include "release/standalone_setup.h"
#include "runner/plugin_command_line.h"
#include "runtime/runtime.h"

namespace tovik {

namespace {

// The responder is copied into the callback because the callback runs after the body has returned,
// once the pool's work is done.
auto json_answer(const Responder& responder) {
    return [responder](Outcome<Json> outcome) { answer_outcome(responder, std::move(outcome)); };
}

}  // namespace

void forget_setup(Shell& shell) {
    (void)shell.disable_autostart();
    // The marker is removed only when the app data folder is known. Both results are dropped, so
    // neither step can stop the uninstall.
    if (const auto folder = shell.app_data_dir()) (void)remove_setup_marker(*folder);
}

void install_runtime_body(App& app, const CommandArgs&, const Responder& responder) {
    spawn_blocking([state = app.state, shell = &app.shell] {
        return write_install_runtime_answer(install_runtime_blocking(*state, install_progress_events(*shell)));
    }).then(json_answer(responder));
}

void claude_tool_set_body(App& app, const CommandArgs& args, const Responder& responder) {
    run_job_work(
        app, args.optional_text("job"),
        [state = app.state, on = args.flag("on")] { return write_ok_message(setup_via_claude(*state, on)); },
        json_answer(responder));
}

void update_runtime_body(App& app, const CommandArgs& args, const Responder& responder) {
    run_job_work(
        app, args.optional_text("job"), [state = app.state] { return write_runtime_update(update_runtime_flow(*state)); },
        json_answer(responder));
}

void uninstall_tovik_body(App& app, const CommandArgs& args, const Responder& responder) {
    // The shell's calls wait for the main thread, so they run on the blocking pool too.
    spawn_blocking([shell = &app.shell] { forget_setup(*shell); })
        .then([app, job = args.optional_text("job"), purge = args.flag("purge"), responder](Outcome<void> done) mutable {
            // Here the pool step itself failed, not forget_setup (which ignores its own failures).
            // The uninstall flow is then never started.
            if (!done) {
                responder.reject(std::move(done.error()));
                return;
            }
            run_job_work(
                app, job, [state = app.state, purge] { return write_ok_message(uninstall_flow(*state, purge)); },
                json_answer(responder));
        });
}

void auto_update_body(App& app, const CommandArgs&, const Responder& responder) {
    // The launch is looked up on the calling thread, before any pool work. Without one, the
    // command rejects at once and nothing is spawned.
    auto launch = plugin_launch(*app.state);
    if (!launch) {
        responder.reject(std::move(launch.error()));
        return;
    }
    spawn_blocking([state = app.state, launch = std::move(*launch)] {
        return write_ok_message(run_auto_update(launch, *state));
    }).then(json_answer(responder));
}

}  // namespace tovik
