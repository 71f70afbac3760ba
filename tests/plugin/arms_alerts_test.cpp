/*
 * Runs the alert plugin commands through the shared row checker from arm_case.h. Each row's JSON
 * is read into a command and turned into command-line words with an empty marketplace URL, and the
 * result is compared with either the expected words or the expected refusal. The table pins each
 * arm's rules: which field is checked first, how "later" and `on` combine, and which values are
 * refused. A second test fixes the time limit and the grace period of every alert command.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "arm_case.h"
#include "core/plugin_cmd.h"
#include "plugin/plugin_run.h"

namespace tovik {
namespace {

using namespace tovik::testing;

// 48 bytes is the longest app id.
const std::string kId48 = "a" + std::string(47, '9');

// Worked cases. With on false and later true the last word is still later. kId48 (48 bytes)
// passes, while kId48 plus one more '9' is refused. A 16-letter alert type passes and a 17-letter
// one fails. The words test, history, later, on and off are refused as types. Group cpu with id
// "Bad id" reports the group, so the group is checked before the id. A quiet time such as 7:30
// passes, but 07:5, 24:00, 12:60 and " 7:30" fail. An explicit null counts as absent for the
// optional type and times, but is a type error for later.
const ArmCase kAlertCases[] = {
    // Switches of an app: "later" wins over `on`, absent "later" is false.
    {R"({"cmd": "appsAlerts", "id": "weather", "on": true, "later": true})",
     {"apps", "alerts", "weather", "later"},
     ""},
    {R"({"cmd": "appsAlerts", "id": "weather", "on": false, "later": true})",
     {"apps", "alerts", "weather", "later"},
     ""},
    {R"({"cmd": "appsAlerts", "id": "weather", "on": false})", {"apps", "alerts", "weather", "off"}, ""},
    {R"({"cmd": "appsAlerts", "id": "weather", "on": true, "later": false})",
     {"apps", "alerts", "weather", "on"},
     ""},
    {R"({"cmd": "appsAlerts", "id": "weather", "on": true, "later": null})",
     {},
     "invalid type: null, expected a boolean"},
    {R"({"cmd": "appsAlerts", "id": "weather"})", {}, "missing field `on`"},
    {R"({"cmd": "appsSessions", "id": "w-2", "on": true})", {"apps", "sessions", "w-2", "on"}, ""},
    {R"({"cmd": "appsSessions", "id": "-w", "on": true})", {}, "Unknown app."},
    {R"({"cmd": "appsPlans", "id": ")" + kId48 + R"(", "on": false, "later": true})",
     {"apps", "plans", kId48, "later"},
     ""},
    {R"({"cmd": "appsPlans", "id": ")" + kId48 + R"(9", "on": true})", {}, "Unknown app."},
    {R"({"cmd": "appsPlans", "id": "Weather", "on": true})", {}, "Unknown app."},
    {R"({"cmd": "appsPlans", "id": "", "on": true})", {}, "Unknown app."},
    {R"({"cmd": "appsPlans", "id": "we_ather", "on": true})", {}, "Unknown app."},

    // System access: the group maps to the plugin's word and is checked before the id.
    {R"({"cmd": "appsSystem", "group": "nowPlaying", "id": "tunes", "on": true})",
     {"apps", "now-playing", "tunes", "on"},
     ""},
    {R"({"cmd": "appsSystem", "group": "computer", "id": "tunes", "on": false})",
     {"apps", "computer", "tunes", "off"},
     ""},
    {R"({"cmd": "appsSystem", "group": "calendar", "id": "tunes", "on": true, "later": true})",
     {"apps", "calendar", "tunes", "later"},
     ""},
    {R"({"cmd": "appsSystem", "group": "notifications", "id": "tunes", "on": true})",
     {"apps", "notifications", "tunes", "on"},
     ""},
    {R"({"cmd": "appsSystem", "group": "now-playing", "id": "tunes", "on": true})",
     {},
     "Unknown app access."},
    {R"({"cmd": "appsSystem", "group": "Calendar", "id": "tunes", "on": true})", {}, "Unknown app access."},
    {R"({"cmd": "appsSystem", "group": "cpu", "id": "Bad id", "on": true})", {}, "Unknown app access."},
    {R"({"cmd": "appsSystem", "group": "calendar", "id": "Bad id", "on": true})", {}, "Unknown app."},

    // Alert types: the five words of the sibling commands, length, case and a leading "-".
    {R"({"cmd": "appsAlertType", "id": "weather", "type": "rain-5", "on": true})",
     {"apps", "alerts", "weather", "rain-5", "on"},
     ""},
    {R"({"cmd": "appsAlertType", "id": "weather", "type": "abcdefghijklmnop", "on": false})",
     {"apps", "alerts", "weather", "abcdefghijklmnop", "off"},
     ""},
    {R"({"cmd": "appsAlertType", "id": "weather", "type": "abcdefghijklmnopq", "on": true})",
     {},
     "Unknown alert type."},
    {R"({"cmd": "appsAlertType", "id": "weather", "type": "test", "on": true})", {}, "Unknown alert type."},
    {R"({"cmd": "appsAlertType", "id": "weather", "type": "history", "on": true})",
     {},
     "Unknown alert type."},
    {R"({"cmd": "appsAlertType", "id": "weather", "type": "later", "on": true})", {}, "Unknown alert type."},
    {R"({"cmd": "appsAlertType", "id": "weather", "type": "on", "on": true})", {}, "Unknown alert type."},
    {R"({"cmd": "appsAlertType", "id": "weather", "type": "off", "on": true})", {}, "Unknown alert type."},
    {R"({"cmd": "appsAlertType", "id": "weather", "type": "-rain", "on": true})", {}, "Unknown alert type."},
    {R"({"cmd": "appsAlertType", "id": "weather", "type": "Rain", "on": true})", {}, "Unknown alert type."},
    {R"({"cmd": "appsAlertType", "id": "weather", "type": "rain_5", "on": true})", {}, "Unknown alert type."},
    {R"({"cmd": "appsAlertType", "id": "weather", "type": "", "on": true})", {}, "Unknown alert type."},
    {R"({"cmd": "appsAlertType", "id": "Weather", "type": "test", "on": true})", {}, "Unknown app."},
    {R"({"cmd": "appsAlertType", "id": "weather", "on": true})", {}, "missing field `type`"},

    // Test alert: the type is optional (absent or null) and checked only when given.
    {R"({"cmd": "appsAlertTest", "id": "weather"})", {"apps", "alerts", "weather", "test"}, ""},
    {R"({"cmd": "appsAlertTest", "id": "weather", "type": null})", {"apps", "alerts", "weather", "test"}, ""},
    {R"({"cmd": "appsAlertTest", "id": "weather", "type": "storm"})",
     {"apps", "alerts", "weather", "test", "storm"},
     ""},
    {R"({"cmd": "appsAlertTest", "id": "weather", "type": "history"})", {}, "Unknown alert type."},
    {R"({"cmd": "appsAlertTest", "id": "weather", "type": ""})", {}, "Unknown alert type."},
    {R"({"cmd": "appsAlertTest", "id": "Weather", "type": "-x"})", {}, "Unknown app."},

    {R"({"cmd": "appsAlertHistory", "id": "weather"})",
     {"apps", "alerts", "weather", "history", "--json"},
     ""},
    {R"({"cmd": "appsAlertHistory", "id": "--json"})", {}, "Unknown app."},

    // Quiet hours: times pass as sent; either bad time fails the whole command.
    {R"({"cmd": "appsQuiet", "on": true})", {"apps", "quiet", "on"}, ""},
    {R"({"cmd": "appsQuiet", "on": false, "from": null, "to": null})", {"apps", "quiet", "off"}, ""},
    {R"({"cmd": "appsQuiet", "on": true, "from": "22:00", "to": "7:30"})",
     {"apps", "quiet", "on", "--from", "22:00", "--to", "7:30"},
     ""},
    {R"({"cmd": "appsQuiet", "on": true, "to": "0:00"})", {"apps", "quiet", "on", "--to", "0:00"}, ""},
    {R"({"cmd": "appsQuiet", "on": false, "from": "23:59"})",
     {"apps", "quiet", "off", "--from", "23:59"},
     ""},
    {R"({"cmd": "appsQuiet", "on": true, "from": "22:00", "to": "24:00"})", {}, "Choose a time as HH:MM."},
    {R"({"cmd": "appsQuiet", "on": true, "to": "12:60"})", {}, "Choose a time as HH:MM."},
    {R"({"cmd": "appsQuiet", "on": true, "to": "7.30"})", {}, "Choose a time as HH:MM."},
    {R"({"cmd": "appsQuiet", "on": true, "to": "07:5"})", {}, "Choose a time as HH:MM."},
    {R"({"cmd": "appsQuiet", "on": true, "from": "", "to": "07:30"})", {}, "Choose a time as HH:MM."},
    {R"({"cmd": "appsQuiet", "on": true, "from": " 7:30"})", {}, "Choose a time as HH:MM."},
};

// Each row goes through expect_words_or_message with the default empty marketplace URL. Reader
// refusals such as "missing field `on`" and arm refusals such as "Unknown app." are compared the
// same way.
TEST(AlertsArms, ArgumentsOrMessage) {
    // Every row runs even after one fails, because the helper uses EXPECT rather than ASSERT; the
    // trace names the JSON of the failing row.
    for (const ArmCase& c : kAlertCases) expect_words_or_message(c);
}

// Every alert command listed here gets a 30-second limit and no grace period.
TEST(AlertsArms, ThirtySecondsWithoutGrace) {
    // The list names the eight tags whose arms the table above covers.
    for (const PluginTag tag : {PluginTag::appsAlerts, PluginTag::appsSessions, PluginTag::appsPlans,
                                PluginTag::appsSystem, PluginTag::appsAlertType, PluginTag::appsAlertTest,
                                PluginTag::appsAlertHistory, PluginTag::appsQuiet}) {
        // The command is built from its tag alone, with no fields, so the limits are shown to come
        // without reading any JSON.
        const PluginCmd cmd(tag);
        // Names the tag in any failure message, since the loop gives no other clue to which
        // iteration failed.
        SCOPED_TRACE(std::string(cmd.tag_text()));
        // The 30u literal matches the unsigned type of the limit, so EXPECT_EQ compares without a
        // sign mismatch.
        EXPECT_EQ(plugin_cmd_limit_secs(cmd), 30u);
        // std::nullopt here means the command gets no grace time at all, which is not the same as
        // a grace of zero.
        EXPECT_EQ(plugin_cmd_grace_secs(cmd), std::nullopt);
    }
}

}  // namespace
}  // namespace tovik
