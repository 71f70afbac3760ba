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

}  // namespace tovik::renderer
