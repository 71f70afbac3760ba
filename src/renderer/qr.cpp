#include "renderer/qr.h"

namespace tovik::renderer::qr {
namespace {

// Level M of versions 1 to 7: every block of a version holds the same number of data codewords,
// so one row says it all.
struct Blocks {
  std::uint8_t data;    // data codewords per block
  std::uint8_t check;   // check codewords per block
  std::uint8_t count;   // blocks
};
constexpr Blocks kBlocks[kMaxVersion + 1] = {
    {0, 0, 0}, {16, 10, 1}, {28, 16, 1}, {44, 26, 1}, {32, 18, 2}, {43, 24, 2}, {27, 16, 4}, {31, 18, 4},
};
constexpr std::uint32_t kMaxData = 124;   // data codewords of version 7-M
constexpr std::uint32_t kMaxTotal = 196;  // all codewords of version 7
constexpr std::uint32_t kMaxCheck = 30;   // the longest generator the standard uses

// Centres of the alignment patterns along each axis.
constexpr std::uint8_t kAlignCount[kMaxVersion + 1] = {0, 0, 2, 2, 2, 2, 2, 3};
constexpr std::uint8_t kAlign[kMaxVersion + 1][3] = {
    {}, {}, {6, 18}, {6, 22}, {6, 26}, {6, 30}, {6, 34}, {6, 22, 38},
};

// GF(256) with the field polynomial x^8 + x^4 + x^3 + x^2 + 1.
struct Field {
  std::uint8_t exp[256] = {};
  std::uint8_t log[256] = {};
};

constexpr Field make_field() {
  Field f;
  std::uint32_t x = 1;
  for (std::uint32_t i = 0; i < 255; ++i) {
    f.exp[i] = static_cast<std::uint8_t>(x);
    f.log[x] = static_cast<std::uint8_t>(i);
    x <<= 1;
    if ((x & 0x100) != 0) x ^= 0x11D;
  }
  f.exp[255] = f.exp[0];
  return f;
}
constexpr Field kField = make_field();

std::uint8_t times(std::uint8_t a, std::uint8_t b) {
  if (a == 0 || b == 0) return 0;
  return kField.exp[(kField.log[a] + kField.log[b]) % 255];
}

std::uint32_t data_bytes(std::uint32_t version) { return kBlocks[version].data * kBlocks[version].count; }

// What a symbol's data holds in byte mode: the mode, an 8-bit count, the bytes.
std::uint32_t capacity(std::uint32_t version) { return (data_bytes(version) * 8 - 12) / 8; }

class Bits {
 public:
  explicit Bits(std::uint8_t* bytes) : bytes_(bytes) {}
  void put(std::uint32_t value, std::uint32_t count) {
    for (std::uint32_t i = count; i-- > 0; ++used_)
      if ((value >> i & 1u) != 0) bytes_[used_ / 8] = static_cast<std::uint8_t>(bytes_[used_ / 8] | 0x80u >> used_ % 8);
  }
  std::uint32_t used() const { return used_; }

 private:
  std::uint8_t* bytes_;
  std::uint32_t used_ = 0;
};

// The data and check codewords in the order they are drawn: the blocks interleaved.
void codewords(std::string_view text, std::uint32_t version, std::uint8_t* out) {
  const Blocks& b = kBlocks[version];
  const std::uint32_t total = data_bytes(version);
  std::uint8_t data[kMaxData] = {};
  Bits bits(data);
  bits.put(0b0100, 4);
  bits.put(static_cast<std::uint32_t>(text.size()), 8);
  for (const char c : text) bits.put(static_cast<unsigned char>(c), 8);
  const std::uint32_t room = total * 8 - bits.used();
  bits.put(0, room < 4 ? room : 4);  // the terminator, cut short when the data fills the symbol
  bits.put(0, (8 - bits.used() % 8) % 8);
  for (std::uint32_t at = bits.used() / 8, k = 0; at < total; ++at, ++k) data[at] = k % 2 == 0 ? 0xEC : 0x11;

  std::uint8_t check[4][kMaxCheck] = {};
  for (std::uint32_t block = 0; block < b.count; ++block)
    check_codewords(data + block * b.data, b.data, check[block], b.check);
  std::uint32_t n = 0;
  for (std::uint32_t i = 0; i < b.data; ++i)
    for (std::uint32_t block = 0; block < b.count; ++block) out[n++] = data[block * b.data + i];
  for (std::uint32_t i = 0; i < b.check; ++i)
    for (std::uint32_t block = 0; block < b.count; ++block) out[n++] = check[block][i];
}

// The symbol being built, with the modules the data may not use marked.
class Grid {
 public:
  explicit Grid(Symbol& s) : s_(s) {}

