// The animation layer: tile set and animation loaders, tiles kept by colour count, cells and
// sprites as drawn, dirty cells, the step clock and the mode7 effects.
#include "renderer/player.h"

#include "renderer/frames.h"
#include "renderer/tiles.h"

#include <gtest/gtest.h>

#include "blob_support.h"

#include <array>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace tovik::renderer {
namespace {

using test::Bytes;
using test::case_name;
using test::put16;
using test::seal;
using Tile = std::array<std::uint8_t, 32>;
using Edit = std::function<void(Bytes&)>;

// Side of the square layer and screen in pixels: 30 cells of 8.
constexpr int kSide = 240;

// A tile from its pixel values, packed as the format has it: byte 4y + x ÷ 2, left pixel high.
Tile make_tile(const std::function<int(int, int)>& value) {
  Tile t{};
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      // Keeps the low four bits, the most a pixel value holds.
      const int v = value(x, y) & 0x0F;
      // Two pixels share each byte, so the value is OR-ed in. For example, pixel x 3, y 1 goes to
      // the low half of byte 5.
      t[4 * y + x / 2] = static_cast<std::uint8_t>(t[4 * y + x / 2] | (x % 2 == 0 ? v << 4 : v));
    }
  }
  return t;
}

int raw_value(const Tile& t, int x, int y) {
  // The reverse of make_tile: the high half holds even columns and the low half odd ones.
  const std::uint8_t b = t[4 * y + x / 2];
  return x % 2 == 0 ? b >> 4 : b & 0x0F;
}

struct TileSet {
  std::string magic = "TTIL1";
  std::vector<std::uint16_t> palette;
  std::vector<std::array<std::uint8_t, 16>> subs;
  std::vector<Tile> tiles;
  // When 0 or more, these replace the real counts in the header, letting a case declare counts the
  // body does not hold.
  int palette_count = -1;
  int sub_count = -1;

  // Layout: five magic bytes, palette count, sub-palette count, tile count minus one, 16-bit
  // colours, 16 bytes per sub-palette, 32 per tile, then 4 CRC bytes. For the standard set that is
  // 8 + 32 + 32 + 22 × 32 + 4 = 780 bytes.
  Bytes bytes(const Edit& edit = nullptr) const {
    Bytes b(magic.begin(), magic.end());
    b.push_back(static_cast<std::uint8_t>(palette_count >= 0 ? palette_count : static_cast<int>(palette.size())));
    b.push_back(static_cast<std::uint8_t>(sub_count >= 0 ? sub_count : static_cast<int>(subs.size())));
    // One tile writes 0, and 256 tiles write 255.
    b.push_back(static_cast<std::uint8_t>(tiles.size() - 1));
    for (const auto c : palette) put16(b, c);
    for (const auto& s : subs) b.insert(b.end(), s.begin(), s.end());
    for (const auto& t : tiles) b.insert(b.end(), t.begin(), t.end());
    b.insert(b.end(), 4, 0);
    // The edit runs before seal, so cut or added bytes are still covered by a matching CRC and the
    // loader fails on length or fields instead.
    if (edit) edit(b);
    seal(b);
    return b;
  }
};

// Tiles of the standard set.
constexpr std::uint32_t kSolid = 0;       // 1 colour
constexpr std::uint32_t kChecker = 1;     // 2 colours
constexpr std::uint32_t kThree = 2;       // 3 colours
constexpr std::uint32_t kFour = 3;        // 4 colours
constexpr std::uint32_t kSixteen = 4;     // 16 colours, no symmetry
constexpr std::uint32_t kSpriteBase = 5;  // 16 sprite tiles, each with transparent corner pixels
constexpr std::uint32_t kFlag = 21;       // left half opaque, right half transparent

// Distinct colours for entries 0 to 15, so each sampled pixel names its entry: entry 1 is 0x2421.
std::uint16_t palette_entry(int i) { return static_cast<std::uint16_t>(0x2000 + i * 0x0421); }

TileSet standard_tiles() {
  TileSet s;
  for (int i = 0; i < 16; ++i) s.palette.push_back(palette_entry(i));
  std::array<std::uint8_t, 16> same{}, reversed{};
  for (int v = 0; v < 16; ++v) {
    same[v] = static_cast<std::uint8_t>(v);
    reversed[v] = static_cast<std::uint8_t>(15 - v);
  }
  // Sub-palette 0 maps each value to itself and sub-palette 1 reverses the values.
  s.subs = {same, reversed};
  s.tiles.push_back(make_tile([](int, int) { return 3; }));
  s.tiles.push_back(make_tile([](int x, int y) { return (x + y) % 2 != 0 ? 5 : 9; }));
  s.tiles.push_back(make_tile([](int x, int y) { return std::array{1, 4, 8}[(x + y) % 3]; }));
  s.tiles.push_back(make_tile([](int x, int y) { return std::array{2, 7, 11, 14}[(x + 2 * y) % 4]; }));
  s.tiles.push_back(make_tile([](int x, int y) { return (x + 3 * y) % 16; }));
  for (int q = 0; q < 16; ++q) {
    // The top-left 2 × 2 pixels are 0 and the rest run from 1 to 15, shifted by q so all sixteen
    // tiles differ.
    s.tiles.push_back(make_tile([q](int x, int y) { return x < 2 && y < 2 ? 0 : (q + x + 2 * y) % 15 + 1; }));
  }
  // The left four columns hold 10 to 13 by row and the right four hold 0.
  s.tiles.push_back(make_tile([](int x, int y) { return x >= 4 ? 0 : 10 + y % 4; }));
  return s;
}

std::uint16_t cell(std::uint32_t tile, std::uint32_t sub = 0, bool flip_h = false, bool flip_v = false,
                   bool priority = false) {
  // Bits 0–7 hold the tile, bit 8 the horizontal flip, bit 9 the vertical flip, bits from 10 the
  // sub-palette and bit 13 the priority. For example, cell(kSixteen, 1) = 4 | 1 << 10 = 0x0404.
  return static_cast<std::uint16_t>(tile | (flip_h ? 0x100 : 0) | (flip_v ? 0x200 : 0) | sub << 10 |
                                    (priority ? 0x2000 : 0));
}

