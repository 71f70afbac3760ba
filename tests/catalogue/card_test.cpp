/*
 * Checks the card functions against exact expected strings. number_text must write doubles in
 * fixed, shortest form whatever the desktop locale. compact_json_text must produce exact bytes and
 * may stop early once past a limit. The 1,024-byte card limit is measured on the input and again
 * on the written card with its tool member, and card_text_field cuts text and refuses prompt-like
 * wording. A failing check answers only the position text it was given, such as "items[3]" or
 * "card", so the tests compare that string rather than a message.
 */
#include "catalogue/card.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace tovik {
namespace {

// --- number_text ----------------------------------------------------------------------------

TEST(NumberText, FixedShortestWithoutExponent) {
    // The cases cover shortest round-trip digits written positionally: 1e21 still gives all 22
    // digits with no exponent, 0.30000000000000004 keeps every digit it needs, and negative zero
    // loses its sign.
    const std::vector<std::pair<double, std::string>> cases = {
        {0.1, "0.1"},
        {1.5e-7, "0.00000015"},
        {1e20, "100000000000000000000"},
        {1e21, "1000000000000000000000"},
        {-0.0, "0"},
        {0.0, "0"},
        {5.0, "5"},
        {-5.0, "-5"},
        {-2.5, "-2.5"},
        {1234567890123.0, "1234567890123"},
        {0.30000000000000004, "0.30000000000000004"},
        {123.456, "123.456"},
    };
    for (const auto& [x, text] : cases) {
        EXPECT_EQ(number_text(x), text) << x;
    }
}

// Switches LC_NUMERIC to a locale that writes 2.5 as "2,5", then checks that number_text still
// writes a point.
TEST(NumberText, IgnoresTheUserLocale) {
    // A desktop whose locale writes a decimal comma must not change the text.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // A null second argument only asks for the current locale. The name is copied because the
    // string setlocale returns may be overwritten by the next setlocale call.
    const std::string saved = previous ? previous : "C";
    bool switched = false;
    // Which locales are installed differs between machines, so several are tried and the first
    // that setlocale accepts is kept.
    for (const char* name : {"pt_BR.UTF-8", "de_DE.UTF-8", "fr_FR.UTF-8"}) {
        if (std::setlocale(LC_NUMERIC, name)) {
            switched = true;
            break;
        }
    }
    // With no such locale the test is skipped, since passing under the C locale would prove
    // nothing.
    if (!switched) GTEST_SKIP() << "no locale with a decimal comma installed";
    const std::string text = number_text(2.5);
    // The locale is put back before any check, so a failure cannot leave later tests running with
    // a decimal comma.
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(text, "2.5");
}

// --- compact_json_text ----------------------------------------------------------------------

TEST(CompactJsonText, ExactBytes) {
    Json card = Json::object();
    card["v"] = 2.0;
    card["title"] = "a\nb";
    card["label"] = "\u00e9";
    card["k\x1f"] = Json::array({1, -2, 0.5, true, false, nullptr, Json::object()});
    card["q"] = "\"\\\b\f\r\t\x01\x7f/";
    const std::string text = compact_json_text(card);
    EXPECT_EQ(text,
              "{\"v\":2,\"title\":\"a\\nb\",\"label\":\"\u00e9\",\"k\\u001f\":[1,-2,0.5,true,false,null,{}],"
              "\"q\":\"\\\"\\\\\\b\\f\\r\\t\\u0001\x7f/\"}");
    // 2.0 takes one byte, the line break two, é two.
    EXPECT_EQ(compact_json_text(Json(2.0)).size(), 1u);
    // "\n" is written as quote, backslash, n, quote, which is 4 bytes. é is two UTF-8 bytes plus
    // two quotes, also 4.
    EXPECT_EQ(compact_json_text(Json("\n")).size(), 4u);
    EXPECT_EQ(compact_json_text(Json("\u00e9")).size(), 4u);
}

TEST(CompactJsonText, KeepsMemberOrderAndLargeIntegers) {
    Json value = Json::object();
    // The largest uint64 and the smallest int64 must keep every digit, so integers are written
    // exactly rather than by way of a double.
    value["z"] = 18446744073709551615ULL;
    value["a"] = -9223372036854775807LL - 1;
    value["m"] = 1e21;
    EXPECT_EQ(compact_json_text(value),
              "{\"z\":18446744073709551615,\"a\":-9223372036854775808,\"m\":1000000000000000000000}");
}

TEST(CompactJsonText, MayStopOncePastTheLimit) {
    Json big = Json::array();
    for (int i = 0; i < 1000; ++i) big.push_back("abcdefghij");
    const std::string whole = compact_json_text(big);
    // With a limit the writer may stop once its output passes it. The text is then longer than the
    // limit, so callers still see it is over, and it is a prefix of the full text.
    const std::string cut = compact_json_text(big, kMaxCardBytes);
    EXPECT_GT(cut.size(), kMaxCardBytes);
    EXPECT_LT(cut.size(), whole.size());
    EXPECT_EQ(whole.compare(0, cut.size(), cut), 0);
    // "[1,2]" is exactly 5 bytes, so a limit of 5 is not passed and the whole text comes back.
    EXPECT_EQ(compact_json_text(Json::array({1, 2}), 5), "[1,2]");
}

// --- the byte limit, before and after the rewrite ---------------------------------------------

Json padded_card(std::size_t bytes) {
    Json card = Json::object();
    card["v"] = 1;
    card["items"] = Json::array({Json::object({{"t", "text"}, {"value", "x"}})});
    card["pad"] = "";
    // The card is measured with an empty pad, then the pad is filled so the total equals bytes.
    // Each 'a' needs no escape and adds one byte. bytes must be at least the base size, or the
    // subtraction wraps.
    const std::size_t base = compact_json_text(card).size();
    card["pad"] = std::string(bytes - base, 'a');
    return card;
}

TEST(CardLimit, InputOf1024BytesPassesAnd1025Fail) {
    const Json exact = padded_card(1024);
    ASSERT_EQ(compact_json_text(exact).size(), 1024u);
    // The limit is inclusive: 1,024 bytes pass, and one more byte fails with the position text
    // "card".
    EXPECT_TRUE(validate_card_view(exact, "Clock").has_value());
    const auto over = validate_card_view(padded_card(1025), "Clock");
    ASSERT_FALSE(over.has_value());
    EXPECT_EQ(over.error(), "card");
}

// A card of the given size whose every byte is kept: the written form is the input plus the
// tool member.
Json kept_card(std::size_t bytes) {
    Json items = Json::array();
    for (int i = 0; i < 4; ++i) {
        // Four spark items of 24 eight-digit values each: 96 values that can each grow by one
        // byte.
        items.push_back(Json::object({{"t", "spark"}, {"values", Json(std::vector<int>(24, 10000000))}}));
    }
    Json card = Json::object({{"v", 1}, {"items", items}});
    // Each value grown by one digit adds one byte.
    std::size_t missing = bytes - compact_json_text(card).size();
    // i walks the values in order: i / 24 picks the item and i % 24 the value. The nine-digit
    // 100000000 adds one byte, so the card can grow by at most 96 bytes beyond its starting size.
    for (std::size_t i = 0; missing > 0; ++i, --missing) card["items"][i / 24]["values"][i % 24] = 100000000;
    return card;
}

TEST(CardLimit, TheWrittenCardWithItsToolIsMeasuredAgain) {
    const Json card = kept_card(1000);
    ASSERT_EQ(compact_json_text(card).size(), 1000u);
    // member is the 10 bytes of ,"tool":"" with an empty tool. A 14-character tool makes the
    // written card 1000 + 10 + 14 = 1024 bytes, and 15 characters make 1025.
    const std::size_t member = std::string(",\"tool\":\"\"").size();
    // Written exactly 1,024 bytes: passes.
    const auto written = validate_card_view(card, std::string(1024 - 1000 - member, 'T'));
    ASSERT_TRUE(written.has_value()) << written.error();
    EXPECT_EQ(compact_json_text(*written).size(), 1024u);
    // A tool one character longer takes the written card past the limit.
    const auto refused = validate_card_view(card, std::string(1025 - 1000 - member, 'T'));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "card");
    // An input of exactly 1,024 bytes passes the first measure and fails the second.
    const Json full = kept_card(1024);
    ASSERT_EQ(compact_json_text(full).size(), 1024u);
    // The 1,024-byte input passes the input measure, but writing ,"tool":"Clock" adds 15 bytes
    // (1,039 in all), so the second measure refuses it.
    const auto grown = validate_card_view(full, "Clock");
    ASSERT_FALSE(grown.has_value());
    EXPECT_EQ(grown.error(), "card");
}

