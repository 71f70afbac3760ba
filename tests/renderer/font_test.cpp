// The pixel font: every glyph has ink, widths add up, accents change their base letter, and
// drawing puts each glyph's cells where its rows say.
#include "renderer/font.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tovik::renderer::font {
namespace {

// True when any row mask has a set bit; a glyph whose rows are all zero, such as the space, draws
// nothing.
bool has_ink(const Glyph& g) {
  for (const std::uint8_t row : g.rows) {
    if (row != 0) return true;
  }
  return false;
}

// Column 0 is the leftmost cell and reads the highest of the glyph's width bits. For width 5,
// column 0 tests bit 4 and column 4 tests bit 0, so row masks are right-aligned to the glyph's
// width.
bool bit(const Glyph& g, int row, int column) { return (g.rows[row] >> (g.width - 1 - column)) & 1u; }

// Builds the UTF-8 bytes of a code point in one, two or three bytes, which covers every code point
// these tests encode; for 0xC3 the two-byte branch gives 0xC3 then 0x83.
std::string utf8(std::uint32_t cp) {
  std::string s;
  if (cp < 0x80) {
    s += static_cast<char>(cp);
  } else if (cp < 0x800) {
    s += static_cast<char>(0xC0 | (cp >> 6));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    s += static_cast<char>(0xE0 | (cp >> 12));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return s;
}

// Every printable ASCII code point from 0x21 to 0x7E must be a real glyph with ink and a positive
// width. The space is checked on its own because it must exist and advance yet leave no ink.
TEST(Font, EveryPrintableAsciiGlyphHasInkButSpace) {
  for (std::uint32_t cp = 0x21; cp <= 0x7E; ++cp) {
    EXPECT_TRUE(has_glyph(cp)) << static_cast<char>(cp);
    EXPECT_TRUE(has_ink(glyph(cp))) << static_cast<char>(cp);
    EXPECT_GT(glyph(cp).width, 0) << static_cast<char>(cp);
  }
  EXPECT_TRUE(has_glyph(' '));
  EXPECT_FALSE(has_ink(glyph(' ')));
  EXPECT_GT(advance(' ', 1, false), 0);
}

TEST(Font, UnknownCharactersShowTheBoxNotNothing) {
  EXPECT_FALSE(has_glyph(0x4E2D));  // a CJK ideograph
  // glyph() still returns something drawable for a code point that has_glyph refuses, so unknown
  // text shows a box rather than a gap.
  const Glyph box = glyph(0x4E2D);
  EXPECT_TRUE(has_ink(box));
  // The box takes exactly the advance of kReplacement, so measuring text with unknown characters
  // matches what gets drawn.
  EXPECT_EQ(advance(0x4E2D, 1, false), advance(kReplacement, 1, false));
}

// Two UTF-8 strings that are measured on their own and then joined; the first may be empty.
struct MeasureCase {
  const char* a;
  const char* b;
};

class FontMeasure : public ::testing::TestWithParam<MeasureCase> {};

// Over scales 1 to 4 and both weights, measure must add up under concatenation and equal the sum
// of per-code-point advances. No spacing is added at joins or at the ends beyond what advance
// already counts.
TEST_P(FontMeasure, WidthsAddUp) {
  const std::string a = GetParam().a, b = GetParam().b;
  for (int scale = 1; scale <= 4; ++scale) {
    for (const bool bold : {false, true}) {
      EXPECT_EQ(measure(a + b, scale, bold), measure(a, scale, bold) + measure(b, scale, bold));
      int sum = 0;
      // next_code_point moves at past the bytes it consumed, so the loop stops once all of a is
      // read; for an empty a the sum stays 0, which must match measure of an empty string.
      for (std::size_t at = 0; at < a.size();) sum += advance(next_code_point(a, at), scale, bold);
      EXPECT_EQ(measure(a, scale, bold), sum);
    }
  }
}

// The cases mix narrow and wide ASCII letters, two- and three-byte UTF-8 sequences, a leading
// space and an empty first string.
INSTANTIATE_TEST_SUITE_P(Texts, FontMeasure,
                         ::testing::Values(MeasureCase{"il", "WM"}, MeasureCase{"Ol\xC3\xA1", " 100%"},
                                           MeasureCase{"\xC3\x87" "a", "\xE2\x80\xA6"},
                                           MeasureCase{"", "x"}));

// Narrow letters must take less room than wide ones, and bold must add width. Advance must grow
// linearly with scale, three times the scale-1 value at scale 3.
TEST(Font, NarrowAndWideLettersDiffer) {
  EXPECT_LT(advance('i', 1, false), advance('m', 1, false));
  EXPECT_LT(advance('m', 2, false), advance('m', 2, true));
  EXPECT_EQ(advance('m', 3, false), 3 * advance('m', 1, false));
}

// Pairs an accented code point with the unaccented letter whose rows it should contain.
struct AccentCase {
  std::uint32_t accented;
  std::uint32_t base;
  bool below;  // the mark hangs under the baseline
};

class FontAccent : public ::testing::TestWithParam<AccentCase> {};

// An accented glyph must match its base's width and differ from it in at least one row. It must
// also leave the base unchanged on the side away from the mark.
TEST_P(FontAccent, MarkAddsToItsBase) {
  const AccentCase& c = GetParam();
  ASSERT_TRUE(has_glyph(c.accented));
  const Glyph a = glyph(c.accented);
  const Glyph base = glyph(c.base);
  EXPECT_EQ(a.width, base.width);
  bool differs = false;
  for (int r = 0; r < kRows; ++r) {
    differs = differs || a.rows[r] != base.rows[r];
    // The body rows of the letter stay; only the mark's rows gain ink.
    if (r >= 3 && r < kAscent && c.base != 'i') {
      EXPECT_EQ(a.rows[r] & base.rows[r], base.rows[r]) << std::hex << c.accented << " row " << r;
    }
    // A mark set below may only change rows from kAscent down, so every row above the baseline
    // must equal the base. A mark set above may only change rows above kAscent, so the baseline
    // and descender rows must equal the base.
    if (c.below) {
      if (r < kAscent) {
        EXPECT_EQ(a.rows[r], base.rows[r]) << std::hex << c.accented << " row " << r;
      }
    } else if (r >= kAscent) {
      EXPECT_EQ(a.rows[r], base.rows[r]) << std::hex << c.accented << " row " << r;
    }
  }
  // differs turns true at the first mismatching row; a glyph identical to its base would show no
  // accent at all.
  EXPECT_TRUE(differs) << std::hex << c.accented;
}

// Each lower-case case has its capital counterpart, and only the two cases over c and C set below
// to true.
INSTANTIATE_TEST_SUITE_P(
    Latin, FontAccent,
    ::testing::Values(AccentCase{0xE1, 'a', false}, AccentCase{0xE0, 'a', false}, AccentCase{0xE2, 'a', false},
                      AccentCase{0xE3, 'a', false}, AccentCase{0xE9, 'e', false}, AccentCase{0xEA, 'e', false},
                      AccentCase{0xED, 'i', false}, AccentCase{0xF3, 'o', false}, AccentCase{0xF4, 'o', false},
                      AccentCase{0xF5, 'o', false}, AccentCase{0xFA, 'u', false}, AccentCase{0xE7, 'c', true},
                      AccentCase{0xFC, 'u', false}, AccentCase{0xF1, 'n', false}, AccentCase{0xC1, 'A', false},
                      AccentCase{0xC0, 'A', false}, AccentCase{0xC2, 'A', false}, AccentCase{0xC3, 'A', false},
                      AccentCase{0xC9, 'E', false}, AccentCase{0xCA, 'E', false}, AccentCase{0xCD, 'I', false},
                      AccentCase{0xD3, 'O', false}, AccentCase{0xD4, 'O', false}, AccentCase{0xD5, 'O', false},
                      AccentCase{0xDA, 'U', false}, AccentCase{0xC7, 'C', true}, AccentCase{0xDC, 'U', false},
                      AccentCase{0xD1, 'N', false}));

TEST(Font, AccentsOnOneLetterAreTellApart) {
  // Five code points drawn over the same base 'a' must each differ from every other in at least
  // one row. Each ordered pair is compared, so every pair is checked twice.
  const std::uint32_t as[] = {0xE0, 0xE1, 0xE2, 0xE3, 0xE4};
  for (const std::uint32_t x : as) {
    for (const std::uint32_t y : as) {
      if (x == y) continue;
      const Glyph gx = glyph(x), gy = glyph(y);
      bool same = true;
      for (int r = 0; r < kRows; ++r) same = same && gx.rows[r] == gy.rows[r];
      EXPECT_FALSE(same) << std::hex << x << " and " << y;
    }
  }
}

TEST(Font, SignsTheCardsNeedAreDrawn) {
  // The percent sign, kEllipsis and code point 0xB0 must each have their own glyph with ink rather
  // than falling back to the box.
  for (const std::uint32_t cp : {std::uint32_t{'%'}, kEllipsis, std::uint32_t{0xB0}}) {
    EXPECT_TRUE(has_glyph(cp)) << std::hex << cp;
    EXPECT_TRUE(has_ink(glyph(cp))) << std::hex << cp;
  }
}

// One UTF-8 input, the code point expected from its first character, and how many bytes reading it
// should consume.
struct DecodeCase {
  const char* text;
  std::uint32_t code_point;
  std::size_t length;
};

class FontDecode : public ::testing::TestWithParam<DecodeCase> {};

// Reads from offset 0 and checks both the decoded value and where at ends up.
TEST_P(FontDecode, ReadsOneCharacter) {
  const std::string_view text = GetParam().text;
  std::size_t at = 0;
  EXPECT_EQ(next_code_point(text, at), GetParam().code_point);
  EXPECT_EQ(at, GetParam().length);
}

// Well-formed sequences of one to four bytes decode whole. Each malformed one yields kReplacement
// and consumes exactly one byte, so the next read restarts at the following byte, such as the
// first 0x41 of the broken three-byte case.
INSTANTIATE_TEST_SUITE_P(Utf8, FontDecode,
                         ::testing::Values(DecodeCase{"A", 'A', 1}, DecodeCase{"\xC3\xA9x", 0xE9, 2},
                                           DecodeCase{"\xE2\x80\xA6", 0x2026, 3},
                                           DecodeCase{"\xF0\x9F\x98\x80", 0x1F600, 4},
                                           DecodeCase{"\xC3", kReplacement, 1},        // cut short
                                           DecodeCase{"\x80" "A", kReplacement, 1},    // stray continuation
                                           DecodeCase{"\xE2\x41\x41", kReplacement, 1}));  // broken sequence

// Parameterised by the draw scale.
class FontDraw : public ::testing::TestWithParam<int> {};

// Draws two glyphs and samples the middle of every cell of each. A glyph shifted by a row, a
// column or a wrong scale fails at its first misplaced cell.
TEST_P(FontDraw, CellsLandWhereTheRowsSay) {
  const int scale = GetParam();
  // Ink and paper must differ so a pixel's value tells whether its cell was set; paper fills the
  // screen before drawing.
  const gfx::Color ink = 0xF800, paper = 0x0841;
  std::vector<std::uint16_t> screen(gfx::kSize * gfx::kSize, paper);
  const int x = 20, baseline = 120;
  // The helper encodes 0xC3 as the two bytes 0xC3 0x83, which draw must decode as one code point.
  const std::string text = "g" + utf8(0xC3);  // a descender and a capital's accent
  // draw returns the width it advanced, which must agree with measure for the same text.
  const int width = draw(screen.data(), x, baseline, text, scale, false, ink);
  EXPECT_EQ(width, measure(text, scale, false));
  int left = x;
  for (const std::uint32_t cp : {std::uint32_t{'g'}, std::uint32_t{0xC3}}) {
    const Glyph g = glyph(cp);
    for (int r = 0; r < kRows; ++r) {
      for (int c = 0; c < g.width; ++c) {
        // Cell (r, c) covers a scale-by-scale block whose top-left is left + c*scale, baseline +
        // (r - kAscent)*scale; adding scale/2 hits its middle. At scale 5, column 2 is sampled at
        // left + 12 and row kAscent at baseline + 2.
        const int px = left + c * scale + scale / 2;
        const int py = baseline + (r - kAscent) * scale + scale / 2;
        EXPECT_EQ(screen[py * gfx::kSize + px], bit(g, r, c) ? ink : paper)
            << std::hex << cp << std::dec << " row " << r << " column " << c;
      }
    }
    // The gap after the glyph stays clear.
    for (int r = 0; r < kRows * scale; ++r) {
      // The column just past the glyph's last cell, left + width*scale, is checked over the
      // glyph's full height of kRows*scale pixels, starting kAscent*scale above the baseline.
      EXPECT_EQ(screen[(baseline - kAscent * scale + r) * gfx::kSize + left + g.width * scale], paper);
    }
    // The next glyph starts one advance along, which may be wider than the glyph's own cells.
    left += advance(cp, scale, false);
  }
}

INSTANTIATE_TEST_SUITE_P(Scales, FontDraw, ::testing::Values(1, 2, 5));

// At scale 2 the bold 'l' must cover every pixel the plain one sets and set more. Both are drawn
// on zeroed screens, so any nonzero pixel counts as ink.
TEST(Font, BoldWidensEveryStroke) {
  std::vector<std::uint16_t> plain(gfx::kSize * gfx::kSize, 0), bold(gfx::kSize * gfx::kSize, 0);
  draw(plain.data(), 10, 50, "l", 2, false, 0xFFFF);
  draw(bold.data(), 10, 50, "l", 2, true, 0xFFFF);
  int plain_ink = 0, bold_ink = 0;
  for (std::size_t i = 0; i < plain.size(); ++i) {
    plain_ink += plain[i] != 0;
    bold_ink += bold[i] != 0;
    if (plain[i] != 0) {
      EXPECT_NE(bold[i], 0) << i;  // bold covers the plain glyph
    }
  }
  EXPECT_GT(bold_ink, plain_ink);
}

// At scale 1 a cell has no room to spare, yet bold must still add ink while keeping the strokes of
// 'm' apart.
TEST(Font, BoldAtScaleOneThickensWithoutClosingGaps) {
  std::vector<std::uint16_t> plain(gfx::kSize * gfx::kSize, 0), bold(gfx::kSize * gfx::kSize, 0);
  draw(plain.data(), 10, 50, "mel", 1, false, 0xFFFF);
  draw(bold.data(), 10, 50, "mel", 1, true, 0xFFFF);
  int plain_ink = 0, bold_ink = 0;
  for (std::size_t i = 0; i < plain.size(); ++i) {
    plain_ink += plain[i] != 0;
    bold_ink += bold[i] != 0;
    if (plain[i] != 0) {
      EXPECT_NE(bold[i], 0) << i;
    }
  }
  EXPECT_GT(bold_ink, plain_ink);
  // The three stems of the m stay apart in its lowest row.
  int stems = 0;
  bool was_ink = false;
  // Row 49 is the line just above baseline 50, the glyph's lowest row above the baseline. Counting
  // blank-to-ink steps across bold 'm's advance gives the number of separate stems.
  for (int x = 10; x < 10 + advance('m', 1, true); ++x) {
    const bool ink = bold[49 * gfx::kSize + x] != 0;
    stems += ink && !was_ink;
    was_ink = ink;
  }
  EXPECT_EQ(stems, 3);
}

// Fifteen W's drawn from x 0 run past both sides of the clip's columns. No ink may land left of
// clip.x0 or at or right of clip.x1, and some must land between them.
TEST(Font, ClipKeepsDrawingInside) {
  std::vector<std::uint16_t> screen(gfx::kSize * gfx::kSize, 0);
  const Clip clip{30, 0, 60, gfx::kSize};
  draw(screen.data(), 0, 100, "WWWWWWWWWWWWWWW", 1, false, 0xFFFF, clip);
  bool inside = false;
  for (int y = 0; y < gfx::kSize; ++y) {
    for (int x = 0; x < gfx::kSize; ++x) {
      const bool ink = screen[y * gfx::kSize + x] != 0;
      if (x < clip.x0 || x >= clip.x1) {
        EXPECT_FALSE(ink) << x << "," << y;
      }
      inside = inside || ink;
    }
  }
  EXPECT_TRUE(inside);
}

// scale_for must never decrease as the size grows from 0 to 400, and must stay between 1 and
// kMaxScale. It must step up strictly between sizes 12, 44 and 64.
TEST(Font, ScaleGrowsWithTheSize) {
  int previous = scale_for(0);
  EXPECT_GE(previous, 1);
  for (int size = 1; size <= 400; ++size) {
    const int s = scale_for(size);
    EXPECT_GE(s, previous) << size;
    EXPECT_LE(s, kMaxScale);
    previous = s;
  }
  EXPECT_LT(scale_for(12), scale_for(44));
  EXPECT_LT(scale_for(44), scale_for(64));
}

}  // namespace
}  // namespace tovik::renderer::font
