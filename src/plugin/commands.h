// The `plugin` command, through which the web interface runs any plugin command and gets back
// {ok, message, json}, and the {ok, message} answer that commands running one external step share.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "core/app.h"
#include "core/command_args.h"
#include "core/plugin_cmd.h"
#include "platform/shell.h"
#include "plugin/plugin_run.h"
#include "runner/run_process.h"

namespace tovik {

struct CommandOutcome {
    bool ok = false;
    std::string message;
    bool operator==(const CommandOutcome&) const = default;
};

// {"ok": bool, "message": string}, keys in this order.
Json write_ok_message(const CommandOutcome& outcome);

// A check failed before anything ran.
CommandOutcome command_failure(std::string_view message);

// ok when the exit code is present and 0 and the run was not cancelled (a child may exit 0 on
// the stop signal; a time-out does not count); the message is the run's output text, stop notes
// included, trimmed.
CommandOutcome command_result_from_run(RunOutput run);

// How a command runs once its launch configuration is known: run_plugin_cmd in the program;
// tests put their own in.
using PluginCmdRunner = PluginAnswer (*)(const PluginLaunch& launch,
                                         const std::optional<std::string>& path_value, const PluginCmd& cmd,
                                         std::string_view marketplace_url);

// The `plugin` command's work: runs cmd with a copy of the stored launch configuration, the
// state's search path and marketplace URL, under the calling thread's job. "Pairing is not
// ready." when no configuration is stored. Blocking: the blocking pool or a thread of its own.
std::expected<PluginAnswer, std::string> run_configured_plugin_cmd(AppState& state, const PluginCmd& cmd,
                                                                   PluginCmdRunner runner = run_plugin_cmd);

// The address to open for an account-link answer that waits for the user: the first of
// "verificationUriComplete" and "verificationUri" that is a clean https address on exactly the
// web service's host (site_host), on the default port and without user info, in its normalised
// form. None when the answer is not pending or no candidate qualifies.
std::optional<std::string> verification_page(const PluginAnswer& answer, std::string_view site_host);

// The `plugin` command body (arguments "cmd" and the optional "job"). Rejects with "Pairing is
// not ready." before registering anything when no launch configuration is stored.
void plugin_body(App& app, const CommandArgs& args, const Responder& responder);

// The same body with another runner.
void plugin_body_with(App& app, const CommandArgs& args, const Responder& responder, PluginCmdRunner runner);

}  // namespace tovik