using Map = std::vector<std::uint16_t>;
// 900 cells is 30 × 30 in row order: cell 30r + c covers pixels 8c to 8c + 7 across and 8r to 8r +
// 7 down.
Map map_of(std::uint16_t c) { return Map(900, c); }

struct SpriteRec {
  // The position is written as two 16-bit fields. The loader refuses x −33 and y 240.
  std::int16_t x = 0, y = 0;
  std::uint8_t first = kFlag;
  std::uint8_t size = 0;  // 0: 8, 1: 16, 2: 32 pixels
  bool flip_h = false, flip_v = false;
  std::uint8_t sub = 0;
  // The cases read byte6 1 as keeping the sprite behind priority cells, and they refuse byte6 2
  // and any byte7 but 0.
  std::uint8_t byte6 = 0;
  std::uint8_t byte7 = 0;
  std::uint8_t byte5() const {
    // Size in bits 0–1, flips in bits 2 and 3, sub-palette from bit 4: a 16-pixel sprite on
    // sub-palette 1 gives 0x11.
    return static_cast<std::uint8_t>(size | (flip_h ? 4 : 0) | (flip_v ? 8 : 0) | sub << 4);
  }
};

struct Step {
  std::uint8_t map = 0;
  std::uint16_t ms = 100;
  std::vector<SpriteRec> sprites;
};

struct Anim {
  std::string magic = "TANM1";
  std::uint8_t slot = 0;
  // One map of kSixteen cells and one 100 ms step with no sprites, so a default Anim loads as it
  // is.
  std::vector<Map> maps = {map_of(cell(kSixteen))};
  std::vector<Step> steps = {Step{}};
  int map_count = -1;
  int step_count = -1;

  // Layout: five magic bytes, slot, map count, step count, 1,800 bytes per map, then for each step
  // its map, 16-bit ms, sprite count and 8 bytes per sprite, then 4 CRC bytes. The smallest file
  // is 1,816 bytes and the largest 8 + 16 × 1,800 + 64 × 132 + 4 = 37,260.
  Bytes bytes(const Edit& edit = nullptr) const {
    Bytes b(magic.begin(), magic.end());
    b.push_back(slot);
    b.push_back(static_cast<std::uint8_t>(map_count >= 0 ? map_count : static_cast<int>(maps.size())));
    b.push_back(static_cast<std::uint8_t>(step_count >= 0 ? step_count : static_cast<int>(steps.size())));
    for (const Map& m : maps) {
      for (const auto c : m) put16(b, c);
    }
    for (const Step& s : steps) {
      b.push_back(s.map);
      put16(b, s.ms);
      b.push_back(static_cast<std::uint8_t>(s.sprites.size()));
      for (const SpriteRec& r : s.sprites) {
        put16(b, static_cast<std::uint16_t>(r.x));
        put16(b, static_cast<std::uint16_t>(r.y));
        b.insert(b.end(), {r.first, r.byte5(), r.byte6, r.byte7});
      }
    }
    b.insert(b.end(), 4, 0);
    if (edit) edit(b);
    seal(b);
    return b;
  }
};

std::uint32_t load_tiles(const Bytes& b) {
  return player::load_tiles(b.data(), static_cast<std::uint32_t>(b.size()));
}
std::uint32_t load_anim(const Bytes& b, bool loop = false, std::uint32_t fps = 0) {
  // A non-zero fps replaces every step's own duration; loop decides whether the last step wraps to
  // the first.
  return player::load_anim(b.data(), static_cast<std::uint32_t>(b.size()), loop, fps);
}

// What the test expects a tile pixel to look like, straight from the raw tile and the set.
std::uint16_t expected_cell_pixel(const TileSet& set, std::uint16_t c, int x, int y) {
  // Tile from bits 0–7, flips by mirroring the read position, and the sub-palette from three bits
  // starting at bit 10.
  const Tile& t = set.tiles[c & 0xFF];
  const int tx = (c & 0x100) != 0 ? 7 - x : x;
  const int ty = (c & 0x200) != 0 ? 7 - y : y;
  return set.palette[set.subs[(c >> 10) & 7][raw_value(t, tx, ty)]];
}

// The sprite's pixel value at (sx, sy) of its square: tiles row by row, flips over the square.
int sprite_value(const TileSet& set, const SpriteRec& s, int sx, int sy) {
  // Tiles run row by row across the square. In a 32-pixel sprite, tx 17 and ty 9 fall in tile
  // first + 1 × 4 + 2, at pixel (1, 1).
  const int side = 8 << s.size;
  const int tx = s.flip_h ? side - 1 - sx : sx;
  const int ty = s.flip_v ? side - 1 - sy : sy;
  return raw_value(set.tiles[s.first + (ty / 8) * (side / 8) + tx / 8], tx % 8, ty % 8);
}

// The layer is row-ordered with kSide pixels per row.
std::uint16_t layer_at(int x, int y) { return player::layer()[y * kSide + x]; }

class PlayerTest : public ::testing::Test {
 protected:
  // Resets before and after each test; no tile set is loaded until a test loads one.
  void SetUp() override { player::reset(); }
  void TearDown() override { player::reset(); }

  TileSet set = standard_tiles();
};

// ---- tile set ----

struct TileCodeCase {
  // The blob is built from the fixture's standard set; code is the loader's expected answer.
  const char* name;
  std::function<Bytes(const TileSet&)> blob;
  std::uint32_t code;
};

class TileCodeTest : public PlayerTest, public ::testing::WithParamInterface<TileCodeCase> {};

TEST_P(TileCodeTest, AnswersItsResultCode) {
  const TileCodeCase& c = GetParam();
  const Bytes blob = c.blob(set);
  EXPECT_EQ(load_tiles(blob), c.code);
  // On success the count is byte 7 + 1, the set's own tile count. A refused blob leaves none,
  // since the fixture started empty.
  EXPECT_EQ(tiles::count(), c.code == 0 ? blob[7] + 1u : 0u);
}

TileSet with(TileSet s, const std::function<void(TileSet&)>& edit) {
  // Edits a copy, so the fixture's set is left as it was.
  edit(s);
  return s;
}

