/*
 * Tests the text helpers that the catalogue checks rest on: cleaning of entry texts, descriptions
 * and display texts, and the white-space and format-character sets behind that cleaning. It also
 * covers JavaScript-style text and count conversions of Json values, compact member writing and
 * lazily compiled full-match patterns. Most tests are tables run in a loop, with each failure
 * labelled by its case's name. Display cleaning returns an expected whose error is the key passed
 * in; the other cleaners return a text, empty when the value is absent or unusable.
 */
#include "catalogue/text.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/unicode.h"
#include "common/utf8.h"

namespace tovik {
namespace {

// Encodes one code point as UTF-8 so that texts can be built from char32_t values.
std::string utf8(char32_t c) {
    std::string out;
    append_utf8(out, c);
    return out;
}

// --- clean_entry_text ---------------------------------------------------------------------------

struct CleanTextCase {
    std::string name;
    std::optional<Json> value;
    std::size_t n;
    std::string expected;
};

// clean_entry_text turns each run of control characters into one space, trims white space at both
// ends, then cuts to n scalar values with no second trim. Any non-text value gives the empty text.
// U+0085, U+2028 and U+2029 count as controls, but a plain space does not, so two spaces stay two.
TEST(CleanEntryText, Table) {
    const std::vector<CleanTextCase> cases = {
        {"runs of controls give one space, trimmed", Json("  a\n\tb  "), kUnlimitedChars, "a b"},
        {"a number gives the empty text", Json(5), kUnlimitedChars, ""},
        {"absent gives the empty text", std::nullopt, 10, ""},
        {"null gives the empty text", Json(nullptr), 10, ""},
        {"the cut comes after the trim", Json("abc def"), 4, "abc "},
        {"two ordinary spaces stay two", Json("a  b"), kUnlimitedChars, "a  b"},
        {"line and paragraph separators are controls here", Json("a\u2028\u2029\x01" "b"), kUnlimitedChars, "a b"},
        {"a control beside a space keeps both", Json("a\x01 b"), kUnlimitedChars, "a  b"},
        {"byte-order marks are trimmed", Json("\uFEFFab\uFEFF"), kUnlimitedChars, "ab"},
        {"U+0085 is a control", Json("a\u0085" "b"), kUnlimitedChars, "a b"},
        {"n 0 gives the empty text", Json("abc"), 0, ""},
        {"counted in scalar values", Json("\u00e9\u00e9\u00e9"), 2, "\u00e9\u00e9"},
    };
    for (const auto& c : cases) {
        // An empty optional becomes nullptr, which stands for an absent member.
        EXPECT_EQ(clean_entry_text(c.value ? &*c.value : nullptr, c.n), c.expected) << c.name;
    }
}

// --- clean_description --------------------------------------------------------------------------

TEST(CleanDescription, CutsBeforeTheLastWhiteSpaceAndEndsWithEllipsis) {
    const std::string ellipsis = "\u2026";
    struct Case {
        std::string name;
        std::string text;
        std::string expected;
    };
    // Traced: 2001 letters with no white space keep 1999 letters plus the ellipsis, 2000
    // characters in all. With a space after 1990 letters, the text is cut just before that space,
    // giving 1990 letters and the ellipsis, and any white space before the cut point, U+3000
    // included, goes too. U+FEFF is no cut point, so 1990 + 1 + 8 = 1999 characters stay.
    const std::vector<Case> cases = {
        {"2000 letters stay", std::string(2000, 'a'), std::string(2000, 'a')},
        {"2001 letters without a space", std::string(2001, 'a'), std::string(1999, 'a') + ellipsis},
        {"cut before the last space", std::string(1990, 'a') + " " + std::string(30, 'b'),
         std::string(1990, 'a') + ellipsis},
        {"white space before the cut is removed", std::string(1990, 'a') + "\u3000 " + std::string(30, 'b'),
         std::string(1990, 'a') + ellipsis},
        {"a byte-order mark is not White_Space", std::string(1990, 'a') + "\uFEFF" + std::string(30, 'b'),
         std::string(1990, 'a') + "\uFEFF" + std::string(8, 'b') + ellipsis},
    };
    for (const auto& c : cases) {
        const Json value(c.text);
        const std::string result = clean_description(&value);
        EXPECT_EQ(result, c.expected) << c.name;
        // Whatever the input, the result with its ellipsis stays within 2000 scalar values.
        EXPECT_LE(char_count(result), 2000u) << c.name;
    }
    EXPECT_EQ(clean_description(nullptr), "");
}

// --- clean_display_text -------------------------------------------------------------------------

struct DisplayCase {
    std::string name;
    std::optional<Json> value;
    std::size_t max;
    bool required;
    bool strict;
    std::optional<std::string> expected;  // none: Err(key)
};

// Traced order: the count is taken after NFC. White-space runs, U+FEFF included, fold to one
// space. Format and control characters are removed next, so spaces they parted stay two, and the
// ends are trimmed last. Over max, strict refuses the text and otherwise it is cut. required
// refuses an absent, null or empty result, and non-text values other than null fail.
TEST(CleanDisplayText, Table) {
    const std::string twenty_one = "abcdefghijklmnopqrstu";
    const std::vector<DisplayCase> cases = {
        {"e and a combining acute become one character", Json("e\u0301"), 24, false, false, "\u00e9"},
        {"a zero-width space inside a word disappears", Json("ab\u200B" "cd"), 24, false, false, "abcd"},
        {"a left-to-right mark inside a word disappears", Json("ab\u200E" "cd"), 24, false, false, "abcd"},
        {"21 characters with strict fail", Json(twenty_one), 20, false, true, std::nullopt},
        {"21 characters without strict give 20", Json(twenty_one), 20, false, false, twenty_one.substr(0, 20)},
        {"20 characters with strict pass", Json(twenty_one.substr(0, 20)), 20, true, true, twenty_one.substr(0, 20)},
        {"the number 5 fails", Json(5), 24, false, false, std::nullopt},
        {"true fails whatever the flags", Json(true), 24, false, false, std::nullopt},
        {"an array fails", Json::array({"a"}), 24, false, false, std::nullopt},
        {"an object fails", Json::object(), 24, false, false, std::nullopt},
        {"absent and not required is empty", std::nullopt, 24, false, false, ""},
        {"absent and required fails", std::nullopt, 24, true, false, std::nullopt},
        {"null and not required is empty", Json(nullptr), 24, false, false, ""},
        {"null and required fails", Json(nullptr), 24, true, false, std::nullopt},
        {"only spaces and required fails", Json("   "), 24, true, false, std::nullopt},
        {"only spaces and not required is empty", Json(" \t "), 24, false, false, ""},
        {"U+0085 is removed, not a space", Json("a\u0085" "b"), 24, false, false, "ab"},
        {"U+FEFF is a space", Json("a\uFEFF" "b"), 24, false, false, "a b"},
        {"white-space runs become one space", Json("a \t\u3000\n b"), 24, false, false, "a b"},
        {"spaces made neighbours by a removal stay two", Json("a \u200B b"), 24, false, false, "a  b"},
        {"a removed control parts two spaces", Json("a \x01 b"), 24, false, false, "a  b"},
        {"a tab is a space", Json("a\tb"), 24, false, false, "a b"},
        {"a cut text may end with a space", Json("abc def"), 4, false, false, "abc "},
        {"removals come before the trim", Json("\u200B ab \u200E"), 24, true, false, "ab"},
        {"a text only of format characters is empty", Json("\u200B\u00AD"), 24, true, false, std::nullopt},
        {"counted in scalar values", Json("\u00e9\u00e9\u00e9"), 2, false, false, "\u00e9\u00e9"},
        {"the count is taken after NFC", Json("e\u0301e\u0301"), 2, false, true, "\u00e9\u00e9"},
        {"bidirectional isolates leave", Json("\u2066x\u2069\u202Ey\u202C"), 24, false, false, "xy"},
        {"the Arabic letter mark leaves", Json("a\u061C" "b"), 24, false, false, "ab"},
    };
    for (const auto& c : cases) {
        const auto result = clean_display_text(c.value ? &*c.value : nullptr, "key", c.max, c.required, c.strict);
        if (c.expected) {
            ASSERT_TRUE(result.has_value()) << c.name;
            EXPECT_EQ(*result, *c.expected) << c.name;
        } else {
            ASSERT_FALSE(result.has_value()) << c.name << ": " << *result;
            EXPECT_EQ(result.error(), "key") << c.name;
        }
    }
}

// The first and last code point of each range are set between x and y and must vanish, which
// catches a range table that is off by one at either end.
TEST(CleanDisplayText, BothEndsOfEveryFormatRangeAreRemoved) {
    const std::vector<std::pair<char32_t, char32_t>> ranges = {
        {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},   {0x070F, 0x070F},
        {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},   {0x200B, 0x200F},   {0x202A, 0x202E},
        {0x2060, 0x2064},   {0x2066, 0x206F},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD},
        {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001}, {0xE0020, 0xE007F},
    };
    for (const auto& [first, last] : ranges) {
        for (const char32_t c : {first, last}) {
            const Json value("x" + utf8(c) + "y");
            const auto result = clean_display_text(&value, "key", 24, true, true);
            ASSERT_TRUE(result.has_value()) << std::hex << static_cast<unsigned>(c);
            EXPECT_EQ(*result, "xy") << std::hex << static_cast<unsigned>(c);
        }
    }
    // U+FEFF, in the format category too, is white space first.
    const Json bom("\uFEFFx\uFEFF");
    EXPECT_EQ(clean_display_text(&bom, "key", 24, true, true).value_or("?"), "x");
}

// Scans every code point up to U+10FFFF, so extras are caught as well as omissions: exactly these
// 25, with U+FEFF in and U+0085 and U+180E out.
TEST(ScriptWhiteSpace, IsExactlyItsSet) {
    std::vector<char32_t> found;
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        if (is_script_white_space(c)) found.push_back(c);
    }
    const std::vector<char32_t> expected = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0xA0,   0x1680,
                                            0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007,
                                            0x2008, 0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000,
                                            0xFEFF};
    EXPECT_EQ(found, expected);
    EXPECT_EQ(trim_script_white("\uFEFF\u00A0 a b\u3000\uFEFF"), "a b");
    // U+0085 is not in the set, so trimming keeps it, while clean_entry_text still treats it as a
    // control.
    EXPECT_EQ(trim_script_white("\u0085a\u0085"), "\u0085a\u0085");
    EXPECT_EQ(trim_script_white(" \t "), "");
}

