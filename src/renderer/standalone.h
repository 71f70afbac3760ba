// The stand-alone renderers behind the tovik_look_*, tovik_pet_* and tovik_screen_strip_*
// exports: pictures of a pet, a look or a live widget cell, drawn into a buffer of their own
// with a pose and a pet file of their own, so the gadget's screens never notice them.
#pragma once

#include <cstdint>

#include "renderer/looks.h"
#include "renderer/pet_file.h"

namespace tovik::renderer::standalone {

// tovik_look_mood: 0 set, 1 refused (the pose stays).
std::uint32_t set_pose(std::uint32_t mood, std::uint32_t step, std::uint32_t flags);

// tovik_pet_load's pet file: the loader's answer; a refused file keeps the one before.
std::uint32_t load_pet(const std::uint8_t* data, std::uint32_t length);
// nullptr when none is loaded.
const pets::PetFile* pet();
// The loaded palette as red, green, blue bytes into out (room for 45); the entry count.
std::uint32_t pet_colors(std::uint8_t* out);

// Each drawing works on picture as on a 240 × 240 screen, then packs the result to its own
// width, row after row, from the start of picture.
// The look's pet in the pose at scale (1 to kPictureScaleMax, checked by the caller).
void draw_look(const Look& look, std::uint32_t scale, std::uint16_t* picture);

// tovik_screen_strip_geom's answer.
std::uint32_t strip_geom(std::uint32_t count, std::uint32_t width);
// Session index's cell of cell_width (checked by the caller): 0 drawn, kStripNoSession.
std::uint32_t strip_cell(std::uint32_t index, std::uint32_t cell_width, std::uint16_t* picture);

void reset();

}  // namespace tovik::renderer::standalone