INSTANTIATE_TEST_SUITE_P(
    Loader, TileCodeTest,
    ::testing::Values(
        TileCodeCase{"loaded", [](const TileSet& s) { return s.bytes(); }, 0},
        TileCodeCase{"smallest",
                     [](const TileSet&) {
                       // The smallest set is 8 + 2 + 16 + 32 + 4 = 62 bytes, one more than the
                       // length_61 case. The largest is 8 + 128 + 128 + 256 × 32 + 4 = 8,460, one
                       // less than length_8461.
                       TileSet s;
                       s.palette = {0xFFFF};
                       s.subs = {{}};
                       s.tiles = {Tile{}};
                       return s.bytes();
                     },
                     0},
        TileCodeCase{"header_cut_short",
                     [](const TileSet& s) {
                       return with(s, [](TileSet& ts) {
                                // 64 colours and 8 sub-palettes make a 264-byte header (8 + 128 +
                                // 128). The 200 bytes kept are fewer, and the loader answers 1
                                // here rather than the length code 2.
                                ts.palette.assign(64, 0);
                                ts.subs.resize(8);
                              }).bytes([](Bytes& b) { b.resize(200); });
                     },
                     1},
        TileCodeCase{"length_61", [](const TileSet& s) { return s.bytes([](Bytes& b) { b.resize(61); }); }, 2},
        TileCodeCase{"length_8461", [](const TileSet& s) { return s.bytes([](Bytes& b) { b.resize(8461); }); }, 2},
        TileCodeCase{"total_mismatch", [](const TileSet& s) { return s.bytes([](Bytes& b) { b.push_back(0); }); },
                     2},
        TileCodeCase{"magic", [](const TileSet& s) { return with(s, [](TileSet& ts) { ts.magic = "TTIL2"; }).bytes(); },
                     3},
        TileCodeCase{"palette_0",
                     [](const TileSet& s) { return with(s, [](TileSet& ts) { ts.palette_count = 0; }).bytes(); }, 4},
        TileCodeCase{"palette_65",
                     [](const TileSet& s) { return with(s, [](TileSet& ts) { ts.palette_count = 65; }).bytes(); }, 4},
        TileCodeCase{"sub_palettes_0",
                     [](const TileSet& s) { return with(s, [](TileSet& ts) { ts.sub_count = 0; }).bytes(); }, 4},
        TileCodeCase{"sub_palettes_9",
                     [](const TileSet& s) { return with(s, [](TileSet& ts) { ts.sub_count = 9; }).bytes(); }, 4},
        TileCodeCase{"sub_palette_entry_not_below_n",
                     [](const TileSet& s) { return with(s, [](TileSet& ts) { ts.subs[1][3] = 16; }).bytes(); }, 4},
        TileCodeCase{"crc",
                     [](const TileSet& s) {
                       Bytes b = s.bytes();
                       // Flips a bit in the CRC's second-to-last byte, so only the CRC check can
                       // fail.
                       b[b.size() - 2] ^= 0x10;
                       return b;
                     },
                     5}),
    case_name<TileCodeCase>);

TEST_F(PlayerTest, RefusedTileSetKeepsThePreviousOne) {
  ASSERT_EQ(load_tiles(set.bytes()), 0u);
  TileSet other = with(set, [](TileSet& ts) { ts.tiles.resize(2); });
  Bytes broken = other.bytes();
  broken.back() ^= 1;
  EXPECT_EQ(load_tiles(broken), 5u);
  // The refused set leaves the previous 22 tiles in place.
  EXPECT_EQ(tiles::count(), set.tiles.size());
  // An empty blob answers 0 and clears the set.
  EXPECT_EQ(load_tiles({}), 0u);
  EXPECT_EQ(tiles::count(), 0u);
}

struct EncodingCase {
  const char* name;
  std::uint32_t tile;
  // The size the compact form of the tile must take.
  std::uint32_t stored_bytes;
};

class TileEncodingTest : public PlayerTest, public ::testing::WithParamInterface<EncodingCase> {};

TEST_P(TileEncodingTest, CompactFormDecodesToTheRawTile) {
  const EncodingCase& c = GetParam();
  ASSERT_EQ(load_tiles(set.bytes()), 0u);
  // The cases expect 1 byte for one colour, 9 for two, 18 for three or four, and 32 for sixteen.
  EXPECT_EQ(tiles::stored_bytes(c.tile), c.stored_bytes);
  std::uint8_t values[64];
  tiles::decode(c.tile, values);
  for (int i = 0; i < 64; ++i) {
    EXPECT_EQ(values[i], raw_value(set.tiles[c.tile], i % 8, i / 8)) << i;
  }
}