  void set(std::int32_t x, std::int32_t y, bool dark) {
    if (x < 0 || y < 0 || x >= s_.size || y >= s_.size) return;
    s_.dark[y * s_.size + x] = dark ? 1 : 0;
    fixed_[y * s_.size + x] = 1;
  }
  bool fixed(std::uint32_t x, std::uint32_t y) const { return fixed_[y * s_.size + x] != 0; }
  Symbol& symbol() { return s_; }

 private:
  Symbol& s_;
  std::uint8_t fixed_[kMaxSize * kMaxSize] = {};
};

std::int32_t distance(std::int32_t dx, std::int32_t dy) {
  const std::int32_t ax = dx < 0 ? -dx : dx, ay = dy < 0 ? -dy : dy;
  return ax > ay ? ax : ay;
}

// A finder with its light separator: rings 0, 1 and 3 dark round its centre.
void finder(Grid& g, std::int32_t cx, std::int32_t cy) {
  for (std::int32_t dy = -4; dy <= 4; ++dy)
    for (std::int32_t dx = -4; dx <= 4; ++dx) {
      const std::int32_t d = distance(dx, dy);
      g.set(cx + dx, cy + dy, d != 2 && d != 4);
    }
}

void alignment(Grid& g, std::int32_t cx, std::int32_t cy) {
  for (std::int32_t dy = -2; dy <= 2; ++dy)
    for (std::int32_t dx = -2; dx <= 2; ++dx) g.set(cx + dx, cy + dy, distance(dx, dy) != 1);
}

void draw_format(Grid& g, std::uint32_t mask) {
  const std::uint32_t bits = format_bits(mask);
  const std::int32_t n = g.symbol().size;
  const auto bit = [bits](std::int32_t i) { return (bits >> i & 1u) != 0; };
  // Round the top-left finder: down column 8, then along row 8 to the left (skipping the timing).
  for (std::int32_t i = 0; i <= 5; ++i) g.set(8, i, bit(i));
  g.set(8, 7, bit(6));
  g.set(8, 8, bit(7));
  g.set(7, 8, bit(8));
  for (std::int32_t i = 9; i < 15; ++i) g.set(14 - i, 8, bit(i));
  // The copy split between the other two finders.
  for (std::int32_t i = 0; i < 8; ++i) g.set(n - 1 - i, 8, bit(i));
  for (std::int32_t i = 8; i < 15; ++i) g.set(8, n - 15 + i, bit(i));
  g.set(8, n - 8, true);  // always dark
}

void draw_version(Grid& g, std::uint32_t version) {
  if (version < 7) return;
  const std::uint32_t bits = version_bits(version);
  const std::int32_t n = g.symbol().size;
  for (std::int32_t i = 0; i < 18; ++i) {
    const bool dark = (bits >> i & 1u) != 0;
    const std::int32_t a = n - 11 + i % 3, b = i / 3;
    g.set(a, b, dark);
    g.set(b, a, dark);
  }
}

void function_patterns(Grid& g, std::uint32_t version) {
  const std::int32_t n = g.symbol().size;
  for (std::int32_t i = 0; i < n; ++i) {
    g.set(6, i, i % 2 == 0);
    g.set(i, 6, i % 2 == 0);
  }
  finder(g, 3, 3);
  finder(g, n - 4, 3);
  finder(g, 3, n - 4);
  const std::uint32_t count = kAlignCount[version];
  for (std::uint32_t i = 0; i < count; ++i)
    for (std::uint32_t j = 0; j < count; ++j) {
      const bool corner = (i == 0 && j == 0) || (i == 0 && j == count - 1) || (i == count - 1 && j == 0);
      if (!corner) alignment(g, kAlign[version][i], kAlign[version][j]);
    }
  draw_format(g, 0);  // reserves the cells; the chosen mask's bits replace these
  draw_version(g, version);
}

// The data's bits in two-column strips from the right, up and down in turn, round what is fixed.
void place(Grid& g, const std::uint8_t* words, std::uint32_t count) {
  Symbol& s = g.symbol();
  const std::int32_t n = s.size;
  std::uint32_t bit = 0;
  for (std::int32_t right = n - 1; right >= 1; right -= 2) {
    if (right == 6) right = 5;  // the vertical timing pattern has no strip
    const bool upward = ((right + 1) & 2) == 0;
    for (std::int32_t step = 0; step < n; ++step) {
      const std::int32_t y = upward ? n - 1 - step : step;
      for (std::int32_t x = right; x >= right - 1; --x) {
        if (g.fixed(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y))) continue;
        // Remainder bits past the last codeword stay light.
        const bool dark = bit < count * 8 && (words[bit / 8] >> (7 - bit % 8) & 1u) != 0;
        s.dark[y * n + x] = dark ? 1 : 0;
        ++bit;
      }
    }
  }
}

bool masked(std::uint32_t mask, std::uint32_t x, std::uint32_t y) {
  switch (mask) {
    case 0: return (x + y) % 2 == 0;
    case 1: return y % 2 == 0;
    case 2: return x % 3 == 0;
    case 3: return (x + y) % 3 == 0;
    case 4: return (y / 2 + x / 3) % 2 == 0;
    case 5: return x * y % 2 + x * y % 3 == 0;
    case 6: return (x * y % 2 + x * y % 3) % 2 == 0;
    default: return ((x + y) % 2 + x * y % 3) % 2 == 0;
  }
}

// Flips the data modules a mask covers; flipping again takes the mask off.
void flip(Grid& g, std::uint32_t mask) {
  Symbol& s = g.symbol();
  for (std::uint32_t y = 0; y < s.size; ++y)
    for (std::uint32_t x = 0; x < s.size; ++x)
      if (!g.fixed(x, y) && masked(mask, x, y)) s.dark[y * s.size + x] ^= 1;
}

// Builds the symbol with the given mask, or with the least penalised one when mask is above 7.
bool build(std::string_view text, std::uint32_t mask, Symbol& out) {
  out = Symbol{};
  const std::uint32_t version = version_for(static_cast<std::uint32_t>(text.size()));
  if (text.empty() || version == 0) return false;
  out.version = static_cast<std::uint8_t>(version);
  out.size = static_cast<std::uint8_t>(17 + 4 * version);
  std::uint8_t words[kMaxTotal] = {};
  codewords(text, version, words);
  Grid g(out);
  function_patterns(g, version);
  place(g, words, (kBlocks[version].data + kBlocks[version].check) * kBlocks[version].count);
  if (mask > 7) {
    std::uint32_t least = 0xFFFFFFFFu;
    for (std::uint32_t m = 0; m < 8; ++m) {
      flip(g, m);
      draw_format(g, m);
      const std::uint32_t score = penalty(out);
      if (score < least) {
        least = score;
        mask = m;
      }
      flip(g, m);
    }
  }
  flip(g, mask);
  draw_format(g, mask);
  out.mask = static_cast<std::uint8_t>(mask);
  return true;
}

}  // namespace

