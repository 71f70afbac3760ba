// The desk's QR code: the encoder against the standard's published values (check codewords,
// format and version bits, capacities), its symbols read back by a small reader of the test's
// own (its own field arithmetic, the standard's layout and masks), the penalty rules on
// patterns worked by hand, and the Desk screen drawing the code module for module.
#include "renderer/qr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "renderer/module.h"
#include "renderer/screens.h"
#include "renderer/text_fit.h"
#include "module_input.h"

namespace tovik::renderer {
namespace {

// GF(256) over 0x11D by shifts and adds, not by the encoder's tables.
std::uint8_t gf_times(std::uint8_t a, std::uint8_t b) {
  std::uint32_t product = 0, x = a;
  for (; b != 0; b >>= 1) {
    if ((b & 1) != 0) product ^= x;
    x <<= 1;
    if ((x & 0x100) != 0) x ^= 0x11D;
  }
  return static_cast<std::uint8_t>(product);
}

// A block (data then check codewords) is whole when its polynomial vanishes at 2^0 … 2^(checks-1).
bool whole(const std::vector<std::uint8_t>& block, std::uint32_t checks) {
  std::uint8_t root = 1;
  for (std::uint32_t i = 0; i < checks; ++i, root = gf_times(root, 2)) {
    std::uint8_t value = 0;
    for (const std::uint8_t c : block) value = static_cast<std::uint8_t>(gf_times(value, root) ^ c);
    if (value != 0) return false;
  }
  return true;
}

TEST(QrCheckCodewordsTest, MatchThePublishedExamples) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> data;
    std::vector<std::uint8_t> check;
  };
  const Case cases[] = {
      // The standard's worked example, "01234567" as version 1-M.
      {"01234567 1-M",
       {0x10, 0x20, 0x0C, 0x56, 0x61, 0x80, 0xEC, 0x11, 0xEC, 0x11, 0xEC, 0x11, 0xEC, 0x11, 0xEC, 0x11},
       {165, 36, 212, 193, 237, 54, 199, 135, 44, 85}},
      // "HELLO WORLD" in alphanumeric mode as version 1-M, the usual tutorial example.
      {"HELLO WORLD 1-M",
       {32, 91, 11, 120, 209, 114, 220, 77, 67, 64, 236, 17, 236, 17, 236, 17},
       {196, 35, 39, 119, 235, 215, 231, 226, 93, 23}},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> got(c.check.size());
    qr::check_codewords(c.data.data(), static_cast<std::uint32_t>(c.data.size()), got.data(),
                        static_cast<std::uint32_t>(got.size()));
    EXPECT_EQ(got, c.check) << c.what;
  }
  // Every block length the symbols use gives a whole block.
  for (const std::uint32_t checks : {10u, 16u, 18u, 24u, 26u}) {
    std::vector<std::uint8_t> block(43);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i * 37 + 11);
    std::vector<std::uint8_t> check(checks);
    qr::check_codewords(block.data(), static_cast<std::uint32_t>(block.size()), check.data(), checks);
    block.insert(block.end(), check.begin(), check.end());
    EXPECT_TRUE(whole(block, checks)) << checks;
    block[5] ^= 1;
    EXPECT_FALSE(whole(block, checks)) << checks;
  }
}

// The standard's table of format information for level M, masks 0 to 7, and version 7's bits.
constexpr std::uint32_t kFormatM[8] = {0b101010000010010, 0b101000100100101, 0b101111001111100, 0b101101101001011,
                                       0b100010111111001, 0b100000011001110, 0b100111110010111, 0b100101010100000};
constexpr std::uint32_t kVersion7 = 0b000111110010010100;

TEST(QrBitsTest, FormatAndVersionBitsAreThoseOfTheStandard) {
  for (std::uint32_t mask = 0; mask < 8; ++mask) EXPECT_EQ(qr::format_bits(mask), kFormatM[mask]) << mask;
  EXPECT_EQ(qr::version_bits(7), kVersion7);
}

