#include "renderer/display.h"

#include "renderer/gfx.h"
#include "renderer/settings.h"

namespace tovik::renderer::display {
namespace {

// A backlight never goes fully dark at its lowest setting: 5 % still reads as about a third.
std::uint32_t level_of(std::uint32_t percent) { return 77 + 179 * percent / 100; }

}  // namespace

bool within(std::uint32_t minute, std::uint32_t from, std::uint32_t to) {
  return from <= to ? minute >= from && minute < to : minute >= from || minute < to;
}

Adjust adjust_for(const Settings& s, std::uint32_t minute) {
  Adjust a;
  const bool night = s.night && within(minute, s.night_from, s.night_to);
  a.level = level_of(night ? s.night_brightness : s.brightness);
  const bool warm = s.blue_filter == 2 || (s.blue_filter == 1 && within(minute, s.blue_from, s.blue_to));
  a.warm = warm ? s.blue_strength : 0;
  return a;
}

void apply(std::uint16_t* screen, const Adjust& a) {
  if (a.neutral()) return;
  // One table per channel: red and blue have 32 levels, green 64. Warmth takes up to 80 % of
  // the blue and a quarter of the green, leaving red whole.
  std::uint16_t red[32], green[64], blue[32];
  const std::uint32_t level = a.level > 256 ? 256 : a.level;
  const std::uint32_t warm = a.warm > 100 ? 100 : a.warm;
  for (std::uint32_t v = 0; v < 32; ++v) {
    red[v] = static_cast<std::uint16_t>((v * level >> 8) << 11);
    blue[v] = static_cast<std::uint16_t>(v * level * (500 - 4 * warm) / (256 * 500));
  }
  for (std::uint32_t v = 0; v < 64; ++v)
    green[v] = static_cast<std::uint16_t>((v * level * (400 - warm) / (256 * 400)) << 5);
  constexpr auto kPixels = static_cast<std::uint32_t>(gfx::kSize * gfx::kSize);
  for (std::uint32_t i = 0; i < kPixels; ++i) {
    const std::uint16_t p = screen[i];
    screen[i] = static_cast<std::uint16_t>(red[p >> 11] | green[(p >> 5) & 63] | blue[p & 31]);
  }
}

void draw_frame(std::uint16_t* screen) {
  constexpr int kRadius = 28, kWidth = 3, kSize = gfx::kSize;
  constexpr gfx::Color kFrame = gfx::from_hex(0x5A5A64);
  for (int y = 0; y < kSize; ++y) {
    // Distance inwards from the rounded outline, in the rows and columns where it curves; the
    // straight edges are plain bands.
    const int dy = y < kRadius ? kRadius - y : y >= kSize - kRadius ? y - (kSize - 1 - kRadius) : 0;
    for (int x = 0; x < kSize; ++x) {
      const int dx = x < kRadius ? kRadius - x : x >= kSize - kRadius ? x - (kSize - 1 - kRadius) : 0;
      const int edge = x < y ? (x < kSize - 1 - y ? x : kSize - 1 - y) : (y < kSize - 1 - x ? y : kSize - 1 - x);
      std::uint16_t& p = screen[y * kSize + x];
      if (dx > 0 && dy > 0) {
        const int d2 = dx * dx + dy * dy;
        if (d2 > kRadius * kRadius) p = 0;
        else if (d2 > (kRadius - kWidth) * (kRadius - kWidth)) p = kFrame;
      } else if (edge < kWidth) {
        p = kFrame;
      }
    }
  }
}

}  // namespace tovik::renderer::display
