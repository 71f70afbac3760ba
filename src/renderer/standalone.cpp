/*
 * Keeps its own pose and pet file and draws pet looks and session strip cells into a caller's
 * buffer, apart from the gadget's screens. set_pose and load_pet fill this module's state,
 * draw_look reads it, and reset returns both to their defaults. Each drawing first paints as if
 * the buffer were a full screen kSide pixels wide, using the gfx and pets routines. pack then
 * squeezes the rows to the picture's own width, so the caller gets a tightly packed image.
 * strip_geom gives the cell size, and strip_cell labels a cell from the live status snapshot and
 * the discreet setting.
 */
#include "renderer/standalone.h"

#include <cstring>
#include <iterator>
#include <string_view>

#include "renderer/gfx.h"
#include "renderer/module.h"
#include "renderer/pets.h"
#include "renderer/settings.h"
#include "renderer/status.h"
#include "renderer/text_fit.h"

namespace tovik::renderer::standalone {
namespace {

// Row stride used while drawing: pack reads each source row at this stride.
constexpr int kSide = gfx::kSize;

// Arguments passed to draw_pet. Only set_pose changes them, and reset puts back Calm at step 0,
// standing and facing right.
struct Pose {
  pets::Mood mood = pets::Mood::Calm;
  std::uint32_t step = 0;
  bool walking = false;
  bool facing_left = false;
};

Pose g_pose;
// The pet file used by draw_look and pet_colors; a refused load leaves the previous file in place.
pets::PetFileSlot g_pet;

// The widget's look: a rounded panel on the blank colour, a state dot, the name in light text.
constexpr gfx::Color kPanel = gfx::from_hex(0x1F1F23);
constexpr gfx::Color kName = gfx::from_hex(0xEEEEEE);
constexpr gfx::Color kDoneName = gfx::from_hex(0xAAAAAA);
// By SessionState: idle, running, waiting for permission, asking, done.
constexpr gfx::Color kStateMark[] = {gfx::from_hex(0x3A3A40), gfx::from_hex(0x4ADE80), gfx::from_hex(0xF5A524),
                                     gfx::from_hex(0x60A5FA), gfx::from_hex(0xAAAAAA)};
// One colour per SessionState, so indexing by session.st stays inside the table; a state added
// after Done without a colour fails the build.
static_assert(std::size(kStateMark) == static_cast<std::size_t>(SessionState::Done) + 1);
constexpr int kMarkX = 9;
constexpr int kMarkRadius = 5;
constexpr int kNameX = 18;
constexpr int kNameBaseline = 14;

// Rows 1 onward move left to sit right after each other; a row never lands past its source.
void pack(std::uint16_t* picture, int width, int height) {
  // Row 0 is already in place. For width 40, row 1 moves from offset 240 to 40. Because width
  // never exceeds kSide, a destination never passes its source, and memmove copes with rows whose
  // ranges overlap.
  for (int r = 1; r < height; ++r)
    std::memmove(picture + r * width, picture + r * kSide, static_cast<std::size_t>(width) * sizeof *picture);
}

// Digits are produced least significant first, then reversed: 12 gives "21", then "12". The
// do-while writes "0" for 0, and the output stops at four digits.
std::string_view number_text(std::uint32_t n, char (&digits)[4]) {
  std::uint32_t count = 0;
  char reversed[4];
  do {
    reversed[count++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0 && count < sizeof reversed);
  for (std::uint32_t i = 0; i < count; ++i) digits[i] = reversed[count - 1 - i];
  return {digits, count};
}

}  // namespace

std::uint32_t set_pose(std::uint32_t mood, std::uint32_t step, std::uint32_t flags) {
  // Unknown moods and any flag bit other than walking or facing-left are refused before g_pose is
  // touched.
  if (mood >= kPoseMoods || (flags & ~std::uint32_t{kPoseWalking | kPoseFacingLeft}) != 0) return kPictureRefused;
  g_pose = Pose{static_cast<pets::Mood>(mood), step, (flags & kPoseWalking) != 0, (flags & kPoseFacingLeft) != 0};
  return kPictureDrawn;
}

std::uint32_t load_pet(const std::uint8_t* data, std::uint32_t length) { return g_pet.load(data, length); }

const pets::PetFile* pet() { return g_pet.get(); }

std::uint32_t pet_colors(std::uint8_t* out) {
  const pets::PetFile* file = g_pet.get();
  if (file == nullptr) return 0;
  // Each palette entry holds red, green and blue in its low 24 bits: 0x336699 gives the bytes
  // 0x33, 0x66, 0x99.
  for (std::uint32_t i = 0; i < file->palette_count; ++i) {
    out[3 * i] = static_cast<std::uint8_t>(file->palette[i] >> 16);
    out[3 * i + 1] = static_cast<std::uint8_t>(file->palette[i] >> 8);
    out[3 * i + 2] = static_cast<std::uint8_t>(file->palette[i]);
  }
  return file->palette_count;
}

void draw_look(const Look& look, std::uint32_t scale, std::uint16_t* picture) {
  const int s = static_cast<int>(scale);
  // The picture is a square of grid width times scale. The pet is centred at side / 2 and stands
  // on the bottom edge.
  const int side = pets::kGridWidth * s;
  gfx::fill_rect(picture, 0, 0, side, side, gfx::kBlank);
  pets::draw_pet(look, pet(), g_pose.mood, g_pose.step, g_pose.walking, g_pose.facing_left, side / 2, side, s,
                 picture);
  pack(picture, side, side);
}

std::uint32_t strip_geom(std::uint32_t count, std::uint32_t width) {
  // Returns 0 when no layout fits. Otherwise the cell width is in the low 16 bits and the cell
  // height in the high 16. With gap g, three cells in 240 pixels are (240 − 2g) / 3 wide.
  if (count == 0 || count > kStripCellsMax || width > kScreenWidth) return 0;
  const std::uint32_t gaps = kStripGap * (count - 1);
  if (width < gaps + count * kStripCellMin) return 0;
  return (width - gaps) / count | kStripCellHeight << 16;
}

std::uint32_t strip_cell(std::uint32_t index, std::uint32_t cell_width, std::uint16_t* picture) {
  const int w = static_cast<int>(cell_width);
  const int h = static_cast<int>(kStripCellHeight);
  // The cell is blanked first, so the area outside the rounded corners shows the blank colour.
  gfx::fill_rect(picture, 0, 0, w, h, gfx::kBlank);
  gfx::fill_round_rect(picture, 0, 0, w, h, 4, kPanel);
  const Snapshot& s = status().snapshot;
  // An index past the listed sessions still gets the empty panel, and the caller is told with
  // kStripNoSession.
  const bool exists = index < s.session_count;
  if (exists) {
    const Session& session = s.sessions[index];
    gfx::fill_circle(picture, kMarkX, h / 2, kMarkRadius, kStateMark[static_cast<std::uint32_t>(session.st)]);
    char digits[4];
    std::string_view name = s.text(session.name);
    // An empty name falls back to the id. In discreet mode both are replaced by the 1-based
    // position, so index 0 shows "1".
    if (name.empty()) name = session.id.view();
    if (settings().discreet) name = number_text(index + 1, digits);
    const TextStyle style{1, true, session.st == SessionState::Done ? kDoneName : kName, Align::Left};
    // Text is fitted to the cell width minus the name's left offset and a 3-pixel right margin,
    // and clipped to the cell.
    draw_fitted(picture, kNameX, kNameBaseline, name, style, w - kNameX - 3, font::Clip{0, 0, w, h});
  }
  pack(picture, w, h);
  return exists ? kPictureDrawn : kStripNoSession;
}

void reset() {
  g_pose = Pose{};
  g_pet.clear();
}

}  // namespace tovik::renderer::standalone
