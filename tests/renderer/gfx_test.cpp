// Fixed-point angles and the drawing primitives every screen layer is built from.
#include "renderer/gfx.h"
#include "renderer/trig.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace tovik::renderer {
namespace {

// Angles are fixed point with 256 per quarter turn and wrap every kTurn, so 1024 + 100 reads as
// 100 and -256 as three quarters. The loop checks that sin is odd and mirrors about half a turn.
TEST(Trig, QuarterTurnsAndSymmetry) {
  EXPECT_EQ(sin_turn(0), 0);
  EXPECT_EQ(sin_turn(256), kTrigOne);
  EXPECT_EQ(sin_turn(512), 0);
  EXPECT_EQ(sin_turn(768), -kTrigOne);
  EXPECT_EQ(cos_turn(0), kTrigOne);
  EXPECT_EQ(sin_turn(-256), -kTrigOne);
  EXPECT_EQ(sin_turn(1024 + 100), sin_turn(100));
  for (std::int32_t a = 0; a < kTurn; a += 7) {
    SCOPED_TRACE(a);
    EXPECT_EQ(sin_turn(a), -sin_turn(-a));
    EXPECT_EQ(sin_turn(a), sin_turn(512 - a));
    // sin² + cos² stays 1 within the table's rounding.
    const std::int64_t s = sin_turn(a), c = cos_turn(a);
    // A one-unit rounding in s or c moves s² + c² by about 2 × 32767, hence that tolerance.
    EXPECT_NEAR(static_cast<double>(s * s + c * c), 32767.0 * 32767.0, 2.0 * 32767);
  }
  EXPECT_EQ(sin_turn(128), 23170);  // 1/8 turn: √2 / 2
}

// angle_of takes (x, y) and must return each sampled angle within one unit, compared modulo kTurn.
TEST(Trig, AngleOfInvertsSinAndCos) {
  for (std::int32_t a = 0; a < kTurn; a += 5) {
    SCOPED_TRACE(a);
    const std::int32_t back = angle_of(cos_turn(a), sin_turn(a));
    // Adding kTurn before % keeps diff non-negative, so a result one unit low wraps to kTurn - 1
    // rather than -1.
    const std::int32_t diff = (back - a + kTurn) % kTurn;
    EXPECT_TRUE(diff == 0 || diff == 1 || diff == kTurn - 1) << back;
  }
  // The zero vector answers 0, and the four axes give the four quarter turns.
  EXPECT_EQ(angle_of(0, 0), 0);
  EXPECT_EQ(angle_of(5, 0), 0);
  EXPECT_EQ(angle_of(0, 5), 256);
  EXPECT_EQ(angle_of(-5, 0), 512);
  EXPECT_EQ(angle_of(0, -5), 768);
}

// isqrt must return the floor square root, r² ≤ v < (r + 1)². It is checked at perfect squares,
// their neighbours, and the 32- and 64-bit maxima.
TEST(Trig, IntegerSquareRoot) {
  for (std::uint64_t v : {0ULL, 1ULL, 2ULL, 3ULL, 4ULL, 15ULL, 16ULL, 17ULL, 99ULL, 100ULL, 4294967295ULL,
                          18446744073709551615ULL}) {
    SCOPED_TRACE(v);
    const std::uint64_t r = isqrt(v);
    EXPECT_LE(r * r, v);
    if (r < 0xFFFFFFFFu) {
      EXPECT_GT((r + 1) * (r + 1), v);  // (2^32)² would wrap
    }
  }
}

class GfxTest : public ::testing::Test {
 protected:
  std::vector<std::uint16_t> screen = std::vector<std::uint16_t>(240 * 240, gfx::kBlank);
  std::uint16_t at(int x, int y) const { return screen[y * 240 + x]; }
  int count(std::uint16_t color) const {
    int n = 0;
    for (auto px : screen) n += px == color;
    return n;
  }
};

// from_hex packs 24-bit RGB into 5-6-5 bits. Blend weight 0 keeps the first colour and 255 gives
// the second; 128 puts each channel at half its range, 16 of 31, 32 of 63 and 16 of 31.
TEST_F(GfxTest, ColoursAndBlending) {
  EXPECT_EQ(gfx::from_hex(0xFFFFFF), 0xFFFF);
  EXPECT_EQ(gfx::from_hex(0xFF0000), 0xF800);
  EXPECT_EQ(gfx::from_hex(0x0000FF), 0x001F);
  EXPECT_EQ(gfx::blend(0x0000, 0xFFFF, 0), 0x0000);
  EXPECT_EQ(gfx::blend(0x0000, 0xFFFF, 255), 0xFFFF);
  // Half of white over black: every channel near its middle.
  const std::uint16_t half = gfx::blend(0x0000, 0xFFFF, 128);
  EXPECT_EQ(half >> 11, 16);
  EXPECT_EQ((half >> 5) & 0x3F, 32);
  EXPECT_EQ(half & 0x1F, 16);
}

TEST_F(GfxTest, RectanglesClipAtTheEdges) {
  // fill_rect takes x, y, width and height and clips to the screen. A 20-square at (-10, -10)
  // leaves 10 × 10 = 100 pixels, as does a 50-square at (230, 230), and width 0 draws nothing.
  gfx::fill_rect(screen.data(), -10, -10, 20, 20, 0xF800);
  EXPECT_EQ(count(0xF800), 100);
  EXPECT_EQ(at(9, 9), 0xF800);
  EXPECT_EQ(at(10, 10), gfx::kBlank);
  gfx::fill_rect(screen.data(), 230, 230, 50, 50, 0x07E0);
  EXPECT_EQ(count(0x07E0), 100);
  gfx::fill_rect(screen.data(), 0, 0, 0, 10, 0x001F);
  EXPECT_EQ(count(0x001F), 0);
}

TEST_F(GfxTest, RoundedCornersAreCut) {
  // A 40 by 20 box from (10, 10) covers x 10 to 49 and y 10 to 29. Radius 8 blanks the corner
  // pixels but keeps (18, 10), where the top edge's straight run starts.
  gfx::fill_round_rect(screen.data(), 10, 10, 40, 20, 8, 0xF800);
  EXPECT_EQ(at(10, 10), gfx::kBlank);   // the corner pixel
  EXPECT_EQ(at(49, 29), gfx::kBlank);
  EXPECT_EQ(at(18, 10), 0xF800);        // where the corner's curve ends
  EXPECT_EQ(at(10, 20), 0xF800);
  EXPECT_EQ(at(30, 20), 0xF800);
  EXPECT_LT(count(0xF800), 40 * 20);
}

TEST_F(GfxTest, CircleIsSymmetricAboutItsCentre) {
  // Every pixel must equal its mirror through the point between pixels 119 and 120 on both axes.
  // About π·10² ≈ 314 pixels fill the circle.
  gfx::fill_circle(screen.data(), 120, 120, 10, 0xF800);
  for (int y = 100; y < 140; ++y)
    for (int x = 100; x < 140; ++x) EXPECT_EQ(at(x, y), at(239 - x, 239 - y)) << x << "," << y;
  EXPECT_EQ(at(120, 120), 0xF800);
  EXPECT_EQ(at(110, 110), gfx::kBlank);
  EXPECT_NEAR(count(0xF800), 314, 20);
}

TEST_F(GfxTest, LinesReachBothEnds) {
  // A shallow line from x 5 to x 50 spans 46 columns. A horizontal line of width 5 covers y 98 to
  // 102, and its round cap reaches 2 pixels past the end, to x 98.
  gfx::draw_line(screen.data(), 5, 5, 50, 20, 1, 0xF800);
  EXPECT_EQ(at(5, 5), 0xF800);
  EXPECT_EQ(at(50, 20), 0xF800);
  EXPECT_EQ(count(0xF800), 46);  // one pixel per column of a shallow line
  gfx::draw_line(screen.data(), 100, 100, 140, 100, 5, 0x07E0);
  EXPECT_EQ(at(120, 98), 0x07E0);
  EXPECT_EQ(at(120, 102), 0x07E0);
  EXPECT_EQ(at(120, 103), gfx::kBlank);
  EXPECT_EQ(at(98, 100), 0x07E0);  // round end
  EXPECT_EQ(at(97, 100), gfx::kBlank);
}

TEST_F(GfxTest, TrianglesFillEitherWinding) {
  // Both windings must fill the same pixels, roughly half of 50 × 50; three collinear points fill
  // nothing.
  gfx::fill_triangle(screen.data(), 10, 10, 60, 10, 10, 60, 0xF800);
  const int one = count(0xF800);
  EXPECT_EQ(at(15, 15), 0xF800);
  EXPECT_EQ(at(55, 55), gfx::kBlank);
  std::fill(screen.begin(), screen.end(), gfx::kBlank);
  gfx::fill_triangle(screen.data(), 10, 10, 10, 60, 60, 10, 0xF800);
  EXPECT_EQ(count(0xF800), one);
  EXPECT_NEAR(one, 50 * 50 / 2, 60);
  gfx::fill_triangle(screen.data(), 0, 0, 10, 10, 20, 20, 0x07E0);  // no area
  EXPECT_EQ(count(0x07E0), 0);
}

TEST_F(GfxTest, ArcsRunClockwiseFromTheirStart) {
  // A quarter from the top (768) clockwise: the upper right of the ring only.
  gfx::draw_arc(screen.data(), 120, 120, 40, 6, 768, 256, 0xF800);
  // (150, 95) is about 39 pixels from the centre, inside the 6-wide ring at radius 40.
  EXPECT_EQ(at(150, 95), 0xF800);
  EXPECT_EQ(at(90, 95), gfx::kBlank);
  EXPECT_EQ(at(150, 145), gfx::kBlank);
  EXPECT_EQ(at(120, 120), gfx::kBlank);
  // A full 1024 sweep from 0 closes the ring, reaching the lower left as well.
  gfx::draw_arc(screen.data(), 120, 120, 40, 6, 0, 1024, 0x07E0);
  EXPECT_EQ(at(90, 145), 0x07E0);
  EXPECT_EQ(at(120, 120), gfx::kBlank);
}

}  // namespace
}  // namespace tovik::renderer
