/*
 * Tests how plugin commands are read, written and timed. Each input goes through the text reader
 * and, when it has no repeated key, through the parsed-Json reader, and both must give the same
 * command or the same message. Commands come in object form, with the tag under "cmd" and fields
 * by name, or in array form, with the tag first and then the fields by position. Other tests build
 * commands in code and read them back in both forms, reach fields by name, map tags to variant
 * names, and check each variant's time limit and grace period.
 */
#include "core/plugin_cmd.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace tovik {
namespace {

// Every tag, in declaration order, as the unknown-variant message lists them.
constexpr std::string_view kAllTags =
    "one of `status`, `setupList`, `setup`, `phone`, `phoneStatus`, `phoneList`, `phoneRevoke`, "
    "`phonePending`, `phoneDeny`, `accountLink`, `plusStatus`, `permissions`, `tasks`, `taskFolder`, "
    "`tasksOpen`, `remoteOff`, `plusSwitch`, `plusTimeout`, `plusRearm`, `autoUpdate`, `appStatus`, "
    "`appAutoUpdate`, `updateCheck`, `updatePlugin`, `updateOpen`, `updateSend`, `forget`, `settingsUrl`, "
    "`meeting`, `say`, `timer`, `focus`, `find`, `statusline`, `plusConfirmStatus`, `plusConfirmCancel`, "
    "`plusConfirmLock`, `accountUnlink`, `accountConfirm`, `appsInstall`, `appsList`, `appsSearch`, "
    "`appsEnable`, `appsDisable`, `appsShow`, `appsScreen`, `appsPeek`, `appsRemove`, `appsDwell`, "
    "`appsOrder`, `appsSessionsBetween`, `appsWhen`, `appsPin`, `appsUnpin`, `limitsTop`, `appsStart`, "
    "`panic`, `panicClear`, `appsLogs`, `appsConfig`, `appsConnect`, `appsDisconnect`, `appsAlerts`, "
    "`appsSessions`, `appsPlans`, `appsSystem`, `appsAlertType`, `appsAlertTest`, `appsAlertHistory`, "
    "`appsQuiet`, `plusSet`, `tasksMax`, `plusSecurity`, `plusAudit`, `sdk`, `screenStatus`, `screenClear`, "
    "`mode`, `remind`, `countdown`, `demo`, `updateRollback`, `serverStatus`, `serverSet`, `serverReset`, "
    "`serverConfirm`, `voice`, `appsAdd`, `bridgeRefresh`, `termStatus`, `termUse`, `termHelperInstall`, "
    "`sessionsAway`, `sessionsAwayDismiss`, `sessionsAwayOpen`, `plusSessionsWhere`";

// One input for expect_read: an empty message means the read must succeed and write back exactly
// as command; otherwise it must fail with exactly that message.
struct ReadCase {
    std::string input;
    // The command written back in object form, or the reader's message.
    std::string command;
    std::string message;
};

// Reads through the text reader, and through the parsed-Json reader whenever the text has no
// repeated key: both must agree.
void expect_read(const ReadCase& c) {
    // The cases run in a loop, so the trace names the input that broke.
    SCOPED_TRACE(c.input);
    auto read = read_plugin_cmd_text(c.input);
    if (c.message.empty()) {
        // A fatal assertion, so the dereference below only happens on success; the streamed error
        // says why the read failed.
        ASSERT_TRUE(read.has_value()) << read.error();
        EXPECT_EQ(plugin_cmd_json(*read).dump(), c.command);
    } else {
        // The streamed dump is only evaluated when the assertion fails, which is when read holds a
        // value, so the dereference has something to read.
        ASSERT_FALSE(read.has_value()) << plugin_cmd_json(*read).dump();
        EXPECT_EQ(read.error(), c.message);
    }
    // Parsing refuses repeated keys, so cases like {"cmd": "status", "cmd": "status"} fail here
    // and are checked only through the text reader, which must report the duplicate itself.
    if (auto parsed = parse_json(c.input, {.refuse_duplicate_keys = true})) {
        auto from_json = read_plugin_cmd(*parsed);
        // First the readers must agree on success or failure, then on the command or on the exact
        // message.
        ASSERT_EQ(from_json.has_value(), read.has_value());
        if (read)
            EXPECT_EQ(*from_json, *read);
        else
            EXPECT_EQ(from_json.error(), read.error());
    }
}

// Tag handling: unknown keys are dropped even when repeated with different values, tags match
// case-sensitively, and a top-level value other than an object or array names the enum. In array
// form the expected count leaves out the tag, so ["status", 1] reports length 1 against 0, and a
// short array names the variant and its field count.
TEST(PluginCmdRead, TagAndShape) {
    const ReadCase cases[] = {
        {R"({"cmd": "status", "x": 1})", R"({"cmd":"status"})", ""},
        {R"({"x": {"y": 1}, "cmd": "phoneList", "x": 2})", R"({"cmd":"phoneList"})", ""},
        {R"({"cmd": "Status"})", "", "unknown variant `Status`, expected " + std::string(kAllTags)},
        {R"({"cmd": ""})", "", "unknown variant ``, expected " + std::string(kAllTags)},
        {R"({})", "", "missing field `cmd`"},
        {R"({"action": "on"})", "", "missing field `cmd`"},
        {R"({"cmd": "status", "cmd": "status"})", "", "duplicate field `cmd`"},
        {R"({"cmd": "nope", "cmd": "status"})", "",
         "unknown variant `nope`, expected " + std::string(kAllTags)},
        {R"({"cmd": 3})", "", "invalid type: integer `3`, expected variant identifier"},
        {R"({"cmd": null})", "", "invalid type: null, expected variant identifier"},
        {R"("status")", "", R"(invalid type: string "status", expected internally tagged enum PluginCmd)"},
        {R"(42)", "", "invalid type: integer `42`, expected internally tagged enum PluginCmd"},
        {R"(null)", "", "invalid type: null, expected internally tagged enum PluginCmd"},
        {R"(true)", "", "invalid type: boolean `true`, expected internally tagged enum PluginCmd"},
        // Array form: fields by position.
        {R"(["status"])", R"({"cmd":"status"})", ""},
        {R"(["status", 1])", "", "invalid length 1, expected 0 elements in sequence"},
        {R"([])", "", "missing field `cmd`"},
        {R"([7])", "", "invalid type: integer `7`, expected variant identifier"},
        {R"(["phone"])", "", "invalid length 0, expected struct variant PluginCmd::Phone with 1 element"},
        {R"(["plusRearm", false])", "",
         "invalid length 1, expected struct variant PluginCmd::PlusRearm with 9 elements"},
        {R"(["phone", "on", "x"])", "", "invalid length 2, expected 1 element in sequence"},
        {R"(["taskFolder", true, "/w", 1, 2])", "", "invalid length 4, expected 2 elements in sequence"},
        {R"(["taskFolder", true, "/w"])", R"({"cmd":"taskFolder","add":true,"path":"/w"})", ""},
        {R"(["sessionsAwayDismiss", null])", R"({"cmd":"sessionsAwayDismiss"})", ""},
    };
    // Each case goes through both readers via expect_read.
    for (const auto& c : cases) expect_read(c);
}

// Field values in object form. A type error in a present entry wins over a missing field, because
// missing fields are only found after every entry is read. For example, taskFolder with "path": 1
// reports the integer, not the absent "add". Values must fit u32: 4294967295 passes, 4294967296
// and -1 fail, and floats fail even when whole, like 2.0. Defaulted fields are filled in when
// absent, so appsSearch writes back "q":"".
TEST(PluginCmdRead, Fields) {
    const ReadCase cases[] = {
        {R"({"cmd": "phone", "action": "on", "extra": [1]})", R"({"cmd":"phone","action":"on"})", ""},
        {R"({"x": 1, "cmd": "phone"})", "", "missing field `action`"},
        // Missing fields are reported after the last entry, the first in declaration order.
        {R"({"cmd": "taskFolder", "path": 1})", "", "invalid type: integer `1`, expected a string"},
        {R"({"on": true, "cmd": "appsSystem"})", "", "missing field `group`"},
        {R"({"cmd": "phone", "action": "on", "action": "off"})", "", "duplicate field `action`"},
        // The first failure in entry order wins.
        {R"({"cmd": "phone", "action": 1, "action": "x"})", "",
         "invalid type: integer `1`, expected a string"},
        {R"({"cmd": "phone", "action": "on", "zz": 1, "zz": 2})", R"({"cmd":"phone","action":"on"})", ""},
        {R"({"cmd": "accountLink", "open": "yes"})", "", R"(invalid type: string "yes", expected a boolean)"},
        {R"({"cmd": "accountLink", "open": 1})", "", "invalid type: integer `1`, expected a boolean"},
        // Null: no value for an optional field, refused for the others.
        {R"({"cmd": "phone", "action": null})", "", "invalid type: null, expected a string"},
        {R"({"cmd": "phoneRevoke", "id": "p", "account": null})", "",
         "invalid type: null, expected a boolean"},
        {R"({"cmd": "appsSearch", "q": null})", "", "invalid type: null, expected a string"},
        {R"({"cmd": "appsDwell", "id": null, "seconds": null})", R"({"cmd":"appsDwell"})", ""},
        {R"({"cmd": "appsSearch"})", R"({"cmd":"appsSearch","q":""})", ""},
        {R"({"cmd": "bridgeRefresh"})", R"({"cmd":"bridgeRefresh","force":false,"wait":false})", ""},
        {R"({"cmd": "sessionsAwayDismiss", "id": ""})", R"({"cmd":"sessionsAwayDismiss","id":""})", ""},
        // Unsigned 32-bit integers.
        {R"({"cmd": "plusTimeout", "seconds": 4294967295})", R"({"cmd":"plusTimeout","seconds":4294967295})",
         ""},
        {R"({"cmd": "plusTimeout", "seconds": 0})", R"({"cmd":"plusTimeout","seconds":0})", ""},
        {R"({"cmd": "plusTimeout", "seconds": 4294967296})", "",
         "invalid value: integer `4294967296`, expected u32"},
        {R"({"cmd": "plusTimeout", "seconds": -1})", "", "invalid value: integer `-1`, expected u32"},
        {R"({"cmd": "plusTimeout", "seconds": 1.5})", "", "invalid type: floating point `1.5`, expected u32"},
        {R"({"cmd": "plusTimeout", "seconds": 2.0})", "", "invalid type: floating point `2.0`, expected u32"},
        {R"({"cmd": "plusTimeout", "seconds": "5"})", "", R"(invalid type: string "5", expected u32)"},
        {R"({"cmd": "appsPin", "id": "a", "when": "w", "from": "x\"y"})", "",
         R"(invalid type: string "x\"y", expected u32)"},
        {R"({"cmd": "appsPin", "id": "a", "when": "w", "to": -3})", "",
         "invalid value: integer `-3`, expected u32"},
        {R"({"cmd": "plusTimeout", "seconds": true})", "", "invalid type: boolean `true`, expected u32"},
    };
    // Each case goes through both readers via expect_read.
    for (const auto& c : cases) expect_read(c);
}

