// The gadget's backlight and warm (blue-light) filter, applied to the finished picture of its
// own screens, so the live view looks as bright and as warm as the gadget does.
#pragma once

#include <cstdint>

namespace tovik::renderer {
struct Settings;
}

namespace tovik::renderer::display {

struct Adjust {
  std::uint32_t level = 256;  // light, out of 256
  std::uint32_t warm = 0;     // filter strength, 0 (none) to 100
  bool neutral() const { return level >= 256 && warm == 0; }
};

// Whether a minute of the day lies in [from, to), a span that may run past midnight.
bool within(std::uint32_t minute, std::uint32_t from, std::uint32_t to);

// What the settings ask for at this local minute of the day (0 to 1,439).
Adjust adjust_for(const Settings& settings, std::uint32_t minute_of_day);

// Dims and warms every pixel of a 240 × 240 RGB565 screen.
void apply(std::uint16_t* screen, const Adjust& adjust);

// A thin rounded frame round the picture, black beyond its corners, for a rounded bezel.
void draw_frame(std::uint16_t* screen);

}  // namespace tovik::renderer::display
