// The pet: a few pixel bodies of our own, recoloured per pet and by the look, with eyes and
// accessories drawn over them, posed by mood.
#pragma once

#include <cstdint>

#include "renderer/looks.h"

namespace tovik::renderer::pets {

// tovik_screen_mood answers these numbers.
enum class Mood : std::uint8_t { Calm = 0, Busy = 1, NeedsYou = 2, Happy = 3, Sleepy = 4, Asleep = 5 };

// Size of a pet drawn at pixel scale 1; at scale s every grid cell is s × s pixels.
inline constexpr int kGridWidth = 24;
inline constexpr int kGridHeight = 24;

struct PetFile;

// Draws the look's pet with its bottom centre at (x, baseline): frame picks the step of its
// idle or walking motion (any number; it wraps), facing_left mirrors it. A look that shows the
// custom pet draws the pet file custom, posed by its own mood table (nullptr: it looks like
// pet 0).
void draw_pet(const Look& look, const PetFile* custom, Mood mood, std::uint32_t frame, bool walking, bool facing_left,
              int x, int baseline, int scale, std::uint16_t* screen);
// The screens' pet: the custom pet is the pet file the module has loaded.
void draw_pet(const Look& look, Mood mood, std::uint32_t frame, bool walking, bool facing_left, int x, int baseline,
              int scale, std::uint16_t* screen);

}  // namespace tovik::renderer::pets