std::uint32_t version_for(std::uint32_t bytes) {
  for (std::uint32_t v = 1; v <= kMaxVersion; ++v)
    if (bytes <= capacity(v)) return v;
  return 0;
}

void check_codewords(const std::uint8_t* data, std::uint32_t length, std::uint8_t* out, std::uint32_t count) {
  if (count == 0 || count > kMaxCheck) return;
  // The generator (x - 2^0)(x - 2^1)…, highest power first and monic: gen[0] is 1.
  std::uint8_t gen[kMaxCheck + 1] = {1};
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t root = kField.exp[i];
    gen[i + 1] = times(gen[i], root);
    for (std::uint32_t j = i; j >= 1; --j) gen[j] = static_cast<std::uint8_t>(gen[j] ^ times(gen[j - 1], root));
  }
  for (std::uint32_t i = 0; i < count; ++i) out[i] = 0;
  for (std::uint32_t i = 0; i < length; ++i) {
    const std::uint8_t factor = static_cast<std::uint8_t>(data[i] ^ out[0]);
    for (std::uint32_t j = 0; j + 1 < count; ++j)
      out[j] = static_cast<std::uint8_t>(out[j + 1] ^ times(gen[j + 1], factor));
    out[count - 1] = times(gen[count], factor);
  }
}