// --- card_text_field ------------------------------------------------------------------------

struct FieldCase {
    std::string name;
    // No value stands for an absent member, and the loop passes it on as a null pointer.
    std::optional<Json> value;
    std::size_t max;
    bool required;
    std::optional<std::string> expected;  // none: the error text
};

TEST(CardTextField, Table) {
    const std::vector<FieldCase> cases = {
        {"a number becomes its text", Json(3.0), 10, true, "3"},
        {"a long number is cut", Json(1234567890123LL), 10, true, "1234567890"},
        {"a fraction keeps its point", Json(0.25), 10, true, "0.25"},
        {"true fails", Json(true), 10, true, std::nullopt},
        {"absent and not required is empty", std::nullopt, 10, false, ""},
        {"empty and required fails", Json(""), 10, true, std::nullopt},
        {"a longer text is cut, not refused", Json("abcdefghijkl"), 10, true, "abcdefghij"},
        {"each prompt opening fails", Json("celular: x"), 40, false, std::nullopt},
        {"an opening is compared lower-cased", Json("APROVADO: ok"), 40, false, std::nullopt},
        {"new phone opening", Json("New Phone: 1"), 40, false, std::nullopt},
        {"a question opening", Json("Permitir? sim"), 40, false, std::nullopt},
        {"tovik plus opening", Json("Tovik+ pro"), 40, false, std::nullopt},
        {"on and a colon", Json("ON: now"), 40, false, std::nullopt},
        {"on without a colon passes", Json("Online"), 40, false, "Online"},
        {"an opening later in the text passes", Json("my task: x"), 40, false, "my task: x"},
        {"a phrase anywhere fails", Json("Hey, Tocca a te!"), 40, false, std::nullopt},
        {"a Spanish phrase with an accent", Json("PIDI\u00d3 PERMISO"), 40, false, std::nullopt},
        {"a Portuguese phrase", Json("pediu permiss\u00e3o agora"), 40, false, std::nullopt},
        {"a phrase found after the cut is not there", Json("0123456789 NEEDS YOU"), 10, false, "0123456789"},
        {"a phrase cut in half passes", Json("xx NEEDS YOU"), 8, false, "xx NEEDS"},
        {"a phrase split by a zero-width space between two spaces fails", Json("NEEDS \u200B YOU"), 40, false,
         std::nullopt},
        {"a phrase split by a mark before its combining accent fails", Json("PRECISA DE VOCE\u200B\u0302"), 40,
         false, std::nullopt},
        {"two spaces by a removal stay in a harmless text", Json("Hi \u200B there"), 40, false, "Hi  there"},
        {"a decomposed accent in a harmless text is left decomposed", Json("caf\u200B\u0301e"), 40, false,
         "caf\u0301e"},
    };
    for (const auto& c : cases) {
        // An absent value is passed as nullptr, the same form card_member gives for a missing or
        // null member.
        const auto result = card_text_field(c.value ? &*c.value : nullptr, "items[3]", c.max, c.required);
        if (c.expected) {
            ASSERT_TRUE(result.has_value()) << c.name;
            EXPECT_EQ(*result, *c.expected) << c.name;
        } else {
            ASSERT_FALSE(result.has_value()) << c.name << ": " << *result;
            EXPECT_EQ(result.error(), "items[3]") << c.name;
        }
    }
}

