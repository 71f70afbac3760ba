// Text that must fit a width, fitted the way the page's card preview fits it: a smaller whole
// scale first (not below 1), then the text loses its last characters behind an ellipsis.
#pragma once

#include <cstdint>
#include <string_view>

#include "renderer/font.h"
#include "renderer/gfx.h"

namespace tovik::renderer {

enum class Align : std::uint8_t { Left, Center, Right };

struct TextStyle {
  int scale = 1;
  bool bold = false;
  gfx::Color color = 0xFFFF;
  Align align = Align::Left;
};

// Draws text anchored at x (its left edge, centre or right edge by style.align) on baseline,
// within max_width pixels. Answers the width drawn.
int draw_fitted(std::uint16_t* screen, int x, int baseline, std::string_view text, const TextStyle& style,
                int max_width, const font::Clip& clip = font::Clip{});

// Draws text over at most max_lines lines of max_width pixels, broken at spaces and after
// hyphens inside words, the first on baseline and each next one a line of the font lower. Text
// that needs more lines, or holds a word wider than a line, tries a smaller whole scale (not
// below 1); at the smallest the last line takes the rest and every line is fitted as above.
// Answers the lines drawn.
int draw_wrapped(std::uint16_t* screen, int x, int baseline, std::string_view text, const TextStyle& style,
                 int max_width, int max_lines);
// Hears every text draw_fitted or draw_wrapped is given (whole, before any cut or break), while set: the native tests
// check a screen's words through it. The module itself sets none.
using TextListener = void (*)(std::string_view text, void* context);
void listen_to_texts(TextListener listener, void* context);

// The distance between two baselines of draw_wrapped at a scale.
constexpr int wrapped_line_height(int scale) { return font::kRows * scale + 1; }

}  // namespace tovik::renderer
