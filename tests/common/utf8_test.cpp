#include "common/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovik {
namespace {

#define R "\xEF\xBF\xBD"

struct LossyCase {
    std::string in;
    std::string out;
};

// Each maximal invalid subpart gives exactly one U+FFFD.
const std::vector<LossyCase> kLossy = {
    {"", ""},
    {"plain ascii", "plain ascii"},
    {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
    {"\xED\x9F\xBF\xEE\x80\x80\xF4\x8F\xBF\xBF", "\xED\x9F\xBF\xEE\x80\x80\xF4\x8F\xBF\xBF"},
    {"\xF0\x80\x80", R R R},  // 80 cannot follow F0
    {"\xE1\x80"
     "A",
     R "A"},                  // truncated, then a new character
    {"\xED\xA0\x80", R R R},  // surrogate U+D800
    {"\xF4\x90", R R},        // above U+10FFFF
    {"\xF4\x90\x80\x80", R R R R},
    {"\xC0", R},
    {"\xC1\xBF", R R},
    {"\xC0\xAF", R R},        // overlong '/'
    {"\xE0\x80\x80", R R R},  // overlong NUL
    {"\xE0\x9F\xBF", R R R},
    {"\xF5", R},
    {"\xFE\xFF", R R},
    {"\x80", R},
    {"\x80\xBF\x80", R R R},
    {"\xC2", R},  // truncated at the end
    {"\xE2\x82", R},
    {"\xF0\x9F\x98", R},
    {"\xC2"
     "A",
     R "A"},
    {"\xF8\x88\x80\x80\x80", R R R R R},        // old 5-byte form
    {"\xFC\x84\x80\x80\x80\x80", R R R R R R},  // old 6-byte form
    {"\xF1\x80\x80\xE1", R R},
    // The worked example of the substitution practice.
    {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64", "a" R R R "b" R "c" R R "d"},
    // Faults on both sides of an 8-byte ASCII run.
    {"abcdefghijk\xFFlmnopqrstuvw\xE2\x82", "abcdefghijk" R "lmnopqrstuvw" R},
    {"abcdefgh\xC3\xA9ijklmnop\x80", "abcdefgh\xC3\xA9ijklmnop" R},
};

TEST(Utf8, ValidPrefixStopsBeforeTheFirstBadOrCutSequence) {
    const struct {
        std::string bytes;
        std::size_t valid;
    } cases[] = {
        {"", 0},
        {"plain ascii text, longer than a word", 36},
        {"caf\u00e9\n", 6},
        {"0123456789\xC3", 10},  // cut at the end of a block
        {"0123456789\xE2\x80", 10},
        {"ab\xFF" "cd", 2},
        {"\xF0\x9F\x98\x80 ok", 7},
        {"12345678\xED\xA0\x80", 8},  // a surrogate
    };
    for (const auto& c : cases) EXPECT_EQ(valid_utf8_prefix(c.bytes), c.valid) << c.bytes;
}

TEST(Utf8, DecodeLossyTable) {
    for (const auto& c : kLossy) {
        SCOPED_TRACE(::testing::PrintToString(c.in));
        EXPECT_EQ(decode_lossy(c.in), c.out);
        EXPECT_TRUE(is_valid_utf8(c.out));
        EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out);
        EXPECT_EQ(char_count(c.in), char_count(c.out));
    }
}

TEST(Utf8, DecodeLossyKeepsEmbeddedNul) {
    const std::string in("a\0b\xFF", 4);
    EXPECT_EQ(decode_lossy(in), std::string("a\0b" R, 6));
}

struct CharCase {
    char32_t c;
    std::string bytes;
};

TEST(Utf8, EncodeAndDecodeAtLengthBoundaries) {
    const std::vector<CharCase> cases = {
        {0x0000, std::string(1, '\0')}, {0x007F, "\x7F"},         {0x0080, "\xC2\x80"},
        {0x07FF, "\xDF\xBF"},           {0x0800, "\xE0\xA0\x80"}, {0xD7FF, "\xED\x9F\xBF"},
        {0xE000, "\xEE\x80\x80"},       {0xFFFF, "\xEF\xBF\xBF"}, {0x10000, "\xF0\x90\x80\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<unsigned>(c.c));
        std::string out;
        append_utf8(out, c.c);
        EXPECT_EQ(out, c.bytes);
        const std::string text = "x" + c.bytes + "y";
        std::size_t pos = 1;
        EXPECT_EQ(next_char(text, pos), c.c);
        EXPECT_EQ(pos, 1 + c.bytes.size());
    }
}

TEST(Utf8, AppendReplacesNonScalarValues) {
    for (char32_t c : {char32_t{0xD800}, char32_t{0xDFFF}, char32_t{0x110000}, char32_t{0xFFFFFFFF}}) {
        std::string out;
        append_utf8(out, c);
        EXPECT_EQ(out, R) << static_cast<unsigned>(c);
    }
}

TEST(Utf8, NextCharStepsOverInvalidSubparts) {
    const std::string text =
        "\xF0\x9F\x98"
        "A";
    std::size_t pos = 0;
    EXPECT_EQ(next_char(text, pos), U'\uFFFD');
    EXPECT_EQ(pos, 3u);
    EXPECT_EQ(next_char(text, pos), U'A');
    EXPECT_EQ(next_char(text, pos), 0u);
    EXPECT_EQ(pos, 4u);
}

struct TruncateCase {
    std::string text;
    std::size_t n;
    std::string expected;
    std::size_t count;  // char_count(text)
};

// Counting skips eight ASCII bytes at a time: a sequence, valid or not, at any place among
// ASCII must still count as decode_lossy reads it.
TEST(Utf8, CountAndCutAroundWordsOfAscii) {
    const std::string pieces[] = {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xC3", "\xFF", "\xE2\x82"};
    for (std::size_t before = 0; before <= 17; ++before) {
        for (const std::string& piece : pieces) {
            const std::string text = std::string(before, 'a') + piece + std::string(9, 'b');
            SCOPED_TRACE(::testing::PrintToString(text));
            EXPECT_EQ(char_count(text), before + 1 + 9);
            EXPECT_EQ(truncate_chars(text, before + 1), std::string(before, 'a') + piece);
            EXPECT_EQ(decode_lossy_owned(text), decode_lossy(text));
        }
    }
}

TEST(Utf8, TruncateAndCount) {
    const std::vector<TruncateCase> cases = {
        {"", 0, "", 0},
        {"", 3, "", 0},
        {"abc", 0, "", 3},
        {"abc", 2, "ab", 3},
        {"abc", 3, "abc", 3},
        {"abc", 10, "abc", 3},
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80x", 1, "\xC3\xA9", 4},
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80x", 3, "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", 4},
        {"\xF0\x9F\x98\x80\xF0\x9F\x98\x80", 1, "\xF0\x9F\x98\x80", 2},
        {"\xF0\x9F\x98\x80\xF0\x9F\x98\x80", 2, "\xF0\x9F\x98\x80\xF0\x9F\x98\x80", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.text) + " n=" + std::to_string(c.n));
        EXPECT_EQ(truncate_chars(c.text, c.n), c.expected);
        EXPECT_EQ(char_count(c.text), c.count);
    }
}

#define ELLIPSIS "\xE2\x80\xA6"

struct EchoCase {
    const char* name;
    std::string text;
    std::size_t max_chars;
    std::string expected;
};

TEST(Utf8, EchoTextKeepsShortTextAndCutsLongTextBetweenCharacters) {
    const std::string euro = "\xE2\x82\xAC";
    const std::string face = "\xF0\x9F\x98\x80";
    const std::string a199(199, 'a');
    std::string euros;
    for (int i = 0; i < 200; ++i) euros += euro;
    const std::vector<EchoCase> cases = {
        {"empty", "", 200, ""},
        {"short", "DELETE /plus/hooks", 200, "DELETE /plus/hooks"},
        {"exactly_the_limit", std::string(200, 'x'), 200, std::string(200, 'x')},
        {"one_past_the_limit", std::string(201, 'x'), 200, std::string(200, 'x') + ELLIPSIS},
        // The limit counts characters, not bytes: 200 three-byte characters are whole.
        {"multibyte_at_the_limit", euros, 200, euros},
        {"multibyte_past_the_limit", euros + "x", 200, euros + ELLIPSIS},
        {"four_byte_character_straddles_the_cut", a199 + face + face, 200, a199 + face + ELLIPSIS},
        {"cut_before_a_multibyte_character", a199 + "b" + euro, 200, a199 + "b" + ELLIPSIS},
        {"stray_byte_counts_as_one", std::string("ab\xFF") + "cd", 3, "ab\xFF" ELLIPSIS},
        {"truncated_sequence_kept_whole", "a\xE2\x82z", 2, "a\xE2\x82" ELLIPSIS},
        {"small_limit", "hello", 2, "he" ELLIPSIS},
        {"zero_limit", "hello", 0, ELLIPSIS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(echo_text(c.text, c.max_chars), c.expected);
    }
}

TEST(Utf8, EchoTextOfHugeTextIsShort) {
    std::string huge;
    huge.reserve(10'000'000);
    while (huge.size() + 2 <= 10'000'000) huge += "\xC3\xA9";
    const std::string echoed = echo_text(huge);
    EXPECT_EQ(char_count(echoed), 201u);
    EXPECT_TRUE(is_valid_utf8(echoed));
    EXPECT_EQ(echoed.substr(0, 400), huge.substr(0, 400));
    EXPECT_TRUE(echoed.ends_with(ELLIPSIS));
}

}  // namespace
}  // namespace tovik