// Records inside fields: list items may be objects or positional arrays, and both write back as
// objects. Unknown keys inside a record are dropped. An absent defaulted member of InstallExpect
// is filled in, but an explicit null for it is refused. An explicit null for the whole optional
// expect field means it has no value.
TEST(PluginCmdRead, Records) {
    const ReadCase cases[] = {
        {R"({"cmd": "plusSet", "switches": [{"key": "a", "on": true}, ["b", false]]})",
         R"({"cmd":"plusSet","switches":[{"key":"a","on":true},{"key":"b","on":false}]})", ""},
        {R"({"cmd": "plusSet", "switches": [{"key": "a"}]})", "", "missing field `on`"},
        {R"({"cmd": "plusSet", "switches": [{"key": "a", "on": true, "key": "b"}]})", "",
         "duplicate field `key`"},
        {R"({"cmd": "plusSet", "switches": {}})", "", "invalid type: map, expected a sequence"},
        {R"({"cmd": "plusSet", "switches": null})", "", "invalid type: null, expected a sequence"},
        {R"({"cmd": "plusSet", "switches": [3]})", "",
         "invalid type: integer `3`, expected struct PlusSetSwitch"},
        {R"({"cmd": "plusSet", "switches": [["k"]]})", "",
         "invalid length 1, expected struct PlusSetSwitch with 2 elements"},
        {R"({"cmd": "appsConfig", "id": "a", "values": [{"key": "k", "value": 1}]})", "",
         "invalid type: integer `1`, expected a string"},
        {R"({"cmd": "appsConfig", "id": "a", "values": [{"key": "k", "value": "v", "x": 0}]})",
         R"({"cmd":"appsConfig","id":"a","values":[{"key":"k","value":"v"}]})", ""},
        {R"({"cmd": "appsInstall", "id": "a", "expect": null})", R"({"cmd":"appsInstall","id":"a"})", ""},
        {R"({"cmd": "appsInstall", "id": "a", "expect": {"version": "1"}})",
         R"({"cmd":"appsInstall","id":"a","expect":{"version":"1","hosts":[],"sessions":false,"alerts":false,)"
         R"("plans":false,"system":[],"networkFromSettings":[],"probeFromSettings":[]}})",
         ""},
        {R"({"cmd": "appsInstall", "id": "a", "expect": {}})", "", "missing field `version`"},
        {R"({"cmd": "appsInstall", "id": "a", "expect": {"version": "1", "hosts": null}})", "",
         "invalid type: null, expected a sequence"},
        {R"({"cmd": "appsInstall", "id": "a", "expect": {"version": "1", "plans": null}})", "",
         "invalid type: null, expected a boolean"},
        {R"({"cmd": "appsInstall", "id": "a", "expect": {"version": "1", "hosts": ["h", 2]}})", "",
         "invalid type: integer `2`, expected a string"},
        {R"({"cmd": "appsInstall", "id": "a", "expect": "1"})", "",
         R"(invalid type: string "1", expected struct InstallExpect)"},
        {R"({"cmd": "appsInstall", "id": "a", "expect": {"version": "1", "sessions": true, "sessions": true}})",
         "", "duplicate field `sessions`"},
        {R"({"cmd": "appsInstall", "id": "a", "expect": ["1", [], true]})", "",
         "invalid length 3, expected struct InstallExpect with 8 elements"},
    };
    for (const auto& c : cases) expect_read(c);
}