TEST_P(TileEncodingTest, CellDrawsTheRawTilesPixels) {
  const EncodingCase& c = GetParam();
  ASSERT_EQ(load_tiles(set.bytes()), 0u);
  Anim a;
  // Sub-palette 1, the reversed one, so a pixel shows the right colour only if the sub-palette is
  // applied.
  const std::uint16_t shown = cell(c.tile, 1);
  // Row 2, column 3 covers pixels x 24 to 31 and y 16 to 23.
  a.maps[0][2 * 30 + 3] = shown;
  ASSERT_EQ(load_anim(a.bytes()), 0u);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      EXPECT_EQ(layer_at(24 + x, 16 + y), expected_cell_pixel(set, shown, x, y)) << x << "," << y;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(ByColourCount, TileEncodingTest,
                         ::testing::Values(EncodingCase{"one", kSolid, 1}, EncodingCase{"two", kChecker, 9},
                                           EncodingCase{"three", kThree, 18}, EncodingCase{"four", kFour, 18},
                                           EncodingCase{"sixteen", kSixteen, 32}),
                         case_name<EncodingCase>);

TEST_F(PlayerTest, FallbacksBeyondTheLoadedCounts) {
  ASSERT_EQ(load_tiles(set.bytes()), 0u);
  // Sub-palette 7 lies beyond the two loaded and reads as sub-palette 0.
  for (std::uint32_t v = 0; v < 16; ++v) EXPECT_EQ(tiles::color(7, v), tiles::color(0, v)) << v;
  EXPECT_EQ(tiles::palette_color(15), palette_entry(15));
  // Palette entries past the 16 loaded read 0.
  EXPECT_EQ(tiles::palette_color(16), 0);
  EXPECT_EQ(tiles::palette_color(63), 0);
  std::uint8_t values[64];
  // A tile index past the set decodes to all zeros.
  tiles::decode(static_cast<std::uint32_t>(set.tiles.size()), values);
  for (const std::uint8_t v : values) EXPECT_EQ(v, 0);
}

TEST_F(PlayerTest, CellsReadSubPaletteZeroWhenANewSetHasFewer) {
  ASSERT_EQ(load_tiles(set.bytes()), 0u);
  Anim a;
  a.maps[0] = map_of(cell(kSixteen, 1));
  ASSERT_EQ(load_anim(a.bytes()), 0u);
  EXPECT_EQ(layer_at(1, 0), expected_cell_pixel(set, cell(kSixteen, 1), 1, 0));

  const TileSet fewer = with(set, [](TileSet& ts) { ts.subs.resize(1); });
  // Loading a new set redraws the layer with no advance call: the cells that named sub-palette 1
  // now read sub-palette 0.
  ASSERT_EQ(load_tiles(fewer.bytes()), 0u);
  for (int x = 0; x < 8; ++x) EXPECT_EQ(layer_at(x, 0), expected_cell_pixel(set, cell(kSixteen, 0), x, 0)) << x;
}

// ---- animation loader ----

struct AnimCodeCase {
  const char* name;
  std::function<Bytes()> blob;
  std::uint32_t code;
  // False for the case that must find no tile set loaded.
  bool tiles_loaded = true;
};

class AnimCodeTest : public PlayerTest, public ::testing::WithParamInterface<AnimCodeCase> {};

TEST_P(AnimCodeTest, AnswersItsResultCode) {
  const AnimCodeCase& c = GetParam();
  if (c.tiles_loaded) {
    ASSERT_EQ(load_tiles(set.bytes()), 0u);
  }
  EXPECT_EQ(load_anim(c.blob()), c.code);
  EXPECT_EQ(player::loaded(), c.code == 0);
  // A loaded animation answers step 0 on its first advance; a refused one answers 255, the same as
  // nothing loaded.
  EXPECT_EQ(player::advance(10), c.code == 0 ? 0u : 255u);
}

// One map, two steps, a 16-pixel sprite in the second: 1,828 bytes.
Anim base_anim() {
  Anim a;
  // Step 1 holds a 16-pixel sprite at (40, 40) on tiles 5 to 8. With one map the file is 8 + 1,800
  // + 4 + 12 + 4 = 1,828 bytes.
  a.steps = {Step{}, Step{0, 100, {SpriteRec{.x = 40, .y = 40, .first = kSpriteBase, .size = 1}}}};
  return a;
}

Anim edit_anim(const std::function<void(Anim&)>& edit) {
  Anim a = base_anim();
  edit(a);
  return a;
}

SpriteRec& sprite_of(Anim& a) { return a.steps[1].sprites[0]; }

// The cases bound the fields. The slot runs 0–47, maps 1–16, steps 1–64, durations 20–10,000 ms
// and sprites up to 16 per step. Byte 1,811 is step 0's sprite count. A 16-pixel sprite from tile
// 253 would need tiles 253 to 256. Code 9 covers references past the loaded set, or no set at all.
INSTANTIATE_TEST_SUITE_P(
    Loader, AnimCodeTest,
    ::testing::Values(
        AnimCodeCase{"started", [] { return base_anim().bytes(); }, 0},
        AnimCodeCase{"largest_counts",
                     [] {
                       return edit_anim([](Anim& a) {
                                // Each count at its most: slot 47, 16 maps and 64 steps of 10,000
                                // ms, each on the last map.
                                a.slot = 47;
                                a.maps.assign(16, map_of(cell(kSolid)));
                                a.steps.assign(64, Step{15, 10000, {}});
                              }).bytes();
                     },
                     0},
        AnimCodeCase{"maps_cut_short", [] { return edit_anim([](Anim& a) { a.map_count = 2; }).bytes(); }, 1},
        AnimCodeCase{"length_1815", [] { return base_anim().bytes([](Bytes& b) { b.resize(1815); }); }, 2},
        AnimCodeCase{"length_37261", [] { return base_anim().bytes([](Bytes& b) { b.resize(37261); }); }, 2},
        AnimCodeCase{"byte_before_trailer",
                     [] { return base_anim().bytes([](Bytes& b) { b.insert(b.end() - 4, 0); }); }, 2},
        AnimCodeCase{"steps_past_trailer", [] { return edit_anim([](Anim& a) { a.step_count = 3; }).bytes(); }, 2},
        AnimCodeCase{"sprites_past_trailer",
                     [] { return base_anim().bytes([](Bytes& b) { b[1808 + 3] = 2; }); }, 2},
        AnimCodeCase{"magic", [] { return edit_anim([](Anim& a) { a.magic = "TANM2"; }).bytes(); }, 3},
        AnimCodeCase{"slot_48", [] { return edit_anim([](Anim& a) { a.slot = 48; }).bytes(); }, 4},
        AnimCodeCase{"maps_0", [] { return edit_anim([](Anim& a) { a.map_count = 0; }).bytes(); }, 4},
        AnimCodeCase{"maps_17", [] { return edit_anim([](Anim& a) { a.map_count = 17; }).bytes(); }, 4},
        AnimCodeCase{"steps_0", [] { return edit_anim([](Anim& a) { a.step_count = 0; }).bytes(); }, 4},
        AnimCodeCase{"steps_65", [] { return edit_anim([](Anim& a) { a.step_count = 65; }).bytes(); }, 4},
        AnimCodeCase{"cell_bit_14", [] { return edit_anim([](Anim& a) { a.maps[0][899] |= 0x4000; }).bytes(); },
                     5},
        AnimCodeCase{"cell_bit_15", [] { return edit_anim([](Anim& a) { a.maps[0][0] |= 0x8000; }).bytes(); }, 5},
        AnimCodeCase{"step_map_index", [] { return edit_anim([](Anim& a) { a.steps[1].map = 1; }).bytes(); }, 6},
        AnimCodeCase{"step_19_ms", [] { return edit_anim([](Anim& a) { a.steps[0].ms = 19; }).bytes(); }, 6},
        AnimCodeCase{"step_10001_ms", [] { return edit_anim([](Anim& a) { a.steps[1].ms = 10001; }).bytes(); }, 6},
        AnimCodeCase{"step_17_sprites",
                     [] { return edit_anim([](Anim& a) { a.steps[0].sprites.assign(17, SpriteRec{}); }).bytes(); },
                     6},
        AnimCodeCase{"sprite_x_minus_33", [] { return edit_anim([](Anim& a) { sprite_of(a).x = -33; }).bytes(); },
                     7},
        AnimCodeCase{"sprite_y_240", [] { return edit_anim([](Anim& a) { sprite_of(a).y = 240; }).bytes(); }, 7},
        AnimCodeCase{"sprite_size_3", [] { return edit_anim([](Anim& a) { sprite_of(a).size = 3; }).bytes(); }, 7},
        AnimCodeCase{"sprite_byte6_2", [] { return edit_anim([](Anim& a) { sprite_of(a).byte6 = 2; }).bytes(); },
                     7},
        AnimCodeCase{"sprite_byte7_1", [] { return edit_anim([](Anim& a) { sprite_of(a).byte7 = 1; }).bytes(); },
                     7},
        AnimCodeCase{"sprite_tiles_past_256",
                     [] { return edit_anim([](Anim& a) { sprite_of(a).first = 253; }).bytes(); }, 7},
        AnimCodeCase{"crc",
                     [] {
                       Bytes b = base_anim().bytes();
                       // Flips a bit in the CRC's second byte, so only the CRC check fails.
                       b[b.size() - 3] ^= 0x04;
                       return b;
                     },
                     8},
        AnimCodeCase{"no_tile_set", [] { return base_anim().bytes(); }, 9, false},
        AnimCodeCase{"cell_tile_beyond_set",
                     [] { return edit_anim([](Anim& a) { a.maps[0][450] = cell(22); }).bytes(); }, 9},
        AnimCodeCase{"cell_sub_palette_beyond_set",
                     [] { return edit_anim([](Anim& a) { a.maps[0][450] = cell(kSolid, 2); }).bytes(); }, 9},
        AnimCodeCase{"sprite_tiles_beyond_set",
                     [] { return edit_anim([](Anim& a) { sprite_of(a).first = 19; }).bytes(); }, 9},
        AnimCodeCase{"sprite_sub_palette_beyond_set",
                     [] { return edit_anim([](Anim& a) { sprite_of(a).sub = 2; }).bytes(); }, 9}),
    case_name<AnimCodeCase>);

TEST_F(PlayerTest, RefusedAnimationLeavesNoneRunning) {
  ASSERT_EQ(load_tiles(set.bytes()), 0u);
  ASSERT_EQ(load_anim(base_anim().bytes()), 0u);
  Bytes broken = base_anim().bytes();
  broken.back() ^= 1;
  // A refused animation also stops the one that was running.
  EXPECT_EQ(load_anim(broken), 8u);
  EXPECT_FALSE(player::loaded());
  EXPECT_EQ(player::advance(10), 255u);

  ASSERT_EQ(load_anim(base_anim().bytes()), 0u);
  // An empty blob answers 0 and stops the animation.
  EXPECT_EQ(load_anim({}), 0u);
  EXPECT_FALSE(player::loaded());
}

// ---- cells and sprites as drawn ----

struct FlipCase {
  const char* name;
  // The horizontal and vertical flip bits to set in the cell.
  bool h, v;
};

class CellFlipTest : public PlayerTest, public ::testing::WithParamInterface<FlipCase> {};

TEST_P(CellFlipTest, MirrorsTheTile) {
  const FlipCase& c = GetParam();
  ASSERT_EQ(load_tiles(set.bytes()), 0u);
  Anim a;
  const std::uint16_t shown = cell(kSixteen, 0, c.h, c.v);
  // Row 5, column 7 covers pixels x 56 to 63 and y 40 to 47.
  a.maps[0][5 * 30 + 7] = shown;
  ASSERT_EQ(load_anim(a.bytes()), 0u);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      const int tx = c.h ? 7 - x : x;
      const int ty = c.v ? 7 - y : y;
      EXPECT_EQ(layer_at(56 + x, 40 + y), set.palette[raw_value(set.tiles[kSixteen], tx, ty)]) << x << "," << y;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Flips, CellFlipTest,
                         ::testing::Values(FlipCase{"none", false, false}, FlipCase{"horizontal", true, false},
                                           FlipCase{"vertical", false, true}, FlipCase{"both", true, true}),
                         case_name<FlipCase>);

struct SpriteCase {
  const char* name;
  SpriteRec sprite;
};

class SpriteTest : public PlayerTest, public ::testing::WithParamInterface<SpriteCase> {};

// Every pixel of the layer: the sprite where its square lands on the screen and its value is not
// 0, else the background cell.
TEST_P(SpriteTest, DrawsOverTheCellsClippedAndTransparent) {
  const SpriteRec& s = GetParam().sprite;
  ASSERT_EQ(load_tiles(set.bytes()), 0u);
  Anim a;
  a.steps[0].sprites = {s};
  ASSERT_EQ(load_anim(a.bytes()), 0u);
  // 8, 16 or 32 pixels for size 0, 1 or 2.
  const int side = 8 << s.size;
  int mismatches = 0;
  // Stops after five mismatches to keep the report short.
  for (int y = 0; y < kSide && mismatches < 5; ++y) {
    for (int x = 0; x < kSide && mismatches < 5; ++x) {
      const int sx = x - s.x;
      const int sy = y - s.y;
      // The background is kSixteen everywhere, so the expected cell pixel repeats every 8 pixels.
      std::uint16_t expected = expected_cell_pixel(set, cell(kSixteen), x % 8, y % 8);
      if (sx >= 0 && sx < side && sy >= 0 && sy < side) {
        const int v = sprite_value(set, s, sx, sy);
        if (v != 0) expected = set.palette[set.subs[s.sub][v]];
      }
      if (layer_at(x, y) != expected) {
        ++mismatches;
        ADD_FAILURE() << "pixel " << x << "," << y;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sprites, SpriteTest,
    ::testing::Values(SpriteCase{"small", {.x = 100, .y = 60}},
                      SpriteCase{"small_sub_palette", {.x = 100, .y = 60, .sub = 1}},
                      SpriteCase{"tiles_row_by_row", {.x = 30, .y = 50, .first = kSpriteBase, .size = 2}},
                      SpriteCase{"flipped_h", {.x = 30, .y = 50, .first = kSpriteBase, .size = 1, .flip_h = true}},
                      SpriteCase{"flipped_v", {.x = 30, .y = 50, .first = kSpriteBase, .size = 1, .flip_v = true}},
                      SpriteCase{"flipped_both",
                                 {.x = 30, .y = 50, .first = kSpriteBase, .size = 2, .flip_h = true, .flip_v = true}},
                      SpriteCase{"clipped_top_left", {.x = -4, .y = -6, .first = kSpriteBase, .size = 1}},
                      SpriteCase{"clipped_bottom_right",
                                 {.x = 230, .y = 225, .first = kSpriteBase, .size = 2, .flip_h = true}},
                      SpriteCase{"clipped_left_edge", {.x = -20, .y = 100, .first = kSpriteBase, .size = 2}},
                      SpriteCase{"clipped_right_edge", {.x = 239, .y = 239, .first = kSpriteBase, .size = 1}}),
    case_name<SpriteCase>);

struct PriorityCase {
  const char* name;
  std::uint8_t byte6;
  bool priority_cell;
  bool sprite_shows;
};

class SpritePriorityTest : public PlayerTest, public ::testing::WithParamInterface<PriorityCase> {};

TEST_P(SpritePriorityTest, Byte6KeepsTheSpriteBehindPriorityCells) {
  const PriorityCase& c = GetParam();
  ASSERT_EQ(load_tiles(set.bytes()), 0u);
  Anim a;
  // Row 2, column 2 covers pixels 16 to 23 each way, the same square as the 8-pixel sprite.
  a.maps[0][2 * 30 + 2] = cell(kSixteen, 0, false, false, c.priority_cell);
  a.steps[0].sprites = {SpriteRec{.x = 16, .y = 16, .byte6 = c.byte6}};
  ASSERT_EQ(load_anim(a.bytes()), 0u);
  // Pixel (1, 2) of the flag tile lies in its opaque left half, with value 12.
  const std::uint16_t sprite_pixel = set.palette[raw_value(set.tiles[kFlag], 1, 2)];
  const std::uint16_t cell_pixel = expected_cell_pixel(set, cell(kSixteen), 1, 2);
  // The sprite hides the cell unless byte6 is 1 and the cell has its priority bit.
  EXPECT_EQ(layer_at(17, 18), c.sprite_shows ? sprite_pixel : cell_pixel);
}

INSTANTIATE_TEST_SUITE_P(
    Priority, SpritePriorityTest,
    ::testing::Values(PriorityCase{"front_over_priority_cell", 0, true, true},
                      PriorityCase{"behind_priority_cell", 1, true, false},
                      PriorityCase{"behind_flag_over_plain_cell", 1, false, true}),
    case_name<PriorityCase>);

// ---- dirty cells ----

TEST_F(PlayerTest, AStepRecomposesOnlyChangedAndSpriteCells) {
  ASSERT_EQ(load_tiles(set.bytes()), 0u);
  Anim a;
  a.maps = {map_of(cell(kSolid)), map_of(cell(kSolid))};
  a.maps[1][0] = cell(kChecker);
  // Both steps carry the 8-pixel flag sprite, at (80, 80) in step 0 and (160, 160) in step 1.
  a.steps = {Step{0, 100, {SpriteRec{.x = 80, .y = 80}}}, Step{1, 100, {SpriteRec{.x = 160, .y = 160}}}};
  ASSERT_EQ(load_anim(a.bytes()), 0u);
  // The first tick counts no time, so it shows step 0.
  ASSERT_EQ(player::advance(50), 0u);

  constexpr std::uint16_t kPoke = 0xBEEF;
  std::uint16_t* layer = player::layer();
  layer[44 * kSide + 44] = kPoke;    // a cell nothing touches
  layer[82 * kSide + 85] = kPoke;    // under the sprite's transparent half, which moves away
  layer[162 * kSide + 165] = kPoke;  // where the sprite moves to, under its transparent half
  layer[3 * kSide + 3] = kPoke;      // the cell whose tile changes
  // 100 ms is one whole 100 ms step, so this tick moves to step 1.
  ASSERT_EQ(player::advance(100), 1u);

  // A cell whose tile stays the same and which no sprite touches is not redrawn.
  EXPECT_EQ(layer_at(44, 44), kPoke);
  EXPECT_EQ(layer_at(85, 82), expected_cell_pixel(set, cell(kSolid), 5, 2));
  EXPECT_EQ(layer_at(165, 162), expected_cell_pixel(set, cell(kSolid), 5, 2));
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) EXPECT_EQ(layer_at(x, y), expected_cell_pixel(set, cell(kChecker), x, y));
  }
  // The sprite has left this cell, which shows its solid tile again.
  EXPECT_EQ(layer_at(80, 80), expected_cell_pixel(set, cell(kSolid), 0, 0));
  // The sprite's opaque pixel (0, 0) now covers its new cell.
  EXPECT_EQ(layer_at(160, 160), set.palette[raw_value(set.tiles[kFlag], 0, 0)]);
}

TEST_F(PlayerTest, DrawCopiesTheLayerOnlyWhileLoaded) {
  std::vector<std::uint16_t> screen(kSide * kSide, 0x1234);
  // With nothing loaded the screen is left untouched.
  player::draw(screen.data());
  EXPECT_EQ(screen[0], 0x1234);
  ASSERT_EQ(load_tiles(set.bytes()), 0u);
  ASSERT_EQ(load_anim(base_anim().bytes()), 0u);
  player::draw(screen.data());
  for (const int at : {0, 1000, kSide * kSide - 1}) EXPECT_EQ(screen[at], player::layer()[at]) << at;
}

// ---- the step clock ----

struct ClockCase {
  const char* name;
  // Duration of each step in ms, in order.
  std::vector<std::uint16_t> step_ms;
  bool loop;
  std::uint32_t fps;
  std::uint32_t tick_ms;
  std::vector<std::uint32_t> shown;  // the answer of each tick, the first tick first
};

class ClockTest : public PlayerTest, public ::testing::WithParamInterface<ClockCase> {};

TEST_P(ClockTest, ShowsTheStepDue) {
  const ClockCase& c = GetParam();
  ASSERT_EQ(load_tiles(set.bytes()), 0u);
  Anim a;
  a.steps.clear();
  for (const auto ms : c.step_ms) a.steps.push_back(Step{0, ms, {}});
  ASSERT_EQ(load_anim(a.bytes(), c.loop, c.fps), 0u);
  std::vector<std::uint32_t> shown;
  // One advance per expected answer, each of tick_ms.
  for (std::size_t i = 0; i < c.shown.size(); ++i) shown.push_back(player::advance(c.tick_ms));
  EXPECT_EQ(shown, c.shown);
}

// Ticks of 50 ms count 0, 50, 100 and so on, since the first tick adds no time. With steps of 100,
// 300 and 50 ms, step 1 runs from 100 to 400 and step 2 from 400 to 450 before looping. fps 60 is
// capped to 30, and the answers match 33 ms steps. A 1,000 ms tick moves only one step.
INSTANTIATE_TEST_SUITE_P(
    Steps, ClockTest,
    ::testing::Values(
        ClockCase{"one_shot_stays_on_last", {100, 100, 100}, false, 0, 50, {0, 0, 1, 1, 2, 2, 2, 2, 2, 2}},
        ClockCase{"looping_wraps", {100, 100, 100}, true, 0, 50, {0, 0, 1, 1, 2, 2, 0, 0, 1}},
        ClockCase{"each_steps_own_duration", {100, 300, 50}, true, 0, 50, {0, 0, 1, 1, 1, 1, 1, 1, 2, 0, 0, 1}},
        ClockCase{"fps_overrides_durations", {1000, 1000, 1000}, true, 10, 50, {0, 0, 1, 1, 2, 2, 0}},
        ClockCase{"fps_capped_at_30", {1000, 1000}, true, 60, 11, {0, 0, 0, 1, 1, 1, 0}},
        ClockCase{"long_tick_moves_one_step", {100, 100, 100}, false, 0, 1000, {0, 1, 2, 2}}),
    case_name<ClockCase>);

TEST_F(PlayerTest, NothingLoadedAnswers255) {
  EXPECT_EQ(player::advance(0), 255u);
  EXPECT_EQ(player::advance(100), 255u);
}

// ---- mode7 ----

class Mode7Test : public PlayerTest {
 protected:
  // A still animation whose layer is then overwritten with each pixel's own position, so the
  // screen tells where every pixel was sampled from.
  void load_positions() {
    // The tile set is needed because the animation loader refuses to run without one.
    ASSERT_EQ(load_tiles(set.bytes()), 0u);
    Anim a;
    // One 10,000 ms step, so no step change redraws the layer during a test.
    a.steps = {Step{0, 10000, {}}};
    ASSERT_EQ(load_anim(a.bytes()), 0u);
    // Each pixel holds its own index. The largest index, 57,599, still fits in 16 bits.
    for (int i = 0; i < kSide * kSide; ++i) player::layer()[i] = static_cast<std::uint16_t>(i);
  }

  static std::uint32_t set_fx(const std::string& json) {
    // Hands the text and its length to the player; the answer is the effect's result code.
    return player::set_mode7(json.data(), static_cast<std::uint32_t>(json.size()));
  }

  // Where screen pixel (x, y) was sampled from.
  std::pair<int, int> source(int x, int y) {
    // Reverses the index written by load_positions.
    const std::uint16_t v = screen[y * kSide + x];
    return {v % kSide, v / kSide};
  }

  void draw() { player::draw(screen.data()); }

  std::vector<std::uint16_t> screen = std::vector<std::uint16_t>(kSide * kSide, 0);
};

struct Mode7CodeCase {
  const char* name;
  std::string json;
  bool animation;
  std::uint32_t code;
};

class Mode7CodeTest : public Mode7Test, public ::testing::WithParamInterface<Mode7CodeCase> {};

// 0 means applied, 1 means refused text or fields, and 2 means no animation.
// refused_before_no_animation shows the text is judged first.
TEST_P(Mode7CodeTest, AnswersItsResultCode) {
  const Mode7CodeCase& c = GetParam();
  if (c.animation) {
    load_positions();
  }
  EXPECT_EQ(set_fx(c.json), c.code);
}

// Numbers must be whole: 2.0 passes and 1.5 is refused. Out-of-range values are clamped rather
// than refused. Unknown keys are ignored, whatever they hold.
INSTANTIATE_TEST_SUITE_P(
    Effects, Mode7CodeTest,
    ::testing::Values(
        Mode7CodeCase{"applied", R"({"fx":"rotate","speed":90})", true, 0},
        Mode7CodeCase{"every_key", R"({"fx":"wave","speed":-5,"amplitude":3,"zoom":900,"period":32,"cx":1,"cy":2,
                       "dir":-90,"region":{"x":8,"y":8,"w":64,"h":64},"other":[1,{"a":null}]})",
                      true, 0},
        Mode7CodeCase{"out_of_range_clamped", R"({"fx":"zoom","zoom":1e9,"speed":-99999,"period":1})", true, 0},
        Mode7CodeCase{"whole_number_with_fraction_digits", R"({"fx":"scroll","speed":2.0})", true, 0},
        Mode7CodeCase{"effect_key_instead_of_fx", R"({"effect":"rotate"})", true, 1},
        Mode7CodeCase{"unknown_fx", R"({"fx":"spin"})", true, 1},
        Mode7CodeCase{"fx_not_a_text", R"({"fx":1})", true, 1},
        Mode7CodeCase{"fraction", R"({"fx":"rotate","speed":1.5})", true, 1},
        Mode7CodeCase{"number_as_text", R"({"fx":"rotate","cx":"5"})", true, 1},
        Mode7CodeCase{"region_not_object", R"({"fx":"rotate","region":[0,0,8,8]})", true, 1},
        Mode7CodeCase{"region_fraction", R"({"fx":"rotate","region":{"w":8.5}})", true, 1},
        Mode7CodeCase{"not_an_object", R"(["fx","rotate"])", true, 1},
        Mode7CodeCase{"not_json", R"({"fx":"rotate")", true, 1},
        Mode7CodeCase{"no_animation", R"({"fx":"rotate"})", false, 2},
        Mode7CodeCase{"refused_before_no_animation", R"({"fx":"spin"})", false, 1}),
    case_name<Mode7CodeCase>);