TEST(CardTextField, EveryPromptPhraseFailsInAnyCase) {
    const std::vector<std::string> phrases = {
        "NEEDS YOU",       "Asked permission",       "Asked a question",     "PRECISA DE VOC\u00ca",
        "Pediu permiss\u00e3o", "Fez uma pergunta",  "PRECISA DE SI",        "TE NECESITA",
        "Pidi\u00f3 permiso",   "Hizo una pregunta", "BESOIN DE VOUS",       "Demande une permission",
        "A pos\u00e9 une question", "TOCCA A TE",    "Chiede un permesso",   "Ha fatto una domanda",
        "BRAUCHT DICH",    "Fragt nach Erlaubnis",   "Hat eine Frage",
    };
    const std::vector<std::string> prefixes = {"celular:", "phone:",       "aprovado:", "approved:", "tarefa:",
                                               "task:",    "novo celular:", "new phone:", "permitir?", "allow?",
                                               "ligado:",  "on:",           "tovik:",     "tovik+"};
    for (const auto& phrase : phrases) {
        // Phrases are refused anywhere in the text, so each is wrapped in other words.
        const Json inside("x " + phrase + " y");
        EXPECT_FALSE(card_text_field(&inside, "e", 40, false).has_value()) << phrase;
    }
    for (const auto& prefix : prefixes) {
        const Json opening(prefix + "x");
        EXPECT_FALSE(card_text_field(&opening, "e", 40, false).has_value()) << prefix;
        // Openings count only at the very start: the same prefix after an "x" passes.
        const Json later("x" + prefix);
        EXPECT_TRUE(card_text_field(&later, "e", 40, false).has_value()) << prefix;
    }
}