TEST(QrVersionTest, TheSmallestVersionThatHoldsTheBytes) {
  // Byte-mode capacities of level M: 14, 26, 42, 62, 84, 106 and 122 bytes.
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {
      {1, 1},  {14, 1}, {15, 2}, {26, 2},  {27, 3},  {42, 3},  {43, 4},  {62, 4},
      {63, 5}, {84, 5}, {85, 6}, {106, 6}, {107, 7}, {122, 7}, {123, 0}, {255, 0},
  };
  for (const auto& [bytes, version] : cases) EXPECT_EQ(qr::version_for(bytes), version) << bytes;
  qr::Symbol s;
  EXPECT_FALSE(qr::encode(std::string(123, 'a'), s));
  EXPECT_EQ(s.version, 0);
  EXPECT_FALSE(qr::encode("", s));
  EXPECT_FALSE(qr::encode_masked("a", 8, s));
  ASSERT_TRUE(qr::encode(std::string(122, 'a'), s));
  EXPECT_EQ(s.version, 7);
  EXPECT_EQ(s.size, 45);
}

// ---- A reader of the test's own, from the standard's layout ----

std::uint32_t size_of(std::uint32_t version) { return 17 + 4 * version; }

// Alignment centres, from the standard's table.
const std::vector<std::int32_t> kCentres[8] = {{}, {}, {6, 18}, {6, 22}, {6, 26}, {6, 30}, {6, 34}, {6, 22, 38}};

bool function_module(std::uint32_t version, std::int32_t x, std::int32_t y) {
  const auto n = static_cast<std::int32_t>(size_of(version));
  if ((x < 9 && y < 9) || (x >= n - 8 && y < 9) || (x < 9 && y >= n - 8)) return true;  // finders, format
  if (x == 6 || y == 6) return true;                                                    // timing
  if (version >= 7 && ((x < 6 && y >= n - 11 && y < n - 8) || (y < 6 && x >= n - 11 && x < n - 8))) return true;
  for (const std::int32_t cx : kCentres[version])
    for (const std::int32_t cy : kCentres[version]) {
      const bool on_finder = (cx == 6 && cy == 6) || (cx == 6 && cy == n - 7) || (cx == n - 7 && cy == 6);
      if (!on_finder && std::abs(x - cx) <= 2 && std::abs(y - cy) <= 2) return true;
    }
  return false;
}

bool mask_covers(std::uint32_t mask, std::uint32_t x, std::uint32_t y) {
  const std::uint32_t i = y, j = x;  // the standard's row and column
  switch (mask) {
    case 0: return (i + j) % 2 == 0;
    case 1: return i % 2 == 0;
    case 2: return j % 3 == 0;
    case 3: return (i + j) % 3 == 0;
    case 4: return (i / 2 + j / 3) % 2 == 0;
    case 5: return (i * j) % 2 + (i * j) % 3 == 0;
    case 6: return ((i * j) % 2 + (i * j) % 3) % 2 == 0;
    default: return ((i * j) % 3 + (i + j) % 2) % 2 == 0;
  }
}

// The two copies of the format bits, bit 14 first, as the standard lays them out.
std::uint32_t format_near_top_left(const qr::Symbol& s) {
  std::uint32_t bits = 0;
  for (std::uint32_t x : {0u, 1u, 2u, 3u, 4u, 5u, 7u}) bits = bits << 1 | s.at(x, 8);
  for (std::uint32_t y : {8u, 7u, 5u, 4u, 3u, 2u, 1u, 0u}) bits = bits << 1 | s.at(8, y);
  return bits;
}

std::uint32_t format_split(const qr::Symbol& s) {
  const std::uint32_t n = s.size;
  std::uint32_t bits = 0;
  for (std::uint32_t y = n - 1; y >= n - 7; --y) bits = bits << 1 | s.at(8, y);
  for (std::uint32_t x = n - 8; x < n; ++x) bits = bits << 1 | s.at(x, 8);
  return bits;
}

