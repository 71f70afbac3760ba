// The pet file: a user-made pet, drawn frame by frame on the pets' 24 × 24 grid, that stands in
// for the custom pet (pet 21) when the look asks for it. scripts/make-pet.mjs writes one from a
// text sprite sheet.
//
// Layout (numbers are single bytes unless said otherwise):
//
//   offset  size      field
//   0       4         "TPET"
//   4       1         version: 1, or 2 (version 1 plus the anchors block)
//   5       1         P, the palette count: 1 to 15
//   6       3 × P     the palette, red, green, blue per entry. Pixel value v (1 to P) is entry
//                     v - 1; value 0 is see-through.
//   then    1         W, the frame width in grid cells: 4 to 24
//           1         H, the frame height: 4 to 24
//           1         F, the frame count: 1 to 24
//           60        the mood table: 10 bytes for each mood in the order of pets::Mood (calm,
//                     busy, needs you, happy, sleepy, asleep): the idle step count (1 to 4), the
//                     idle steps' four frame numbers, the walk step count (0 to 4; 0 walks with
//                     the idle steps) and the walk steps' four frame numbers. A used frame number
//                     is below F; an unused one is 0.
//   version 2 only:
//           2         the skin mask, little-endian: bit i set says palette entry i is the pet's
//                     own surface (a blush or a necklace's beads land only there); no bit at or
//                     above P
//           11        anchors on the grid, for the look's accessories and the mood marks: back
//                     eye column, front eye column, eye row, head column, head top row, head
//                     half-width, neck column, neck row, neck half-width, mark column, mark row.
//                     Columns and rows are below 24; half-widths 1 to 12.
//           F         per frame, how many rows (0 to 4) the accessories and marks rise with it
//   then    F × S     the frames' pixels, S = ceil(W × H / 2): each frame row by row, two pixels
//                     a byte, the first in the high four bits. A frame of an odd number of pixels
//                     ends with four zero bits.
//   last    4         CRC-32 (the zlib one) of every byte before it, little-endian
//
// A frame stands bottom-centred on the grid: its left column is (24 - W) / 2, its top row
// 24 - H. Version 1 draws the frames alone; version 2 adds the look's head, face and neck
// accessories and the "!" and "z" marks at its anchors. The pet's palette is its own: the look's
// colours only paint the accessories.
//
// The smallest file (one 4 × 4 frame, one colour) is 84 bytes and the largest 7,067, so every
// file the layout allows fits the 81 to 8,192 bytes the loader takes.
#pragma once

#include <cstdint>

namespace tovik::renderer {

inline constexpr std::uint32_t kPetFileMin = 81;
inline constexpr std::uint32_t kPetFileMax = 8192;

// The loader's answers, in the order it checks. The file is read in full before anything is kept.
enum PetResult : std::uint32_t {
  kPetLoaded = 0,       // or cleared, for length 0
  kPetBadSize = 1,      // length 1 to 80 or above 8,192, or not the length its header adds up to
  kPetBadMagic = 2,     // not "TPET"
  kPetBadVersion = 3,   // a version other than 1 or 2
  kPetBadPalette = 4,   // palette count 0 or above 15
  kPetBadSizes = 5,     // width or height outside 4 to 24, or frame count outside 1 to 24
  kPetBadMoods = 6,     // mood table: a step count out of range, a frame number not below F, or an
                        // unused entry that is not 0
  kPetBadAnchors = 7,   // version 2: a skin bit at or above P, an anchor off the grid, a
                        // half-width outside 1 to 12, or a rise above 4
  kPetBadPixels = 8,    // a pixel value above P, or padding bits that are not zero
  kPetBadCrc = 9,       // CRC-32 mismatch
};

namespace pets {

inline constexpr std::uint32_t kPetPaletteMax = 15;
inline constexpr std::uint32_t kPetSideMin = 4;
inline constexpr std::uint32_t kPetSideMax = 24;
inline constexpr std::uint32_t kPetFramesMax = 24;
inline constexpr std::uint32_t kPetMoods = 6;
inline constexpr std::uint32_t kPetStepsMax = 4;
inline constexpr std::uint32_t kPetRiseMax = 4;
inline constexpr std::uint32_t kPetFrameBytesMax = (kPetSideMax * kPetSideMax + 1) / 2;

struct PetSteps {
  std::uint8_t count = 0;
  std::uint8_t frame[kPetStepsMax] = {};
};

// Where the look's overlays sit, in grid cells (version 2).
struct PetAnchors {
  std::uint8_t eye_back = 0, eye_front = 0, eye_row = 0;
  std::uint8_t head_col = 0, head_top = 0, head_half = 0;
  std::uint8_t neck_col = 0, neck_row = 0, neck_half = 0;
  std::uint8_t mark_col = 0, mark_row = 0;
};

// A checked pet file, kept as read; the pixels stay packed.
struct PetFile {
  std::uint8_t version = 0;
  std::uint8_t palette_count = 0;
  std::uint32_t palette[kPetPaletteMax] = {};  // 0xRRGGBB
  std::uint8_t width = 0;
  std::uint8_t height = 0;
  std::uint8_t frame_count = 0;
  PetSteps idle[kPetMoods];
  PetSteps walk[kPetMoods];
  bool anchored = false;  // version 2
  std::uint16_t skin = 0;
  PetAnchors anchors;
  std::uint8_t rise[kPetFramesMax] = {};
  std::uint8_t pixels[kPetFramesMax * kPetFrameBytesMax] = {};

  std::uint32_t frame_bytes() const { return (std::uint32_t{width} * height + 1) / 2; }
  // 0 (see-through) or 1 to palette_count.
  std::uint8_t pixel(std::uint32_t frame, std::uint32_t col, std::uint32_t row) const {
    const std::uint32_t at = row * width + col;
    const std::uint8_t pair = pixels[frame * frame_bytes() + at / 2];
    return at % 2 == 0 ? static_cast<std::uint8_t>(pair >> 4) : static_cast<std::uint8_t>(pair & 0x0F);
  }
};

// A pet file as a loader keeps it: a refused file leaves the one before, length 0 drops it.
class PetFileSlot {
 public:
  // A PetResult.
  std::uint32_t load(const std::uint8_t* data, std::uint32_t length);
  // nullptr when none is loaded.
  const PetFile* get() const { return loaded_ ? &file_ : nullptr; }
  void clear() { loaded_ = false; }

 private:
  PetFile file_;
  bool loaded_ = false;
};

// Checks a whole pet file of length bytes (1 to kPetFileMax are read; a longer length is refused
// before any byte is). Answers a PetResult; pet is written only when the file loads.
std::uint32_t read_pet_file(const std::uint8_t* data, std::uint32_t length, PetFile& pet);

}  // namespace pets
}  // namespace tovik::renderer