// Text that is not valid JSON fails: an unclosed object, and 200 opening brackets that are never
// closed. Only the failure is checked, not the message.
TEST(PluginCmdRead, NotJson) {
    EXPECT_FALSE(read_plugin_cmd_text(R"({"cmd": "status")").has_value());
    EXPECT_FALSE(read_plugin_cmd_text(std::string(200, '[')).has_value());
}

// Commands built in code, written out and read back, in both forms, for every kind of field.
TEST(PluginCmd, RoundTrip) {
    // Each command below sets a different kind of field: text, boolean, u32, empty text, and lists
    // of records.
    PluginCmd phone(PluginTag::phone);
    ASSERT_TRUE(phone.set("action", "on"));
    PluginCmd link(PluginTag::accountLink);
    ASSERT_TRUE(link.set("open", true));
    PluginCmd rearm(PluginTag::plusRearm);
    ASSERT_TRUE(rearm.set("history", true));
    // The largest u32, so it must survive the round trip without being truncated.
    ASSERT_TRUE(rearm.set("taskmax", 4294967295u));
    PluginCmd dismiss(PluginTag::sessionsAwayDismiss);
    // An empty id is a value and is written back as "id":"", unlike an unset id, which the writer
    // leaves out.
    ASSERT_TRUE(dismiss.set("id", ""));
    PluginCmd set(PluginTag::plusSet);
    // Both items are written as objects with key and on.
    ASSERT_TRUE(set.set("switches", std::vector<PlusSetSwitch>{{"approvals", true}, {"replies", false}}));
    PluginCmd config(PluginTag::appsConfig);
    ASSERT_TRUE(config.set("id", "clock"));
    ASSERT_TRUE(config.set("values", std::vector<AppSetting>{{"city", "Lisboa"}}));
    PluginCmd install(PluginTag::appsInstall);
    ASSERT_TRUE(install.set("id", "clock"));
    // InstallExpect's eight members are given by position, in the order the writer prints them. So
    // {"cpu"} is system, the empty list is networkFromSettings, and {"server"} is
    // probeFromSettings.
    ASSERT_TRUE(install.set(
        "expect", InstallExpect{"1.2.0", {"api.example.org"}, true, false, true, {"cpu"}, {}, {"server"}}));

    // A command with no fields (status) is included alongside the built ones.
    for (const PluginCmd& cmd :
         {PluginCmd(PluginTag::status), phone, link, rearm, dismiss, set, config, install}) {
        const Json object = plugin_cmd_json(cmd);
        SCOPED_TRACE(object.dump());
        // The object form is written as text and read back through the text reader.
        auto back = read_plugin_cmd_text(object.dump());
        ASSERT_TRUE(back.has_value()) << back.error();
        // PluginCmd equality covers the tag and every field value.
        EXPECT_EQ(*back, cmd);
        // The array form holds every field by position, null for an optional one without value.
        Json array = Json::array({object["cmd"]});
        // The spec lists fields in declaration order, which is also their array position. An
        // optional field left out of the object becomes null, and the reader takes null as no
        // value.
        for (const FieldSpec& f : cmd.spec().fields()) {
            const std::string key(f.name);
            array.push_back(object.contains(key) ? object[key] : Json(nullptr));
        }
        // The array is read as parsed Json, with no text step.
        auto from_array = read_plugin_cmd(array);
        ASSERT_TRUE(from_array.has_value()) << from_array.error();
        EXPECT_EQ(*from_array, cmd);
    }
}

