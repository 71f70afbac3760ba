#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "arm_case.h"
#include "core/plugin_cmd.h"
#include "plugin/plugin_run.h"
#include "support/test_support.h"

namespace tovik {
namespace {

using namespace tovik::testing;

// Phone ids are 22 characters of letters, digits, "-" and "_"; the plugin hands out ids that begin
// with "-" too.
const std::string kPhone = "Ab3_xYz9-Qw7eRt5Uy1IoP";
// Same 22 bytes as kPhone with the first byte replaced by "-", so a valid id can begin like a
// command-line option.
const std::string kDashPhone = "-b3_xYz9-Qw7eRt5Uy1IoP";
// Starts with the text of the "--account" flag and is padded with underscores to 22 bytes; the
// table expects it passed through in the id position, not taken as that flag.
const std::string kOptionPhone = "--account_____________";

// Builds {"cmd": "<tag>", "id": "<id>"<rest>} with no escaping: rest is pasted just before the
// closing brace, so it must begin with ", ". Raw bytes such as "\xC3\xA9" go into the JSON
// unchanged. For example, with_id("phoneDeny", "x") gives {"cmd": "phoneDeny", "id": "x"}.
std::string with_id(std::string_view tag, std::string_view id, std::string_view rest = "") {
    return R"({"cmd": ")" + std::string(tag) + R"(", "id": ")" + std::string(id) + "\"" + std::string(rest) +
           "}";
}

// Builds a plusSet command with count identical switches, all with the same key and "on": true. A
// count of 0 gives an empty "switches" array, which the table uses to test the lower bound of 1.
std::string plus_set(int count, std::string_view key = "replies") {
    std::string json = R"({"cmd": "plusSet", "switches": [)";
    for (int i = 0; i < count; ++i) {
        // The separator goes only between items; for example, plus_set(2) gives [{...}, {...}]
        // with no trailing comma.
        if (i) json += ", ";
        json += R"({"key": ")" + std::string(key) + R"(", "on": true})";
    }
    return json + "]}";
}

// Each row gives the command JSON, the expected words and the refusal message, which is empty for
// rows that pass. Rows that are refused list no words.
const ArmCase kPhoneCases[] = {
    // Fixed lists read no field.
    {R"({"cmd": "phoneStatus", "x": 1})", {"phone", "status", "--json"}, ""},
    {R"({"cmd": "phoneList"})", {"phone", "list", "--json"}, ""},
    {R"({"cmd": "phonePending"})", {"phone", "pending", "--json"}, ""},
    {R"({"cmd": "accountUnlink"})", {"account", "unlink", "--json"}, ""},
    {R"({"cmd": "plusStatus"})", {"plus", "status", "--json"}, ""},
    {R"({"cmd": "permissions"})", {"permissions", "--json"}, ""},
    {R"({"cmd": "remoteOff"})", {"plus", "remote", "off"}, ""},
    {R"({"cmd": "plusConfirmStatus"})", {"plus", "confirm", "status", "--json"}, ""},
    {R"({"cmd": "plusConfirmCancel"})", {"plus", "confirm", "cancel", "--json"}, ""},
    {R"({"cmd": "plusConfirmLock"})", {"plus", "confirm", "lock", "--json"}, ""},

    // phone: exact, case-sensitive actions; no "--json".
    {R"({"cmd": "phone", "action": "off"})", {"phone", "off"}, ""},
    {R"({"cmd": "phone", "action": "on"})", {"phone", "on"}, ""},
    {R"({"cmd": "phone", "action": "On"})", {}, "Unknown phone action."},
    {R"({"cmd": "phone", "action": "on "})", {}, "Unknown phone action."},
    {R"({"cmd": "phone", "action": "status"})", {}, "Unknown phone action."},

    // Phone ids: exactly 22 bytes, the URL-safe alphabet only.
    {with_id("phoneRevoke", kPhone), {"phone", "revoke", kPhone}, ""},
    {with_id("phoneRevoke", kPhone, R"(, "account": true)"), {"phone", "revoke", kPhone, "--account"}, ""},
    {with_id("phoneRevoke", kPhone, R"(, "account": false)"), {"phone", "revoke", kPhone}, ""},
    {with_id("phoneRevoke", kDashPhone, R"(, "account": true)"),
     {"phone", "revoke", kDashPhone, "--account"},
     ""},
    {with_id("phoneDeny", kPhone), {"phone", "deny", kPhone, "--json"}, ""},
    {with_id("phoneDeny", kDashPhone), {"phone", "deny", kDashPhone, "--json"}, ""},
    {with_id("phoneDeny", kOptionPhone), {"phone", "deny", kOptionPhone, "--json"}, ""},
    {with_id("phoneDeny", kPhone.substr(1)), {}, "Unknown phone."},
    {with_id("phoneDeny", kPhone + "x"), {}, "Unknown phone."},
    {with_id("phoneRevoke", kPhone.substr(1) + "."), {}, "Unknown phone."},
    {with_id("phoneRevoke", kPhone.substr(1) + " "), {}, "Unknown phone."},
    // 22 bytes but 21 characters: the length counts bytes, then every byte must be plain.
    {with_id("phoneDeny", kPhone.substr(2) + "\xC3\xA9"), {}, "Unknown phone."},
    {with_id("phoneDeny", ""), {}, "Unknown phone."},
    {R"({"cmd": "phoneDeny"})", {}, "missing field `id`"},
    {R"({"cmd": "phoneRevoke", "id": 7})", {}, "invalid type: integer `7`, expected a string"},

    // Account: the list of accountLink ignores open, which the reader still requires.
    {R"({"cmd": "accountLink", "open": true})", {"account", "link", "--json", "--wait", "0"}, ""},
    {R"({"cmd": "accountLink", "open": false})", {"account", "link", "--json", "--wait", "0"}, ""},
    {R"({"cmd": "accountLink"})", {}, "missing field `open`"},
    {R"({"cmd": "accountConfirm", "code": "0000"})", {"account", "confirm", "0000", "--json"}, ""},
    {R"({"cmd": "accountConfirm", "code": "482"})", {}, "The code is 4 digits, like 4827."},
    {R"({"cmd": "accountConfirm", "code": "48271"})", {}, "The code is 4 digits, like 4827."},
    {R"({"cmd": "accountConfirm", "code": "48a7"})", {}, "The code is 4 digits, like 4827."},
    {R"({"cmd": "accountConfirm", "code": "-482"})", {}, "The code is 4 digits, like 4827."},

    // Tasks.
    {R"({"cmd": "tasks", "action": "stop"})", {"plus", "tasks", "stop", "--json"}, ""},
    {R"({"cmd": "tasks", "action": "on"})", {"plus", "tasks", "on", "--json"}, ""},
    {R"({"cmd": "tasks", "action": "start"})", {}, "Unknown tasks action."},
    {R"({"cmd": "tasks", "action": "Off"})", {}, "Unknown tasks action."},
    {R"({"cmd": "taskFolder", "add": false, "path": "/home/me/work"})",
     {"plus", "tasks", "folder", "remove", "/home/me/work", "--json"},
     ""},
    {R"({"cmd": "taskFolder", "add": true, "path": "C:\\Users\\me"})",
     {"plus", "tasks", "folder", "add", "C:\\Users\\me", "--json"},
     ""},
    {R"({"cmd": "taskFolder", "add": true, "path": "work"})", {}, "Choose a folder."},
    {R"({"cmd": "taskFolder", "add": true, "path": "--json"})", {}, "Choose a folder."},
    {R"({"cmd": "taskFolder", "add": true, "path": "/tmp/a\nb"})", {}, "Choose a folder."},
    {R"({"cmd": "taskFolder", "add": true, "path": ""})", {}, "Choose a folder."},
    {R"({"cmd": "taskFolder", "path": "/tmp"})", {}, "missing field `add`"},
    {R"({"cmd": "tasksOpen", "id": "t9aZ03bQ"})", {"plus", "tasks", "open", "t9aZ03bQ", "--json"}, ""},
    {R"({"cmd": "tasksOpen", "id": "T9aZ03bQ"})", {}, "Unknown task."},
    {R"({"cmd": "tasksOpen", "id": "t9aZ03b"})", {}, "Unknown task."},
    {R"({"cmd": "tasksOpen", "id": "t9aZ-3bQ"})", {}, "Unknown task."},
    {R"({"cmd": "tasksMax", "minutes": 5})", {"plus", "tasks", "max", "5", "--json"}, ""},
    {R"({"cmd": "tasksMax", "minutes": 120})", {"plus", "tasks", "max", "120", "--json"}, ""},
    {R"({"cmd": "tasksMax", "minutes": 4})", {}, "Choose 5 to 120 minutes."},
    {R"({"cmd": "tasksMax", "minutes": 121})", {}, "Choose 5 to 120 minutes."},
    {R"({"cmd": "tasksMax", "minutes": 4294967295})", {}, "Choose 5 to 120 minutes."},
    {R"({"cmd": "tasksMax", "minutes": -5})", {}, "invalid value: integer `-5`, expected u32"},

    // plusSwitch: seven exact keys, two with their own words.
    {R"({"cmd": "plusSwitch", "what": "tasksAuto", "on": false})",
     {"plus", "tasks", "auto", "off", "--json"},
     ""},
    {R"({"cmd": "plusSwitch", "what": "viewFiles", "on": true})", {"plus", "files", "on", "--json"}, ""},
    {R"({"cmd": "plusSwitch", "what": "plans", "on": true})", {"plus", "plans", "on", "--json"}, ""},
    {R"({"cmd": "plusSwitch", "what": "boards", "on": false})", {"plus", "boards", "off", "--json"}, ""},
    {R"({"cmd": "plusSwitch", "what": "replies", "on": true})", {"plus", "replies", "on", "--json"}, ""},
    {R"({"cmd": "plusSwitch", "what": "history", "on": false})", {"plus", "history", "off", "--json"}, ""},
    {R"({"cmd": "plusSwitch", "what": "approvals", "on": true})", {"plus", "approvals", "on", "--json"}, ""},
    {R"({"cmd": "plusSwitch", "what": "tasksauto", "on": true})", {}, "Unknown Tovik+ setting."},
    {R"({"cmd": "plusSwitch", "what": "viewfiles", "on": true})", {}, "Unknown Tovik+ setting."},
    {R"({"cmd": "plusSwitch", "what": "files", "on": true})", {}, "Unknown Tovik+ setting."},
    {R"({"cmd": "plusSwitch", "what": "plan", "on": true})", {}, "Unknown Tovik+ setting."},
    {R"({"cmd": "plusSwitch", "what": "approvals2", "on": true})", {}, "Unknown Tovik+ setting."},

    {R"({"cmd": "plusTimeout", "seconds": 15})", {"plus", "timeout", "15", "--json"}, ""},
    {R"({"cmd": "plusTimeout", "seconds": 3600})", {"plus", "timeout", "3600", "--json"}, ""},
    {R"({"cmd": "plusTimeout", "seconds": 14})", {}, "Choose 15 to 3600 seconds."},
    {R"({"cmd": "plusTimeout", "seconds": 3601})", {}, "Choose 15 to 3600 seconds."},
    {R"({"cmd": "plusTimeout", "seconds": 60.5})", {}, "invalid type: floating point `60.5`, expected u32"},

    // plusRearm: booleans in fixed order, then timeout, then taskmax; never an "=off" word.
    {R"({"cmd": "plusRearm"})", {}, "Nothing to confirm."},
    {R"({"cmd": "plusRearm", "approvals": false, "timeout": null, "taskmax": null})",
     {},
     "Nothing to confirm."},
    {R"({"cmd": "plusRearm", "taskmax": 30})", {"plus", "set", "taskmax=30", "--json"}, ""},
    {R"({"cmd": "plusRearm", "replies": true, "approvals": true})",
     {"plus", "set", "approvals=on", "replies=on", "--json"},
     ""},
    {R"({"cmd": "plusRearm", "viewfiles": true, "tasksauto": true, "permissive": true, "history": true,
         "tasks": true, "replies": true, "approvals": true, "taskmax": 1440, "timeout": 15})",
     {"plus", "set", "approvals=on", "replies=on", "tasks=on", "history=on", "permissive=on", "tasksauto=on",
      "viewfiles=on", "timeout=15", "taskmax=1440", "--json"},
     ""},
    {R"({"cmd": "plusRearm", "history": true, "timeout": 10})", {}, "Choose 15 to 3600 seconds."},
    {R"({"cmd": "plusRearm", "timeout": 3601, "taskmax": 0})", {}, "Choose 15 to 3600 seconds."},
    {R"({"cmd": "plusRearm", "tasks": true, "taskmax": 0})", {}, "Choose a task time limit."},
    {R"({"cmd": "plusRearm", "timeout": 3600, "taskmax": 1441})", {}, "Choose a task time limit."},
    {R"({"cmd": "plusRearm", "taskmax": 1})", {"plus", "set", "taskmax=1", "--json"}, ""},

    // plusSet: 1 to 8 switches of lower-case keys, passed on in order, duplicates and all.
    {R"({"cmd": "plusSet", "switches": [{"key": "replies", "on": true}, {"key": "permissive", "on": true}]})",
     {"plus", "set", "replies=on", "permissive=on", "--json"},
     ""},
    {R"({"cmd": "plusSet", "switches": [{"key": "terminal", "on": false}, {"key": "terminal", "on": true}]})",
     {"plus", "set", "terminal=off", "terminal=on", "--json"},
     ""},
    {plus_set(0), {}, "Nothing to change."},
    {plus_set(9), {}, "Nothing to change."},
    {plus_set(9, "X"), {}, "Nothing to change."},
    {plus_set(8, "ab"),
     {"plus", "set", "ab=on", "ab=on", "ab=on", "ab=on", "ab=on", "ab=on", "ab=on", "ab=on", "--json"},
     ""},
    {plus_set(1, std::string(24, 'z')), {"plus", "set", std::string(24, 'z') + "=on", "--json"}, ""},
    {plus_set(1, std::string(25, 'z')), {}, "Unknown Tovik+ setting."},
    {plus_set(1, "r"), {}, "Unknown Tovik+ setting."},
    {plus_set(1, "Replies"), {}, "Unknown Tovik+ setting."},
    {plus_set(1, "replies2"), {}, "Unknown Tovik+ setting."},
    {plus_set(1, "view_files"), {}, "Unknown Tovik+ setting."},
    {plus_set(1, "security=strict"), {}, "Unknown Tovik+ setting."},
    {R"({"cmd": "plusSet", "switches": [{"key": "replies", "on": true}, {"key": "-x", "on": true}]})",
     {},
     "Unknown Tovik+ setting."},
    {R"({"cmd": "plusSet", "switches": [{"key": "replies"}]})", {}, "missing field `on`"},

    {R"({"cmd": "plusSecurity", "level": "balanced"})", {"plus", "set", "security=balanced", "--json"}, ""},
    {R"({"cmd": "plusSecurity", "level": "strict"})", {"plus", "set", "security=strict", "--json"}, ""},
    {R"({"cmd": "plusSecurity", "level": "practical"})", {"plus", "set", "security=practical", "--json"}, ""},
    {R"({"cmd": "plusSecurity", "level": "Strict"})", {}, "Unknown security level."},
    {R"({"cmd": "plusSecurity", "level": "lax"})", {}, "Unknown security level."},

    {R"({"cmd": "plusAudit", "verify": false})", {"plus", "audit", "20"}, ""},
    {R"({"cmd": "plusAudit", "verify": true})", {"plus", "audit", "verify"}, ""},
};

