/*
 * Checks and reads a pet file from a byte buffer. check reads the counts in the header, builds a
 * Layout of where each part starts, and requires the length to match it exactly. It then tests the
 * mood table, the version 2 anchors block, the packed pixels and the trailing CRC in that order,
 * returning the first failing PetResult. read_pet_file runs check before it touches the PetFile,
 * then fills it using the same Layout. PetFileSlot::load keeps the previous file when a file is
 * refused and drops it on length 0.
 */
#include "renderer/pet_file.h"

#include <cstring>

#include "renderer/frames.h"

namespace tovik::renderer::pets {
namespace {

// Each mood takes 10 bytes: the idle step count and four frame numbers, then the walk step count
// and four frame numbers.
constexpr std::uint32_t kMoodBytes = 2 + 2 * kPetStepsMax;
constexpr std::uint32_t kAnchorBytes = 11;
constexpr std::uint32_t kHalfMax = 12;

// Where each part starts, from the counts in the header. The counts themselves lie within the
// first 54 bytes, inside the least length, so they are read before the length is held against
// the layout.
struct Layout {
  std::uint32_t palette = 6;
  std::uint32_t sizes = 0;
  std::uint32_t moods = 0;
  std::uint32_t skin = 0;     // version 2
  std::uint32_t anchors = 0;  // version 2
  std::uint32_t rise = 0;     // version 2
  std::uint32_t pixels = 0;
  std::uint32_t crc = 0;
};

// Each part starts where the one before it ends. With frames and frame_bytes at 0, the header
// offsets still come out right, which is how the counts are found. Example: version 1, P 1, one 4
// × 4 frame gives sizes 9, moods 12, pixels 72 and crc 80, so the file is 84 bytes.
Layout layout(std::uint32_t version, std::uint32_t palette_count, std::uint32_t frames, std::uint32_t frame_bytes) {
  Layout at;
  at.sizes = at.palette + 3 * palette_count;
  at.moods = at.sizes + 3;
  at.pixels = at.moods + kPetMoods * kMoodBytes;
  // Version 2 places the skin mask, the anchors and one rise byte per frame between the mood table
  // and the pixels.
  if (version == 2) {
    at.skin = at.pixels;
    at.anchors = at.skin + 2;
    at.rise = at.anchors + kAnchorBytes;
    at.pixels = at.rise + frames;
  }
  at.crc = at.pixels + frames * frame_bytes;
  return at;
}

bool side_ok(std::uint32_t side) { return side >= kPetSideMin && side <= kPetSideMax; }

// One mood's steps: count in range, used frame numbers below frames, unused entries 0.
bool steps_ok(const std::uint8_t* steps, std::uint32_t least, std::uint32_t frames) {
  // least is 1 for idle steps and 0 for walk steps, which may be empty.
  const std::uint32_t count = steps[0];
  if (count < least || count > kPetStepsMax) return false;
  for (std::uint32_t i = 0; i < kPetStepsMax; ++i) {
    const std::uint32_t frame = steps[1 + i];
    // Example: with count 2 and frames 3, entries 0 and 1 must be below 3, and entries 2 and 3
    // must be 0.
    if (i < count ? frame >= frames : frame != 0) return false;
  }
  return true;
}

bool anchors_ok(const std::uint8_t* skin, const std::uint8_t* a, const std::uint8_t* rise, std::uint32_t palette_count,
                std::uint32_t frames) {
  const std::uint32_t mask = skin[0] | (std::uint32_t{skin[1]} << 8);
  // Any bit left after the shift names a palette entry at or above P.
  if ((mask >> palette_count) != 0) return false;
  for (std::uint32_t i = 0; i < kAnchorBytes; ++i) {
    // Bytes 5 and 8 are half-widths; the rest are columns and rows.
    const bool half = i == 5 || i == 8;
    if (half ? a[i] < 1 || a[i] > kHalfMax : a[i] >= kPetSideMax) return false;
  }
  for (std::uint32_t f = 0; f < frames; ++f)
    if (rise[f] > kPetRiseMax) return false;
  return true;
}

bool pixels_ok(const std::uint8_t* data, std::uint32_t frames, std::uint32_t cells, std::uint32_t palette_count) {
  // Two pixels fit in a byte, rounded up, so a 5 × 5 frame of 25 cells takes 13 bytes.
  const std::uint32_t frame_bytes = (cells + 1) / 2;
  for (std::uint32_t f = 0; f < frames; ++f) {
    const std::uint8_t* frame = data + f * frame_bytes;
    for (std::uint32_t i = 0; i < frame_bytes; ++i) {
      const std::uint32_t high = frame[i] >> 4;
      const std::uint32_t low = frame[i] & 0x0Fu;
      if (high > palette_count) return false;
      // The last byte of an odd frame holds one pixel and four zero bits.
      if (2 * i + 1 == cells ? low != 0 : low > palette_count) return false;
    }
  }
  return true;
}

std::uint32_t check(const std::uint8_t* d, std::uint32_t length) {
  // The least length keeps the header reads below in bounds: even with P at 15, the frame count
  // sits at byte 53.
  if (length < kPetFileMin || length > kPetFileMax) return kPetBadSize;
  if (std::memcmp(d, "TPET", 4) != 0) return kPetBadMagic;
  const std::uint32_t version = d[4];
  if (version != 1 && version != 2) return kPetBadVersion;
  const std::uint32_t palette_count = d[5];
  if (palette_count == 0 || palette_count > kPetPaletteMax) return kPetBadPalette;
  const Layout probe = layout(version, palette_count, 0, 0);
  const std::uint32_t w = d[probe.sizes], h = d[probe.sizes + 1], frames = d[probe.sizes + 2];
  if (!side_ok(w) || !side_ok(h) || frames == 0 || frames > kPetFramesMax) return kPetBadSizes;
  const Layout at = layout(version, palette_count, frames, (w * h + 1) / 2);
  // An exact match means every offset read after this lies inside the buffer.
  if (length != at.crc + 4) return kPetBadSize;
  for (std::uint32_t m = 0; m < kPetMoods; ++m) {
    const std::uint8_t* mood = d + at.moods + m * kMoodBytes;
    if (!steps_ok(mood, 1, frames) || !steps_ok(mood + 1 + kPetStepsMax, 0, frames)) return kPetBadMoods;
  }
  if (version == 2 && !anchors_ok(d + at.skin, d + at.anchors, d + at.rise, palette_count, frames))
    return kPetBadAnchors;
  if (!pixels_ok(d + at.pixels, frames, w * h, palette_count)) return kPetBadPixels;
  // The CRC is stored little-endian and covers every byte before it.
  const std::uint32_t crc = d[at.crc] | (std::uint32_t{d[at.crc + 1]} << 8) | (std::uint32_t{d[at.crc + 2]} << 16) |
                            (std::uint32_t{d[at.crc + 3]} << 24);
  if (crc32(d, at.crc) != crc) return kPetBadCrc;
  return kPetLoaded;
}

void read_steps(const std::uint8_t* steps, PetSteps& out) {
  out.count = steps[0];
  std::memcpy(out.frame, steps + 1, kPetStepsMax);
}

}  // namespace

std::uint32_t read_pet_file(const std::uint8_t* d, std::uint32_t length, PetFile& pet) {
  // check runs first, so a refused file leaves pet untouched.
  if (const std::uint32_t code = check(d, length); code != kPetLoaded) return code;
  // Everything below was checked.
  pet = PetFile{};
  pet.version = d[4];
  pet.palette_count = d[5];
  const Layout probe = layout(pet.version, pet.palette_count, 0, 0);
  pet.width = d[probe.sizes];
  pet.height = d[probe.sizes + 1];
  pet.frame_count = d[probe.sizes + 2];
  const Layout at = layout(pet.version, pet.palette_count, pet.frame_count, pet.frame_bytes());
  for (std::uint32_t i = 0; i < pet.palette_count; ++i) {
    const std::uint8_t* rgb = d + at.palette + 3 * i;
    // The entry is packed as 0xRRGGBB, the form PetFile::palette keeps.
    pet.palette[i] = (std::uint32_t{rgb[0]} << 16) | (std::uint32_t{rgb[1]} << 8) | rgb[2];
  }
  for (std::uint32_t m = 0; m < kPetMoods; ++m) {
    const std::uint8_t* mood = d + at.moods + m * kMoodBytes;
    read_steps(mood, pet.idle[m]);
    read_steps(mood + 1 + kPetStepsMax, pet.walk[m]);
  }
  if (pet.version == 2) {
    pet.anchored = true;
    pet.skin = static_cast<std::uint16_t>(d[at.skin] | (d[at.skin + 1] << 8));
    const std::uint8_t* a = d + at.anchors;
    pet.anchors = PetAnchors{a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10]};
    // Both copies are bounded by frame_count, which check held to 1 to 24.
    std::memcpy(pet.rise, d + at.rise, pet.frame_count);
  }
  std::memcpy(pet.pixels, d + at.pixels, pet.frame_count * pet.frame_bytes());
  return kPetLoaded;
}

std::uint32_t PetFileSlot::load(const std::uint8_t* data, std::uint32_t length) {
  // Length 0 drops the current file and answers kPetLoaded without reading data.
  if (length == 0) {
    loaded_ = false;
    return kPetLoaded;
  }
  const std::uint32_t code = read_pet_file(data, length, file_);
  // When the file is refused, file_ was not written and loaded_ is unchanged, so the file loaded
  // before stays in use.
  if (code == kPetLoaded) loaded_ = true;
  return code;
}

}  // namespace tovik::renderer::pets
