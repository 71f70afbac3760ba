/*
 * Checks, in one table, how each status-family plugin command written as JSON either becomes the
 * argument words for the plugin program or is refused with a message. Each StatusCase pairs a
 * command object with the marketplace URL to use, the words expected when it passes and the
 * refusal expected when it does not; every row fills either args or message. The single test walks
 * the table in order and hands every row, with its URL, to expect_words_or_message from the shared
 * arm_case helpers.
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

// Default marketplace URL for every row that names none; the passing autoUpdate "on" row expects
// it back verbatim after --url, so it has to stay a plain https address.
constexpr std::string_view kMarket = "https://market.example/tovik.json";

struct StatusCase {
    // An object whose cmd member picks the arm, the other members being its fields; fixed lists
    // ignore extras, so the first status row passes with "x" set.
    std::string json;
    // Trimmed values come back as single words that may hold spaces, such as "go home" or "summer
    // trip".
    std::vector<std::string> args;  // the words, when the command passes
    // Reader refusals keep the reader's wording, such as missing field `off` when a required
    // boolean is absent, while a missing optional minutes or code simply drops its word.
    std::string message;            // the refusal (of the reader or of the arm), else empty
    std::string_view url = kMarket;
};

// A 61-character message, a 41- and a 21-character text: each one past its limit.
const std::string k61 = std::string(60, 'a') + "b";
// Used against remind's 40-character text limit; remind also collapses runs of white space to one
// space and refuses a word starting with '-' anywhere, so "call -bob" fails where say's "call me
// -now" passes.
const std::string k41 = std::string(40, 'a') + "b";
// Used against countdown's 20-character label limit; countdown checks off, then that label and
// date come together, then the date, so a bad date outranks a bad label such as "-x".
const std::string k21 = std::string(20, 'a') + "b";
// 60 characters of two bytes each.
const std::string k60Wide = [] {
    // Built once by an immediately invoked lambda so the wide text can be a const global.
    std::string s;
    // Each pass adds one two-byte character, ending at 120 bytes, twice say's limit in bytes, so
    // its row passes only when the length is counted per character.
    for (int i = 0; i < 60; ++i) s += "\xC3\xA9";
    return s;
}();

// Rows fix the order of checks as well as outcomes: updateSend checks the id before the code, mode
// checks the screen name before the id, and remind "in" refuses missing minutes before looking at
// the text. Names and actions match case-sensitively, so "Codex", "On", "Status" and "List" are
// refused, while say's and remind's "off" guard ignores case and surrounding spaces. Stop and off
// flags win over other fields, and the period limits are 1 to 480 for meeting, 180 for focus, 30
// for demo and 1440 for timer.
const StatusCase kStatusCases[] = {
    // Fixed lists read no field.
    {R"({"cmd": "status", "x": 1})", {"status", "--screen"}, ""},
    {R"({"cmd": "setupList"})", {"setup"}, ""},
    {R"({"cmd": "appStatus"})", {"app", "status"}, ""},
    {R"({"cmd": "updateCheck"})", {"update", "check"}, ""},
    {R"({"cmd": "updatePlugin"})", {"update", "plugin"}, ""},
    {R"({"cmd": "updateRollback"})", {"update", "rollback"}, ""},
    {R"({"cmd": "panic"})", {"panic"}, ""},
    {R"({"cmd": "panicClear"})", {"panic", "clear"}, ""},
    {R"({"cmd": "screenStatus"})", {"screen", "status"}, ""},
    {R"({"cmd": "screenClear"})", {"screen", "clear"}, ""},

    // setup: a fixed list of tools, exact case.
    {R"({"cmd": "setup", "id": "cursor", "remove": true})", {"setup", "cursor", "--remove"}, ""},
    {R"({"cmd": "setup", "id": "codex", "remove": false})", {"setup", "codex"}, ""},
    {R"({"cmd": "setup", "id": "Codex", "remove": false})", {}, "Unknown tool."},
    {R"({"cmd": "setup", "id": "claude", "remove": false})", {}, "Unknown tool."},
    {R"({"cmd": "setup", "id": "codex"})", {}, "missing field `remove`"},

    {R"({"cmd": "statusline", "link": true})", {"link-statusline"}, ""},
    {R"({"cmd": "statusline", "link": false})", {"unlink-statusline"}, ""},

    // autoUpdate: "on" needs a plain https marketplace URL; a bad one reads as a bad action.
    {R"({"cmd": "autoUpdate", "action": "on"})", {"autoupdate", "--url", std::string(kMarket)}, ""},
    {R"({"cmd": "autoUpdate", "action": "on"})",
     {},
     "Unknown auto-update action.",
     "http://market.example/x"},
    {R"({"cmd": "autoUpdate", "action": "on"})",
     {},
     "Unknown auto-update action.",
     "https://market.example/a b"},
    {R"({"cmd": "autoUpdate", "action": "on"})",
     {},
     "Unknown auto-update action.",
     "https://market.example/\xE2\x80\x83"},
    {R"({"cmd": "autoUpdate", "action": "on"})", {}, "Unknown auto-update action.", ""},
    {R"({"cmd": "autoUpdate", "action": "off"})", {"autoupdate", "--off"}, "", ""},
    {R"({"cmd": "autoUpdate", "action": "status"})", {"autoupdate", "--status"}, "", "http://x y"},
    {R"({"cmd": "autoUpdate", "action": "On"})", {}, "Unknown auto-update action."},
    {R"({"cmd": "appAutoUpdate", "on": true})", {"app", "auto-update", "on"}, ""},
    {R"({"cmd": "appAutoUpdate", "on": false})", {"app", "auto-update", "off"}, ""},

    // Gadget ids: an id that could pass for an option never reaches the plugin program.
    {R"({"cmd": "updateOpen", "id": "desk-1"})", {"update", "open", "desk-1"}, ""},
    {R"({"cmd": "updateOpen", "id": "-x"})", {}, "Unknown Tovik."},
    {R"({"cmd": "updateSend", "id": "bad id", "code": "12"})", {}, "Unknown Tovik."},
    {R"({"cmd": "updateSend", "id": "desk-1", "code": "12345"})", {}, "The code is 4 digits, like 4827."},
    {R"({"cmd": "updateSend", "id": "desk-1", "code": "4827"})", {"update", "send", "desk-1", "4827"}, ""},
    {R"({"cmd": "updateSend", "id": "desk-1", "code": null})", {"update", "send", "desk-1"}, ""},
    {R"({"cmd": "updateSend", "id": "desk-1"})", {"update", "send", "desk-1"}, ""},
    {R"({"cmd": "forget", "id": "desk_2"})", {"forget", "desk_2"}, ""},
    {R"({"cmd": "forget", "id": ""})", {}, "Unknown Tovik."},
    {R"({"cmd": "settingsUrl", "id": "desk-1"})", {"settings", "desk-1", "--url"}, ""},
    {R"({"cmd": "settingsUrl", "id": "--url"})", {}, "Unknown Tovik."},
    {R"({"cmd": "find"})", {"find"}, ""},
    {R"({"cmd": "find", "id": "desk-1"})", {"find", "--id", "desk-1"}, ""},
    {R"({"cmd": "find", "id": "a/b"})", {}, "Unknown Tovik."},
    {R"({"cmd": "mode", "mode": "sessions"})", {"mode", "sessions"}, ""},
    {R"({"cmd": "mode", "mode": "app", "id": "desk-1"})", {"mode", "app", "desk-1"}, ""},
    {R"({"cmd": "mode", "mode": "Overview", "id": "bad id"})", {}, "Unknown screen."},
    {R"({"cmd": "mode", "mode": "limits", "id": "bad id"})", {}, "Unknown Tovik."},
    {R"({"cmd": "limitsTop", "on": true})", {"settings", "limits-top", "on"}, ""},
    {R"({"cmd": "limitsTop", "on": false})", {"settings", "limits-top", "off"}, ""},
    {R"({"cmd": "sdk", "action": "rotate"})", {"sdk", "token", "--rotate"}, ""},
    {R"({"cmd": "sdk", "action": "token"})", {"sdk", "token"}, ""},
    {R"({"cmd": "sdk", "action": "start"})", {"sdk", "start"}, ""},
    {R"({"cmd": "sdk", "action": "Status"})", {}, "Unknown SDK action."},
    {R"({"cmd": "sdk", "action": ""})", {}, "Unknown SDK action."},

    // Periods: the stop flag wins over any minutes; minutes start at 1.
    {R"({"cmd": "meeting", "off": true, "minutes": 999})", {"meeting", "off"}, ""},
    {R"({"cmd": "meeting", "off": false, "minutes": 0})", {}, "Use 1 to 480 minutes."},
    {R"({"cmd": "meeting", "off": false, "minutes": 481})", {}, "Use 1 to 480 minutes."},
    {R"({"cmd": "meeting", "off": false, "minutes": 480})", {"meeting", "480"}, ""},
    {R"({"cmd": "meeting", "off": false})", {"meeting"}, ""},
    {R"({"cmd": "meeting", "minutes": 5})", {}, "missing field `off`"},
    {R"({"cmd": "focus", "stop": true, "minutes": 0})", {"focus", "stop"}, ""},
    {R"({"cmd": "focus", "stop": false, "minutes": 25})", {"focus", "25"}, ""},
    {R"({"cmd": "focus", "stop": false, "minutes": 181})", {}, "Use 1 to 180 minutes."},
    {R"({"cmd": "focus", "stop": false})", {"focus"}, ""},
    {R"({"cmd": "demo", "stop": true})", {"demo", "stop"}, ""},
    {R"({"cmd": "demo", "stop": false, "minutes": 30})", {"demo", "30"}, ""},
    {R"({"cmd": "demo", "stop": false, "minutes": 31})", {}, "Use 1 to 30 minutes."},
    {R"({"cmd": "demo", "stop": false})", {"demo"}, ""},
    {R"({"cmd": "timer"})", {"timer", "stop"}, ""},
    {R"({"cmd": "timer", "minutes": 1440})", {"timer", "1440"}, ""},
    {R"({"cmd": "timer", "minutes": 0})", {}, "Use 1 to 1440 minutes."},
    {R"({"cmd": "timer", "minutes": 1441})", {}, "Use 1 to 1440 minutes."},

    // say keeps inner spacing, drops control characters, trims Unicode white space.
    {R"({"cmd": "say"})", {"say", "off"}, ""},
    {R"({"cmd": "say", "text": "  back in 5 \u3000"})", {"say", "back in 5"}, ""},
    {R"({"cmd": "say", "text": "in  a\nmeeting"})", {"say", "in  ameeting"}, ""},
    {R"({"cmd": "say", "text": "call me -now"})", {"say", "call me -now"}, ""},
    {R"({"cmd": "say", "text": " OFF "})", {}, "Write a message."},
    {R"({"cmd": "say", "text": "-x"})", {}, "Write a message."},
    {R"({"cmd": "say", "text": "   "})", {}, "Use 1 to 60 characters."},
    {R"({"cmd": "say", "text": "\u0007"})", {}, "Use 1 to 60 characters."},
    {R"({"cmd": "say", "text": " )" + k61 + R"( "})", {}, "Use 1 to 60 characters."},
    {R"({"cmd": "say", "text": ")" + k61.substr(1) + R"("})", {"say", k61.substr(1)}, ""},
    // 60 characters of two bytes each pass: the limit counts characters.
    {R"({"cmd": "say", "text": ")" + k60Wide + R"("})", {"say", k60Wide}, ""},

    // remind, by kind.
    {R"({"cmd": "remind", "kind": "in", "text": "tea"})", {}, "Use 1 to 1440 minutes."},
    {R"({"cmd": "remind", "kind": "in", "minutes": 15, "text": "stretch  your\tlegs"})",
     {"remind", "15", "stretch yourlegs"},
     ""},
    {R"({"cmd": "remind", "kind": "in", "minutes": 15, "text": " drink \u00a0 water "})",
     {"remind", "15", "drink water"},
     ""},
    {R"({"cmd": "remind", "kind": "in", "minutes": 15, "text": "call -bob"})", {}, "Write a text."},
    {R"({"cmd": "remind", "kind": "in", "minutes": 15, "text": "oFf"})", {}, "Write a text."},
    {R"({"cmd": "remind", "kind": "in", "minutes": 15, "text": " off "})", {}, "Write a text."},
    {R"({"cmd": "remind", "kind": "in", "minutes": 15, "text": ")" + k41 + R"("})",
     {},
     "Use 1 to 40 characters."},
    {R"({"cmd": "remind", "kind": "in", "minutes": 15})", {}, "Use 1 to 40 characters."},
    {R"({"cmd": "remind", "kind": "at", "time": "9:45", "text": "standup", "minutes": 0})",
     {"remind", "9:45", "standup"},
     ""},
    {R"({"cmd": "remind", "kind": "at", "time": "24:00", "text": "-bad"})", {}, "Use a time like 09:45."},
    {R"({"cmd": "remind", "kind": "at", "text": "-bad"})", {}, "Use a time like 09:45."},
    {R"({"cmd": "remind", "kind": "daily", "time": "09:45", "text": "lunch"})",
     {"remind", "every", "day", "09:45", "lunch"},
     ""},
    {R"({"cmd": "remind", "kind": "weekdays", "time": "18:00", "text": "go home"})",
     {"remind", "weekdays", "18:00", "go home"},
     ""},
    {R"({"cmd": "remind", "kind": "weekdays", "time": "18:00"})", {}, "Use 1 to 40 characters."},
    {R"({"cmd": "remind", "kind": "off"})", {"remind", "off"}, ""},
    {R"({"cmd": "remind", "kind": "off", "n": 8})", {"remind", "off", "8"}, ""},
    {R"({"cmd": "remind", "kind": "off", "n": 9})", {}, "Unknown reminder."},
    {R"({"cmd": "remind", "kind": "off", "n": 0})", {}, "Unknown reminder."},
    {R"({"cmd": "remind", "kind": "list", "text": "-x"})", {"remind"}, ""},
    {R"({"cmd": "remind", "kind": "List"})", {}, "Unknown reminder."},

    // countdown: off first, then both-or-neither, then the date before the label.
    {R"({"cmd": "countdown", "off": true, "label": "-", "date": "x"})", {"countdown", "off"}, ""},
    {R"({"cmd": "countdown", "off": false})", {"countdown"}, ""},
    {R"({"cmd": "countdown", "off": false, "label": "trip"})", {}, "Give a label and a date."},
    {R"({"cmd": "countdown", "off": false, "date": "15/10"})", {}, "Give a label and a date."},
    {R"({"cmd": "countdown", "off": false, "label": "-x", "date": "15-10"})",
     {},
     "Use a date like 15/10 or 15/10/2027."},
    {R"({"cmd": "countdown", "off": false, "label": ")" + k21 + R"(", "date": "15/10"})",
     {},
     "Use 1 to 20 characters."},
    {R"({"cmd": "countdown", "off": false, "label": " summer   trip ", "date": "15/10/2027"})",
     {"countdown", "summer trip", "15/10/2027"},
     ""},
};

// Besides the rules above, the id rows accept ids like desk-1 and desk_2 but refuse a leading '-',
// a space, a slash and the empty id with "Unknown Tovik.", so no id can be read as an option.
TEST(StatusArms, ArgumentsOrMessage) {
    // Adding a case needs only a new table row; rows that omit the URL carry kMarket.
    for (const StatusCase& c : kStatusCases) expect_words_or_message(c.json, c.url, c.args, c.message);
}

}  // namespace
}  // namespace tovik
