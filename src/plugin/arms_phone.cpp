// Phones, the account and the cloud tier: the argument lists of these plugin commands, each after
// its checks. Texts from the interface reach the plugin program only as one of a fixed set of
// words, a checked id or code, an absolute path, or a lower-case switch name.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/checks.h"
#include "plugin/plugin_arms.h"

namespace tovik {
namespace {

// Every arm returns this on its first failed check, so a refused command never yields a partial
// argument list.
std::unexpected<std::string> refuse(std::string_view message) {
    return std::unexpected(std::string(message));
}

// Used for every switch word here; a false or unset flag gives "off".
std::string_view on_off(bool on) { return on ? "on" : "off"; }

// Both ends are included: for tasks max, 5 and 120 pass while 4 and 121 are refused.
bool in_range(std::uint32_t n, std::uint32_t min, std::uint32_t max) { return n >= min && n <= max; }

// With (5, 120, "minutes") this gives "Choose 5 to 120 minutes.".
std::string range_message(std::uint32_t min, std::uint32_t max, std::string_view unit) {
    return "Choose " + number_text(min) + " to " + number_text(max) + " " + std::string(unit) + ".";
}

// Phone ids are the plugin's own 22-character tokens of the URL-safe alphabet; one may begin with
// "-" and still goes on as a word of its own.
bool is_phone_id(std::string_view id) { return id.size() == 22 && !find_non_id_char(id); }

// ---- fixed lists ----

struct FixedWords {
    // The command this row answers; the lookup takes the first matching row.
    PluginTag tag;
    // Rows shorter than five words are filled with empty string_views, which mark where the list
    // ends.
    std::array<std::string_view, 5> words;  // trailing empty words are left out
};

// Every tag bound to fixed_arm in kRows must have a row here, or fixed_arm aborts.
constexpr FixedWords kFixed[] = {
    {PluginTag::phoneStatus, {"phone", "status", "--json"}},
    {PluginTag::phoneList, {"phone", "list", "--json"}},
    {PluginTag::phonePending, {"phone", "pending", "--json"}},
    // The sign-in page is opened by the plugin command itself, never through these words.
    {PluginTag::accountLink, {"account", "link", "--json", "--wait", "0"}},
    {PluginTag::accountUnlink, {"account", "unlink", "--json"}},
    {PluginTag::plusStatus, {"plus", "status", "--json"}},
    {PluginTag::permissions, {"permissions", "--json"}},
    {PluginTag::remoteOff, {"plus", "remote", "off"}},
    {PluginTag::plusConfirmStatus, {"plus", "confirm", "status", "--json"}},
    {PluginTag::plusConfirmCancel, {"plus", "confirm", "cancel", "--json"}},
    {PluginTag::plusConfirmLock, {"plus", "confirm", "lock", "--json"}},
};

ArgsResult fixed_arm(const PluginCmd& cmd, std::string_view) {
    const auto row = std::ranges::find(kFixed, cmd.tag(), &FixedWords::tag);
    if (row == std::end(kFixed)) std::abort();  // registered without a list: a wiring bug
    // Finds the first empty word: phoneStatus has three words, so the list stops at index 3, and a
    // five-word row such as accountLink has none, so the whole array is used.
    const auto used = std::ranges::find(row->words, std::string_view());
    // Only the words before the first empty one become the argument list.
    return strings_from_slice(std::span(row->words.begin(), used));
}

// ---- phones ----

ArgsResult phone_arm(const PluginCmd& cmd, std::string_view) {
    const std::string& action = cmd.text("action");
    // Exact, case-sensitive match; the accepted word is passed on as sent.
    if (action != "on" && action != "off") return refuse("Unknown phone action.");
    return strings_from_slice({"phone", action});
}

ArgsResult phone_revoke_arm(const PluginCmd& cmd, std::string_view) {
    const std::string& id = cmd.text("id");
    if (!is_phone_id(id)) return refuse("Unknown phone.");
    std::vector<std::string> args = strings_from_slice({"phone", "revoke", id});
    // "--account" is added after the id only when the flag is set.
    if (cmd.flag("account")) args.emplace_back("--account");
    return args;
}

ArgsResult phone_deny_arm(const PluginCmd& cmd, std::string_view) {
    const std::string& id = cmd.text("id");
    if (!is_phone_id(id)) return refuse("Unknown phone.");
    return strings_from_slice({"phone", "deny", id, "--json"});
}

// ---- account ----

ArgsResult account_confirm_arm(const PluginCmd& cmd, std::string_view) {
    const std::string& code = cmd.text("code");
    // The code passes as sent once is_pairing_code accepts it.
    if (!is_pairing_code(code)) return refuse("The code is 4 digits, like 4827.");
    return strings_from_slice({"account", "confirm", code, "--json"});
}

// ---- cloud tier: tasks ----

ArgsResult tasks_arm(const PluginCmd& cmd, std::string_view) {
    const std::string& action = cmd.text("action");
    // Exactly these three words are accepted and passed on as sent.
    if (action != "on" && action != "off" && action != "stop") return refuse("Unknown tasks action.");
    return strings_from_slice({"plus", "tasks", action, "--json"});
}

ArgsResult task_folder_arm(const PluginCmd& cmd, std::string_view) {
    const std::string& path = cmd.text("path");
    if (!is_absolute_path_text(path)) return refuse("Choose a folder.");
    // A false or unset "add" flag means remove.
    return strings_from_slice(
        {"plus", "tasks", "folder", cmd.flag("add") ? "add" : "remove", path, "--json"});
}

ArgsResult tasks_open_arm(const PluginCmd& cmd, std::string_view) {
    const std::string& id = cmd.text("id");
    if (!is_task_id(id)) return refuse("Unknown task.");
    return strings_from_slice({"plus", "tasks", "open", id, "--json"});
}

ArgsResult tasks_max_arm(const PluginCmd& cmd, std::string_view) {
    // The number is required, and values outside 5 to 120 are refused.
    const std::uint32_t minutes = cmd.number("minutes");
    if (!in_range(minutes, 5, 120)) return refuse(range_message(5, 120, "minutes"));
    return strings_from_slice({"plus", "tasks", "max", number_text(minutes), "--json"});
}

// ---- cloud tier: switches, waiting time and confirmation ----

ArgsResult plus_switch_arm(const PluginCmd& cmd, std::string_view) {
    // Maps an interface name to one or two words: tasksAuto becomes "tasks auto" and viewFiles
    // becomes "files".
    struct Key {
        std::string_view what;
        std::array<std::string_view, 2> words;  // an empty second word is left out
    };
    static constexpr Key kKeys[] = {
        {"plans", {"plans", ""}},     {"boards", {"boards", ""}},       {"replies", {"replies", ""}},
        {"history", {"history", ""}}, {"approvals", {"approvals", ""}}, {"tasksAuto", {"tasks", "auto"}},
        {"viewFiles", {"files", ""}},
    };
    const std::string& what = cmd.text("what");
    // The name must match exactly, case included.
    const auto key = std::ranges::find(kKeys, std::string_view(what), &Key::what);
    if (key == std::end(kKeys)) return refuse("Unknown Tovik+ setting.");
    std::vector<std::string> args{"plus"};
    // Empty second words are skipped: plans switched on gives "plus plans on --json", and
    // tasksAuto switched off gives "plus tasks auto off --json".
    for (const std::string_view word : key->words)
        if (!word.empty()) args.emplace_back(word);
    args.emplace_back(on_off(cmd.flag("on")));
    args.emplace_back("--json");
    return args;
}

ArgsResult plus_timeout_arm(const PluginCmd& cmd, std::string_view) {
    const std::uint32_t seconds = cmd.number("seconds");
    if (!in_range(seconds, 15, 3600)) return refuse(range_message(15, 3600, "seconds"));
    return strings_from_slice({"plus", "timeout", number_text(seconds), "--json"});
}

// Re-applies switches as they were: only what is on is named, so nothing is ever switched off here.
ArgsResult plus_rearm_arm(const PluginCmd& cmd, std::string_view) {
    // These lower-case names are the plugin program's own keys and differ from plus_switch_arm's
    // names, for example tasksauto here against tasksAuto there.
    static constexpr std::string_view kSwitches[] = {"approvals",  "replies",   "tasks",    "history",
                                                     "permissive", "tasksauto", "viewfiles"};
    std::vector<std::string> args{"plus", "set"};
    // Each flag that is set adds "name=on"; a flag that is unset adds nothing.
    for (const std::string_view name : kSwitches)
        if (cmd.flag(name)) args.push_back(std::string(name) + "=on");

    if (const std::optional<std::uint32_t> timeout = cmd.opt_number("timeout")) {
        // A timeout outside 15 to 3600 refuses the whole command, even when switches were
        // gathered.
        if (!in_range(*timeout, 15, 3600)) return refuse(range_message(15, 3600, "seconds"));
        args.push_back("timeout=" + number_text(*timeout));
    }
    if (const std::optional<std::uint32_t> taskmax = cmd.opt_number("taskmax")) {
        // taskmax must be from 1 to 1440; 90 adds "taskmax=90".
        if (!in_range(*taskmax, 1, 1440)) return refuse("Choose a task time limit.");
        args.push_back("taskmax=" + number_text(*taskmax));
    }
    // Two words means only "plus set" is present: no flag was on and no number was given.
    if (args.size() == 2) return refuse("Nothing to confirm.");
    args.emplace_back("--json");
    return args;
}

// Accepts 2 to 24 ASCII lower-case letters only, so a key can never hold "=", "-", a digit or a
// space: "tasksauto" passes and "tasks-auto" is refused.
bool is_plus_switch_key(std::string_view key) {
    return key.size() >= 2 && key.size() <= 24 &&
           std::ranges::all_of(key, [](char c) { return c >= 'a' && c <= 'z'; });
}

// Keys are not matched against known switches: the plugin program owns that list.
ArgsResult plus_set_arm(const PluginCmd& cmd, std::string_view) {
    const std::vector<PlusSetSwitch>& switches = cmd.switches("switches");
    // An empty list and a list of more than 8 switches get the same refusal.
    if (switches.empty() || switches.size() > 8) return refuse("Nothing to change.");
    std::vector<std::string> args{"plus", "set"};
    for (const PlusSetSwitch& s : switches) {
        // One bad key refuses the whole command.
        if (!is_plus_switch_key(s.key)) return refuse("Unknown Tovik+ setting.");
        // Each switch becomes one word such as "replies=off".
        args.push_back(s.key + "=" + std::string(on_off(s.on)));
    }
    args.emplace_back("--json");
    return args;
}

ArgsResult plus_security_arm(const PluginCmd& cmd, std::string_view) {
    const std::string& level = cmd.text("level");
    // Exactly these three levels are accepted, and the level is passed on inside
    // "security=<level>".
    if (level != "strict" && level != "balanced" && level != "practical")
        return refuse("Unknown security level.");
    return strings_from_slice({"plus", "set", "security=" + level, "--json"});
}

ArgsResult plus_audit_arm(const PluginCmd& cmd, std::string_view) {
    // Without the verify flag the word is always "20".
    return strings_from_slice({"plus", "audit", cmd.flag("verify") ? "verify" : "20"});
}

// Each tag maps to the arm that builds its list, and every fixed_arm row needs a matching kFixed
// row.
constexpr ArmRow kRows[] = {
    {PluginTag::phone, phone_arm},
    {PluginTag::phoneStatus, fixed_arm},
    {PluginTag::phoneList, fixed_arm},
    {PluginTag::phoneRevoke, phone_revoke_arm},
    {PluginTag::phonePending, fixed_arm},
    {PluginTag::phoneDeny, phone_deny_arm},
    {PluginTag::accountLink, fixed_arm},
    {PluginTag::plusStatus, fixed_arm},
    {PluginTag::permissions, fixed_arm},
    {PluginTag::tasks, tasks_arm},
    {PluginTag::taskFolder, task_folder_arm},
    {PluginTag::tasksOpen, tasks_open_arm},
    {PluginTag::remoteOff, fixed_arm},
    {PluginTag::plusSwitch, plus_switch_arm},
    {PluginTag::plusTimeout, plus_timeout_arm},
    {PluginTag::plusRearm, plus_rearm_arm},
    {PluginTag::plusConfirmStatus, fixed_arm},
    {PluginTag::plusConfirmCancel, fixed_arm},
    {PluginTag::plusConfirmLock, fixed_arm},
    {PluginTag::accountUnlink, fixed_arm},
    {PluginTag::accountConfirm, account_confirm_arm},
    {PluginTag::plusSet, plus_set_arm},
    {PluginTag::tasksMax, tasks_max_arm},
    {PluginTag::plusSecurity, plus_security_arm},
    {PluginTag::plusAudit, plus_audit_arm},
};

}  // namespace

// The span views this file's static table, so it stays valid for the life of the program.
std::span<const ArmRow> phone_arms() { return kRows; }

}  // namespace tovik