struct PlayerTurnCase {
  const char* name;
  std::string json;
  // Time of the second tick, after the one that starts the effect's clock.
  std::uint32_t after_start_ms;
  int x, y;            // a screen pixel
  int from_x, from_y;  // where it is sampled from
};

class Mode7TurnTest : public Mode7Test, public ::testing::WithParamInterface<PlayerTurnCase> {};

TEST_P(Mode7TurnTest, SamplesWhereTheEffectSays) {
  const PlayerTurnCase& c = GetParam();
  load_positions();
  ASSERT_EQ(set_fx(c.json), 0u);
  player::advance(700);  // starts the effect's clock: this tick's time does not count
  player::advance(c.after_start_ms);
  draw();
  EXPECT_EQ(source(c.x, c.y), std::make_pair(c.from_x, c.from_y));
}

// With 90°/s about the default centre (120, 120), after 1 s screen (120, 130) samples (130, 120).
// 5000 is clamped to 720, a full turn in 500 ms. Scrolling 10 px/s, x 50 samples 40. Direction 450
// acts as 90, so y 7 samples −3, which wraps to 237. A wave of amplitude 5 and period 64 shifts
// row 16 by 5 and row 32 by 0. Zoom 2000 halves offsets: (140, 100) samples (130, 110). Inside a
// region, x 3 samples −7, which wraps across the whole layer to 233.
INSTANTIATE_TEST_SUITE_P(
    Effects, Mode7TurnTest,
    ::testing::Values(
        PlayerTurnCase{"rotate_start_is_still", R"({"fx":"rotate","speed":90})", 0, 130, 120, 130, 120},
        PlayerTurnCase{"rotate_quarter_right_goes_down", R"({"fx":"rotate","speed":90})", 1000, 120, 130, 130, 120},
        PlayerTurnCase{"rotate_quarter_down_goes_left", R"({"fx":"rotate","speed":90})", 1000, 100, 120, 120, 140},
        PlayerTurnCase{"rotate_quarter_centre_stays", R"({"fx":"rotate","speed":90})", 1000, 120, 120, 120, 120},
        PlayerTurnCase{"rotate_back_quarter", R"({"fx":"rotate","speed":-90,"cx":40,"cy":50})", 1000, 40, 40, 50, 50},
        PlayerTurnCase{"rotate_wraps_outside", R"({"fx":"rotate","speed":90,"cx":0,"cy":0})", 1000, 10, 0, 0, 230},
        PlayerTurnCase{"speed_clamped_to_720", R"({"fx":"rotate","speed":5000})", 500, 130, 120, 130, 120},
        PlayerTurnCase{"scroll_right", R"({"fx":"scroll","speed":10})", 1000, 50, 7, 40, 7},
        PlayerTurnCase{"scroll_down_wraps", R"({"fx":"scroll","speed":10,"dir":450})", 1000, 50, 7, 50, 237},
        PlayerTurnCase{"wave_peak_row", R"({"fx":"wave","amplitude":5,"period":64})", 0, 50, 16, 45, 16},
        PlayerTurnCase{"wave_still_row", R"({"fx":"wave","amplitude":5,"period":64})", 0, 50, 32, 50, 32},
        PlayerTurnCase{"zoom_twice", R"({"fx":"zoom","zoom":2000})", 0, 140, 100, 130, 110},
        PlayerTurnCase{"outside_region_untouched",
                 R"({"fx":"scroll","speed":10,"region":{"x":0,"y":0,"w":8,"h":8}})", 1000, 50, 7, 50, 7},
        PlayerTurnCase{"inside_region_moved", R"({"fx":"scroll","speed":10,"region":{"x":0,"y":0,"w":8,"h":8}})",
                 1000, 3, 7, 233, 7}),
    case_name<PlayerTurnCase>);

