// App alerts and quiet hours: the argument lists of these plugin commands, each after its checks.
// Every text from the interface that reaches the plugin program is a checked app id, a checked
// alert type, a checked clock time or one of a fixed set of words, so none can pass for an option.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/checks.h"
#include "core/deep_link.h"
#include "plugin/plugin_arms.h"

namespace tovik {
namespace {

std::unexpected<std::string> refuse(std::string_view message) {
    return std::unexpected(std::string(message));
}

constexpr std::string_view kUnknownApp = "Unknown app.";
constexpr std::string_view kUnknownAlertType = "Unknown alert type.";

std::string_view on_off(bool on) { return on ? "on" : "off"; }

// "later" is a state of its own and wins whatever `on` holds.
std::string_view later_on_off(const PluginCmd& cmd) {
    return cmd.flag("later") ? "later" : on_off(cmd.flag("on"));
}

// ---- switches of an app ----

ArgsResult switch_arm(const PluginCmd& cmd, std::string_view word) {
    const std::string& id = cmd.text("id");
    if (!is_valid_app_id(id)) return refuse(kUnknownApp);
    return strings_from_slice({"apps", word, id, later_on_off(cmd)});
}

ArgsResult alerts_arm(const PluginCmd& cmd, std::string_view) { return switch_arm(cmd, "alerts"); }
ArgsResult sessions_arm(const PluginCmd& cmd, std::string_view) { return switch_arm(cmd, "sessions"); }
ArgsResult plans_arm(const PluginCmd& cmd, std::string_view) { return switch_arm(cmd, "plans"); }

// The group is looked at before the id, so a command wrong in both reports the access group.
ArgsResult system_arm(const PluginCmd& cmd, std::string_view) {
    const std::optional<std::string_view> word = feed_word(cmd.text("group"));
    if (!word) return refuse("Unknown app access.");
    return switch_arm(cmd, *word);
}

// ---- alerts ----

// The alert type sits where the other alert commands put on/off/later/test/history, which is
// why is_alert_type refuses those five words.
ArgsResult alert_type_arm(const PluginCmd& cmd, std::string_view) {
    const std::string& id = cmd.text("id");
    if (!is_valid_app_id(id)) return refuse(kUnknownApp);
    const std::string& type = cmd.text("type");
    if (!is_alert_type(type)) return refuse(kUnknownAlertType);
    return strings_from_slice({"apps", "alerts", id, type, on_off(cmd.flag("on"))});
}

ArgsResult alert_test_arm(const PluginCmd& cmd, std::string_view) {
    const std::string& id = cmd.text("id");
    if (!is_valid_app_id(id)) return refuse(kUnknownApp);
    std::vector<std::string> args = strings_from_slice({"apps", "alerts", id, "test"});
    if (const std::string* type = cmd.opt_text("type")) {
        if (!is_alert_type(*type)) return refuse(kUnknownAlertType);
        args.push_back(*type);
    }
    return args;
}

ArgsResult alert_history_arm(const PluginCmd& cmd, std::string_view) {
    const std::string& id = cmd.text("id");
    if (!is_valid_app_id(id)) return refuse(kUnknownApp);
    return strings_from_slice({"apps", "alerts", id, "history", "--json"});
}

// ---- quiet hours ----

// Times pass as sent (7:30 stays 7:30); a bad "to" fails the whole command even after a good
// "from".
ArgsResult quiet_arm(const PluginCmd& cmd, std::string_view) {
    std::vector<std::string> args = strings_from_slice({"apps", "quiet", on_off(cmd.flag("on"))});
    for (const std::string_view field : {std::string_view("from"), std::string_view("to")}) {
        const std::string* time = cmd.opt_text(field);
        if (!time) continue;
        if (!is_clock_time(*time)) return refuse("Choose a time as HH:MM.");
        args.push_back("--" + std::string(field));
        args.push_back(*time);
    }
    return args;
}

constexpr ArmRow kRows[] = {
    {PluginTag::appsAlerts, alerts_arm},
    {PluginTag::appsSessions, sessions_arm},
    {PluginTag::appsPlans, plans_arm},
    {PluginTag::appsSystem, system_arm},
    {PluginTag::appsAlertType, alert_type_arm},
    {PluginTag::appsAlertTest, alert_test_arm},
    {PluginTag::appsAlertHistory, alert_history_arm},
    {PluginTag::appsQuiet, quiet_arm},
};

}  // namespace

std::span<const ArmRow> alerts_arms() { return kRows; }

}  // namespace tovik