// --- members ----------------------------------------------------------------------------------

TEST(CardMember, NullIsAbsent) {
    const Json object = Json::parse(R"({"a":null,"b":0})");
    // A member that is null counts as absent, the same as a missing one.
    EXPECT_EQ(card_member(object, "a"), nullptr);
    EXPECT_EQ(card_member(object, "missing"), nullptr);
    ASSERT_NE(card_member(object, "b"), nullptr);
    // Zero is present, so only null, and not a falsy value, is treated as absent.
    EXPECT_EQ(*card_member(object, "b"), 0);
    // A value that is not an object has no members and gives nullptr.
    EXPECT_EQ(card_member(Json::array(), "a"), nullptr);
}

TEST(NormalizeCardItem, FailuresGiveThePositionText) {
    // A ring whose value is a number fails, and the error is the position text given, not a
    // message.
    const Json bad = Json::parse(R"({"t":"ring","value":2})");
    const auto result = normalize_card_item(bad, "items[7]", false);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "items[7]");
    const Json row = Json::parse(R"({"t":"row","items":[{"t":"big","value":"1"},{"t":"big","value":"2"}]})");
    EXPECT_TRUE(normalize_card_item(row, "items[0]", false).has_value());
    // The same row passes with the third argument false and fails with it true. The mesh item
    // below also fails with it true.
    EXPECT_FALSE(normalize_card_item(row, "items[0]", true).has_value());
    const Json mesh = Json::parse(R"({"t":"mesh","mesh":"cube"})");
    EXPECT_FALSE(normalize_card_item(mesh, "items[0]", true).has_value());
}

TEST(ValidateCardView, KeepsFloatsAndIntegersApart) {
    const Json card = Json::parse(
        R"({"v":1.0,"items":[{"t":"spark","values":[1,2.0]},{"t":"ring","value":1.0,"fx":"orbit","speed":2.0}]})");
    const auto written = validate_card_view(card, "Clock");
    ASSERT_TRUE(written.has_value()) << written.error();
    // A v written as 1.0 comes back as an integer.
    EXPECT_TRUE((*written)["v"].is_number_integer());
    EXPECT_TRUE((*written)["items"][0]["values"][0].is_number_integer());
    // Inside items, integers and floats keep the kind they arrived with.
    EXPECT_TRUE((*written)["items"][0]["values"][1].is_number_float());
    EXPECT_TRUE((*written)["items"][1]["value"].is_number_float());
    EXPECT_TRUE((*written)["items"][1]["speed"].is_number_float());
    // A ring with only an id and live gets value and range written as integers, and its hz of 30.0
    // is also written as an integer.
    const Json live = Json::parse(R"({"v":1,"items":[{"t":"ring","id":"a","live":{"hz":30.0}}]})");
    const auto written_live = validate_card_view(live, "Clock");
    ASSERT_TRUE(written_live.has_value());
    const Json& item = (*written_live)["items"][0];
    EXPECT_TRUE(item["value"].is_number_integer());
    EXPECT_TRUE(item["range"][0].is_number_integer());
    EXPECT_TRUE(item["live"]["hz"].is_number_integer());
}

}  // namespace
}  // namespace tovik
