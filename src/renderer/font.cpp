/*
 * Turns UTF-8 text into pixels with a small bitmap font. The glyph pictures in kArt are packed
 * into bit rows at compile time and checked by a static_assert. ASCII is found by index and the
 * other pictures by a linear scan, while accented Latin-1 letters are built on demand by ORing a
 * two-row mark onto a base glyph. next_code_point feeds every walk over text, advance and measure
 * size text from glyph widths, and draw paints each run of set columns as one clipped rectangle
 * through gfx::fill_rect. All tables are constant, so the functions share no changing state.
 */
#include "renderer/font.h"

namespace tovik::renderer::font {
namespace {

// Glyphs are drawn here as pictures, nine rows each: the seven body rows (cap height) and the
// two rows below the baseline. Every row of a glyph has the glyph's width.
struct Art {
  // The Unicode code point the picture stands for; art_is_sound requires the first 95 entries to
  // be ' ' to '~' in order.
  std::uint32_t code_point;
  // Picture rows from top to bottom, '#' for an inked column and '.' for a blank one; art row 0
  // becomes grid row 3, so the three grid rows above it stay free for accents.
  const char* rows[9];
};

// Order matters: printable ASCII must come first and in code point order, because plain_glyph
// indexes it directly. The kReplacement box must be present, because glyph and advance fall back
// to it without a null check.
constexpr Art kArt[] = {
    {' ', {"...", "...", "...", "...", "...", "...", "...", "...", "..."}},
    {'!', {"#", "#", "#", "#", "#", ".", "#", ".", "."}},
    {'"', {"#.#", "#.#", "...", "...", "...", "...", "...", "...", "..."}},
    {'#', {".#.#.", ".#.#.", "#####", ".#.#.", "#####", ".#.#.", ".#.#.", ".....", "....."}},
    {'$', {"..#..", ".####", "#.#..", ".###.", "..#.#", "####.", "..#..", ".....", "....."}},
    {'%', {"##..#", "##..#", "...#.", "..#..", ".#...", "#..##", "#..##", ".....", "....."}},
    {'&', {".##..", "#..#.", "#.#..", ".#...", "#.#.#", "#..#.", ".##.#", ".....", "....."}},
    {'\'', {"#", "#", ".", ".", ".", ".", ".", ".", "."}},
    {'(', {"..#", ".#.", "#..", "#..", "#..", ".#.", "..#", "...", "..."}},
    {')', {"#..", ".#.", "..#", "..#", "..#", ".#.", "#..", "...", "..."}},
    {'*', {".....", "..#..", "#.#.#", ".###.", "#.#.#", "..#..", ".....", ".....", "....."}},
    {'+', {".....", "..#..", "..#..", "#####", "..#..", "..#..", ".....", ".....", "....."}},
    {',', {"..", "..", "..", "..", "..", ".#", ".#", "#.", ".."}},
    {'-', {"....", "....", "....", "####", "....", "....", "....", "....", "...."}},
    {'.', {".", ".", ".", ".", ".", ".", "#", ".", "."}},
    {'/', {"....#", "...#.", "...#.", "..#..", ".#...", ".#...", "#....", ".....", "....."}},
    {'0', {".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###.", ".....", "....."}},
    {'1', {".#.", "##.", ".#.", ".#.", ".#.", ".#.", "###", "...", "..."}},
    {'2', {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####", ".....", "....."}},
    {'3', {"#####", "...#.", "..#..", "...#.", "....#", "#...#", ".###.", ".....", "....."}},
    {'4', {"...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#.", ".....", "....."}},
    {'5', {"#####", "#....", "####.", "....#", "....#", "#...#", ".###.", ".....", "....."}},
    {'6', {"..##.", ".#...", "#....", "####.", "#...#", "#...#", ".###.", ".....", "....."}},
    {'7', {"#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#...", ".....", "....."}},
    {'8', {".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###.", ".....", "....."}},
    {'9', {".###.", "#...#", "#...#", ".####", "....#", "...#.", ".##..", ".....", "....."}},
    {':', {".", ".", "#", ".", ".", ".", "#", ".", "."}},
    {';', {"..", "..", ".#", "..", "..", ".#", ".#", "#.", ".."}},
    {'<', {"...#", "..#.", ".#..", "#...", ".#..", "..#.", "...#", "....", "...."}},
    {'=', {"....", "....", "####", "....", "####", "....", "....", "....", "...."}},
    {'>', {"#...", ".#..", "..#.", "...#", "..#.", ".#..", "#...", "....", "...."}},
    {'?', {".###.", "#...#", "....#", "...#.", "..#..", ".....", "..#..", ".....", "....."}},
    {'@', {".###.", "#...#", "#.###", "#.#.#", "#.###", "#....", ".###.", ".....", "....."}},
    {'A', {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#", ".....", "....."}},
    {'B', {"####.", "#...#", "#...#", "####.", "#...#", "#...#", "####.", ".....", "....."}},
    {'C', {".###.", "#...#", "#....", "#....", "#....", "#...#", ".###.", ".....", "....."}},
    {'D', {"####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####.", ".....", "....."}},
    {'E', {"#####", "#....", "#....", "####.", "#....", "#....", "#####", ".....", "....."}},
    {'F', {"#####", "#....", "#....", "####.", "#....", "#....", "#....", ".....", "....."}},
    {'G', {".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".####", ".....", "....."}},
    {'H', {"#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#", ".....", "....."}},
    {'I', {"###", ".#.", ".#.", ".#.", ".#.", ".#.", "###", "...", "..."}},
    {'J', {"..###", "...#.", "...#.", "...#.", "...#.", "#..#.", ".##..", ".....", "....."}},
    {'K', {"#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#", ".....", "....."}},
    {'L', {"#....", "#....", "#....", "#....", "#....", "#....", "#####", ".....", "....."}},
    {'M', {"#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#", ".....", "....."}},
    {'N', {"#...#", "#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#", ".....", "....."}},
    {'O', {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###.", ".....", "....."}},
    {'P', {"####.", "#...#", "#...#", "####.", "#....", "#....", "#....", ".....", "....."}},
    {'Q', {".###.", "#...#", "#...#", "#...#", "#.#.#", "#..#.", ".##.#", ".....", "....."}},
    {'R', {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#", ".....", "....."}},
    {'S', {".####", "#....", "#....", ".###.", "....#", "....#", "####.", ".....", "....."}},
    {'T', {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#..", ".....", "....."}},
    {'U', {"#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###.", ".....", "....."}},
    {'V', {"#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#..", ".....", "....."}},
    {'W', {"#...#", "#...#", "#...#", "#.#.#", "#.#.#", "#.#.#", ".#.#.", ".....", "....."}},
    {'X', {"#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#", ".....", "....."}},
    {'Y', {"#...#", "#...#", ".#.#.", "..#..", "..#..", "..#..", "..#..", ".....", "....."}},
    {'Z', {"#####", "....#", "...#.", "..#..", ".#...", "#....", "#####", ".....", "....."}},
    {'[', {"###", "#..", "#..", "#..", "#..", "#..", "###", "...", "..."}},
    {'\\', {"#....", ".#...", ".#...", "..#..", "...#.", "...#.", "....#", ".....", "....."}},
    {']', {"###", "..#", "..#", "..#", "..#", "..#", "###", "...", "..."}},
    {'^', {"..#..", ".#.#.", "#...#", ".....", ".....", ".....", ".....", ".....", "....."}},
    {'_', {".....", ".....", ".....", ".....", ".....", ".....", ".....", "#####", "....."}},
    {'`', {"#.", ".#", "..", "..", "..", "..", "..", "..", ".."}},
    {'a', {".....", ".....", ".###.", "....#", ".####", "#...#", ".####", ".....", "....."}},
    {'b', {"#....", "#....", "####.", "#...#", "#...#", "#...#", "####.", ".....", "....."}},
    {'c', {"....", "....", ".###", "#...", "#...", "#...", ".###", "....", "...."}},
    {'d', {"....#", "....#", ".####", "#...#", "#...#", "#...#", ".####", ".....", "....."}},
    {'e', {".....", ".....", ".###.", "#...#", "#####", "#....", ".###.", ".....", "....."}},
    {'f', {"..##", ".#..", "####", ".#..", ".#..", ".#..", ".#..", "....", "...."}},
    {'g', {".....", ".....", ".####", "#...#", "#...#", "#...#", ".####", "....#", ".###."}},
    {'h', {"#....", "#....", "#.##.", "##..#", "#...#", "#...#", "#...#", ".....", "....."}},
    {'i', {".#.", "...", "##.", ".#.", ".#.", ".#.", "###", "...", "..."}},
    {'j', {"..#", "...", ".##", "..#", "..#", "..#", "..#", "#.#", ".#."}},
    {'k', {"#...", "#...", "#..#", "#.#.", "##..", "#.#.", "#..#", "....", "...."}},
    {'l', {"##.", ".#.", ".#.", ".#.", ".#.", ".#.", "###", "...", "..."}},
    {'m', {".....", ".....", "##.#.", "#.#.#", "#.#.#", "#.#.#", "#.#.#", ".....", "....."}},
    {'n', {".....", ".....", "#.##.", "##..#", "#...#", "#...#", "#...#", ".....", "....."}},
    {'o', {".....", ".....", ".###.", "#...#", "#...#", "#...#", ".###.", ".....", "....."}},
    {'p', {".....", ".....", "####.", "#...#", "#...#", "#...#", "####.", "#....", "#...."}},
    {'q', {".....", ".....", ".####", "#...#", "#...#", "#...#", ".####", "....#", "....#"}},
    {'r', {"....", "....", "#.##", "##..", "#...", "#...", "#...", "....", "...."}},
    {'s', {".....", ".....", ".####", "#....", ".###.", "....#", "####.", ".....", "....."}},
    {'t', {".#..", ".#..", "####", ".#..", ".#..", ".#..", "..##", "....", "...."}},
    {'u', {".....", ".....", "#...#", "#...#", "#...#", "#..##", ".##.#", ".....", "....."}},
    {'v', {".....", ".....", "#...#", "#...#", "#...#", ".#.#.", "..#..", ".....", "....."}},
    {'w', {".....", ".....", "#...#", "#...#", "#.#.#", "#.#.#", ".#.#.", ".....", "....."}},
    {'x', {".....", ".....", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", ".....", "....."}},
    {'y', {".....", ".....", "#...#", "#...#", "#...#", "#...#", ".####", "....#", ".###."}},
    {'z', {".....", ".....", "#####", "...#.", "..#..", ".#...", "#####", ".....", "....."}},
    {'{', {"..#", ".#.", ".#.", "#..", ".#.", ".#.", "..#", "...", "..."}},
    {'|', {"#", "#", "#", "#", "#", "#", "#", "#", "."}},
    {'}', {"#..", ".#.", ".#.", "..#", ".#.", ".#.", "#..", "...", "..."}},
    {'~', {".....", ".....", ".#...", "#.#.#", "...#.", ".....", ".....", ".....", "....."}},
    // Beyond ASCII.
    {0x00A1, {".", ".", "#", ".", "#", "#", "#", "#", "#"}},  // inverted exclamation mark
    {0x00AB, {".....", ".....", "..#.#", ".#.#.", "#.#..", ".#.#.", "..#.#", ".....", "....."}},
    {0x00B7, {".", ".", ".", "#", ".", ".", ".", ".", "."}},  // middle dot
    {0x00B0, {".#.", "#.#", ".#.", "...", "...", "...", "...", "...", "..."}},  // degree
    {0x00BB, {".....", ".....", "#.#..", ".#.#.", "..#.#", ".#.#.", "#.#..", ".....", "....."}},
    {0x00BF, {".....", ".....", "..#..", ".....", "..#..", ".#...", "#....", "#...#", ".###."}},
    {0x00DF, {".##..", "#..#.", "#..#.", "#.##.", "#...#", "#...#", "#.##.", ".....", "....."}},  // sharp s
    {0x0131, {"...", "...", "##.", ".#.", ".#.", ".#.", "###", "...", "..."}},  // dotless i
    {0x2013, {"....", "....", "....", "####", "....", "....", "....", "....", "...."}},  // en dash
    {0x2014, {"......", "......", "......", "######", "......", "......", "......", "......", "......"}},
    {0x2018, {".#", "#.", "#.", "..", "..", "..", "..", "..", ".."}},
    {0x2019, {".#", ".#", "#.", "..", "..", "..", "..", "..", ".."}},
    {0x201C, {".#.#", "#.#.", "#.#.", "....", "....", "....", "....", "....", "...."}},
    {0x201D, {".#.#", ".#.#", "#.#.", "....", "....", "....", "....", "....", "...."}},
    {0x2022, {"...", "...", ".#.", "###", ".#.", "...", "...", "...", "..."}},  // bullet
    {0x2026, {".....", ".....", ".....", ".....", ".....", ".....", "#.#.#", ".....", "....."}},
    {0x20AC, {"..###", ".#...", "####.", ".#...", "####.", ".#...", "..###", ".....", "....."}},  // euro
    {kReplacement, {"####", "#..#", "#..#", "#..#", "#..#", "#..#", "####", "....", "...."}},
};

// Where art row 0 lands on the 12-row grid: 12 - 9 = 3, leaving grid rows 0 to 2 for the marks
// that compose adds over capitals.
constexpr int kArtRowOffset = kRows - 9;

// A strlen that can run during constant evaluation, so from_art and art_is_sound can measure rows
// at compile time.
constexpr std::size_t text_length(const char* s) {
  std::size_t n = 0;
  while (s[n] != '\0') ++n;
  return n;
}

// Packs each row left to right into the low bits: ".#." shifts in 0, 1, 0 and yields 0b010, so
// column c ends up at bit width - 1 - c. The width comes from row 0 alone; art_is_sound is what
// makes sure the other rows match it.
constexpr Glyph from_art(const Art& art) {
  Glyph g;
  g.width = static_cast<std::uint8_t>(text_length(art.rows[0]));
  for (int r = 0; r < 9; ++r) {
    std::uint8_t bits = 0;
    for (int c = 0; c < g.width; ++c) bits = static_cast<std::uint8_t>((bits << 1) | (art.rows[r][c] == '#' ? 1 : 0));
    g.rows[r + kArtRowOffset] = bits;
  }
  return g;
}

constexpr std::size_t kArtCount = sizeof kArt / sizeof kArt[0];

// Wrapped in a struct so that a constexpr function can build the whole array and return it by
// value.
struct GlyphTable {
  Glyph glyphs[kArtCount];
};

constexpr GlyphTable build_table() {
  GlyphTable t;
  for (std::size_t i = 0; i < kArtCount; ++i) t.glyphs[i] = from_art(kArt[i]);
  return t;
}

// Built once at compile time; its index i matches kArt[i], which both plain_glyph branches rely
// on.
constexpr GlyphTable kGlyphs = build_table();

// The pictures themselves are checked when compiling: ASCII first and in order (so it is found
// by index), every row as wide as the first and no wider than a row's eight bits.
constexpr bool art_is_sound() {
  for (std::size_t i = 0; i < kArtCount; ++i) {
    // 0x7F - 0x20 is 95, the count of printable ASCII characters; entry i below that must be code
    // point 0x20 + i, so for example entry 33 must be 'A'.
    if (i < 0x7F - 0x20 && kArt[i].code_point != 0x20 + i) return false;
    const std::size_t width = text_length(kArt[i].rows[0]);
    // Eight is the limit because a row is stored in one std::uint8_t.
    if (width == 0 || width > 8) return false;
    for (int r = 0; r < 9; ++r) {
      if (text_length(kArt[i].rows[r]) != width) return false;
      for (std::size_t c = 0; c < width; ++c) {
        // from_art would read any other character as blank without complaint, so it is rejected
        // here.
        if (kArt[i].rows[r][c] != '#' && kArt[i].rows[r][c] != '.') return false;
      }
    }
  }
  return true;
}
// Fails the build, instead of drawing wrong pixels, when a picture breaks these rules.
static_assert(art_is_sound());

// Accents sit over a base glyph: over capitals in the top two rows, over small letters in the
// two rows above the x-height; the cedilla hangs below the baseline.
enum class Mark : std::uint8_t { Grave, Acute, Circumflex, Tilde, Diaeresis, Cedilla };

// A two-row accent picture, already packed: bit (width - 1 - c) is column c, as in Glyph.
struct MarkArt {
  std::uint8_t width;
  std::uint8_t rows[2];
};

// Indexed by Mark's underlying value, so the entries must stay in the enum's order.
constexpr MarkArt kMarks[] = {
    {3, {0b100, 0b010}},    // grave
    {3, {0b001, 0b010}},    // acute
    {3, {0b010, 0b101}},    // circumflex
    {4, {0b0101, 0b1010}},  // tilde
    {3, {0b000, 0b101}},    // diaeresis
    {3, {0b010, 0b110}},    // cedilla
};

// An accented letter given as a base glyph, which plain_glyph must know, plus one mark.
struct Composed {
  std::uint16_t code_point;
  std::uint16_t base;
  Mark mark;
};

// The small accented i letters use the dotless i as their base, so the mark takes the place of the
// dot instead of stacking on top of it.
constexpr std::uint16_t kDotlessI = 0x0131;

// Searched linearly by composed; a code point found neither here nor in kArt draws as the
// replacement box.
constexpr Composed kComposed[] = {
    {0xC0, 'A', Mark::Grave},     {0xC1, 'A', Mark::Acute},      {0xC2, 'A', Mark::Circumflex},
    {0xC3, 'A', Mark::Tilde},     {0xC4, 'A', Mark::Diaeresis},  {0xC7, 'C', Mark::Cedilla},
    {0xC8, 'E', Mark::Grave},     {0xC9, 'E', Mark::Acute},      {0xCA, 'E', Mark::Circumflex},
    {0xCB, 'E', Mark::Diaeresis}, {0xCC, 'I', Mark::Grave},      {0xCD, 'I', Mark::Acute},
    {0xCE, 'I', Mark::Circumflex}, {0xCF, 'I', Mark::Diaeresis}, {0xD1, 'N', Mark::Tilde},
    {0xD2, 'O', Mark::Grave},     {0xD3, 'O', Mark::Acute},      {0xD4, 'O', Mark::Circumflex},
    {0xD5, 'O', Mark::Tilde},     {0xD6, 'O', Mark::Diaeresis},  {0xD9, 'U', Mark::Grave},
    {0xDA, 'U', Mark::Acute},     {0xDB, 'U', Mark::Circumflex}, {0xDC, 'U', Mark::Diaeresis},
    {0xDD, 'Y', Mark::Acute},     {0xE0, 'a', Mark::Grave},      {0xE1, 'a', Mark::Acute},
    {0xE2, 'a', Mark::Circumflex}, {0xE3, 'a', Mark::Tilde},     {0xE4, 'a', Mark::Diaeresis},
    {0xE7, 'c', Mark::Cedilla},   {0xE8, 'e', Mark::Grave},      {0xE9, 'e', Mark::Acute},
    {0xEA, 'e', Mark::Circumflex}, {0xEB, 'e', Mark::Diaeresis}, {0xEC, kDotlessI, Mark::Grave},
    {0xED, kDotlessI, Mark::Acute}, {0xEE, kDotlessI, Mark::Circumflex},
    {0xEF, kDotlessI, Mark::Diaeresis}, {0xF1, 'n', Mark::Tilde}, {0xF2, 'o', Mark::Grave},
    {0xF3, 'o', Mark::Acute},     {0xF4, 'o', Mark::Circumflex}, {0xF5, 'o', Mark::Tilde},
    {0xF6, 'o', Mark::Diaeresis}, {0xF9, 'u', Mark::Grave},      {0xFA, 'u', Mark::Acute},
    {0xFB, 'u', Mark::Circumflex}, {0xFC, 'u', Mark::Diaeresis}, {0xFD, 'y', Mark::Acute},
    {0xFF, 'y', Mark::Diaeresis},
};

// ASCII maps straight to index cp - 0x20; anything else means a scan over the entries after the
// first 95. Returns null when the font has no picture for cp.
const Glyph* plain_glyph(std::uint32_t cp) {
  if (cp >= 0x20 && cp <= 0x7E) return &kGlyphs.glyphs[cp - 0x20];
  for (std::size_t i = 0x7F - 0x20; i < kArtCount; ++i) {
    if (kArt[i].code_point == cp) return &kGlyphs.glyphs[i];
  }
  return nullptr;
}

// A linear scan that returns the recipe for an accented letter, or null.
const Composed* composed(std::uint32_t cp) {
  for (const Composed& c : kComposed) {
    if (c.code_point == cp) return &c;
  }
  return nullptr;
}

bool is_capital(std::uint16_t base) { return base >= 'A' && base <= 'Z'; }

// Works on a copy of the base glyph and ORs the mark into two rows, so the base strokes stay. The
// mark is centred: over 'A' (width 5) a 3-wide mark gets shift (5 - 3) / 2 = 1 and room 5 - 3 - 1
// = 1, so its bits move left by one place and cover columns 1 to 3.
Glyph compose(const Composed& c) {
  // Dereferenced without a check, since every base in kComposed has a picture in kArt.
  Glyph g = *plain_glyph(c.base);
  const MarkArt& m = kMarks[static_cast<int>(c.mark)];
  const int shift = g.width > m.width ? (g.width - m.width) / 2 : 0;
  // Columns count from the left, bits from the right: a mark starting at column shift moves
  // left by the room to its right.
  const int room = g.width - m.width - shift;
  // Capitals take grid rows 0 and 1, small letters grid rows 2 and 3.
  int top = is_capital(c.base) ? 0 : 2;
  // kAscent is 10, so the cedilla fills grid rows 10 and 11, the two below the baseline.
  if (c.mark == Mark::Cedilla) top = kAscent;
  for (int r = 0; r < 2; ++r) {
    // A negative room means the mark is wider than the base; it then shifts right instead, and its
    // rightmost columns fall off.
    const std::uint32_t bits = room >= 0 ? std::uint32_t{m.rows[r]} << room : std::uint32_t{m.rows[r]} >> -room;
    g.rows[top + r] = static_cast<std::uint8_t>(g.rows[top + r] | bits);
  }
  return g;
}

// The extra pixels bold adds, half the scale rounded up: 1 at scales 1 and 2, 2 at scale 3, 4 at
// scale 8.
int bold_extra(int scale) { return (scale + 1) / 2; }

}  // namespace

// Decodes one UTF-8 sequence, and at must be below text.size() on entry. For example, bytes C3 A9
// keep lead bits 0x03, then (0x03 << 6) | 0x29 gives 0xE9, and at moves on by 2.
std::uint32_t next_code_point(std::string_view text, std::size_t& at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t n = 1;
  std::uint32_t cp = lead;
  // Each lead byte chooses the sequence length and keeps only its payload bits. Bytes from 0x80
  // that fit none of these ranges (continuation bytes, 0xC0, 0xC1, and 0xF5 and up) fall to the
  // replacement branch. ASCII keeps n = 1 and cp = lead.
  if (lead >= 0xF0 && lead <= 0xF4) {
    n = 4;
    cp = lead & 0x07u;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    n = 3;
    cp = lead & 0x0Fu;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    n = 2;
    cp = lead & 0x1Fu;
  } else if (lead >= 0x80) {
    ++at;
    return kReplacement;
  }
  if (n > 1) {
    // When too few bytes are left for the sequence, only the lead is consumed, so the scan always
    // advances and never reads past the end.
    if (text.size() - at < n) {
      ++at;
      return kReplacement;
    }
    for (std::size_t k = 1; k < n; ++k) {
      const auto b = static_cast<unsigned char>(text[at + k]);
      // A byte that is not a continuation byte ends the sequence early. Again only the lead is
      // consumed, so that byte is read afresh as the next character.
      if ((b & 0xC0) != 0x80) {
        ++at;
        return kReplacement;
      }
      cp = (cp << 6) | (b & 0x3Fu);
    }
  }
  at += n;
  return cp;
}

// The replacement code point is excluded because it is the fallback box itself, not a character
// the font draws.
bool has_glyph(std::uint32_t code_point) {
  return code_point != kReplacement && (plain_glyph(code_point) != nullptr || composed(code_point) != nullptr);
}

// Never fails: an unknown code point gets the replacement box.
Glyph glyph(std::uint32_t code_point) {
  if (const Glyph* g = plain_glyph(code_point)) return *g;
  if (const Composed* c = composed(code_point)) return compose(*c);
  return *plain_glyph(kReplacement);
}

// Examples: 12 px gives (12 + 5) / 10 = 1, 15 px gives 2 and 25 px gives 3. Anything under 5 px is
// raised to 1, and anything from 85 px is capped at kMaxScale.
int scale_for(int size_px) {
  // The body is seven rows tall, about 0.7 of a type size: a row per ten pixels, rounded.
  const int s = (size_px + 5) / 10;
  return s < 1 ? 1 : (s > kMaxScale ? kMaxScale : s);
}

// Uses the same lookup order as glyph, and a composed letter is as wide as its base. One blank
// column of gap follows each glyph, so 'A' (width 5) at scale 2 takes (5 + 1) * 2 = 12 pixels, or
// 13 in bold.
int advance(std::uint32_t code_point, int scale, bool bold) {
  int width = 0;
  if (const Glyph* g = plain_glyph(code_point)) {
    width = g->width;
  } else if (const Composed* c = composed(code_point)) {
    width = plain_glyph(c->base)->width;
  } else {
    width = plain_glyph(kReplacement)->width;
  }
  return (width + 1) * scale + (bold ? bold_extra(scale) : 0);
}

// Decodes with next_code_point, so each malformed byte counts as one replacement box.
int measure(std::string_view text, int scale, bool bold) {
  int total = 0;
  for (std::size_t at = 0; at < text.size();) total += advance(next_code_point(text, at), scale, bold);
  return total;
}

// Walks the text glyph by glyph and moves x by each glyph's width and gap. Nothing outside clip is
// written, but x keeps advancing past it.
int draw(std::uint16_t* screen, int x, int baseline, std::string_view text, int scale, bool bold,
         gfx::Color color, const Clip& clip) {
  const int start = x;
  // One grid column of smear would close the one-column gaps of letters such as m and e: at
  // scale 1 bold widens a stroke only where a gap of two columns or more stays open.
  const bool thicken = bold && scale == 1;
  // Above scale 1, bold stretches every run of ink to the right by bold_extra pixels instead.
  const int smear = bold && !thicken ? bold_extra(scale) : 0;
  // Grid row 0 sits kAscent rows of scale above the baseline: at scale 2 with baseline 50, top is
  // 50 - 20 = 30.
  const int top = baseline - kAscent * scale;
  for (std::size_t at = 0; at < text.size();) {
    const std::uint32_t cp = next_code_point(text, at);
    Glyph g = glyph(cp);
    if (thicken) {
      for (std::uint8_t& row : g.rows) {
        // The row moves one column left into a grid one column wider, and (wide >> 1) is the
        // original row, that is, every stroke one column to the right. That copy is kept only
        // where the column it lands in and the one after it are empty. For '#...#' (0b10001) both
        // strokes thicken to 0b110011; for '#.#.#' only the last one does, giving 0b101011.
        const std::uint32_t wide = std::uint32_t{row} << 1;
        row = static_cast<std::uint8_t>(wide | ((wide >> 1) & ~wide & ~(wide << 1)));
      }
      // The added column serves as the glyph's gap, so the advance below adds no further gap for a
      // thickened glyph.
      ++g.width;
    }
    for (int r = 0; r < kRows; ++r) {
      const std::uint8_t bits = g.rows[r];
      // Empty rows are skipped before any clipping; with ASCII art, grid rows 0 to 2 are always
      // blank.
      if (bits == 0) continue;
      const int y0 = top + r * scale;
      // Each grid row is scale pixels tall and is clipped to [clip.y0, clip.y1); a row lying
      // wholly outside is skipped.
      const int ya = y0 < clip.y0 ? clip.y0 : y0;
      const int yb = y0 + scale > clip.y1 ? clip.y1 : y0 + scale;
      if (ya >= yb) continue;
      // Runs of set columns become one rectangle each.
      for (int c = 0; c < g.width;) {
        // Column c lives at bit width - 1 - c, as Glyph lays out its rows.
        if ((bits & (1u << (g.width - 1 - c))) == 0) {
          ++c;
          continue;
        }
        int end = c;
        while (end < g.width && (bits & (1u << (g.width - 1 - end))) != 0) ++end;
        const int x0 = x + c * scale;
        // Smear widens each run rather than each column, so the blank gaps between runs inside a
        // glyph shrink by smear pixels.
        const int x1 = x + end * scale + smear;
        const int xa = x0 < clip.x0 ? clip.x0 : x0;
        const int xb = x1 > clip.x1 ? clip.x1 : x1;
        // Rectangles are clipped on both axes, so fill_rect only ever gets a non-empty area inside
        // clip.
        if (xa < xb) gfx::fill_rect(screen, xa, ya, xb - xa, yb - ya, color);
        c = end;
      }
    }
    // Plain glyphs and bold glyphs above scale 1 move by (width + 1) * scale + smear.
    x += (g.width + (thicken ? 0 : 1)) * scale + smear;
  }
  // Answers the horizontal distance moved, whether or not the glyphs were clipped.
  return x - start;
}

}  // namespace tovik::renderer::font