struct Read {
  bool ok = false;
  std::string why;
  std::string text;
};

Read read_back(const qr::Symbol& s) {
  Read r;
  const std::uint32_t v = s.version;
  if (v < 1 || v > 7 || s.size != size_of(v)) return {false, "bad version or size", {}};
  const std::uint32_t format = format_near_top_left(s);
  if (format_split(s) != format) return {false, "the format copies differ", {}};
  const auto found = std::find(std::begin(kFormatM), std::end(kFormatM), format);
  if (found == std::end(kFormatM)) return {false, "not a level M format", {}};
  const auto mask = static_cast<std::uint32_t>(found - std::begin(kFormatM));

  // Modules in reading order: two-column strips from the right, up then down, past column 6.
  std::vector<std::uint8_t> words;
  std::uint32_t bit = 0, byte = 0;
  const auto n = static_cast<std::int32_t>(s.size);
  bool up = true;
  for (std::int32_t col = n - 1; col > 0; col -= 2, up = !up) {
    if (col == 6) --col;
    for (std::int32_t k = 0; k < n; ++k) {
      const std::int32_t y = up ? n - 1 - k : k;
      for (const std::int32_t x : {col, col - 1}) {
        if (function_module(v, x, y)) continue;
        const bool dark = s.at(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)) !=
                          mask_covers(mask, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
        byte = byte << 1 | (dark ? 1 : 0);
        if (++bit % 8 == 0) {
          words.push_back(static_cast<std::uint8_t>(byte));
          byte = 0;
        }
      }
    }
  }
  // Level M of the standard's table: blocks, data and check codewords per block.
  struct Layout {
    std::uint32_t blocks, data, check;
  };
  constexpr Layout kLayout[8] = {{}, {1, 16, 10}, {1, 28, 16}, {1, 44, 26},
                                 {2, 32, 18}, {2, 43, 24}, {4, 27, 16}, {4, 31, 18}};
  const Layout& l = kLayout[v];
  if (words.size() < l.blocks * (l.data + l.check)) return {false, "too few codewords", {}};
  std::vector<std::uint8_t> data;
  for (std::uint32_t b = 0; b < l.blocks; ++b) {
    std::vector<std::uint8_t> block;
    for (std::uint32_t i = 0; i < l.data; ++i) block.push_back(words[i * l.blocks + b]);
    for (std::uint32_t i = 0; i < l.check; ++i) block.push_back(words[l.blocks * l.data + i * l.blocks + b]);
    if (!whole(block, l.check)) return {false, "block " + std::to_string(b) + " is not whole", {}};
    data.insert(data.end(), block.begin(), block.begin() + l.data);
  }

  std::uint32_t at = 0;
  const auto take = [&](std::uint32_t count) {
    std::uint32_t value = 0;
    for (std::uint32_t i = 0; i < count; ++i, ++at) value = value << 1 | (data[at / 8] >> (7 - at % 8) & 1u);
    return value;
  };
  if (take(4) != 0b0100) return {false, "not byte mode", {}};
  const std::uint32_t length = take(8);
  if (12 + 8 * length > data.size() * 8) return {false, "count past the data", {}};
  for (std::uint32_t i = 0; i < length; ++i) r.text.push_back(static_cast<char>(take(8)));
  const std::uint32_t rest = static_cast<std::uint32_t>(data.size() * 8) - at;
  if (take(rest < 4 ? rest : 4) != 0) return {false, "no terminator", {}};
  while (at % 8 != 0)
    if (take(1) != 0) return {false, "padding bits set", {}};
  for (std::uint32_t k = 0; at < data.size() * 8; ++k)
    if (take(8) != (k % 2 == 0 ? 0xECu : 0x11u)) return {false, "bad pad codeword", {}};
  r.ok = true;
  return r;
}

std::string address(std::size_t bytes) {
  std::string url = "http://tovik-4f2a.local/";
  while (url.size() < bytes) url += static_cast<char>('a' + url.size() % 26);
  url.resize(bytes);
  return url;
}