TEST(PhoneArms, ArgumentsOrMessage) {
    // Every row is checked on its own. A failing row does not stop the loop, so one run reports
    // all mismatches.
    for (const ArmCase& c : kPhoneCases) expect_words_or_message(c);
}

// Every variant of the family has its limit and none sets a grace period on its job.
TEST(PhoneArms, TimeLimits) {
    // Pairs a command tag with the limit in seconds that plugin_cmd_limit_secs must give for it.
    struct Limit {
        PluginTag tag;
        std::uint32_t secs;
    };
    using T = PluginTag;
    // One entry per variant of the family, 25 in all. In this table, status, list and read-only
    // queries get 30 seconds, and most commands that change settings get 60.
    const Limit limits[] = {
        {T::phone, 30},           {T::phoneStatus, 30},       {T::phoneList, 30},
        {T::phoneRevoke, 30},     {T::phonePending, 30},      {T::phoneDeny, 30},
        {T::accountLink, 60},     {T::plusStatus, 30},        {T::permissions, 30},
        {T::tasks, 60},           {T::taskFolder, 60},        {T::tasksOpen, 30},
        {T::remoteOff, 30},       {T::plusSwitch, 60},        {T::plusTimeout, 60},
        {T::plusRearm, 60},       {T::plusConfirmStatus, 30}, {T::plusConfirmCancel, 30},
        {T::plusConfirmLock, 30}, {T::accountUnlink, 60},     {T::accountConfirm, 60},
        {T::plusSet, 60},         {T::tasksMax, 60},          {T::plusSecurity, 60},
        {T::plusAudit, 30},
    };
    for (const Limit& l : limits) {
        // The command is built from its tag alone, so the limit checked here cannot depend on any
        // field value.
        const PluginCmd cmd(l.tag);
        // Names the tag in any failure message from the two checks below, since the loop gives no
        // other clue which row failed.
        SCOPED_TRACE(std::string(cmd.tag_text()));
        EXPECT_EQ(plugin_cmd_limit_secs(cmd), l.secs);
        // No variant in this family may have a grace period; that is the rule stated above the
        // test.
        EXPECT_EQ(plugin_cmd_grace_secs(cmd), std::nullopt);
    }
}

