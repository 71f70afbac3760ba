// Arms for the relay server, voice, the terminal helper, away sessions and the bridge. Every text
// from the interface reaches the plugin program only as a checked word: an address that begins
// with its scheme, a code of digits, an id that cannot begin with "-", or one of a fixed set.
#include <algorithm>
#include <array>
#include <cstdlib>

#include "core/checks.h"
#include "core/build_settings.h"
#include "plugin/plugin_arms.h"

namespace tovik {
namespace {

std::unexpected<std::string> refuse(std::string_view message) {
    return std::unexpected(std::string(message));
}

// The example is our own relay, under the web service's host of the build.
std::string server_url_message() {
    return "Use the server's address, like https://relay." + service_host() + ".";
}

constexpr std::string_view kUnknownSession = "Unknown session.";

// ---- fixed lists ----

struct FixedWords {
    PluginTag tag;
    std::array<std::string_view, 4> words;  // empty trailing words are left out
};

constexpr FixedWords kFixed[] = {
    {PluginTag::serverStatus, {"server", "status", "--json", ""}},
    {PluginTag::serverReset, {"server", "reset", "--json", ""}},
    {PluginTag::termStatus, {"term", "status", "--json", ""}},
    {PluginTag::termHelperInstall, {"term", "helper", "install", "--json"}},
    {PluginTag::sessionsAway, {"sessions", "away", "--json", ""}},
};

ArgsResult fixed_arm(const PluginCmd& cmd, std::string_view) {
    const auto row = std::ranges::find(kFixed, cmd.tag(), &FixedWords::tag);
    if (row == std::end(kFixed)) std::abort();  // registered without a list: a wiring bug
    const auto used = std::ranges::find(row->words, std::string_view());
    return strings_from_slice(std::span<const std::string_view>(row->words.begin(), used));
}

// ---- relay server ----

ArgsResult server_set_arm(const PluginCmd& cmd, std::string_view) {
    const std::string& url = cmd.text("url");
    if (!is_server_url(url)) return refuse(server_url_message());
    return strings_from_slice({"server", "set", url, "--json"});
}

ArgsResult server_confirm_arm(const PluginCmd& cmd, std::string_view) {
    const std::string& code = cmd.text("code");
    if (!is_pairing_code(code)) return refuse("The code is 4 digits, like 4827.");
    return strings_from_slice({"server", "confirm", code, "--json"});
}

// ---- voice messages ----

// Exact, case-sensitive words; setup alone confirms the model download up front, since no one is
// at a terminal to answer the plugin program's question.
ArgsResult voice_arm(const PluginCmd& cmd, std::string_view) {
    static constexpr std::string_view kActions[] = {"on", "off", "status", "remove"};
    const std::string& action = cmd.text("action");
    if (action == "setup") return strings_from_slice({"voice", "setup", "--yes", "--json"});
    if (std::ranges::find(kActions, action) == std::end(kActions)) return refuse("Unknown voice action.");
    return strings_from_slice({"voice", action, "--json"});
}

// ---- local bridge ----

ArgsResult bridge_refresh_arm(const PluginCmd& cmd, std::string_view) {
    std::vector<std::string> args = strings_from_slice({"bridge", "refresh", "--json"});
    if (cmd.flag("force")) args.emplace_back("--force");
    if (cmd.flag("wait")) args.emplace_back("--wait");
    return args;
}

// ---- terminal helper ----

ArgsResult term_use_arm(const PluginCmd& cmd, std::string_view) {
    const std::string& ai = cmd.text("ai");
    if (!is_ai_tool_id(ai)) return refuse("Unknown AI tool.");
    return strings_from_slice({"term", "use", ai, cmd.flag("on") ? "on" : "off", "--json"});
}

// ---- away sessions and where sessions run ----

// No id dismisses them all; an empty id is an id, and a bad one.
ArgsResult sessions_away_dismiss_arm(const PluginCmd& cmd, std::string_view) {
    const std::string* id = cmd.opt_text("id");
    if (!id) return strings_from_slice({"sessions", "away", "dismiss", "--all", "--json"});
    if (!is_session_id(*id)) return refuse(kUnknownSession);
    return strings_from_slice({"sessions", "away", "dismiss", *id, "--json"});
}

ArgsResult sessions_away_open_arm(const PluginCmd& cmd, std::string_view) {
    const std::string& id = cmd.text("id");
    if (!is_session_id(id)) return refuse(kUnknownSession);
    return strings_from_slice({"sessions", "away", "open", id, "--json"});
}

ArgsResult plus_sessions_where_arm(const PluginCmd& cmd, std::string_view) {
    const std::string& value = cmd.text("value");
    if (value != "hidden" && value != "terminal") return refuse("Unknown choice.");
    return strings_from_slice({"plus", "set", "sessionswhere=" + value, "--json"});
}

constexpr ArmRow kRows[] = {
    {PluginTag::serverStatus, fixed_arm},
    {PluginTag::serverSet, server_set_arm},
    {PluginTag::serverReset, fixed_arm},
    {PluginTag::serverConfirm, server_confirm_arm},
    {PluginTag::voice, voice_arm},
    {PluginTag::bridgeRefresh, bridge_refresh_arm},
    {PluginTag::termStatus, fixed_arm},
    {PluginTag::termUse, term_use_arm},
    {PluginTag::termHelperInstall, fixed_arm},
    {PluginTag::sessionsAway, fixed_arm},
    {PluginTag::sessionsAwayDismiss, sessions_away_dismiss_arm},
    {PluginTag::sessionsAwayOpen, sessions_away_open_arm},
    {PluginTag::plusSessionsWhere, plus_sessions_where_arm},
};

}  // namespace

std::span<const ArmRow> server_arms() { return kRows; }

}  // namespace tovik