// An address of this many bytes in fewer characters: three-byte characters after a short host.
std::string wide(std::size_t bytes) {
  std::string url = "http://t.io/";
  while (url.size() + 3 <= bytes) url += "\u20ac";
  url.resize(bytes, 'a');
  return url;
}

TEST(QrEncodeTest, EverySymbolReadsBackToItsText) {
  std::vector<std::string> texts = {"a", "https://x.io", "http://192.168.1.23/", "https://tovik.example/ü/ção?x=1"};
  for (const std::size_t bytes : {14u, 15u, 26u, 27u, 42u, 43u, 62u, 63u, 84u, 85u, 106u, 107u, 121u, 122u})
    texts.push_back(address(bytes));
  for (const std::string& text : texts) {
    qr::Symbol s;
    ASSERT_TRUE(qr::encode(text, s)) << text;
    EXPECT_EQ(s.version, qr::version_for(static_cast<std::uint32_t>(text.size()))) << text;
    const Read r = read_back(s);
    EXPECT_TRUE(r.ok) << text << ": " << r.why;
    EXPECT_EQ(r.text, text);
    // Every mask reads back too, so each of the eight is drawn right, not only the one chosen.
    for (std::uint32_t mask = 0; mask < 8 && text.size() == 27; ++mask) {
      qr::Symbol m;
      ASSERT_TRUE(qr::encode_masked(text, mask, m));
      EXPECT_EQ(m.mask, mask);
      const Read rm = read_back(m);
      EXPECT_TRUE(rm.ok && rm.text == text) << "mask " << mask << ": " << rm.why;
    }
  }
}

