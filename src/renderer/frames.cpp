/*
 * Keeps up to kFrameSlots checked picture frames in memory and paints them onto a 16-bit screen.
 * store runs check and check_runs over a blob (length, magic, palette size, rectangle, run layout
 * and a CRC-32 over all but the last four bytes), copies it with the installed allocator or
 * malloc, and records its slot as the most recent. draw, header and find then read that stored
 * copy, and clear_slot or clear_all release it. The slots, the most recent slot number and the
 * allocator are file-level state that every call shares.
 */
#include "renderer/frames.h"

#include <array>
#include <cstdlib>
#include <cstring>

#include "renderer/module.h"

namespace tovik::renderer {
namespace {

// The common table-driven CRC-32: each of the 256 entries is its byte index run through eight
// shift-and-xor steps, all worked out at compile time.
constexpr std::array<std::uint32_t, 256> crc_table() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1u) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  return table;
}

constexpr std::array<std::uint32_t, 256> kCrcTable = crc_table();

}  // namespace

std::uint32_t crc32(const std::uint8_t* data, std::uint32_t length) {
  // Starts from all ones and inverts at the end, so a zero length gives 0.
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::uint32_t i = 0; i < length; ++i) c = kCrcTable[(c ^ data[i]) & 0xFFu] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

namespace frames {
namespace {

// The frame loader's codes beyond the shared ones of module.h.
constexpr std::uint32_t kBadPaletteOrRect = 4;
constexpr std::uint32_t kBadDataLength = 5;
constexpr std::uint32_t kBadRun = 6;
constexpr std::uint32_t kBadCoverage = 7;
constexpr std::uint32_t kBadCrc = 8;

constexpr std::uint32_t kSide = kScreenWidth;
constexpr std::uint32_t kMaxDataFull = 60000;
constexpr std::uint32_t kMaxDataPartial = 59996;

struct Slot {
  std::uint8_t* data = nullptr;  // the private copy, malloc'd
  Header header;
};

Slot g_slots[kFrameSlots];
std::uint32_t g_most_recent = kMostRecent;
Allocate g_allocate = nullptr;

// Little-endian reads: bytes 34 12 give 0x1234.
std::uint32_t u16(const std::uint8_t* p) { return static_cast<std::uint32_t>(p[0] | (p[1] << 8)); }
std::uint32_t u32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Blob layout: 5 magic bytes, then one byte with the partial flag in bit 7 and the palette size
// below it, then x, y, w and h bytes for partial frames only, then 2 bytes per palette colour, a
// 2-byte run data length, the runs and a 4-byte CRC.
std::uint32_t palette_offset(const Header& h) { return h.partial ? 10 : 6; }
// Lies past the palette and the length field: a partial frame with 4 colours starts its runs at 10
// + 8 + 2 = 20.
std::uint32_t runs_offset(const Header& h) { return palette_offset(h) + 2 * h.palette_count + 2; }

// Walks the runs over the header's rectangle: every run inside one row, the rectangle covered
// exactly. Full frames keep to rows too, so a frame never paints across the screen's edge.
std::uint32_t check_runs(const std::uint8_t* runs, const Header& h) {
  // Each run is a pair of a pixel count from 1 to 255 and a palette index below palette_count. For
  // example, a 3 × 2 rectangle is covered by runs (2, a) (1, b) (3, c), which end at row 2, column
  // 0.
  std::uint32_t row = 0;
  std::uint32_t column = 0;
  for (std::uint32_t i = 0; i < h.data_length; i += 2) {
    const std::uint32_t count = runs[i];
    if (count == 0 || runs[i + 1] >= h.palette_count || column + count > h.w) return kBadRun;
    // Reached when runs are left over after the last row is complete.
    if (row >= h.h) return kBadCoverage;
    column += count;
    if (column == h.w) {
      column = 0;
      ++row;
    }
  }
  return row == h.h && column == 0 ? std::uint32_t{kBlobOk} : kBadCoverage;
}

std::uint32_t check(const std::uint8_t* blob, std::uint32_t length, Header& h) {
  if (length < kFrameMin || length > kFrameMax) return kBlobBadLength;
  if (std::memcmp(blob, "TFRM1", 5) != 0) return kBlobBadMagic;
  // Reset, so that fields a failed check never reaches keep their defaults.
  h = Header{};
  h.length = length;
  h.partial = (blob[5] & 0x80u) != 0;
  h.palette_count = blob[5] & 0x7Fu;
  if (h.palette_count < 2 || h.palette_count > 64) return kBadPaletteOrRect;
  if (h.partial) {
    h.x = blob[6];
    h.y = blob[7];
    h.w = blob[8];
    h.h = blob[9];
    if (h.w == 0 || h.h == 0 || h.x + h.w > kSide || h.y + h.h > kSide) return kBadPaletteOrRect;
  } else {
    h.w = kSide;
    h.h = kSide;
  }
  const std::uint32_t runs_at = runs_offset(h);
  // Too short to hold the palette and the length field.
  if (length < runs_at) return kBlobTruncatedOrNoMemory;
  h.data_length = u16(blob + runs_at - 2);
  const std::uint32_t max_data = h.partial ? kMaxDataPartial : kMaxDataFull;
  if (h.data_length < 2 || h.data_length % 2 != 0 || h.data_length > max_data) return kBadDataLength;
  // The length field must account exactly for every byte between it and the CRC: a partial 1 × 1
  // frame with 2 colours and one run needs 16 + 2 + 4 = 22 bytes.
  if (length != runs_at + h.data_length + 4) return kBlobBadLength;
  if (const std::uint32_t code = check_runs(blob + runs_at, h); code != kBlobOk) return code;
  h.crc = u32(blob + length - 4);
  // The CRC covers the header, palette and runs, and is checked last, once the structure is known
  // to be sound.
  if (crc32(blob, length - 4) != h.crc) return kBadCrc;
  return kBlobOk;
}

void clear_slot(std::uint32_t slot) {
  std::free(g_slots[slot].data);
  g_slots[slot] = Slot{};
  // Forgetting the most recent slot keeps kMostRecent from pointing at an emptied slot.
  if (g_most_recent == slot) g_most_recent = kMostRecent;
}

const Slot* find(std::uint32_t slot) {
  // kMostRecent asks for whichever slot was stored last.
  if (slot == kMostRecent) slot = g_most_recent;
  if (slot >= kFrameSlots || g_slots[slot].data == nullptr) return nullptr;
  return &g_slots[slot];
}

}  // namespace

std::uint32_t store(std::uint32_t slot, const std::uint8_t* blob, std::uint32_t length) {
  if (slot >= kFrameSlots) return kBlobBadLength;
  // The old frame goes first, so a rejected blob leaves the slot empty; a zero length is how a
  // caller empties a slot.
  clear_slot(slot);
  if (length == 0) return kBlobOk;
  Header h;
  if (const std::uint32_t code = check(blob, length, h); code != kBlobOk) return code;
  auto* copy = static_cast<std::uint8_t*>(g_allocate != nullptr ? g_allocate(length) : std::malloc(length));
  if (copy == nullptr) return kBlobBadLength;
  std::memcpy(copy, blob, length);
  // The slot keeps its own copy, so the caller's blob is no longer needed once store returns.
  g_slots[slot] = Slot{copy, h};
  g_most_recent = slot;
  return kBlobOk;
}

// Returns false and draws nothing when the slot is out of range or empty.
bool draw(std::uint32_t slot, std::uint16_t* screen) {
  const Slot* s = find(slot);
  if (s == nullptr) return false;
  const Header& h = s->header;
  const std::uint8_t* palette = s->data + palette_offset(h);
  const std::uint8_t* runs = s->data + runs_offset(h);
  // The runs were checked when stored: each stays inside its row of the rectangle.
  std::uint32_t row = 0;
  std::uint32_t column = 0;
  for (std::uint32_t i = 0; i < h.data_length; i += 2) {
    const std::uint32_t count = runs[i];
    const auto color = static_cast<std::uint16_t>(u16(palette + 2 * runs[i + 1]));
    // Each rectangle row starts kSide pixels after the previous one, because the screen is kSide
    // pixels wide.
    std::uint16_t* out = screen + (h.y + row) * kSide + h.x + column;
    for (std::uint32_t k = 0; k < count; ++k) out[k] = color;
    column += count;
    if (column == h.w) {
      column = 0;
      ++row;
    }
  }
  return true;
}

void clear_all() {
  for (std::uint32_t slot = 0; slot < kFrameSlots; ++slot) clear_slot(slot);
  g_most_recent = kMostRecent;
}

// Copies the stored header out; out is left untouched when there is no frame.
bool header(std::uint32_t slot, Header& out) {
  const Slot* s = find(slot);
  if (s == nullptr) return false;
  out = s->header;
  return true;
}

std::uint32_t most_recent() { return g_most_recent; }

// Affects only later calls to store; frames already stored keep their memory.
void set_allocator(Allocate allocate) { g_allocate = allocate; }

}  // namespace frames
}  // namespace tovik::renderer
