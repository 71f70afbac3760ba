// Drawing into a 240 × 240 RGB565 screen: integer coordinates, every shape clipped to the
// screen, no floating point (so both builds paint the same bits).
#pragma once

#include <cstdint>

namespace tovik::renderer::gfx {

using Color = std::uint16_t;

inline constexpr int kSize = 240;
// Where nothing is drawn.
inline constexpr Color kBlank = 0x0841;

constexpr Color rgb565(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  return static_cast<Color>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}
// 0xRRGGBB.
constexpr Color from_hex(std::uint32_t rgb) { return rgb565((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

// over drawn on under with alpha 0 (nothing) to 255 (over alone), per channel, rounded.
Color blend(Color under, Color over, std::uint32_t alpha);

void fill(std::uint16_t* screen, Color color);
void copy(std::uint16_t* screen, const std::uint16_t* from);
// One pixel; outside the screen nothing happens.
void plot(std::uint16_t* screen, int x, int y, Color color, std::uint32_t alpha = 255);
void fill_rect(std::uint16_t* screen, int x, int y, int w, int h, Color color, std::uint32_t alpha = 255);
// Corners rounded with radius r (cut to half the shorter side).
void fill_round_rect(std::uint16_t* screen, int x, int y, int w, int h, int r, Color color,
                     std::uint32_t alpha = 255);
void fill_circle(std::uint16_t* screen, int cx, int cy, int r, Color color);
// A line width pixels thick with round ends (width 1: a plain one-pixel line).
void draw_line(std::uint16_t* screen, int x0, int y0, int x1, int y1, int width, Color color);
void fill_triangle(std::uint16_t* screen, int x0, int y0, int x1, int y1, int x2, int y2, Color color);
// The part of the ring between radii r - width and r that lies from angle start over span
// (1/1,024 turns, clockwise on screen from the +x axis; span 1,024 or more: the whole ring).
void draw_arc(std::uint16_t* screen, int cx, int cy, int r, int width, std::int32_t start,
              std::int32_t span, Color color);

}  // namespace tovik::renderer::gfx
