// The pets' pixel art: bodies on the 24 × 24 grid, each with the anchor points its overlays sit
// on, the pets' default palettes and the small sprites of eyes, marks and head accessories.
// Every picture is a run of cell letters, row by row:
//   '.' nothing      'b' body     's' shade    'l' light    'o' outline
//   'e' eyes         'x' accessory             'a' accent
//   'w' white        'p' blush    'r' alert red   (fixed colours no look changes)
#pragma once

#include <cstdint>

namespace tovik::renderer::pets {

// Palette roles in the order a look lists its seven colours: colour i of a look replaces role i.
enum Role : std::uint8_t {
  kBody = 0,
  kShade = 1,
  kLight = 2,
  kOutline = 3,
  kEyes = 4,
  kAccessory = 5,
  kAccent = 6,
  kRoleCount = 7,
};

// The fixed colours after the roles, then the number of colour slots in all.
enum Fixed : std::uint8_t { kWhite = kRoleCount, kBlush, kAlert, kSlotCount };

// Slot of a cell letter, or -1 for an empty cell.
int slot_of(char letter);

struct Sprite {
  const char* cells;
  std::int8_t width;
  std::int8_t height;
};

// Columns and rows are grid cells of a pet facing right.
struct Body {
  const char* art;  // kGridWidth × kGridHeight letters
  Sprite foot;      // its top row hides under the body at rest
  std::int8_t foot_x[2];  // back foot, front foot (left columns)
  std::int8_t foot_y;     // top row of a foot at rest
  std::int8_t eye_x[2];   // left columns of the back and the front eye (3 × 3 each)
  std::int8_t eye_y;
  std::int8_t head_x;     // column a head accessory centres on
  std::int8_t head_y;     // top row of the head
  std::int8_t head_half;  // half the head's width at eye level
  std::int8_t neck_x;
  std::int8_t neck_y;     // first row of a neck accessory
  std::int8_t neck_half;
  std::int8_t mark_x;     // top-left of the "!" and the "z"
  std::int8_t mark_y;
};

struct PetArt {
  std::uint8_t body;
  std::uint32_t colors[kRoleCount];  // 0xRRGGBB per role
};

// Pets without art of their own (13, a custom pet file, anything unknown) look like pet 0.
const PetArt& pet_art(std::uint8_t pet);
const Body& body_art(std::uint8_t body);

// Eye sprites (3 × 3) by mood and eye style; the blink is one more.
const Sprite& eye_sprite(std::uint8_t mood, std::uint8_t style);
const Sprite& blink_sprite();
const Sprite& alert_mark();
const Sprite& sleep_mark();

// A head accessory drawn from a sprite: it centres on the head's column, shifted by dx, and its
// bottom row lands `sink` rows below the row above the head (so sink 2 covers the head's top
// two rows; a negative sink leaves a gap).
struct HeadItem {
  Sprite sprite;
  std::int8_t dx;
  std::int8_t sink;
};

inline constexpr std::uint8_t kHeadphones = 5;
// nullptr for none, for an unknown id and for the headphones, which follow the head's outline.
const HeadItem* head_item(std::uint8_t id);

}  // namespace tovik::renderer::pets
