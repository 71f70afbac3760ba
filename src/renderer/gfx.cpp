/*
 * Rasterises shapes into a 240 × 240 RGB565 buffer using only integer arithmetic. Each shape clips
 * its bounding box to the screen with clamp_lo and clamp_hi, visits every pixel in that box and
 * writes through put. put stores the colour outright at alpha 255 and otherwise mixes it with
 * blend. Circles, rounded corners, arcs, thick lines and triangles test pixel centres against
 * squared distances or edge functions in doubled coordinates held in 64-bit integers, so no
 * division or floating point is needed.
 */
#include "renderer/gfx.h"

#include <cstdint>

#include "renderer/trig.h"

namespace tovik::renderer::gfx {
namespace {

// Bounds are half-open: clamp_lo gives the first index kept and clamp_hi the one past the last, so
// a box from -5 to 250 becomes 0 to 240.
int clamp_lo(int v) { return v < 0 ? 0 : v; }
int clamp_hi(int v) { return v > kSize ? kSize : v; }
int min3(int a, int b, int c) { return a < b ? (a < c ? a : c) : (b < c ? b : c); }
int max3(int a, int b, int c) { return a > b ? (a > c ? a : c) : (b > c ? b : c); }

// There is no bounds check here; callers pass pixels already inside their clipped box. Alpha 255
// or more stores the colour without blending.
void put(std::uint16_t* screen, int x, int y, Color color, std::uint32_t alpha) {
  std::uint16_t& px = screen[y * kSize + x];
  px = alpha >= 255 ? color : blend(px, color, alpha);
}

// Shapes are tested at pixel centres in doubled coordinates (a pixel x spans [x, x + 1), its
// centre is 2x + 1), so centres and radii given in whole pixels stay exact.
bool in_circle(int px, int py, int cx2, int cy2, std::int64_t r2x4) {
  // Example: pixel 3 has centre 7. A circle on pixel coordinate 5 (cx2 10) with radius 2 (r2x4 16)
  // gives dx -3, and 9 ≤ 16, so the pixel is inside.
  const std::int64_t dx = 2 * px + 1 - cx2;
  const std::int64_t dy = 2 * py + 1 - cy2;
  return dx * dx + dy * dy <= r2x4;
}

}  // namespace

Color blend(Color under, Color over, std::uint32_t alpha) {
  if (alpha >= 255) return over;
  if (alpha == 0) return under;
  // Each channel becomes (u × keep + o × alpha + 127) / 255, rounded to nearest. A 5-bit channel
  // going from 0 to 31 at alpha 128 gives (3968 + 127) / 255 = 16.
  const std::uint32_t keep = 255 - alpha;
  const auto mix = [&](std::uint32_t shift, std::uint32_t mask) {
    const std::uint32_t u = (under >> shift) & mask;
    const std::uint32_t o = (over >> shift) & mask;
    return ((u * keep + o * alpha + 127) / 255) << shift;
  };
  // Red sits in bits 11–15, green in 5–10 and blue in 0–4; each is extracted, mixed and put back
  // at its own shift.
  return static_cast<Color>(mix(11, 0x1F) | mix(5, 0x3F) | mix(0, 0x1F));
}

void fill(std::uint16_t* screen, Color color) {
  for (int i = 0; i < kSize * kSize; ++i) screen[i] = color;
}

void copy(std::uint16_t* screen, const std::uint16_t* from) {
  for (int i = 0; i < kSize * kSize; ++i) screen[i] = from[i];
}

void plot(std::uint16_t* screen, int x, int y, Color color, std::uint32_t alpha) {
  if (x < 0 || y < 0 || x >= kSize || y >= kSize) return;
  put(screen, x, y, color, alpha);
}

void fill_rect(std::uint16_t* screen, int x, int y, int w, int h, Color color, std::uint32_t alpha) {
  // Zero or negative sizes and alpha 0 paint nothing; parts off the screen are cut away by the
  // clamps.
  if (w <= 0 || h <= 0 || alpha == 0) return;
  const int x0 = clamp_lo(x), x1 = clamp_hi(x + w);
  const int y0 = clamp_lo(y), y1 = clamp_hi(y + h);
  for (int row = y0; row < y1; ++row)
    for (int col = x0; col < x1; ++col) put(screen, col, row, color, alpha);
}

void fill_round_rect(std::uint16_t* screen, int x, int y, int w, int h, int r, Color color, std::uint32_t alpha) {
  if (w <= 0 || h <= 0 || alpha == 0) return;
  // The radius is cut so that two corners fit along each side: w 10, h 6, r 5 gives r 3. A radius
  // of 0 falls back to a plain rectangle.
  if (r > w / 2) r = w / 2;
  if (r > h / 2) r = h / 2;
  if (r <= 0) {
    fill_rect(screen, x, y, w, h, color, alpha);
    return;
  }
  const std::int64_t r2x4 = 4LL * r * r;
  const int y0 = clamp_lo(y), y1 = clamp_hi(y + h);
  const int x0 = clamp_lo(x), x1 = clamp_hi(x + w);
  for (int row = y0; row < y1; ++row) {
    // The corner circle this row reads, if any.
    const int cy = row < y + r ? y + r : (row >= y + h - r ? y + h - r : -1);
    for (int col = x0; col < x1; ++col) {
      // Only a pixel whose row and column both pick a corner centre must pass the circle test;
      // every other pixel belongs to the straight body and is painted.
      const int cx = col < x + r ? x + r : (col >= x + w - r ? x + w - r : -1);
      if (cy >= 0 && cx >= 0 && !in_circle(col, row, 2 * cx, 2 * cy, r2x4)) continue;
      put(screen, col, row, color, alpha);
    }
  }
}

void fill_circle(std::uint16_t* screen, int cx, int cy, int r, Color color) {
  if (r <= 0) return;
  const std::int64_t r2x4 = 4LL * r * r;
  // The loops stop before centre + r because that pixel's centre lies 2r + 1 half-units away,
  // beyond the radius.
  for (int row = clamp_lo(cy - r); row < clamp_hi(cy + r); ++row)
    for (int col = clamp_lo(cx - r); col < clamp_hi(cx + r); ++col)
      if (in_circle(col, row, 2 * cx, 2 * cy, r2x4)) put(screen, col, row, color, 255);
}

void draw_line(std::uint16_t* screen, int x0, int y0, int x1, int y1, int width, Color color) {
  if (width <= 1) {
    // Bresenham: whole pixels from (x0, y0) to (x1, y1), both ends included.
    const int dx = x1 > x0 ? x1 - x0 : x0 - x1;
    // dy is held as −|dy|, so the single error term err = dx + dy drives both steps: e2 ≥ dy steps
    // x, e2 ≤ dx steps y, and a diagonal takes both.
    const int dy = y1 > y0 ? y0 - y1 : y1 - y0;
    const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    int err = dx + dy;
    for (;;) {
      plot(screen, x0, y0, color);
      if (x0 == x1 && y0 == y1) break;
      const int e2 = 2 * err;
      if (e2 >= dy) { err += dy; x0 += sx; }
      if (e2 <= dx) { err += dx; y0 += sy; }
    }
    return;
  }
  // A capsule: every pixel whose centre lies within width / 2 of the segment between the two
  // end pixels' centres.
  const int reach = (width + 1) / 2;
  const std::int64_t ddx = x1 - x0, ddy = y1 - y0;
  const std::int64_t len2 = ddx * ddx + ddy * ddy;
  // Scaling by 4 avoids halving the width: distance ≤ width / 2 becomes 4 × dist² ≤ width², so
  // width 3 accepts distances up to 1.5.
  const std::int64_t w2 = static_cast<std::int64_t>(width) * width;
  // The box reaches (width + 1) / 2 pixels past the end points so the round caps fit: width 3 adds
  // 2.
  const int bx0 = clamp_lo((x0 < x1 ? x0 : x1) - reach), bx1 = clamp_hi((x0 > x1 ? x0 : x1) + reach + 1);
  const int by0 = clamp_lo((y0 < y1 ? y0 : y1) - reach), by1 = clamp_hi((y0 > y1 ? y0 : y1) + reach + 1);
  for (int row = by0; row < by1; ++row) {
    for (int col = bx0; col < bx1; ++col) {
      const std::int64_t px = col - x0, py = row - y0;
      // t is the pixel's projection on the segment times len2. At or below 0 the start is nearest,
      // at or above len2 the end is nearest, and between them the perpendicular distance counts.
      // Pixel and end points are both taken at centres, so the half-pixel offsets cancel.
      const std::int64_t t = px * ddx + py * ddy;
      bool inside = false;
      if (t <= 0 || len2 == 0) {
        inside = 4 * (px * px + py * py) <= w2;
      } else if (t >= len2) {
        const std::int64_t qx = px - ddx, qy = py - ddy;
        inside = 4 * (qx * qx + qy * qy) <= w2;
      } else {
        // dist² · len2 = |p|² · len2 − t²
        inside = 4 * ((px * px + py * py) * len2 - t * t) <= w2 * len2;
      }
      if (inside) put(screen, col, row, color, 255);
    }
  }
}

void fill_triangle(std::uint16_t* screen, int x0, int y0, int x1, int y1, int x2, int y2, Color color) {
  // Edge functions at pixel centres, in doubled coordinates; either winding.
  std::int64_t area = static_cast<std::int64_t>(x1 - x0) * (y2 - y0) - static_cast<std::int64_t>(y1 - y0) * (x2 - x0);
  // Collinear points paint nothing. A negative area swaps two vertices, so inside pixels give
  // non-negative edge values on all three edges.
  if (area == 0) return;
  if (area < 0) {
    const int tx = x1, ty = y1;
    x1 = x2; y1 = y2; x2 = tx; y2 = ty;
  }
  const int ax[3] = {2 * x0, 2 * x1, 2 * x2};
  const int ay[3] = {2 * y0, 2 * y1, 2 * y2};
  // One is added on the high side because max3 is inclusive and clamp_hi is exclusive.
  const int bx0 = clamp_lo(min3(x0, x1, x2)), bx1 = clamp_hi(max3(x0, x1, x2) + 1);
  const int by0 = clamp_lo(min3(y0, y1, y2)), by1 = clamp_hi(max3(y0, y1, y2) + 1);
  for (int row = by0; row < by1; ++row) {
    const std::int64_t py = 2 * row + 1;
    for (int col = bx0; col < bx1; ++col) {
      const std::int64_t px = 2 * col + 1;
      bool inside = true;
      for (int e = 0; e < 3 && inside; ++e) {
        const int n = (e + 1) % 3;
        const std::int64_t edge = static_cast<std::int64_t>(ax[n] - ax[e]) * (py - ay[e]) -
                                  static_cast<std::int64_t>(ay[n] - ay[e]) * (px - ax[e]);
        // A centre lying exactly on an edge (value 0) is painted, so two triangles sharing an edge
        // both cover it.
        inside = edge >= 0;
      }
      if (inside) put(screen, col, row, color, 255);
    }
  }
}

void draw_arc(std::uint16_t* screen, int cx, int cy, int r, int width, std::int32_t start, std::int32_t span,
              Color color) {
  if (r <= 0 || width <= 0 || span <= 0) return;
  const std::int64_t outer = 4LL * r * r;
  // When width reaches r the inner radius is 0 and the arc fills a whole sector.
  const int inner_r = r > width ? r - width : 0;
  const std::int64_t inner = 4LL * inner_r * inner_r;
  const bool whole = span >= kTurn;
  // The mask keeps start within one turn; with a turn of 1,024, a start of -256 becomes 768.
  const std::int32_t from = start & (kTurn - 1);
  for (int row = clamp_lo(cy - r); row < clamp_hi(cy + r); ++row) {
    const int dy = 2 * row + 1 - 2 * cy;
    for (int col = clamp_lo(cx - r); col < clamp_hi(cx + r); ++col) {
      const int dx = 2 * col + 1 - 2 * cx;
      const std::int64_t d2 = static_cast<std::int64_t>(dx) * dx + static_cast<std::int64_t>(dy) * dy;
      if (d2 > outer || d2 < inner) continue;
      // The offset from the start angle is wrapped with the same mask and must stay below span,
      // which handles arcs that cross angle 0.
      if (!whole && ((angle_of(dx, dy) - from) & (kTurn - 1)) >= span) continue;
      put(screen, col, row, color, 255);
    }
  }
}

}  // namespace tovik::renderer::gfx