// The words after "--data DIR" as the stand-in plugin program logged them, one per argument.
std::vector<std::string> logged_words(const testing::TempDir& dir) {
    // If the program never ran, there is no log file, and an empty result makes the word
    // comparison fail plainly instead of throwing.
    const auto log = testing::read_file(dir.path / "calls.log");
    std::vector<std::string> args;
    if (!log) return args;
    std::istringstream lines(*log);
    for (std::string line; std::getline(lines, line);) {
        // Only lines of the form "arg <word>" are arguments; the 4-byte prefix "arg " is cut off,
        // so a word containing spaces is kept whole.
        if (line.starts_with("arg ")) args.push_back(line.substr(4));
    }
    // The words of interest start two places after the first "--data": one place for the flag
    // itself and one for its DIR value.
    const auto data = std::ranges::find(args, std::string("--data"));
    // If "--data" is missing, or is the last word with no DIR after it, the result is empty rather
    // than reading past the end.
    if (data == args.end() || std::next(data) == args.end()) return {};
    // For example, the args [x, --data, /tmp/d, phone, revoke] give [phone, revoke].
    return {std::next(data, 2), args.end()};
}

// An id that looks like an option still reaches the plugin program as one word, where an id goes.
TEST(PhoneArms, DashIdReachesThePluginAsOneWord) {
    // Covers both the id that starts with one dash and the one that starts like the "--account"
    // flag.
    for (const std::string& id : {kDashPhone, kOptionPhone}) {
        // Tags any failure with the id under test, since both ids share the same assertions.
        SCOPED_TRACE(id);
        // A new directory for each id keeps the first run's calls.log out of the second run's
        // logged_words.
        testing::TempDir dir;
        const PluginLaunch launch = PluginLaunchScript{
            "/bin/sh", (testing::fake_plugin_root() / "bin" / "tovik-run").string(), dir.path.string()};
        // "account": true makes the program receive "--account" as a real flag right after the id.
        // An id that the program took as an option would therefore show up as a changed word list.
        const auto cmd = read_plugin_cmd_text(with_id("phoneRevoke", id, R"(, "account": true)"));
        // If parsing fails, the test stops here and reports the reader's own error.
        ASSERT_TRUE(cmd.has_value()) << cmd.error();
        const PluginAnswer answer = run_plugin_cmd(launch, std::nullopt, *cmd, "");
        // A false result would mean the run itself failed, so the message from the answer is
        // shown.
        EXPECT_TRUE(answer.ok) << answer.message;
        // The id must be exactly the third word, unsplit and unchanged, with the one real
        // "--account" flag after it.
        EXPECT_EQ(logged_words(dir), (std::vector<std::string>{"phone", "revoke", id, "--account"}));
    }
}

}  // namespace
}  // namespace tovik
