// Text over several lines: where lines break, and what gives way when the text does not fit.
// Each case is compared with the same lines drawn one by one.
#include "renderer/text_fit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "renderer/gfx.h"

namespace tovik::renderer {
namespace {

using Picture = std::vector<std::uint16_t>;

Picture blank_picture() { return Picture(gfx::kSize * gfx::kSize, gfx::kBlank); }

constexpr TextStyle kStyle{2, true, 0xFFFF, Align::Center};
constexpr int kX = 120, kBaseline = 40;

// The lines drawn one under the other at a scale, each fitted to the width.
Picture lines(std::initializer_list<std::string_view> texts, int scale, int width) {
  Picture p = blank_picture();
  TextStyle style = kStyle;
  style.scale = scale;
  int baseline = kBaseline;
  for (std::string_view t : texts) {
    draw_fitted(p.data(), kX, baseline, t, style, width);
    baseline += wrapped_line_height(scale);
  }
  return p;
}

struct WrapCase {
  const char* about;
  std::string_view text;
  int width;
  int max_lines;
  std::initializer_list<std::string_view> expected;
  int expected_scale;
};

TEST(DrawWrapped, BreaksWhereALineMayEndAndShrinksOnlyWhenItMust) {
  // Widths at scale 2 bold: "alpha beta" 120, "C'est moi" 99 and with " !" 113, "Bartholomew-" 146,
  // "Bartholomew" 135; at scale 1 bold: "alpha" 33, "alpha beta gamma" 105, "Bartholomew" 73.
  const WrapCase cases[] = {
      {"fits on one line", "alpha beta", 200, 2, {"alpha beta"}, 2},
      {"breaks at the space before the word that overflows", "alpha beta gamma", 140, 2, {"alpha beta", "gamma"}, 2},
      {"a sign after a space stays with its word", "C'est moi !", 110, 2, {"C'est", "moi !"}, 2},
      {"breaks after a hyphen inside a word", "Bartholomew-Junior", 160, 2, {"Bartholomew-", "Junior"}, 2},
      {"too many lines: a smaller scale", "alpha beta gamma", 130, 1, {"alpha beta gamma"}, 1},
      {"a word wider than a line: a smaller scale", "Bartholomew", 100, 2, {"Bartholomew"}, 1},
      {"at scale 1 the last line takes the rest, fitted", "alpha beta gamma delta epsilon", 40, 2,
       {"alpha", "beta gamma delta epsilon"}, 1},
  };
  for (const WrapCase& c : cases) {
    SCOPED_TRACE(c.about);
    Picture drawn = blank_picture();
    const int count = draw_wrapped(drawn.data(), kX, kBaseline, c.text, kStyle, c.width, c.max_lines);
    EXPECT_EQ(count, static_cast<int>(c.expected.size()));
    EXPECT_TRUE(drawn == lines(c.expected, c.expected_scale, c.width));
  }
}

TEST(DrawWrapped, NothingToDrawDrawsNothing) {
  Picture drawn = blank_picture();
  EXPECT_EQ(draw_wrapped(drawn.data(), kX, kBaseline, "   ", kStyle, 200, 2), 0);
  EXPECT_EQ(draw_wrapped(drawn.data(), kX, kBaseline, "alpha", kStyle, 200, 0), 0);
  EXPECT_TRUE(drawn == blank_picture());
}

}  // namespace
}  // namespace tovik::renderer
