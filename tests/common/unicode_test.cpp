#include "common/unicode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace tovik {
namespace {

TEST(Unicode, WhiteSpaceIsExactlyThePropertySet) {
    const std::set<char32_t> expected = {0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x0020, 0x0085,
                                         0x00A0, 0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004,
                                         0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x2028,
                                         0x2029, 0x202F, 0x205F, 0x3000};
    std::set<char32_t> found;
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        if (is_white_space(c)) found.insert(c);
    }
    EXPECT_EQ(found, expected);
    EXPECT_FALSE(is_white_space(0x180E));  // left the set in Unicode 6.3
    EXPECT_FALSE(is_white_space(0x200B));
    EXPECT_FALSE(is_white_space(0xFEFF));
}

TEST(Unicode, ControlRuleBoundaries) {
    const std::vector<std::pair<char32_t, bool>> cases = {
        {0x00, true}, {0x1F, true},  {0x20, false}, {0x7E, false},   {0x7F, true},    {0x85, true},
        {0x9F, true}, {0xA0, false}, {0xAD, false}, {0x2028, false}, {0xFFFD, false}, {0x10FFFF, false}};
    for (const auto& [c, control] : cases) {
        EXPECT_EQ(is_control_char(c), control) << std::hex << static_cast<unsigned>(c);
    }
}

struct TrimCase {
    std::string text;
    std::string both;
    std::string start;
    std::string end;
};

