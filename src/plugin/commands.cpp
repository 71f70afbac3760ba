/*
 * Runs the `plugin` command for the web interface. plugin_body first checks that a launch
 * configuration exists, then passes run_configured_plugin_cmd to run_job_work; that function
 * fetches the launch again and calls the runner. The completion callback rejects with the error
 * text or resolves with the answer's {ok, message, json}. For an account-link command with the
 * open flag, verification_page picks an address from a pending answer on the service host, and the
 * shell is asked to open it before the answer is sent back. The file also holds the {ok, message}
 * helpers shared by commands that run one external step.
 */
#include "plugin/commands.h"

#include <array>
#include <utility>

#include "common/unicode.h"
#include "common/url.h"
#include "common/utf8.h"
#include "core/job_command.h"
#include "core/build_settings.h"
#include "runner/plugin_command_line.h"

namespace tovik {

namespace {

// Longer candidates are dropped before they are parsed.
constexpr std::size_t kMaxVerificationAddressBytes = 512;

bool has_space_or_control(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        const char32_t c = next_char(text, pos);
        if (is_white_space(c) || is_control_char(c)) return true;
    }
    return false;
}

// The normalised address when the candidate may be opened.
std::optional<std::string> qualifying_address(const Json& candidate, std::string_view site_host) {
    if (!candidate.is_string()) return std::nullopt;
    const auto& text = candidate.get_ref<const std::string&>();
    if (text.size() > kMaxVerificationAddressBytes || has_space_or_control(text)) return std::nullopt;
    const auto url = parse_url(text);
    if (!url) return std::nullopt;
    // Exact host only: a subdomain or a look-alike could belong to anyone.
    if (url->scheme != "https" || url->host != site_host || url->port || !url->username.empty() ||
        !url->password.empty()) {
        return std::nullopt;
    }
    // The normalised form from the parser is returned, not the text as received.
    return url->href();
}

}  // namespace

Json write_ok_message(const CommandOutcome& outcome) {
    Json out = Json::object();
    out["ok"] = outcome.ok;
    out["message"] = outcome.message;
    return out;
}

CommandOutcome command_failure(std::string_view message) { return {false, std::string(message)}; }

CommandOutcome command_result_from_run(RunOutput run) {
    // A cancelled child may still exit 0 on its way out; what it was asked to do is not done.
    return {run.succeeded() && !run.cancelled, std::string(trim_white(plugin_output_text(run)))};
}

std::expected<PluginAnswer, std::string> run_configured_plugin_cmd(AppState& state, const PluginCmd& cmd,
                                                                   PluginCmdRunner runner) {
    // A missing configuration returns its error text unchanged, without calling the runner.
    auto launch = plugin_launch(state);
    if (!launch) return std::unexpected(std::move(launch.error()));
    return runner(*launch, state.child_path(), cmd, state.marketplace_url);
}

std::optional<std::string> verification_page(const PluginAnswer& answer, std::string_view site_host) {
    if (!answer.json || !answer.json->is_object()) return std::nullopt;
    const Json& out = *answer.json;
    const auto state = out.find("state");
    // Only a string state equal to "pending" continues. A missing, non-string or other state opens
    // nothing.
    if (state == out.end() || !state->is_string() || state->get_ref<const std::string&>() != "pending") {
        return std::nullopt;
    }
    // The complete address is tried first. If it is missing or does not qualify, the plain one is
    // tried next.
    for (const char* key : {"verificationUriComplete", "verificationUri"}) {
        const auto candidate = out.find(key);
        if (candidate == out.end()) continue;
        if (auto address = qualifying_address(*candidate, site_host)) return address;
    }
    return std::nullopt;
}

void plugin_body(App& app, const CommandArgs& args, const Responder& responder) {
    plugin_body_with(app, args, responder, run_plugin_cmd);
}

void plugin_body_with(App& app, const CommandArgs& args, const Responder& responder, PluginCmdRunner runner) {
    const PluginCmd& cmd = args.plugin_cmd("cmd");
    // This check runs before run_job_work, so nothing is registered when no configuration is
    // stored. The job checks again, since the configuration can be removed in the meantime.
    if (auto launch = plugin_launch(*app.state); !launch) {
        responder.reject(std::move(launch.error()));
        return;
    }
    // Worked out before the job starts, so the callback needs only this flag and not the command.
    const bool open_page = cmd.tag() == PluginTag::accountLink && cmd.flag("open");
    run_job_work(
        app, args.optional_text("job"),
        [state = app.state, cmd, runner] { return run_configured_plugin_cmd(*state, cmd, runner); },
        [app, responder, open_page](Outcome<PluginAnswer> outcome) {
            // A failed pool run and a configuration removed meanwhile both reject with their text.
            if (!outcome) {
                responder.reject(std::move(outcome.error()));
                return;
            }
            if (open_page) {
                const std::string& host = service_host();
                // service_host is read when the answer arrives. If it is empty, nothing is opened,
                // even when an address was found.
                if (auto address = verification_page(*outcome, host); address && !host.empty()) {
                    (void)app.shell.open_url(*address);  // the answer stands whether or not it opens
                }
            }
            // Resolves even when ok is false. Only a failed run or a missing configuration
            // rejects.
            responder.resolve(to_json_text(plugin_answer_json(*outcome)));
        });
}

}  // namespace tovik
