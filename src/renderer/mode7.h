// Mode7 effects over the animation layer: the rows of a region resampled from the composed
// layer (rotation, pulsing zoom, a perspective floor, a wave, a scroll), all in integers with
// angles in 1/1,024 turns, so both builds draw the same bits.
#pragma once

#include <cstdint>

namespace tovik::renderer::mode7 {

enum class Fx : std::uint8_t { None, Rotate, Zoom, Perspective, Wave, Scroll };

// Units: speed in degrees of phase per second (pixels per second for scroll and for the
// perspective's travel); amplitude in pixels for wave and in thousandths of the scale for zoom;
// zoom in thousandths (1,000 shows the layer at its own size); period in pixels; dir in degrees
// clockwise on screen from +x; cx, cy the centre the effect turns or scales about.
struct Effect {
  Fx fx = Fx::None;
  std::int32_t speed = 0;
  std::int32_t amplitude = 0;
  std::int32_t zoom = 1000;
  std::int32_t period = 64;
  std::int32_t cx = 120;
  std::int32_t cy = 120;
  std::int32_t dir = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t w = 240;
  std::int32_t h = 240;
};

// Reads an effect object: "fx" required, known integer keys clamped, other keys skipped. False
// when the text is not such an object or a known key holds anything but an integer.
bool read(const char* text, std::uint32_t length, Effect& out);

// Paints layer onto screen with the effect at clock_ms of its own clock: the region resampled
// (points outside the layer wrap around), the rest copied as it is.
void apply(const Effect& effect, std::uint32_t clock_ms, const std::uint16_t* layer, std::uint16_t* screen);

}  // namespace tovik::renderer::mode7