TEST(Unicode, Trims) {
    const std::vector<TrimCase> cases = {
        {"", "", "", ""},
        {"a", "a", "a", "a"},
        {"  a b  ", "a b", "a b  ", "  a b"},
        {"\t\n\v\f\r x \r\n", "x", "x \r\n", "\t\n\v\f\r x"},
        {"\xC2\xA0x\xE3\x80\x80", "x", "x\xE3\x80\x80", "\xC2\xA0x"},
        {"\xE2\x80\xA8\xE2\x80\xA9x\xE2\x81\x9F\xE2\x80\xAF", "x", "x\xE2\x81\x9F\xE2\x80\xAF",
         "\xE2\x80\xA8\xE2\x80\xA9x"},
        {"\xC2\x85\xE1\x9A\x80x\xE2\x80\x8A", "x", "x\xE2\x80\x8A", "\xC2\x85\xE1\x9A\x80x"},
        // Zero-width space and the byte order mark are not white space.
        {"\xE2\x80\x8Bx\xEF\xBB\xBF", "\xE2\x80\x8Bx\xEF\xBB\xBF", "\xE2\x80\x8Bx\xEF\xBB\xBF",
         "\xE2\x80\x8Bx\xEF\xBB\xBF"},
        {"\xC3\xA9 ", "\xC3\xA9", "\xC3\xA9 ", "\xC3\xA9"},
        // Lone bytes of NEL and NBSP are not the characters; trimming stops at them.
        {" \x85", "\x85", "\x85", " \x85"},
        {"\xA0 ", "\xA0", "\xA0 ", "\xA0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.text));
        EXPECT_EQ(trim_white(c.text), c.both);
        EXPECT_EQ(trim_white_start(c.text), c.start);
        EXPECT_EQ(trim_white_end(c.text), c.end);
        EXPECT_EQ(is_blank(c.text), c.both.empty());
    }
}

TEST(Unicode, BlankOnlyWhenEveryCharacterIsWhiteSpace) {
    EXPECT_TRUE(is_blank(" \t\xE3\x80\x80\xC2\x85"));
    EXPECT_FALSE(is_blank(" \t\xE2\x80\x8B"));
    EXPECT_FALSE(is_blank(std::string(" \0 ", 3)));
}

// The test looks at eight bytes at a time: each byte that may start a control character is
// found at every place, and its neighbours never are.
TEST(Unicode, MayHoldControlCharsAtEveryPlace) {
    const struct {
        char byte;
        bool found;
    } kinds[] = {{'\x00', true}, {'\x1b', true},  {'\x1f', true},  {'\x7f', true},  {'\xC2', true},
                 {' ', false},   {'\x7e', false}, {'\x80', false}, {'\xC3', false}, {'\xFF', false}};
    EXPECT_FALSE(may_hold_control_chars(""));
    for (std::size_t length = 1; length <= 20; ++length) {
        for (std::size_t at = 0; at < length; ++at) {
            for (const auto& kind : kinds) {
                std::string text(length, 'a');
                text[at] = kind.byte;
                ASSERT_EQ(may_hold_control_chars(text), kind.found)
                    << length << " " << at << " " << int(kind.byte);
            }
        }
    }
}

TEST(Unicode, WithoutControlCharsKeepsTheFirstCharactersThatAreNotControls) {
    EXPECT_EQ(without_control_chars("\u00e9" + std::string(45, 'x'), 40), "\u00e9" + std::string(39, 'x'));
    EXPECT_EQ(without_control_chars("a\x01\x1f\x7f\u0080\u009f\u00a0b", 40), "a\u00a0b");
    EXPECT_EQ(without_control_chars("  keep blanks  ", 40), "  keep blanks  ");
    EXPECT_EQ(without_control_chars("\n\nab", 1), "a");
}

// Control characters and every format character: bidirectional embeddings, overrides, isolates and
// marks, the zero-width ones, the byte order mark, the soft hyphen, tags. Letters of any direction,
// white space, symbols and the joiners that emoji sequences and some scripts need stay.
TEST(Unicode, ControlAndFormatCharactersAreOneSet) {
    for (const char32_t c : {0x00,   0x07,   0x1B,   0x1F,   0x7F,   0x80,   0x9F,   0xAD,    0x061C, 0x180E,
                             0x200B, 0x200E, 0x200F, 0x202A, 0x202B, 0x202C,  0x202D, 0x202E,
                             0x2060, 0x2066, 0x2067, 0x2068, 0x2069, 0xFEFF, 0xFFF9, 0xE0001, 0xE0041}) {
        EXPECT_TRUE(is_control_or_format_char(c)) << std::hex << static_cast<std::uint32_t>(c);
    }
    for (const char32_t c : {0x20, 0x41, 0x7E, 0xA0, 0xE9, 0x05D0, 0x0627, 0x200C, 0x200D, 0x2028, 0x3000, 0xFFFD,
                             0x1F600}) {
        EXPECT_FALSE(is_control_or_format_char(c)) << std::hex << static_cast<std::uint32_t>(c);
    }
    EXPECT_TRUE(has_control_or_format_char("Desk\u200b"));
    EXPECT_TRUE(has_control_or_format_char("\x1b[0m"));
    EXPECT_FALSE(has_control_or_format_char("Mesa da J\u00fa \u05e9\u05d5\u05dc\u05d7\u05df \U0001F600"));
    EXPECT_FALSE(has_control_or_format_char("Desk \U0001F469\u200D\U0001F4BB"));
    EXPECT_FALSE(has_control_or_format_char(""));
}

TEST(Unicode, WithoutControlOrFormatCharsKeepsTheFirstOthers) {
    const struct {
        std::string text;
        std::size_t max;
        std::string expected;
    } cases[] = {
        {"plain", 40, "plain"},
        {"\x1b[31mDesk\x07", 40, "[31mDesk"},
        {"\u202eksed\u202c \u200bA\ufeff\u061c\u2066\u2069\u200e\u200f", 40, "ksed A"},
        {"a\x01\u0080\u00ad\U000E0041b", 40, "ab"},
        {"  keep \u00a0blanks  ", 40, "  keep \u00a0blanks  "},
        {"\u200b\u200b\u00e9\u00e9\u00e9", 2, "\u00e9\u00e9"},
        {"abc", 2, "ab"},
        {"\xFF\u200bz", 40, "\uFFFDz"},  // an invalid byte reads as U+FFFD
        {"", 40, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(without_control_or_format_chars(c.text, c.max), c.expected) << c.text;
    }
}

}  // namespace
}  // namespace tovik