// --- json_value_text, json_safe_count, json_number_from -----------------------------------------

TEST(JsonValueText, Table) {
    // json_value_text follows JavaScript's String(): whole floats lose their .0 and objects give
    // [object Object]. Arrays join their elements with commas, each null becoming an empty text
    // and each nested array joined the same way, so [1,null,[2,3]] gives 1,,2,3.
    const std::vector<std::pair<Json, std::string>> cases = {
        {Json::array({1, nullptr, Json::array({2, 3})}), "1,,2,3"},
        {Json::object(), "[object Object]"},
        {Json::object({{"a", 1}}), "[object Object]"},
        {Json(1.5), "1.5"},
        {Json(2.0), "2"},
        {Json(-7), "-7"},
        {Json(nullptr), "null"},
        {Json(true), "true"},
        {Json(false), "false"},
        {Json("clock"), "clock"},
        {Json::array(), ""},
        {Json::array({Json::array({nullptr}), true, "x", Json::object()}), ",true,x,[object Object]"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(json_value_text(&value), text) << value.dump();
    }
    // nullptr stands for an absent value and gives undefined; inside an array,
    // json_value_text_element turns null into the empty text instead of null.
    EXPECT_EQ(json_value_text(nullptr), "undefined");
    EXPECT_EQ(json_value_text_element(Json(nullptr)), "");
    EXPECT_EQ(json_value_text_element(Json(3)), "3");
}

// Only whole, non-negative numbers up to 2^53 - 1 = 9007199254740991 count. 2^53 and above,
// fractions, negatives, infinity, text, booleans and null all give 0.
TEST(JsonSafeCount, Table) {
    const std::vector<std::pair<Json, std::uint64_t>> cases = {
        {Json(3), 3},
        {Json(3.0), 3},
        {Json(3.5), 0},
        {Json(-1), 0},
        {Json("3"), 0},
        {Json(9007199254740992ULL), 0},
        {Json(9007199254740993ULL), 0},
        {Json(9007199254740991ULL), 9007199254740991ULL},
        {Json(-0.0), 0},
        {Json(nullptr), 0},
        {Json(true), 0},
        {Json(std::numeric_limits<double>::infinity()), 0},
    };
    for (const auto& [value, count] : cases) {
        EXPECT_EQ(json_safe_count(&value), count) << value.dump();
    }
    EXPECT_EQ(json_safe_count(nullptr), 0u);
}

TEST(JsonNumberFrom, IntegralValuesBecomeIntegers) {
    const Json four = json_number_from(4.0);
    EXPECT_TRUE(four.is_number_integer());
    EXPECT_EQ(four.get<std::int64_t>(), 4);
    const Json fraction = json_number_from(4.3);
    EXPECT_TRUE(fraction.is_number_float());
    EXPECT_EQ(fraction.get<double>(), 4.3);
    const Json zero = json_number_from(-0.0);
    EXPECT_TRUE(zero.is_number_integer());
    EXPECT_EQ(to_json_text(zero), "0");
    EXPECT_TRUE(json_number_from(-9007199254740991.0).is_number_integer());
    EXPECT_TRUE(json_number_from(9007199254740992.0).is_number_float());
    EXPECT_TRUE(json_number_from(std::numeric_limits<double>::infinity()).is_null());
    EXPECT_TRUE(json_number_from(std::nan("")).is_null());
}

TEST(CompactJsonMember, KeyEscapedThenValue) {
    EXPECT_EQ(compact_json_member("a\"\x1f\\", Json(2.0)), "\"a\\\"\\u001f\\\\\":2");
    EXPECT_EQ(compact_json_member("\u00e9\x7f", Json::array({"\n"})), "\"\u00e9\x7f\":[\"\\n\"]");
}

// --- patterns -----------------------------------------------------------------------------------

const LazyPattern kWord{"[a-z]+"};

// Eight threads ask for the compiled pattern at once and must all get the same RE2 address, so
// compilation happens once even under a race. full_match anchors both ends, so a leading or
// trailing digit fails and [a-z]+ refuses the empty text.
TEST(LazyPattern, CompiledOnceAndAlwaysFullMatch) {
    std::vector<const re2::RE2*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        threads.emplace_back([&seen, i] { seen[i] = &compile_lazy_pattern(kWord); });
    }
    for (auto& t : threads) t.join();
    for (const auto* p : seen) EXPECT_EQ(p, seen.front());
    EXPECT_TRUE(full_match(kWord, "abc"));
    EXPECT_FALSE(full_match(kWord, "abc1"));
    EXPECT_FALSE(full_match(kWord, "1abc"));
    EXPECT_FALSE(full_match(kWord, ""));
}

// --- the Unicode operations the cleaning rests on -----------------------------------------------

TEST(UnicodeOperations, NfcFormatAndLowerCase) {
    EXPECT_EQ(to_nfc("e\u0301"), "\u00e9");
    EXPECT_EQ(to_nfc("VOCE\u0302"), "VOC\u00ca");
    EXPECT_EQ(to_nfc("plain"), "plain");
    EXPECT_EQ(to_nfc("\u00e9"), "\u00e9");
    EXPECT_TRUE(is_format_char(0x200B));
    EXPECT_TRUE(is_format_char(0xE007F));
    EXPECT_FALSE(is_format_char('a'));
    EXPECT_FALSE(is_format_char(0x0301));
    EXPECT_EQ(unicode_lower("NEEDS YOU"), "needs you");
    EXPECT_EQ(unicode_lower("PRECISA DE VOC\u00ca"), "precisa de voc\u00ea");
    EXPECT_EQ(unicode_lower("\u0130"), "i\u0307");  // full mapping: one character becomes two
    EXPECT_EQ(unicode_lower("\u039F\u0394\u039F\u03A3"), "\u03BF\u03B4\u03BF\u03C2");  // final sigma
}

}  // namespace
}  // namespace tovik