std::uint32_t format_bits(std::uint32_t mask) {
  const std::uint32_t data = mask & 7u;  // level M is 00 in the two bits above the mask
  std::uint32_t rem = data;
  for (int i = 0; i < 10; ++i) rem = (rem << 1) ^ ((rem >> 9) * 0x537u);
  return (data << 10 | rem) ^ 0x5412u;
}

std::uint32_t version_bits(std::uint32_t version) {
  std::uint32_t rem = version;
  for (int i = 0; i < 12; ++i) rem = (rem << 1) ^ ((rem >> 11) * 0x1F25u);
  return version << 12 | rem;
}

std::uint32_t penalty(const Symbol& s) {
  const std::uint32_t n = s.size;
  std::uint32_t score = 0;
  // Rows (line 0) and columns (line 1).
  for (std::uint32_t line = 0; line < 2; ++line) {
    for (std::uint32_t a = 0; a < n; ++a) {
      const auto module = [&](std::uint32_t b) { return line == 0 ? s.at(b, a) : s.at(a, b); };
      std::uint32_t run = 1;
      for (std::uint32_t b = 1; b <= n; ++b) {
        if (b < n && module(b) == module(b - 1)) {
          ++run;
          continue;
        }
        if (run >= 5) score += 3 + (run - 5);
        run = 1;
      }
      // A finder's look: dark-light-dark-dark-dark-light-dark with four light modules on one side.
      constexpr bool kLook[11] = {true, false, true, true, true, false, true, false, false, false, false};
      for (std::uint32_t b = 0; b + 11 <= n; ++b) {
        bool ahead = true, behind = true;
        for (std::uint32_t k = 0; k < 11; ++k) {
          ahead = ahead && module(b + k) == kLook[k];
          behind = behind && module(b + k) == kLook[10 - k];
        }
        score += (ahead ? 40 : 0) + (behind ? 40 : 0);
      }
    }
  }
  std::uint32_t dark = 0;
  for (std::uint32_t y = 0; y < n; ++y)
    for (std::uint32_t x = 0; x < n; ++x) {
      dark += s.at(x, y) ? 1 : 0;
      if (x + 1 < n && y + 1 < n) {
        const bool c = s.at(x, y);
        if (s.at(x + 1, y) == c && s.at(x, y + 1) == c && s.at(x + 1, y + 1) == c) score += 3;
      }
    }
  // Ten points for every 5 % band between half and the dark share (a share on a band's edge
  // counts in the band nearer half).
  const std::uint32_t total = n * n;
  const std::uint32_t off = dark * 20 > total * 10 ? dark * 20 - total * 10 : total * 10 - dark * 20;
  if (off > 0) score += 10 * ((off + total - 1) / total - 1);
  return score;
}

bool encode(std::string_view text, Symbol& out) { return build(text, 8, out); }

bool encode_masked(std::string_view text, std::uint32_t mask, Symbol& out) {
  if (mask > 7) {
    out = Symbol{};
    return false;
  }
  return build(text, mask, out);
}

}  // namespace tovik::renderer::qr