// Named accessors on read commands: flag and opt_number read booleans and optional numbers, and
// text and opt_text read strings.
TEST(PluginCmd, FieldsByName) {
    auto rearm = read_plugin_cmd_text(R"({"cmd": "plusRearm", "tasks": true, "timeout": 90})");
    ASSERT_TRUE(rearm.has_value());
    EXPECT_TRUE(rearm->flag("tasks"));
    // A boolean absent from the input reads false, because defaulted fields are filled in.
    EXPECT_FALSE(rearm->flag("viewfiles"));
    EXPECT_EQ(rearm->opt_number("timeout"), 90u);
    EXPECT_EQ(rearm->opt_number("taskmax"), std::nullopt);
    // A name that is not a field of this variant gives nullptr rather than failing.
    EXPECT_EQ(rearm->field("action"), nullptr);

    auto alert = read_plugin_cmd_text(R"({"cmd": "appsAlertTest", "id": "clock"})");
    ASSERT_TRUE(alert.has_value());
    EXPECT_EQ(alert->text("id"), "clock");
    // An optional text field left out gives nullptr.
    EXPECT_EQ(alert->opt_text("type"), nullptr);

    PluginCmd cmd(PluginTag::appsSearch);
    // set returns false and changes nothing if the value's kind does not match the field, the
    // field does not exist, or a defaulted field is given no value.
    EXPECT_FALSE(cmd.set("q", true));              // wrong kind
    EXPECT_FALSE(cmd.set("q", std::monostate{}));  // a defaulted field always has a value
    EXPECT_FALSE(cmd.set("nope", "x"));
    EXPECT_TRUE(cmd.set("page", 2u));
    // A command built with values in declaration order: q empty, the optional second field with no
    // value, and page 2. It must equal the command that only had page set.
    EXPECT_EQ(cmd, PluginCmd(PluginTag::appsSearch, {std::string(), std::monostate{}, std::uint32_t{2}}));
}

