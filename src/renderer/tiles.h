// The one tile set of the animation layer. Tiles are kept re-encoded by the number of colours
// they use (1 byte for one colour, up to the raw 32 bytes for more than four) and decoded back
// to 4-bit pixel values when drawn.
#pragma once

#include <cstdint>

namespace tovik::renderer::tiles {

inline constexpr std::uint32_t kTileSide = 8;
inline constexpr std::uint32_t kTilePixels = kTileSide * kTileSide;
inline constexpr std::uint32_t kMaxTiles = 256;

// Checks and loads a TTIL1 tile set (length 0 clears); a refused set leaves the previous one.
// Answers the tile loader's result code.
std::uint32_t load(const std::uint8_t* blob, std::uint32_t length);
void clear();

// 0 when no set is loaded.
std::uint32_t count();
std::uint32_t sub_palette_count();

// The tile's 64 pixel values (0 to 15), rows top to bottom; a tile beyond the set reads as 0.
void decode(std::uint32_t tile, std::uint8_t* values);
// A pixel value through a sub-palette; a sub-palette beyond the set reads as sub-palette 0.
std::uint16_t color(std::uint32_t sub_palette, std::uint32_t value);
// A palette entry; beyond the set's palette, colour 0.
std::uint16_t palette_color(std::uint32_t index);
// Bytes the tile's compact form takes; 0 beyond the set.
std::uint32_t stored_bytes(std::uint32_t tile);

}  // namespace tovik::renderer::tiles
