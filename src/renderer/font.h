// The module's pixel font: proportional glyphs on a 12-row grid (three rows for accents over
// capitals, seven for the body, two below the baseline), printable ASCII plus the Latin-1
// letters with accents and a few signs. Larger sizes are whole multiples of the grid.
#pragma once

#include <cstdint>
#include <string_view>

#include "renderer/gfx.h"

namespace tovik::renderer::font {

inline constexpr int kRows = 12;
// Grid rows above the baseline; the rest hang below it.
inline constexpr int kAscent = 10;
inline constexpr int kMaxScale = 8;
inline constexpr std::uint32_t kReplacement = 0xFFFD;
inline constexpr std::uint32_t kEllipsis = 0x2026;

// One glyph: its width in grid columns and its rows top to bottom, bit (width - 1 - c) of a
// row being column c.
struct Glyph {
  std::uint8_t width = 0;
  std::uint8_t rows[kRows] = {};
};

// The code point at text[at], moving at past it; a malformed or cut sequence reads as one
// byte of kReplacement.
std::uint32_t next_code_point(std::string_view text, std::size_t& at);

// Whether the font draws the code point itself (others show as a box).
bool has_glyph(std::uint32_t code_point);
Glyph glyph(std::uint32_t code_point);

// The scale that stands in for a type size in pixels (1 up to kMaxScale).
int scale_for(int size_px);

// Horizontal room of a character including the gap after it, in pixels; bold widens every
// glyph by the same amount.
int advance(std::uint32_t code_point, int scale, bool bold);
// Sum of the advances of the text's characters.
int measure(std::string_view text, int scale, bool bold);

// What drawing may touch: columns [x0, x1) and rows [y0, y1).
struct Clip {
  int x0 = 0, y0 = 0, x1 = gfx::kSize, y1 = gfx::kSize;
};

// Draws text with its left edge at x and its baseline at y; answers the width drawn.
int draw(std::uint16_t* screen, int x, int baseline, std::string_view text, int scale, bool bold,
         gfx::Color color, const Clip& clip = Clip{});

}  // namespace tovik::renderer::font