// Tags map to capitalised variant names, and a tag is found only by its exact case.
TEST(PluginCmd, VariantNames) {
    EXPECT_EQ(plugin_variant_name(PluginTag::plusSessionsWhere), "PlusSessionsWhere");
    EXPECT_EQ(find_plugin_tag("setupList"), PluginTag::setupList);
    EXPECT_EQ(find_plugin_tag("setuplist"), std::nullopt);
}

// Limits in seconds: 30 for every variant not named below.
TEST(PluginCmd, TimeLimits) {
    // The tags whose limit is above 30. Any variant missing from this map, including one added
    // later, is expected to have 30.
    const std::map<std::string, std::uint32_t> longer = {
        {"accountLink", 60},
        {"tasks", 60},
        {"taskFolder", 60},
        {"plusSwitch", 60},
        {"plusTimeout", 60},
        {"plusRearm", 60},
        {"accountUnlink", 60},
        {"accountConfirm", 60},
        {"plusSet", 60},
        {"tasksMax", 60},
        {"plusSecurity", 60},
        {"screenClear", 60},
        {"serverSet", 60},
        {"serverReset", 60},
        {"serverConfirm", 60},
        {"sessionsAwayOpen", 60},
        {"plusSessionsWhere", 60},
        {"bridgeRefresh", 60},
        {"updateCheck", 120},
        {"updateOpen", 120},
        {"voice", 120},
        {"appsInstall", 180},
        {"appsEnable", 180},
        {"termUse", 180},
        {"updatePlugin", 300},
        {"updateRollback", 300},
        {"termHelperInstall", 300},
        {"updateSend", 600},
    };
    // Loops over every variant, each built with no field values set, to check the base limit and
    // that there is no grace period.
    for (const VariantSpec& v : plugin_variants()) {
        const auto it = longer.find(std::string(v.tag));
        EXPECT_EQ(plugin_cmd_limit_secs(PluginCmd(v.id)), it == longer.end() ? 30u : it->second) << v.tag;
        // bridgeRefresh and voice are skipped here because their grace depends on field values;
        // the cases below cover them.
        if (v.id != PluginTag::bridgeRefresh && v.id != PluginTag::voice) {
            EXPECT_EQ(plugin_cmd_grace_secs(PluginCmd(v.id)), std::nullopt) << v.tag;
        }
    }

    struct Case {
        std::string json;
        std::uint32_t limit;
        std::optional<std::uint32_t> grace;
    };
    // Field values can raise a limit and add a grace period. wait=true raises bridgeRefresh from
    // 60 to 1860 with 20 s of grace, and force alone does not. voice gets 3600 with 5 s of grace
    // only when action is exactly "setup", so "Setup" and "setup " keep 120.
    const Case cases[] = {
        {R"({"cmd": "bridgeRefresh", "wait": true})", 1860, 20},
        {R"({"cmd": "bridgeRefresh", "wait": false, "force": true})", 60, std::nullopt},
        {R"({"cmd": "voice", "action": "setup"})", 3600, 5},
        {R"({"cmd": "voice", "action": "Setup"})", 120, std::nullopt},
        {R"({"cmd": "voice", "action": "setup "})", 120, std::nullopt},
        {R"({"cmd": "voice", "action": "off"})", 120, std::nullopt},
    };
    for (const auto& c : cases) {
        // The inputs are valid, so a failed read here fails the test with the input shown.
        auto cmd = read_plugin_cmd_text(c.json);
        ASSERT_TRUE(cmd.has_value()) << c.json;
        EXPECT_EQ(plugin_cmd_limit_secs(*cmd), c.limit) << c.json;
        EXPECT_EQ(plugin_cmd_grace_secs(*cmd), c.grace) << c.json;
    }
}

}  // namespace
}  // namespace tovik
