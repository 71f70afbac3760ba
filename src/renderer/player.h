// The animation layer: one tile set (re-encoded by colour count), one TANM1 animation played
// step by step with dirty 8 × 8 cells, its sprites, and an optional mode7 effect on top.
#pragma once

#include <cstdint>

namespace tovik::renderer::player {

// tovik_screen_tiles: length 0 clears. Answers the tile loader's result code.
std::uint32_t load_tiles(const std::uint8_t* blob, std::uint32_t length);
// tovik_screen_anim: stops any animation, then (length > 0) checks, keeps and starts this one
// on step 0. Answers the animation loader's result code.
std::uint32_t load_anim(const std::uint8_t* blob, std::uint32_t length, bool loop, std::uint32_t fps);
bool loaded();
// Adds elapsed milliseconds to the animation clock and moves to the step due; answers the step
// showing, or 255 with nothing loaded.
std::uint32_t advance(std::uint32_t elapsed_ms);
// tovik_screen_mode7 with a checked length: 0 applied, 1 refused, 2 no animation loaded.
std::uint32_t set_mode7(const char* text, std::uint32_t length);
// Copies the composed animation layer (cells, sprites, mode7) onto screen; nothing when no
// animation is loaded.
void draw(std::uint16_t* screen);
// Back to nothing loaded.
void reset();

// The composed layer (cells and sprites, before mode7): 240 × 240 RGB565, row-major. The native
// tests and tools read it, and poke it to see what showing a step recomposes.
std::uint16_t* layer();

}  // namespace tovik::renderer::player