TEST_F(Mode7Test, PerspectiveSamplesHigherRowsWider) {
  load_positions();
  ASSERT_EQ(set_fx(R"({"fx":"perspective"})"), 0u);
  // Starts the effect's clock; perspective needs no elapsed time to show.
  player::advance(0);
  draw();
  // The bottom row is at its own scale about the centre; rows farther up step wider.
  EXPECT_EQ(source(121, 239).first - source(120, 239).first, 1);
  EXPECT_GT(source(121, 120).first - source(120, 120).first, 1);
  EXPECT_GT(source(121, 10).first - source(120, 10).first, source(121, 120).first - source(120, 120).first);
}

TEST_F(Mode7Test, ANewAnimationDropsTheEffect) {
  load_positions();
  ASSERT_EQ(set_fx(R"({"fx":"scroll","speed":10})"), 0u);
  player::advance(0);
  player::advance(1000);
  Anim a;
  ASSERT_EQ(load_anim(a.bytes()), 0u);
  // The new animation redrew the layer, so positions are written again before drawing.
  for (int i = 0; i < kSide * kSide; ++i) player::layer()[i] = static_cast<std::uint16_t>(i);
  draw();
  // The scroll no longer applies: the pixel samples its own position.
  EXPECT_EQ(source(50, 7), std::make_pair(50, 7));
}

}  // namespace
}  // namespace tovik::renderer
