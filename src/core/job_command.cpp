/*
 * Registers a command's job only for a usable id, returning the id with its handle for later
 * unregistering.
 */
#include "core/job_command.h"

namespace tovik {

std::optional<CommandJob> register_command_job(App& app, const std::optional<std::string>& id) {
    if (!id || !is_usable_job_id(*id)) return std::nullopt;
    JobRef handle = app.state->jobs.register_job(*id, job_progress_callback(app.shell, *id));
    return CommandJob{*id, std::move(handle)};
}

}  // namespace tovik