TEST(QrEncodeTest, FunctionPatternsStandInPlace) {
  for (const std::uint32_t version : {1u, 2u, 7u}) {
    qr::Symbol s;
    ASSERT_TRUE(qr::encode(address(version == 1 ? 10 : version == 2 ? 20 : 120), s));
    ASSERT_EQ(s.version, version);
    const std::int32_t n = s.size;
    const auto module = [&](std::int32_t x, std::int32_t y) {
      return s.at(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
    };
    // Finders: a dark ring, a light ring, a 3 × 3 dark core; a light separator outside.
    for (const auto& [fx, fy] : {std::pair{0, 0}, std::pair{n - 7, 0}, std::pair{0, n - 7}}) {
      for (std::int32_t dy = -1; dy <= 7; ++dy)
        for (std::int32_t dx = -1; dx <= 7; ++dx) {
          const std::int32_t x = fx + dx, y = fy + dy;
          if (x < 0 || y < 0 || x >= n || y >= n) continue;
          const bool separator = dx == -1 || dy == -1 || dx == 7 || dy == 7;
          const bool ring = dx == 0 || dy == 0 || dx == 6 || dy == 6;
          const bool core = dx >= 2 && dx <= 4 && dy >= 2 && dy <= 4;
          EXPECT_EQ(module(x, y), !separator && (ring || core)) << "version " << version << " at " << x << "," << y;
        }
    }
    for (std::int32_t i = 8; i < n - 8; ++i) {
      EXPECT_EQ(module(i, 6), i % 2 == 0) << "timing row, version " << version << " at " << i;
      EXPECT_EQ(module(6, i), i % 2 == 0) << "timing column, version " << version << " at " << i;
    }
    EXPECT_TRUE(module(8, n - 8)) << "the dark module";
    EXPECT_EQ(format_near_top_left(s), kFormatM[s.mask]);
    EXPECT_EQ(format_split(s), kFormatM[s.mask]);
    // Alignment patterns: dark centre and outer ring, light ring between.
    const std::vector<std::int32_t>& centres = kCentres[version];
    for (const std::int32_t cx : centres)
      for (const std::int32_t cy : centres) {
        if ((cx == 6 && cy == 6) || (cx == 6 && cy == n - 7) || (cx == n - 7 && cy == 6)) continue;
        for (std::int32_t dy = -2; dy <= 2; ++dy)
          for (std::int32_t dx = -2; dx <= 2; ++dx)
            EXPECT_EQ(module(cx + dx, cy + dy), std::max(std::abs(dx), std::abs(dy)) != 1)
                << "alignment " << cx << "," << cy << " of version " << version;
      }
    // Version 7 and up: bit i of the version at (i / 3, n - 11 + i % 3) and mirrored.
    if (version >= 7) {
      std::uint32_t below = 0, right = 0;
      for (std::int32_t i = 17; i >= 0; --i) {
        below = below << 1 | module(i / 3, n - 11 + i % 3);
        right = right << 1 | module(n - 11 + i % 3, i / 3);
      }
      EXPECT_EQ(below, kVersion7);
      EXPECT_EQ(right, kVersion7);
    }
  }
}

TEST(QrEncodeTest, ChoosesTheMaskOfLeastPenalty) {
  for (const std::string& text : {address(20), address(60), address(122)}) {
    qr::Symbol chosen;
    ASSERT_TRUE(qr::encode(text, chosen));
    for (std::uint32_t mask = 0; mask < 8; ++mask) {
      qr::Symbol other;
      ASSERT_TRUE(qr::encode_masked(text, mask, other));
      EXPECT_LE(qr::penalty(chosen), qr::penalty(other)) << text.size() << " bytes, mask " << mask;
    }
  }
}

// Symbols of 21 × 21 modules made by hand, their penalties worked out on paper.
qr::Symbol checkerboard() {
  qr::Symbol s;
  s.version = 1;
  s.size = 21;
  for (std::uint32_t y = 0; y < 21; ++y)
    for (std::uint32_t x = 0; x < 21; ++x) s.dark[y * 21 + x] = (x + y) % 2 == 0;
  return s;
}

TEST(QrPenaltyTest, EachRuleScoresAsTheStandardSays) {
  // 221 of 441 dark, no run, no block, no finder look.
  EXPECT_EQ(qr::penalty(checkerboard()), 0u);

  qr::Symbol light = checkerboard();
  std::memset(light.dark, 0, sizeof light.dark);
  // 42 runs of 21 (3 + 16 each), 400 blocks of 2 × 2 (3 each), none dark: 50 % off, 9 steps past.
  EXPECT_EQ(qr::penalty(light), 42u * 19 + 400 * 3 + 90);

  qr::Symbol run = checkerboard();
  for (std::uint32_t x = 0; x < 7; ++x) run.dark[10 * 21 + x] = 1;  // a run of seven: 3 + 2
  EXPECT_EQ(qr::penalty(run), 5u);

  qr::Symbol block = checkerboard();
  for (std::uint32_t i : {10u * 21 + 10, 10u * 21 + 11, 11u * 21 + 10, 11u * 21 + 11}) block.dark[i] = 1;
  EXPECT_EQ(qr::penalty(block), 3u);

  qr::Symbol look = checkerboard();
  const std::uint8_t finder_look[11] = {0, 0, 0, 0, 1, 0, 1, 1, 1, 0, 1};
  for (std::uint32_t x = 0; x < 11; ++x) look.dark[10 * 21 + x] = finder_look[x];
  EXPECT_EQ(qr::penalty(look), 40u);
}

// ---- The Desk screen ----

constexpr std::uint32_t kDeskWall = 1'781'047'200;

// The Desk a minute after a snapshot with this address, with these settings.
std::vector<std::uint16_t> desk(const std::string& config, const std::string& url) {
  reset();
  tovik_screen_tz(put("UTC"));
  EXPECT_EQ(tovik_screen_config(put(config)), 0u) << config;
  tovik_screen_tick(0, kDeskWall);
  std::string snapshot = R"({"v":1,"seq":1,"now":1781047200,"dev":{"url":")" + url + R"("}})";
  EXPECT_EQ(tovik_screen_feed(put(snapshot), 1'000), 0u);
  EXPECT_EQ(tovik_screen_tick(2'000, kDeskWall), screens::kMain);
  EXPECT_EQ(tovik_screen_tick(70'000, kDeskWall + 68), screens::kDesk);
  const std::uint16_t* fb = tovik_screen_fb();
  std::vector<std::uint16_t> picture(fb, fb + kScreenWidth * kScreenHeight);
  reset();
  return picture;
}

constexpr const char* kOn = R"({"petMin":1,"sleepMin":0,"deskQr":true})";
constexpr const char* kOff = R"({"petMin":1,"sleepMin":0})";

TEST(DeskQrTest, TheDeskDrawsTheAddressModuleForModuleInsideAQuietZone) {
  for (const std::string& url : {std::string("http://tovik-4f2a.local/"), address(65), wide(100), address(122)}) {
    const std::vector<std::uint16_t> picture = desk(kOn, url);
    qr::Symbol s;
    ASSERT_TRUE(qr::encode(url, s));
    // The card: the box of pure white.
    std::int32_t left = 240, top = 240, right = -1, bottom = -1;
    for (std::int32_t y = 0; y < 240; ++y)
      for (std::int32_t x = 0; x < 240; ++x)
        if (picture[y * 240 + x] == 0xFFFF) {
          left = std::min(left, x), right = std::max(right, x);
          top = std::min(top, y), bottom = std::max(bottom, y);
        }
    ASSERT_GE(right, left) << "no card";
    const std::int32_t side = right - left + 1, modules = s.size + 8;
    ASSERT_EQ(bottom - top + 1, side);
    ASSERT_EQ(side % modules, 0) << "modules of whole pixels";
    const std::int32_t px = side / modules;
    EXPECT_GE(px, 3) << "large enough to scan";
    // Each module a square of one colour: black where the symbol is dark, white elsewhere,
    // with four light modules all round.
    for (std::int32_t my = 0; my < modules; ++my)
      for (std::int32_t mx = 0; mx < modules; ++mx) {
        const bool inside = mx >= 4 && my >= 4 && mx < modules - 4 && my < modules - 4;
        const bool dark = inside && s.at(static_cast<std::uint32_t>(mx - 4), static_cast<std::uint32_t>(my - 4));
        // The card's rounded corners take a pixel or two of the quiet zone's outer corners.
        const bool corner = (mx == 0 || mx == modules - 1) && (my == 0 || my == modules - 1);
        for (std::int32_t y = 0; y < px && !corner; ++y)
          for (std::int32_t x = 0; x < px; ++x)
            ASSERT_EQ(picture[(top + my * px + y) * 240 + left + mx * px + x], dark ? 0x0000 : 0xFFFF)
                << url << ": module " << mx << "," << my << " pixel " << x << "," << y;
      }
  }
}

TEST(DeskQrTest, WithoutAnAddressTheDeskIsAsBeforeAndOneTooLongIsSaid) {
  const std::vector<std::uint16_t> plain = desk(kOff, "http://tovik-4f2a.local/");
  EXPECT_EQ(std::count(plain.begin(), plain.end(), 0xFFFF), 0) << "no card without deskQr";
  EXPECT_TRUE(desk(kOn, "") == plain);
  EXPECT_TRUE(desk(kOff, address(123)) == plain);
  EXPECT_TRUE(desk(kOn, wide(122)) != plain) << "the longest that fits";
  for (const std::string& url : {address(123), wide(123)}) {
    std::vector<std::string> texts;
    listen_to_texts([](std::string_view t, void* c) { static_cast<std::vector<std::string>*>(c)->emplace_back(t); },
                    &texts);
    const std::vector<std::uint16_t> said = desk(kOn, url);
    listen_to_texts(nullptr, nullptr);
    EXPECT_EQ(std::count(said.begin(), said.end(), 0xFFFF), 0) << "no card for " << url;
    EXPECT_NE(std::find(texts.begin(), texts.end(), "This address is too long for a QR code"), texts.end()) << url;
  }
}

}  // namespace
}  // namespace tovik::renderer
