/*
 * Keeps one tile set loaded from a blob: a palette of 16-bit colours, sub-palettes of 16 palette
 * indices, and tiles of 32 bytes holding 4-bit pixel values. load() checks the blob's length,
 * magic, counts, sub-palette entries and trailing CRC before touching the set, so a refused blob
 * leaves the loaded one in place. It then stores each tile in a shared pool, in the smallest of
 * four forms that holds it. decode() expands a tile back to one value per pixel, and color() maps
 * a value through a sub-palette to a palette colour. All state lives in the static g_set.
 */
#include "renderer/tiles.h"

#include <cstring>

#include "renderer/frames.h"
#include "renderer/module.h"

namespace tovik::renderer::tiles {
namespace {

// The tile loader's codes beyond the shared ones of module.h.
constexpr std::uint32_t kBadCounts = 4;
constexpr std::uint32_t kBadCrc = 5;

// A raw tile holds two pixels per byte, the even pixel in the high nibble.
constexpr std::uint32_t kRawBytes = 32;
constexpr std::uint32_t kMaxPalette = 64;
constexpr std::uint32_t kMaxSubPalettes = 8;

// How a tile is kept: by the number of distinct pixel values it holds.
enum class Form : std::uint8_t {
  One,   // the value
  Two,   // both values in one byte, then 1 bit per pixel
  Four,  // four values in two bytes, then 2 bits per pixel
  Raw,   // the 32 bytes as loaded
};

// Where a tile's stored bytes start in the pool, and which form they must be read as.
struct TileRef {
  std::uint16_t offset = 0;
  Form form = Form::Raw;
};

struct Set {
  std::uint32_t palette_count = 0;
  std::uint32_t sub_count = 0;
  std::uint32_t tile_count = 0;
  // Entries beyond the loaded counts stay 0: that is what the fallbacks read.
  std::uint16_t palette[kMaxPalette] = {};
  // Each row maps a 4-bit pixel value to a palette index; load refuses any entry not below the
  // palette count.
  std::uint8_t subs[kMaxSubPalettes][16] = {};
  TileRef refs[kMaxTiles] = {};
  std::uint32_t pool_used = 0;
  std::uint8_t pool[kMaxTiles * kRawBytes] = {};
};

Set g_set;

// In place: the set is too large for a temporary on the module's small stack.
void reset_set() {
  g_set.palette_count = 0;
  g_set.sub_count = 0;
  g_set.tile_count = 0;
  g_set.pool_used = 0;
  std::memset(g_set.palette, 0, sizeof g_set.palette);
  std::memset(g_set.subs, 0, sizeof g_set.subs);
}

// Two is one byte of value pair plus 64 one-bit pixels (9); Four is two bytes of values plus 64
// two-bit pixels (18).
std::uint32_t form_bytes(Form form) {
  switch (form) {
    case Form::One: return 1;
    case Form::Two: return 9;
    case Form::Four: return 18;
    case Form::Raw: break;
  }
  return kRawBytes;
}

std::uint8_t raw_pixel(const std::uint8_t* tile, std::uint32_t i) {
  const std::uint8_t b = tile[i / 2];
  return static_cast<std::uint8_t>(i % 2 == 0 ? b >> 4 : b & 0x0Fu);
}

// Writes the compact form of a raw tile into out; answers its form.
Form encode(const std::uint8_t* tile, std::uint8_t* out) {
  std::uint8_t values[4] = {};
  std::uint32_t distinct = 0;
  // Counting stops at a fifth distinct value. values keeps first-seen order, so slot 0 is always
  // the first pixel's value.
  for (std::uint32_t i = 0; i < kTilePixels && distinct <= 4; ++i) {
    const std::uint8_t v = raw_pixel(tile, i);
    bool seen = false;
    for (std::uint32_t k = 0; k < distinct && k < 4; ++k) seen = seen || values[k] == v;
    if (seen) continue;
    if (distinct < 4) values[distinct] = v;
    ++distinct;
  }
  if (distinct > 4) {
    std::memcpy(out, tile, kRawBytes);
    return Form::Raw;
  }
  if (distinct == 1) {
    out[0] = values[0];
    return Form::One;
  }
  auto slot_of = [&](std::uint8_t v) {
    std::uint32_t k = 0;
    while (values[k] != v) ++k;
    return k;
  };
  if (distinct == 2) {
    // Example: a tile whose pixels are only 7 and 3, the first pixel being 7, gives 0x73, then a
    // set bit, most significant first, for each pixel of value 3.
    out[0] = static_cast<std::uint8_t>(values[0] << 4 | values[1]);
    std::memset(out + 1, 0, 8);
    for (std::uint32_t i = 0; i < kTilePixels; ++i) {
      if (slot_of(raw_pixel(tile, i)) == 1) out[1 + i / 8] = static_cast<std::uint8_t>(out[1 + i / 8] | 0x80u >> (i % 8));
    }
    return Form::Two;
  }
  // With three values, the fourth slot stays 0 and no pixel refers to it.
  out[0] = static_cast<std::uint8_t>(values[0] << 4 | values[1]);
  out[1] = static_cast<std::uint8_t>(values[2] << 4 | values[3]);
  std::memset(out + 2, 0, 16);
  for (std::uint32_t i = 0; i < kTilePixels; ++i) {
    const std::uint32_t k = slot_of(raw_pixel(tile, i));
    out[2 + i / 4] = static_cast<std::uint8_t>(out[2 + i / 4] | k << (6 - 2 * (i % 4)));
  }
  return Form::Four;
}

std::uint32_t u16(const std::uint8_t* p) { return static_cast<std::uint32_t>(p[0] | (p[1] << 8)); }
std::uint32_t u32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

}  // namespace

// An empty blob clears the set and succeeds.
std::uint32_t load(const std::uint8_t* blob, std::uint32_t length) {
  if (length == 0) {
    clear();
    return kBlobOk;
  }
  if (length < kTilesMin || length > kTilesMax) return kBlobBadLength;
  if (std::memcmp(blob, "TTIL1", 5) != 0) return kBlobBadMagic;
  const std::uint32_t n = blob[5];
  const std::uint32_t s = blob[6];
  // The tile count is stored minus one, so a blob holds 1 to 256 tiles.
  const std::uint32_t t = blob[7] + 1u;
  if (n < 1 || n > kMaxPalette || s < 1 || s > kMaxSubPalettes) return kBadCounts;
  // Example: 16 colours and 2 sub-palettes put the sub-palettes at byte 40 and the tiles at 72, so
  // the length must be 72 + 32 × tiles + 4.
  const std::uint32_t subs_at = 8 + 2 * n;
  const std::uint32_t tiles_at = subs_at + 16 * s;
  if (length < tiles_at) return kBlobTruncatedOrNoMemory;
  if (length != tiles_at + kRawBytes * t + 4) return kBlobBadLength;
  for (std::uint32_t i = 0; i < 16 * s; ++i) {
    if (blob[subs_at + i] >= n) return kBadCounts;
  }
  // The CRC covers every byte but the last four, which hold it little-endian.
  if (crc32(blob, length - 4) != u32(blob + length - 4)) return kBadCrc;

  // The set changes only from here on, after every check has passed.
  reset_set();
  g_set.palette_count = n;
  g_set.sub_count = s;
  g_set.tile_count = t;
  for (std::uint32_t i = 0; i < n; ++i) g_set.palette[i] = static_cast<std::uint16_t>(u16(blob + 8 + 2 * i));
  std::memcpy(g_set.subs, blob + subs_at, 16 * s);
  // The pool reserves kRawBytes per tile, the most any form takes.
  for (std::uint32_t i = 0; i < t; ++i) {
    TileRef& ref = g_set.refs[i];
    ref.offset = static_cast<std::uint16_t>(g_set.pool_used);
    ref.form = encode(blob + tiles_at + kRawBytes * i, g_set.pool + g_set.pool_used);
    g_set.pool_used += form_bytes(ref.form);
  }
  return kBlobOk;
}

void clear() { reset_set(); }

std::uint32_t count() { return g_set.tile_count; }
std::uint32_t sub_palette_count() { return g_set.sub_count; }

void decode(std::uint32_t tile, std::uint8_t* values) {
  // An unknown tile decodes to all zeros rather than failing.
  if (tile >= g_set.tile_count) {
    std::memset(values, 0, kTilePixels);
    return;
  }
  const TileRef& ref = g_set.refs[tile];
  const std::uint8_t* p = g_set.pool + ref.offset;
  switch (ref.form) {
    case Form::One:
      std::memset(values, p[0], kTilePixels);
      return;
    case Form::Two: {
      const std::uint8_t pair[2] = {static_cast<std::uint8_t>(p[0] >> 4), static_cast<std::uint8_t>(p[0] & 0x0Fu)};
      for (std::uint32_t i = 0; i < kTilePixels; ++i) values[i] = pair[(p[1 + i / 8] >> (7 - i % 8)) & 1u];
      return;
    }
    case Form::Four: {
      const std::uint8_t four[4] = {static_cast<std::uint8_t>(p[0] >> 4), static_cast<std::uint8_t>(p[0] & 0x0Fu),
                                    static_cast<std::uint8_t>(p[1] >> 4), static_cast<std::uint8_t>(p[1] & 0x0Fu)};
      for (std::uint32_t i = 0; i < kTilePixels; ++i) values[i] = four[(p[2 + i / 4] >> (6 - 2 * (i % 4))) & 3u];
      return;
    }
    case Form::Raw:
      for (std::uint32_t i = 0; i < kTilePixels; ++i) values[i] = raw_pixel(p, i);
      return;
  }
}

std::uint16_t color(std::uint32_t sub_palette, std::uint32_t value) {
  // An unknown sub-palette falls back to sub-palette 0; with no set loaded, its zeroed entries
  // lead to palette index 0, and an empty palette answers 0.
  if (sub_palette >= g_set.sub_count) sub_palette = 0;
  return palette_color(g_set.subs[sub_palette][value & 0x0Fu]);
}

std::uint16_t palette_color(std::uint32_t index) {
  return index < g_set.palette_count ? g_set.palette[index] : std::uint16_t{0};
}

// Answers the bytes a tile takes in the pool, 0 for an unknown tile.
std::uint32_t stored_bytes(std::uint32_t tile) {
  return tile < g_set.tile_count ? form_bytes(g_set.refs[tile].form) : 0;
}

}  // namespace tovik::renderer::tiles
