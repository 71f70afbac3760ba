/*
 * Answers the discover command. It checks for a stored launch configuration on the calling thread,
 * then runs one discovery on the blocking pool. It resolves with the answer's JSON text, or
 * rejects with the pool's error.
 */
#include "localnet/commands.h"

#include <utility>

#include "common/json.h"
#include "localnet/discover.h"
#include "runner/plugin_command_line.h"
#include "runtime/runtime.h"

namespace tovik {

void discover_body(App& app, const CommandArgs&, const Responder& responder) {
    auto launch = plugin_launch(*app.state);
    if (!launch) {
        responder.reject(std::move(launch.error()));
        return;
    }
    spawn_blocking([state = app.state, launch = std::move(*launch)] {
        return to_json_text(discover_answer(run_discover(launch, state->child_path())));
    }).then([responder](Outcome<std::string> answer) {
        if (!answer) {
            responder.reject(std::move(answer.error()));
            return;
        }
        responder.resolve(std::move(*answer));
    });
}

}  // namespace tovik
