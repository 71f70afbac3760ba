#include "suggest/suggest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge_fixture.h"

namespace tovik {
namespace {

using testing::BridgeLookupTest;

// An app id with a dash and a digit and a key with an underscore, both forms the path check
// accepts.
const std::string kApp = "weather-2";
const std::string kKey = "city_name";

// encoded_q must already be percent-encoded; suggest_route("lis") gives
// /plus/apps/weather-2/suggest?key=city_name&q=lis.
std::string suggest_route(const std::string& encoded_q) {
    return "/plus/apps/" + kApp + "/suggest?key=" + kKey + "&q=" + encoded_q;
}

// Value and label are Json, so tests can also pass numbers, booleans or null.
Json option(const Json& value, const Json& label) { return Json{{"value", value}, {"label", label}}; }

std::string options_body(const Json& options) { return to_json_text(Json{{"options", options}}); }

// Valid elements named v<first> ... v<first + count - 1>.
Json valid_options(int first, int count) {
    Json list = Json::array();
    for (int i = first; i < first + count; ++i)
        list.push_back(option("v" + std::to_string(i), "L" + std::to_string(i)));
    return list;
}

// Only A-Z, a-z, 0-9, -, ., _ and ~ pass through. Every other byte, including each UTF-8 byte,
// becomes %XX in upper-case hex, so é is %C3%A9 and a space is %20, not +.
TEST(PercentEncodeQuery, KeepsUnreservedAndEscapesEveryOtherByte) {
    struct Case {
        std::string text, encoded;
    };
    const std::vector<Case> cases = {
        {"café au lait", "caf%C3%A9%20au%20lait"},
        {"a+b", "a%2Bb"},
        {"x~y", "x~y"},
        {"AZaz09-._~", "AZaz09-._~"},
        {"*&=?#/%", "%2A%26%3D%3F%23%2F%25"},
        {"€", "%E2%82%AC"},
        {std::string("\x7f\xff", 2), "%7F%FF"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(percent_encode_query(c.text), c.encoded);
    }
}

// Unicode spaces such as U+3000 are trimmed before the limit is applied, and the limit counts
// characters, not bytes: 100 é use 200 bytes yet pass a limit of 100. Blank text, non-text and any
// C0 or C1 control give nullopt, while an inner no-break space is kept.
TEST(OptionText, TrimsAndBoundsByCharacters) {
    std::string accents;
    for (int i = 0; i < 100; ++i) accents += "é";
    struct Case {
        Json value;
        std::size_t limit;
        std::optional<std::string> text;
    };
    const std::vector<Case> cases = {
        {"  Lisbon \u3000", 60, "Lisbon"},
        {std::string(60, 'x'), 60, std::string(60, 'x')},
        {std::string(61, 'x'), 60, std::nullopt},
        {"  " + std::string(60, 'x') + "  ", 60, std::string(60, 'x')},
        {accents, 100, accents},  // 200 bytes, 100 characters
        {accents, 60, std::nullopt},
        {"   ", 60, std::nullopt},
        {"", 60, std::nullopt},
        {"a\tb", 60, std::nullopt},
        {"a\u0085b", 60, std::nullopt},
        {"a\u00a0b", 60, "a\u00a0b"},
        {42, 60, std::nullopt},
        {nullptr, 60, std::nullopt},
        {Json::array({"x"}), 60, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(to_json_text(c.value));
        EXPECT_EQ(option_text(c.value, c.limit), c.text);
    }
}

// A refused element still uses one of the ten slots: an empty value in front of v2..v12 leaves
// nine, v2 to v10.
TEST(ReadSuggestions, LooksAtTheFirstTenElementsOnly) {
    struct Case {
        const char* name;
        Json options;
        std::vector<std::string> values;
    };
    Json invalid_first = valid_options(2, 11);
    invalid_first.insert(invalid_first.begin(), option("", "empty value"));
    const std::vector<Case> cases = {
        {"twelve_valid_give_the_first_ten",
         valid_options(1, 12),
         {"v1", "v2", "v3", "v4", "v5", "v6", "v7", "v8", "v9", "v10"}},
        {"a refused first element still counts",
         invalid_first,
         {"v2", "v3", "v4", "v5", "v6", "v7", "v8", "v9", "v10"}},
        {"non_objects_and_bad_values_skipped",
         Json::array({"v1", 7, Json{{"label", "no value"}}, option(12, "number"), option("ok", "fine")}),
         {"ok"}},
        {"not_an_array", Json{{"value", "v1"}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> values;
        for (const auto& o : read_suggestions(c.options)) values.push_back(o.value);
        EXPECT_EQ(values, c.values);
    }
}

// A value must be 1 to 100 characters without controls, or the element is dropped. A missing,
// non-text, blank, over-60 or control-bearing label is replaced by the value, even a 100-character
// value.
TEST(ReadSuggestion, LabelFallsBackToTheValue) {
    struct Case {
        const char* name;
        Json element;
        std::optional<SuggestOption> option;
    };
    const std::string v100(100, 'v');
    const std::vector<Case> cases = {
        {"value_and_label_trimmed", option("  Porto ", " Porto, PT "), SuggestOption{"Porto", "Porto, PT"}},
        {"value_of_100", option(v100, "L"), SuggestOption{v100, "L"}},
        {"value_of_101_skipped", option(std::string(101, 'v'), "L"), std::nullopt},
        {"value_with_control_skipped", option("a\nb", "L"), std::nullopt},
        {"label_of_60_kept", option("v", std::string(60, 'l')), SuggestOption{"v", std::string(60, 'l')}},
        {"label_of_61_gives_value", option("v", std::string(61, 'l')), SuggestOption{"v", "v"}},
        {"value_of_100_as_its_own_label", option(v100, std::string(61, 'l')), SuggestOption{v100, v100}},
        {"label_of_spaces_gives_value", option("v", "   "), SuggestOption{"v", "v"}},
        {"label_with_control_gives_value", option("v", "a\u009fb"), SuggestOption{"v", "v"}},
        {"label_not_text_gives_value", option("v", true), SuggestOption{"v", "v"}},
        {"label_missing_gives_value", Json{{"value", "v"}}, SuggestOption{"v", "v"}},
        {"not_an_object", Json::array({"v", "l"}), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read_suggestion(c.element), c.option);
    }
}

// Each option writes value before label, and an empty list writes [].
TEST(WriteSuggestions, ValueThenLabel) {
    EXPECT_EQ(to_json_text(write_suggestions({{"a", "A"}, {"b", "b"}})),
              R"([{"value":"a","label":"A"},{"value":"b","label":"b"}])");
    EXPECT_EQ(to_json_text(write_suggestions({})), "[]");
}

// ---- against the stand-in bridge ----

using SuggestTest = BridgeLookupTest;

// A refused path makes fetch_suggestions answer [] without a request. The raw query may hold at
// most 60 characters and the trimmed one needs at least 2, so "  " + 57 q + "  " is 61 and
// refused. Controls are refused even at the edges. App ids must be 1 to 48 characters, lower-case,
// hold no ?, and not start with a dash. Keys must start with a letter, hold no dash and be at most
// 32 characters.
TEST_F(SuggestTest, RefusalsAnswerEmptyAndSendNothing) {
    struct Case {
        const char* name;
        std::string id, key, q;
    };
    const std::vector<Case> cases = {
        {"one_character", kApp, kKey, "a"},
        {"spaces_around_one_character", kApp, kKey, "   a \u2003"},
        {"only_spaces", kApp, kKey, "      "},
        {"tab_inside", kApp, kKey, "ab\tcd"},
        {"line_break_at_the_end", kApp, kKey, "abcd\n"},
        {"tab_at_the_start", kApp, kKey, "\tabcd"},
        {"c1_control", kApp, kKey, "ab\u0080cd"},
        {"sixty_one_characters", kApp, kKey, std::string(61, 'q')},
        {"sixty_one_with_a_short_trimmed_form", kApp, kKey, "  " + std::string(57, 'q') + "  "},
        {"upper_case_app_id", "Weather", kKey, "lisbon"},
        {"app_id_starting_with_dash", "-weather", kKey, "lisbon"},
        {"app_id_of_49", std::string(49, 'a'), kKey, "lisbon"},
        {"empty_app_id", "", kKey, "lisbon"},
        {"key_starting_with_digit", kApp, "1city", "lisbon"},
        {"key_with_dash", kApp, "city-name", "lisbon"},
        {"key_of_33", kApp, "k" + std::string(32, 'a'), "lisbon"},
        {"app_id_with_a_query", "w?x=1", kKey, "lisbon"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(suggest_path(c.id, c.key, c.q), std::nullopt);
        EXPECT_EQ(fetch_suggestions(*state, c.id, c.key, c.q), Json::array());
    }
    EXPECT_TRUE(bridge.requests().empty()) << "a refusal reaches no bridge";
}

// Trimming also drops a trailing no-break space. "  " + 56 q + "  " is 60 raw characters, so it is
// accepted and sent as the 56 q.
TEST_F(SuggestTest, SendsTheTrimmedEncodedQuery) {
    struct Case {
        std::string q, encoded;
    };
    const std::vector<Case> cases = {
        {"café au lait", "caf%C3%A9%20au%20lait"},
        {"a+b", "a%2Bb"},
        {"x~y", "x~y"},
        {"  Rio de Janeiro \u00a0", "Rio%20de%20Janeiro"},
        {" ab", "ab"},
        {std::string(60, 'q'), std::string(60, 'q')},
        {"  " + std::string(56, 'q') + "  ", std::string(56, 'q')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.q);
        // Clearing first leaves calls() holding only this case's request.
        bridge.clear_requests();
        // Routes match path and query exactly: an answer proves the request's form.
        bridge.route("GET", suggest_route(c.encoded), 200, options_body(Json::array({option("hit", "Hit")})));
        EXPECT_EQ(to_json_text(fetch_suggestions(*state, kApp, kKey, c.q)),
                  R"([{"value":"hit","label":"Hit"}])");
        const auto calls = bridge.calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_TRUE(calls[0].authenticated);
        EXPECT_EQ(calls[0].method, "GET");
        EXPECT_EQ(calls[0].path, suggest_route(c.encoded));
        EXPECT_EQ(calls[0].body, "");
    }
}

// Only a 200 whose body is an object with an "options" array yields options. Anything else gives
// [], including 201, 404, 500, a bare array, a non-array or missing options, non-JSON, an empty
// body or 128 extra brackets of nesting.
TEST_F(SuggestTest, AnswersOnlyCheckedOptions) {
    const std::string path = suggest_route("lis");
    Json first_refused = valid_options(2, 11);
    // The 101-character value is refused but still takes the first slot, so v2 to v10 come back.
    first_refused.insert(first_refused.begin(), option(std::string(101, 'v'), "too long"));
    struct Case {
        const char* name;
        std::uint16_t status;
        std::string body;
        std::string answer;
    };
    const std::vector<Case> cases = {
        {"twelve_give_ten", 200, options_body(valid_options(1, 12)), to_json_text(write_suggestions([] {
             std::vector<SuggestOption> ten;
             for (int i = 1; i <= 10; ++i) ten.push_back({"v" + std::to_string(i), "L" + std::to_string(i)});
             return ten;
         }()))},
        {"first_refused_gives_nine", 200, options_body(first_refused), to_json_text(write_suggestions([] {
             std::vector<SuggestOption> nine;
             for (int i = 2; i <= 10; ++i) nine.push_back({"v" + std::to_string(i), "L" + std::to_string(i)});
             return nine;
         }()))},
        {"labels_replaced", 200,
         options_body(Json::array({option("Lisboa", std::string(61, 'l')), option("Lis", "  ")})),
         R"([{"value":"Lisboa","label":"Lisboa"},{"value":"Lis","label":"Lis"}])"},
        {"status_201", 201, options_body(valid_options(1, 1)), "[]"},
        {"status_404", 404, options_body(valid_options(1, 1)), "[]"},
        {"status_500", 500, options_body(valid_options(1, 1)), "[]"},
        {"body_an_array", 200, to_json_text(valid_options(1, 1)), "[]"},
        {"options_an_object", 200, R"({"options":{"value":"v1"}})", "[]"},
        {"options_missing", 200, R"({"choices":[]})", "[]"},
        {"body_not_json", 200, "options", "[]"},
        {"empty_body", 200, "", "[]"},
        {"nested_too_deep", 200, R"({"options":[)" + std::string(128, '[') + std::string(128, ']') + "]}",
         "[]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bridge.route("GET", path, c.status, c.body);
        EXPECT_EQ(to_json_text(fetch_suggestions(*state, kApp, kKey, "lis")), c.answer);
    }
}

// The route is set, but with the launch record cleared it is never reached.
TEST_F(SuggestTest, NoBridgeAnswersEmpty) {
    bridge.route("GET", suggest_route("lis"), 200, options_body(valid_options(1, 1)));
    forget_launch();
    EXPECT_EQ(fetch_suggestions(*state, kApp, kKey, "lis"), Json::array());
    EXPECT_TRUE(bridge.requests().empty());
}

TEST_F(SuggestTest, BridgeFaultsAnswerEmpty) {
    bridge.route("GET", suggest_route("lis"), 200, options_body(valid_options(1, 1)));
    for (const auto fault : {testing::BridgeFault::wrong_answer_mac, testing::BridgeFault::wrong_proof}) {
        bridge.set_fault(fault);
        EXPECT_EQ(fetch_suggestions(*state, kApp, kKey, "lis"), Json::array());
    }
}

}  // namespace
}  // namespace tovik
