// The pet's look: a compact text ("TOVIK1:" and URL-safe base64 of a few bytes) naming the pet,
// its style, eyes, accessories and up to seven colours.
#pragma once

#include <cstdint>
#include <string_view>

namespace tovik::renderer {

// The pet a loaded pet file stands for.
inline constexpr std::uint8_t kCustomPet = 21;

struct Look {
  std::uint8_t pet = 0;
  std::uint8_t style = 0;
  std::uint8_t eyes = 0;
  std::uint8_t head = 0;
  std::uint8_t face = 0;
  std::uint8_t neck = 0;
  std::uint8_t color_mask = 0;        // bit i: colour i is given
  std::uint32_t colors[7] = {};       // 0xRRGGBB of each given colour
  bool custom_pet = false;            // show the loaded pet file whatever pet says

  std::uint8_t shown_pet() const { return custom_pet ? kCustomPet : pet; }
};

struct Settings;

// Sets the look's fields from the pet settings named by keys (LookKey flags); the others stay.
void look_from_settings(Look& look, const Settings& settings, std::uint8_t keys);

// Reads a look text; on any fault answers false and leaves out unchanged.
bool read_look(std::string_view text, bool custom_pet, Look& out);

}  // namespace tovik::renderer
