#include "install/claude_state.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fake_claude.h"
#include "support/test_support.h"

namespace tovik {
namespace {

using namespace tovik::install_testing;
using tovik::testing::TempDir;
using ::testing::ElementsAre;

// The parse result is dereferenced without a check, so every text passed here must be valid JSON.
Json json(std::string_view text) { return *parse_json(text); }

// ---- the plugin list ----

TEST(PluginList, PicksTheUsersEntryAndCountsTheIdInAnyScope) {
    // find_plugin_entry and has_plugin_id answer different questions: the id counts in any scope,
    // but only an entry whose scope is "user", null or absent is picked, so "scope 1" has the id
    // yet no picked entry.
    struct Case {
        const char* name;
        const char* list;
        std::optional<std::size_t> picked;  // index of the entry find_plugin_entry gives
        bool has_id;
    };
    // Non-object elements and ids that differ by case, by a trailing space or by type are passed
    // over, and a list that is not an array has no entry at all.
    const std::vector<Case> cases = {
        {"project then user: the second",
         R"([{"id":"tovik@tovik","scope":"project"},{"id":"tovik@tovik","version":"1"}])", 1, true},
        {"scope 1 counts only for the id", R"([{"id":"tovik@tovik","scope":1}])", std::nullopt, true},
        {"scope user", R"([{"id":"other@x"},{"id":"tovik@tovik","scope":"user"}])", 1, true},
        {"scope null", R"([{"id":"tovik@tovik","scope":null}])", 0, true},
        {"scope User", R"([{"id":"tovik@tovik","scope":"User"}])", std::nullopt, true},
        {"other elements skipped", R"([1,"tovik@tovik",null,[{"id":"tovik@tovik"}],{"id":"tovik@tovik"}])", 4, true},
        {"id compared byte for byte", R"([{"id":"Tovik@tovik"},{"id":"tovik@tovik "},{"id":["tovik@tovik"]}])",
         std::nullopt, false},
        {"not an array", R"({"id":"tovik@tovik"})", std::nullopt, false},
        {"empty", "[]", std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Json list = json(c.list);
        // The expectation compares addresses, so the entry must point into list itself rather than
        // at a copy of the element.
        const Json* entry = find_plugin_entry(list);
        if (c.picked) {
            EXPECT_EQ(entry, &list[*c.picked]);
        } else {
            EXPECT_EQ(entry, nullptr);
        }
        EXPECT_EQ(has_plugin_id(list), c.has_id);
    }
}

// ---- installed_plugins.json ----

TEST(ClaudeInstalledPluginVersion, ReadsTheUsersRecordInEitherLayout) {
    // Both layouts are read: the id under "plugins" or at the top level; when "plugins" is an
    // array, the top-level key still answers "1.0.0". Project entries and non-objects are skipped,
    // the first user entry decides (a numeric version gives nothing even with "2" after it), an
    // empty version string is returned as it is, and empty or broken text gives nothing.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {R"({"version":2,"plugins":{"tovik@tovik":[{"scope":"user","version":"1.21.3","installPath":"/x"}]}})",
         "1.21.3"},
        {R"({"tovik@tovik":[{"version":"1.21.3"}]})", "1.21.3"},
        {R"({"plugins":[],"tovik@tovik":[{"version":"1.0.0"}]})", "1.0.0"},
        {R"({"plugins":[]})", std::nullopt},
        {R"({"plugins":{"tovik@tovik":[{"scope":"project","version":"1"},{"scope":null,"version":"2"}]}})", "2"},
        {R"({"plugins":{"tovik@tovik":[{"scope":"project","version":"1"}]}})", std::nullopt},
        {R"({"plugins":{"tovik@tovik":[7,{"version":"3"}]}})", "3"},
        {R"({"plugins":{"tovik@tovik":[{"version":5},{"version":"2"}]}})", std::nullopt},
        {R"({"plugins":{"tovik@tovik":[{"version":""}]}})", ""},
        {R"({"plugins":{"tovik@tovik":[]}})", std::nullopt},
        {R"({"plugins":{"tovik@tovik":{"version":"1"}}})", std::nullopt},
        {R"({"plugins":{"other@x":[{"version":"1"}]}})", std::nullopt},
        {R"([{"tovik@tovik":[{"version":"1"}]}])", std::nullopt},
        {"", std::nullopt},
        {"{", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(claude_installed_plugin_version(text), expected) << text;
    }
}

// ---- JSON helpers ----

TEST(JsonValueEq, IgnoresMemberOrderButNotElementOrderOrNumberForm) {
    // An absent text stands for no value at all and is passed on as a null pointer.
    struct Case {
        std::optional<std::string> a, b;
        bool equal;
    };
    // Number form counts, so "1" and "1.0" differ, while "0" and "-0" match; -1 and
    // 18446744073709551615 differ although they share a 64-bit pattern; strings are compared after
    // escapes are decoded; two absent values are equal, but absent and null are not.
    const std::vector<Case> cases = {
        {R"({"a":1,"b":2})", R"({"b":2,"a":1})", true},
        {R"({"a":{"x":[1,{"p":null,"q":true}]}})", R"({"a":{"x":[1,{"q":true,"p":null}]}})", true},
        {"[1,2]", "[2,1]", false},
        {"[1,2]", "[1,2,2]", false},
        {"1", "1.0", false},
        {"1.0", "1.0", true},
        {"0", "-0", true},
        {"-1", "-1", true},
        {"-1", "18446744073709551615", false},
        {"0.1", "0.1", true},
        {R"({"a":1})", R"({"a":1,"b":1})", false},
        {R"({"a":1})", R"({"b":1})", false},
        {"null", "false", false},
        {"false", "false", true},
        {R"("false")", "false", false},
        {R"("é")", R"("\u00e9")", true},
        {std::nullopt, "null", false},
        {"null", std::nullopt, false},
        {std::nullopt, std::nullopt, true},
        {"null", "null", true},
    };
    for (const Case& c : cases) {
        const std::optional<Json> a = c.a ? std::optional(json(*c.a)) : std::nullopt;
        const std::optional<Json> b = c.b ? std::optional(json(*c.b)) : std::nullopt;
        EXPECT_EQ(json_value_eq(a ? &*a : nullptr, b ? &*b : nullptr), c.equal)
            << c.a.value_or("nothing") << " vs " << c.b.value_or("nothing");
    }
    // Values built in code hold small positive numbers as signed integers.
    const Json built = 1, read = json("1");
    // Unlike the integer-versus-float case in the table, an integer built in code and one parsed
    // from text must compare equal.
    EXPECT_TRUE(json_value_eq(&built, &read));
}

// The copy keeps member order ("z" before "a", "y" before "b"), which the exact text would expose
// if members were sorted; writing 9 into the copy must leave the original's 2, and a null pointer
// gives no copy.
TEST(CloneJsonValue, IsADeepCopyInTheSameOrder) {
    const Json original = json(R"({"z":[1,{"y":2,"b":3}],"a":null})");
    auto copy = clone_json_value(&original);
    ASSERT_TRUE(copy);
    EXPECT_EQ(to_json_text(*copy), R"({"z":[1,{"y":2,"b":3}],"a":null})");
    (*copy)["z"][1]["y"] = 9;
    EXPECT_EQ(original["z"][1]["y"], 2);
    EXPECT_EQ(clone_json_value(nullptr), std::nullopt);
}

// ---- claude_tool_state, through the stand-in ----

TEST(ClaudeToolState, ConnectedOnlyForTheUsersEnabledEntryOfACleanList) {
    // record holds what Claude Code's side says: a "version" for the --version line and a
    // "plugins" list for `plugin list --json`; scenario sets what a call does instead, such as an
    // exit code or its raw stdout.
    struct Case {
        const char* name;
        Json record;
        Json scenario;
        std::string expected;
    };
    const auto plugins = [](const char* list) { return Json{{"plugins", json(list)}}; };
    // pluginVersion is given only when connected and the version is digits and dots, so
    // "2.1.0-beta" and "" give null. Only the boolean false disconnects. tooOld reads the first
    // word before the no-break space: 2.1.100 is below 2.1.224, yet the plugin still counts as
    // connected.
    const std::vector<Case> cases = {
        {"connected", plugins(R"([{"id":"tovik@tovik","scope":"user","enabled":true,"version":"1.21.3"}])"), Json::object(),
         R"({"found":true,"tooOld":false,"connected":true,"pluginVersion":"1.21.3","minVersion":"2.1.224"})"},
        {"enabled as a string still counts", plugins(R"([{"id":"tovik@tovik","enabled":"false","version":"1.2"}])"),
         Json::object(),
         R"({"found":true,"tooOld":false,"connected":true,"pluginVersion":"1.2","minVersion":"2.1.224"})"},
        {"a version that is not digits and dots", plugins(R"([{"id":"tovik@tovik","version":"2.1.0-beta"}])"),
         Json::object(), R"({"found":true,"tooOld":false,"connected":true,"pluginVersion":null,"minVersion":"2.1.224"})"},
        {"an empty or missing version", plugins(R"([{"id":"tovik@tovik","version":""}])"), Json::object(),
         R"({"found":true,"tooOld":false,"connected":true,"pluginVersion":null,"minVersion":"2.1.224"})"},
        {"disabled", plugins(R"([{"id":"tovik@tovik","enabled":false,"version":"1.21.3"}])"), Json::object(),
         R"({"found":true,"tooOld":false,"connected":false,"pluginVersion":null,"minVersion":"2.1.224"})"},
        {"only for a project", plugins(R"([{"id":"tovik@tovik","scope":"project","version":"1.21.3"}])"),
         Json::object(),
         R"({"found":true,"tooOld":false,"connected":false,"pluginVersion":null,"minVersion":"2.1.224"})"},
        {"a list exiting 1 is not connected", plugins(R"([{"id":"tovik@tovik","version":"1.21.3"}])"),
         Json{{"plugin list --json", {{"exit", 1}}}},
         R"({"found":true,"tooOld":false,"connected":false,"pluginVersion":null,"minVersion":"2.1.224"})"},
        {"a list that is no JSON array", Json::object(),
         Json{{"plugin list --json", {{"stdout", R"({"id":"tovik@tovik"})"}}}},
         R"({"found":true,"tooOld":false,"connected":false,"pluginVersion":null,"minVersion":"2.1.224"})"},
        {"too old, judged by the first word",
         Json{{"version", "2.1.100\u00a0(Claude Code)"}, {"plugins", json(R"([{"id":"tovik@tovik","version":"1.0"}])")}},
         Json::object(), R"({"found":true,"tooOld":true,"connected":true,"pluginVersion":"1.0","minVersion":"2.1.224"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const FakeClaude claude(dir.path);
        // Only a case with a "version" member writes record.json.
        if (c.record.contains("version")) claude.record({{"version", c.record["version"]}});
        // A case's own stdout, as in the "no JSON array" case, stands before the printed list.
        claude.scenario(c.record.contains("plugins") ? printing_plugin_list(c.record["plugins"], c.scenario) : c.scenario);
        StatePlaces places;
        places.search_path = (dir.path / "config").string();
        places.home_dir = (dir.path / "home").string();
        places.claude_override = claude.program.string();
        const auto state = make_state(places);

        // The blocking form runs all three calls before returning, so the call log is complete
        // when it is read below.
        EXPECT_EQ(to_json_text(write_claude_tool_state(claude_tool_state_blocking(*state))), c.expected);
        // The search's run, the probe, the list; all with the search path.
        EXPECT_THAT(claude.call_words(), ElementsAre("--version", "--version", "plugin list --json"));
        // Every logged call carries the PATH it ran with, and each must match the state's search
        // path.
        for (const Json& call : claude.calls()) EXPECT_EQ(call["path"], places.search_path);
    }
}

// With no override and search places pointing at an empty folder nothing is found, so every flag
// is false and only minVersion is reported.
TEST(ClaudeToolState, ClaudeCodeMissing) {
    TempDir dir;
    StatePlaces places;
    places.search_path = dir.path.string();
    places.home_dir = dir.path.string();
    const auto state = make_state(places);
    EXPECT_EQ(to_json_text(write_claude_tool_state(claude_tool_state_blocking(*state))),
              R"({"found":false,"tooOld":false,"connected":false,"pluginVersion":null,"minVersion":"2.1.224"})");
}

// A missing enabled, null or 0 all count as enabled; an empty list gives false because no entry
// exists.
TEST(ClaudePluginEnabled, OnlyTheBooleanFalseDisables) {
    const std::vector<std::pair<const char*, bool>> cases = {
        {R"([{"id":"tovik@tovik"}])", true},
        {R"([{"id":"tovik@tovik","enabled":null}])", true},
        {R"([{"id":"tovik@tovik","enabled":0}])", true},
        {R"([{"id":"tovik@tovik","enabled":false}])", false},
        {R"([])", false},
    };
    for (const auto& [list, expected] : cases) {
        TempDir dir;
        const FakeClaude claude(dir.path);
        claude.scenario(printing_plugin_list(json(list)));
        EXPECT_EQ(claude_plugin_enabled(claude.program, std::nullopt), expected) << list;
    }
}

}  // namespace
}  // namespace tovik
