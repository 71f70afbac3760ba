/*
 * Plays one tile-based animation into a full-screen layer. check() validates a TANM1 blob against
 * the loaded tile set and indexes its steps, and load_anim keeps a copy in g_anim and shows step
 * 0. advance() runs a clock and calls show_step when a step is due; show_step marks dirty cells
 * and recompose redraws them into g_layer before drawing the sprites over them. State lives in the
 * globals g_player, g_anim, g_layer and g_priority. Tiles must be loaded before load_anim, since
 * check refuses cells and sprites the set lacks, and set_mode7 needs a loaded animation.
 */
#include "renderer/player.h"

#include <cstring>

#include "renderer/frames.h"
#include "renderer/gfx.h"
#include "renderer/mode7.h"
#include "renderer/module.h"
#include "renderer/tiles.h"

namespace tovik::renderer::player {
namespace {

// The animation loader's codes beyond the shared ones of module.h.
constexpr std::uint32_t kBadCounts = 4;
constexpr std::uint32_t kBadAttributes = 5;
constexpr std::uint32_t kBadStepHead = 6;
constexpr std::uint32_t kBadSprite = 7;
constexpr std::uint32_t kBadCrc = 8;

constexpr std::int32_t kSide = gfx::kSize;
// kGrid times kCellSide must equal kSide, or draw_cell would write past the rows of g_layer.
constexpr std::uint32_t kGrid = 30;  // cells per row and per column
constexpr std::uint32_t kCells = kGrid * kGrid;
constexpr std::uint32_t kCellSide = tiles::kTileSide;
// Each map holds one little-endian u16 per cell, so 900 cells take 1800 bytes.
constexpr std::uint32_t kMapBytes = kCells * 2;
// Maps start after the 5-byte magic and the header bytes 5 to 7: a frame slot, the map count and
// the step count.
constexpr std::uint32_t kMapsAt = 8;
constexpr std::uint32_t kMaxMaps = 16;
constexpr std::uint32_t kMaxSteps = 64;
constexpr std::uint32_t kMaxSprites = 16;
constexpr std::uint32_t kSpriteBytes = 8;
constexpr std::uint32_t kMaxFps = 30;

// Cell bits.
constexpr std::uint16_t kTileMask = 0x00FF;
constexpr std::uint16_t kFlipH = 0x0100;
constexpr std::uint16_t kFlipV = 0x0200;
constexpr std::uint16_t kPriority = 0x2000;
// Cell layout: tile in the low byte, flips in bits 8 and 9, sub-palette in bits 10 to 12, priority
// in bit 13; check refuses bits 14 and 15.
constexpr std::uint16_t kReservedBits = 0xC000;
// For example, cell 0x1C05 gives sub-palette 7 and tile 5.
std::uint32_t cell_sub_palette(std::uint16_t cell) { return (cell >> 10) & 7u; }

struct Sprite {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t first = 0;
  std::uint32_t size_code = 0;
  std::uint32_t sub_palette = 0;
  bool flip_h = false;
  bool flip_v = false;
  bool behind = false;
};

// Size codes 0, 1 and 2 give sides of 8, 16 and 32 pixels and 1, 4 and 16 tiles, so draw_sprite's
// 16 decoded tiles fit the largest.
std::int32_t sprite_side(const Sprite& s) { return 8 << s.size_code; }
std::uint32_t sprite_tiles(std::uint32_t size_code) { return 1u << (2 * size_code); }

// The record's byte 5 holds the size code (bits 0-1), our flips (bit 2 horizontal, bit 3
// vertical) and the sub-palette (bits 4-6). Byte 6 set puts the sprite behind priority cells:
// none of its pixels lands on a pixel drawn from a cell with the priority bit.
Sprite read_sprite(const std::uint8_t* p) {
  Sprite s;
  // Coordinates are signed: bytes E0 FF read as -32.
  s.x = static_cast<std::int16_t>(p[0] | (p[1] << 8));
  s.y = static_cast<std::int16_t>(p[2] | (p[3] << 8));
  s.first = p[4];
  s.size_code = p[5] & 3u;
  s.flip_h = (p[5] & 0x04u) != 0;
  s.flip_v = (p[5] & 0x08u) != 0;
  s.sub_palette = (p[5] >> 4) & 7u;
  s.behind = p[6] == 1;
  return s;
}

bool sprite_record_valid(const std::uint8_t* p) {
  const Sprite s = read_sprite(p);
  // A sprite may start up to 32 pixels, the largest side, above or left of the screen, but must
  // start before its right or bottom edge; byte 7 must be zero.
  return s.x >= -32 && s.x < kSide && s.y >= -32 && s.y < kSide && s.size_code <= 2 && p[6] <= 1 && p[7] == 0 &&
         s.first + sprite_tiles(s.size_code) <= tiles::kMaxTiles;
}

std::uint32_t u16(const std::uint8_t* p) { return static_cast<std::uint32_t>(p[0] | (p[1] << 8)); }
std::uint32_t u32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

struct Player {
  bool loaded = false;
  bool loop = false;
  bool ticked = false;   // the first tick after loading has come
  bool stopped = false;  // a one-shot animation reached its last step
  std::uint32_t fps = 0;
  std::uint32_t map_count = 0;
  std::uint32_t step_count = 0;
  std::uint32_t step = 0;
  std::uint64_t clock = 0;
  std::uint64_t due = 0;
  std::uint32_t steps[kMaxSteps] = {};  // offsets of the step heads in the copy
  std::uint16_t cells[kCells] = {};     // the cells showing
  bool dirty[kCells] = {};
  Sprite sprites[kMaxSprites] = {};
  std::uint32_t sprite_count = 0;
  bool fx_set = false;
  bool fx_started = false;
  std::uint32_t fx_clock = 0;
  mode7::Effect fx;
};

Player g_player;
// The accepted blob's copy; show_step and step_duration read maps and step heads from it through
// the offsets in steps.
std::uint8_t g_anim[kAnimMax];
std::uint16_t g_layer[kSide * kSide];
// Per pixel: whether the cell it was drawn from has the priority bit.
std::uint8_t g_priority[kSide * kSide];

// Checks the blob (the format, then that the loaded tile set holds every cell and sprite) and
// indexes its steps into out.
std::uint32_t check(const std::uint8_t* b, std::uint32_t length, Player& out) {
  // The blob ends in a 4-byte trailer, a CRC-32 of every byte before it. A blob with one map, one
  // step and no sprites is 8 + 1800 + 4 + 4 = 1816 bytes.
  if (length < kAnimMin || length > kAnimMax) return kBlobBadLength;
  if (std::memcmp(b, "TANM1", 5) != 0) return kBlobBadMagic;
  const std::uint32_t m = b[6];
  const std::uint32_t k = b[7];
  // Byte 5 is only range-checked against kFrameSlots here.
  if (b[5] >= kFrameSlots || m < 1 || m > kMaxMaps || k < 1 || k > kMaxSteps) return kBadCounts;
  const std::uint32_t trailer = length - 4;
  const std::uint32_t maps_end = kMapsAt + kMapBytes * m;
  // With two maps, maps_end is 8 + 2 × 1800 = 3608.
  if (maps_end > trailer) return kBlobTruncatedOrNoMemory;
  for (std::uint32_t i = kMapsAt; i < maps_end; i += 2) {
    if ((u16(b + i) & kReservedBits) != 0) return kBadAttributes;
  }
  std::uint32_t pos = maps_end;
  for (std::uint32_t s = 0; s < k; ++s) {
    if (pos + 4 > trailer) return kBlobBadLength;
    const std::uint32_t duration = u16(b + pos + 1);
    const std::uint32_t count = b[pos + 3];
    // A step head is a map index, a duration of 20 to 10000 ms in bytes 1 and 2, and a sprite
    // count, followed by that many 8-byte sprite records.
    if (b[pos] >= m || duration < 20 || duration > 10000 || count > kMaxSprites) return kBadStepHead;
    out.steps[s] = pos;
    pos += 4;
    if (pos + kSpriteBytes * count > trailer) return kBlobBadLength;
    for (std::uint32_t i = 0; i < count; ++i, pos += kSpriteBytes) {
      if (!sprite_record_valid(b + pos)) return kBadSprite;
    }
  }
  // The steps must fill the blob exactly up to the trailer, with no bytes left over.
  if (pos != trailer) return kBlobBadLength;
  if (crc32(b, trailer) != u32(b + trailer)) return kBadCrc;

  // The format passes run first, so a well-formed blob with no tiles loaded answers kAnimNoTiles
  // rather than a format code.
  const std::uint32_t tile_count = tiles::count();
  const std::uint32_t sub_count = tiles::sub_palette_count();
  if (tile_count == 0) return kAnimNoTiles;
  for (std::uint32_t i = kMapsAt; i < maps_end; i += 2) {
    const auto cell = static_cast<std::uint16_t>(u16(b + i));
    if ((cell & kTileMask) >= tile_count || cell_sub_palette(cell) >= sub_count) return kAnimNoTiles;
  }
  for (std::uint32_t s = 0; s < k; ++s) {
    const std::uint32_t head = out.steps[s];
    for (std::uint32_t i = 0; i < b[head + 3]; ++i) {
      const Sprite sprite = read_sprite(b + head + 4 + kSpriteBytes * i);
      if (sprite.first + sprite_tiles(sprite.size_code) > tile_count || sprite.sub_palette >= sub_count) {
        return kAnimNoTiles;
      }
    }
  }
  // The counts are set only on success; load_anim drops a partly filled Player on any failure.
  out.map_count = m;
  out.step_count = k;
  return kBlobOk;
}

void mark_sprite(const Sprite& s) {
  const std::int32_t side = sprite_side(s);
  // The sprite is clipped to the screen and each 8-pixel cell it touches is marked. For example, x
  // = -4 with side 16 clips to columns 0 to 11, marking cell columns 0 and 1.
  const std::int32_t x0 = s.x < 0 ? 0 : s.x;
  const std::int32_t y0 = s.y < 0 ? 0 : s.y;
  const std::int32_t x1 = s.x + side > kSide ? kSide : s.x + side;
  const std::int32_t y1 = s.y + side > kSide ? kSide : s.y + side;
  if (x0 >= x1 || y0 >= y1) return;
  for (std::int32_t cy = y0 / 8; cy <= (y1 - 1) / 8; ++cy) {
    for (std::int32_t cx = x0 / 8; cx <= (x1 - 1) / 8; ++cx) g_player.dirty[cy * kGrid + cx] = true;
  }
}

void sub_palette_colors(std::uint32_t sub, std::uint16_t* colors) {
  for (std::uint32_t v = 0; v < 16; ++v) colors[v] = tiles::color(sub, v);
}

void draw_cell(std::uint32_t index) {
  const std::uint16_t cell = g_player.cells[index];
  std::uint8_t values[tiles::kTilePixels];
  tiles::decode(cell & kTileMask, values);
  std::uint16_t colors[16];
  sub_palette_colors(cell_sub_palette(cell), colors);
  // XOR with 7 mirrors an index inside an 8-pixel row, turning 0..7 into 7..0.
  const std::uint32_t flip_x = (cell & kFlipH) != 0 ? 7 : 0;
  const std::uint32_t flip_y = (cell & kFlipV) != 0 ? 7 : 0;
  // The priority is recorded per pixel so draw_sprite can hide a behind sprite's pixels under it.
  const std::uint8_t priority = (cell & kPriority) != 0 ? 1 : 0;
  const std::uint32_t left = (index % kGrid) * kCellSide;
  const std::uint32_t top = (index / kGrid) * kCellSide;
  for (std::uint32_t y = 0; y < kCellSide; ++y) {
    const std::uint8_t* row = values + (y ^ flip_y) * kCellSide;
    const std::uint32_t at = (top + y) * kSide + left;
    for (std::uint32_t x = 0; x < kCellSide; ++x) {
      g_layer[at + x] = colors[row[x ^ flip_x]];
      g_priority[at + x] = priority;
    }
  }
}

// A sprite's tiles are laid out row by row across its square; flips mirror the whole square.
void draw_sprite(const Sprite& s) {
  const std::int32_t side = sprite_side(s);
  const std::uint32_t across = static_cast<std::uint32_t>(side) / kCellSide;
  std::uint8_t values[16][tiles::kTilePixels];
  for (std::uint32_t t = 0; t < across * across; ++t) tiles::decode(s.first + t, values[t]);
  std::uint16_t colors[16];
  sub_palette_colors(s.sub_palette, colors);
  for (std::int32_t py = 0; py < side; ++py) {
    const std::int32_t y = s.y + py;
    if (y < 0 || y >= kSide) continue;
    const auto ty = static_cast<std::uint32_t>(s.flip_v ? side - 1 - py : py);
    for (std::int32_t px = 0; px < side; ++px) {
      const std::int32_t x = s.x + px;
      if (x < 0 || x >= kSide) continue;
      const auto tx = static_cast<std::uint32_t>(s.flip_h ? side - 1 - px : px);
      // For example, with side 16, ty = 9 and tx = 3 read tile 1 × 2 + 0 = 2 at pixel 1 × 8 + 3 =
      // 11.
      const std::uint8_t v = values[(ty / 8) * across + tx / 8][(ty % 8) * 8 + tx % 8];
      const std::int32_t at = y * kSide + x;
      // Value 0 is transparent, so the cell's pixel stays.
      if (v == 0 || (s.behind && g_priority[at] != 0)) continue;
      g_layer[at] = colors[v];
    }
  }
}

// Redraws the dirty cells from their tiles, then every sprite over them: each cell a sprite
// covers is dirty, so the sprites land on freshly drawn cells only.
void recompose() {
  // Cells must be drawn before the sprites; otherwise a redrawn cell would paint over a sprite
  // drawn earlier in the same pass.
  for (std::uint32_t i = 0; i < kCells; ++i) {
    if (!g_player.dirty[i]) continue;
    draw_cell(i);
    g_player.dirty[i] = false;
  }
  for (std::uint32_t i = 0; i < g_player.sprite_count; ++i) draw_sprite(g_player.sprites[i]);
}

void show_step(std::uint32_t index, bool every_cell) {
  Player& p = g_player;
  // The old sprites' footprints are marked before they are replaced, so the cells they covered are
  // redrawn without them.
  for (std::uint32_t i = 0; i < p.sprite_count; ++i) mark_sprite(p.sprites[i]);
  const std::uint32_t head = p.steps[index];
  p.sprite_count = g_anim[head + 3];
  for (std::uint32_t i = 0; i < p.sprite_count; ++i) {
    p.sprites[i] = read_sprite(g_anim + head + 4 + kSpriteBytes * i);
    mark_sprite(p.sprites[i]);
  }
  const std::uint8_t* map = g_anim + kMapsAt + kMapBytes * g_anim[head];
  for (std::uint32_t i = 0; i < kCells; ++i) {
    const auto cell = static_cast<std::uint16_t>(u16(map + 2 * i));
    // On load, every_cell forces all cells to be drawn; later steps redraw only the cells that
    // differ from the ones showing.
    if (!every_cell && cell == p.cells[i]) continue;
    p.cells[i] = cell;
    p.dirty[i] = true;
  }
  p.step = index;
  recompose();
}

std::uint64_t step_duration() {
  // A nonzero fps overrides every step's own duration, with integer division: 30 fps gives 33 ms.
  if (g_player.fps != 0) return 1000 / g_player.fps;
  return u16(g_anim + g_player.steps[g_player.step] + 1);
}

}  // namespace

std::uint32_t load_tiles(const std::uint8_t* blob, std::uint32_t length) {
  const std::uint32_t code = tiles::load(blob, length);
  if (code == kBlobOk && g_player.loaded) {
    // Every cell and sprite now reads the new set.
    for (bool& d : g_player.dirty) d = true;
    recompose();
  }
  return code;
}

std::uint32_t load_anim(const std::uint8_t* blob, std::uint32_t length, bool loop, std::uint32_t fps) {
  // Whatever comes next, the running animation (and its effect) ends here.
  g_player = Player{};
  // A zero length only stops the animation, leaving nothing loaded.
  if (length == 0) return kBlobOk;
  Player next;
  // Checking into a fresh Player leaves g_player empty on failure, since it was reset just above.
  if (const std::uint32_t code = check(blob, length, next); code != kBlobOk) return code;
  std::memcpy(g_anim, blob, length);
  next.loaded = true;
  next.loop = loop;
  // For example, fps 60 is clamped to 30.
  next.fps = fps > kMaxFps ? kMaxFps : fps;
  g_player = next;
  show_step(0, true);
  return kBlobOk;
}

bool loaded() { return g_player.loaded; }

std::uint32_t advance(std::uint32_t elapsed_ms) {
  Player& p = g_player;
  if (!p.loaded) return kNoAnimation;
  p.clock += elapsed_ms;
  if (p.fx_set) {
    // The effect's clock starts with the first tick after it was set.
    if (p.fx_started) p.fx_clock += elapsed_ms;
    p.fx_started = true;
  }
  // The first tick only sets the due time, so step 0 lasts a full duration counted from this tick.
  if (!p.ticked) {
    p.ticked = true;
    p.due = p.clock + step_duration();
  } else if (!p.stopped && p.clock >= p.due) {
    if (p.step + 1 < p.step_count) {
      show_step(p.step + 1, false);
    } else if (p.loop) {
      show_step(0, false);
    } else {
      // A one-shot animation keeps its last step showing, and later ticks keep answering it.
      p.stopped = true;
    }
    if (!p.stopped) p.due = p.clock + step_duration();
  }
  return p.step;
}

std::uint32_t set_mode7(const char* text, std::uint32_t length) {
  mode7::Effect effect;
  // The text is parsed before the loaded check, so malformed text answers kRefused even when
  // nothing is loaded.
  if (!mode7::read(text, length, effect)) return kRefused;
  if (!g_player.loaded) return kRefusedValue;
  g_player.fx_set = true;
  // Setting an effect again restarts its clock from zero.
  g_player.fx_started = false;
  g_player.fx_clock = 0;
  g_player.fx = effect;
  return kOk;
}

void draw(std::uint16_t* screen) {
  if (!g_player.loaded) return;
  if (g_player.fx_set) {
    // The effect reads the composed layer and writes only to screen, so g_layer keeps the
    // unaffected cells and sprites.
    mode7::apply(g_player.fx, g_player.fx_clock, g_layer, screen);
  } else {
    gfx::copy(screen, g_layer);
  }
}

void reset() {
  // Unlike load_anim, this also clears the tile set and blanks the layer and the priority map.
  g_player = Player{};
  tiles::clear();
  std::memset(g_layer, 0, sizeof g_layer);
  std::memset(g_priority, 0, sizeof g_priority);
}

std::uint16_t* layer() { return g_layer; }

}  // namespace tovik::renderer::player
