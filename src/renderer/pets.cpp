#include "renderer/pets.h"

#include "renderer/gfx.h"
#include "renderer/module.h"
#include "renderer/pet_art.h"
#include "renderer/pet_file.h"

namespace tovik::renderer::pets {
namespace {

constexpr std::uint8_t kEmpty = 0xFF;
// A pet file's palette entries take the slots from here on, clear of the roles and fixed colours.
constexpr int kFileSlot = 16;
constexpr int kCanvasSlots = kFileSlot + static_cast<int>(kPetPaletteMax);
static_assert(kFileSlot >= kSlotCount);

// The screens step a pet a few times a second; a calm pet blinks once every this many steps.
constexpr std::uint32_t kBlinkEvery = 20;

constexpr std::uint32_t kWhiteRgb = 0xFFFFFF;
constexpr std::uint32_t kBlushRgb = 0xF58BA0;
constexpr std::uint32_t kAlertRgb = 0xFF4B3A;

// The pet is composed as colour slots on its grid first, so the overlays can look at what lies
// under them and mirroring is one index flip at the end.
struct Canvas {
  std::uint8_t cell[kGridHeight][kGridWidth];
  std::uint16_t file_skin = 0;  // the pet file's palette entries that count as skin

  Canvas() {
    for (auto& row : cell)
      for (auto& c : row) c = kEmpty;
  }

  bool inside(int col, int row) const { return col >= 0 && row >= 0 && col < kGridWidth && row < kGridHeight; }

  void put(int col, int row, int slot) {
    if (slot >= 0 && inside(col, row)) cell[row][col] = static_cast<std::uint8_t>(slot);
  }
  void put(int col, int row, char letter) { put(col, row, slot_of(letter)); }

  bool filled(int col, int row) const { return inside(col, row) && cell[row][col] != kEmpty; }

  // Body, shade or light (or what the pet file calls skin): the pet's own surface, not its
  // outline or an overlay.
  bool skin(int col, int row) const {
    if (!inside(col, row)) return false;
    const std::uint8_t c = cell[row][col];
    if (c >= kFileSlot && c != kEmpty) return ((file_skin >> (c - kFileSlot)) & 1u) != 0;
    return c == kBody || c == kShade || c == kLight;
  }

  void stamp(const Sprite& s, int left, int top) {
    if (s.cells == nullptr) return;
    for (int r = 0; r < s.height; ++r)
      for (int c = 0; c < s.width; ++c) put(left + c, top + r, s.cells[r * s.width + c]);
  }
};

constexpr char kTuftCells[] = "o.o" "obo";
constexpr Sprite kTuft = {kTuftCells, 3, 2};

enum Style : std::uint8_t { kPlain = 0, kTufted = 1, kStriped = 2, kSpotted = 3 };

// A few 2 × 2 spots around the face, placed from the head so some land on every body.
bool spotted(const Body& body, int col, int row) {
  const int spots[][2] = {{body.head_x - 5, body.eye_y + 4},
                          {body.head_x + 1, body.eye_y + 5},
                          {body.head_x - 2, body.head_y + 2},
                          {body.head_x + 3, body.eye_y + 7}};
  for (const auto& spot : spots)
    if (col >= spot[0] && col < spot[0] + 2 && row >= spot[1] && row < spot[1] + 2) return true;
  return false;
}

void draw_body(Canvas& canvas, const Body& body, std::uint8_t style, int bob) {
  for (int r = 0; r < kGridHeight; ++r) {
    for (int c = 0; c < kGridWidth; ++c) {
      const char letter = body.art[r * kGridWidth + c];
      int slot = slot_of(letter);
      if (letter == 'b') {
        if (style == kStriped && r > body.eye_y + 2 && r % 2 == 0) slot = kShade;
        if (style == kSpotted && spotted(body, c, r)) slot = kShade;
      }
      canvas.put(c, r + bob, slot);
    }
  }
  if (style == kTufted) canvas.stamp(kTuft, body.head_x - 1, body.head_y - 2 + bob);
}

void draw_feet(Canvas& canvas, const Body& body, std::uint32_t step, bool walking) {
  for (int i = 0; i < 2; ++i) {
    // Walking lifts the back foot at step 0 and the front foot at step 2.
    const bool lifted = walking && step == static_cast<std::uint32_t>(2 * i);
    canvas.stamp(body.foot, body.foot_x[i], body.foot_y - (lifted ? 1 : 0));
  }
}

void ring(Canvas& canvas, int left, int top, int right, int bottom, char letter) {
  for (int c = left; c <= right; ++c) {
    canvas.put(c, top, letter);
    canvas.put(c, bottom, letter);
  }
  for (int r = top + 1; r < bottom; ++r) {
    canvas.put(left, r, letter);
    canvas.put(right, r, letter);
  }
}

void draw_eyes(Canvas& canvas, const Body& body, const Sprite& eye, int bob) {
  for (const std::int8_t ex : body.eye_x) canvas.stamp(eye, ex, body.eye_y + bob);
}

void draw_face(Canvas& canvas, const Body& body, std::uint8_t id, int bob) {
  const int back = body.eye_x[0];
  const int front = body.eye_x[1];
  const int ey = body.eye_y + bob;
  switch (id) {
    case 11:  // glasses
      ring(canvas, back - 1, ey - 1, back + 3, ey + 3, 'x');
      ring(canvas, front - 1, ey - 1, front + 3, ey + 3, 'x');
      for (int c = back + 4; c <= front - 2; ++c) canvas.put(c, ey, 'x');
      break;
    case 12:  // sunglasses
      for (const int ex : {back, front}) {
        for (int c = ex - 1; c <= ex + 3; ++c) {
          canvas.put(c, ey - 1, 'x');
          for (int r = ey; r <= ey + 2; ++r) canvas.put(c, r, 'o');
        }
        canvas.put(ex + 2, ey, 'w');
      }
      for (int c = back + 4; c <= front - 2; ++c) canvas.put(c, ey - 1, 'x');
      break;
    case 14:  // monocle on the front eye, its chain hanging down
      ring(canvas, front - 1, ey - 1, front + 3, ey + 3, 'a');
      canvas.put(front + 3, ey + 4, 'a');
      canvas.put(front + 3, ey + 5, 'a');
      canvas.put(front + 2, ey + 6, 'a');
      break;
    case 15:  // blush, only where there is cheek to blush
      for (const int c : {back - 1, back, front + 2, front + 3})
        if (canvas.skin(c, ey + 4)) canvas.put(c, ey + 4, 'p');
      break;
    case 20: {  // moustache
      constexpr char kCells[] = ".oo.oo." "oo...oo";
      canvas.stamp({kCells, 7, 2}, (back + front + 3) / 2 - 3, ey + 4);
      break;
    }
    default: break;
  }
}

void draw_headphones(Canvas& canvas, const Body& body, int bob) {
  const int left = body.head_x - body.head_half;
  const int right = body.head_x + body.head_half - 1;
  const int ey = body.eye_y + bob;
  // The band follows the top of the head, a cell above it.
  for (int c = left; c <= right; ++c) {
    int top = 0;
    while (top < ey && !canvas.filled(c, top)) ++top;
    canvas.put(c, top - 1, 'x');
  }
  for (const int cup : {left - 1, right}) {
    for (int r = ey - 1; r <= ey + 2; ++r) {
      canvas.put(cup, r, 'x');
      canvas.put(cup + 1, r, 'x');
    }
    canvas.put(cup, ey - 1, 'o');
    canvas.put(cup + 1, ey - 1, 'o');
    canvas.put(cup, ey + 2, 'o');
    canvas.put(cup + 1, ey + 2, 'o');
  }
}

void draw_head(Canvas& canvas, const Body& body, std::uint8_t id, int bob) {
  if (id == kHeadphones) {
    draw_headphones(canvas, body, bob);
    return;
  }
  const HeadItem* item = head_item(id);
  if (item == nullptr) return;
  const int left = body.head_x + item->dx - item->sprite.width / 2;
  const int bottom = body.head_y - 1 + item->sink + bob;
  canvas.stamp(item->sprite, left, bottom - item->sprite.height + 1);
}

void draw_neck(Canvas& canvas, const Body& body, std::uint8_t id, int bob) {
  const int nx = body.neck_x;
  const int ny = body.neck_y + bob;
  const int left = nx - body.neck_half;
  const int right = nx + body.neck_half - 1;
  // A band round the neck covers the pet's width at that row and no more.
  const auto band = [&](int row, char letter) {
    for (int c = left; c <= right; ++c)
      if (canvas.filled(c, row)) canvas.put(c, row, letter);
  };
  switch (id) {
    case 16:  // scarf, its loose end trailing behind
      band(ny, 'x');
      band(ny + 1, 'x');
      for (int c = left; c <= right; c += 3)
        if (canvas.filled(c, ny + 1)) canvas.put(c, ny + 1, 'a');
      for (int r = ny + 2; r <= ny + 4; ++r) {
        canvas.put(left + 2, r, r == ny + 4 ? 'a' : 'x');
        canvas.put(left + 3, r, r == ny + 4 ? 'a' : 'x');
      }
      break;
    case 17: {  // bow tie
      constexpr char kCells[] = "xx.xx" "xxaxx" "xx.xx";
      canvas.stamp({kCells, 5, 3}, nx - 2, ny);
      break;
    }
    case 18:  // collar with a tag
      band(ny, 'x');
      canvas.put(nx - 1, ny + 1, 'o');
      canvas.put(nx, ny + 1, 'o');
      for (int r = ny + 2; r <= ny + 3; ++r) {
        canvas.put(nx - 1, r, 'a');
        canvas.put(nx, r, 'a');
      }
      break;
    case 19:  // necklace: beads dipping towards a pendant
      for (int c = left + 1; c <= right - 1; ++c) {
        const int edge = c - left < right - c ? c - left : right - c;
        const int dip = edge / 2 < 2 ? edge / 2 : 2;
        if (canvas.skin(c, ny + dip)) canvas.put(c, ny + dip, (c % 2) != 0 ? 'w' : 'a');
      }
      canvas.put(nx - 1, ny + 3, 'x');
      canvas.put(nx, ny + 3, 'x');
      break;
    case 21:  // bandana knotted behind, its point in front
      band(ny, 'x');
      for (int r = 1; r <= 3; ++r)
        for (int c = nx - 4 + r; c <= nx + 3 - r; ++c) canvas.put(c, ny + r, 'x');
      canvas.put(nx - 2, ny + 1, 'w');
      canvas.put(nx + 1, ny + 1, 'w');
      canvas.put(nx, ny + 2, 'w');
      break;
    default: break;
  }
}

const Sprite& eyes_for(const Look& look, Mood mood, std::uint32_t frame) {
  if (mood == Mood::Calm && frame % kBlinkEvery == kBlinkEvery - 1) return blink_sprite();
  return eye_sprite(static_cast<std::uint8_t>(mood), look.eyes);
}

// The "!" of a pet that needs you rides with the body; the "z" drifts up and back as the pet
// breathes.
void draw_marks(Canvas& canvas, const Body& body, Mood mood, std::uint32_t frame, int bob) {
  if (mood == Mood::NeedsYou) canvas.stamp(alert_mark(), body.mark_x, body.mark_y + bob);
  if (mood == Mood::Asleep) {
    canvas.stamp(sleep_mark(), body.mark_x, body.mark_y + 1 - static_cast<int>((frame / 2) % 2));
  }
}

// The overlays' anchor points of a pet file, as a body without art of its own.
Body anchored_body(const PetAnchors& a) {
  Body body{};
  body.eye_x[0] = static_cast<std::int8_t>(a.eye_back);
  body.eye_x[1] = static_cast<std::int8_t>(a.eye_front);
  body.eye_y = static_cast<std::int8_t>(a.eye_row);
  body.head_x = static_cast<std::int8_t>(a.head_col);
  body.head_y = static_cast<std::int8_t>(a.head_top);
  body.head_half = static_cast<std::int8_t>(a.head_half);
  body.neck_x = static_cast<std::int8_t>(a.neck_col);
  body.neck_y = static_cast<std::int8_t>(a.neck_row);
  body.neck_half = static_cast<std::int8_t>(a.neck_half);
  body.mark_x = static_cast<std::int8_t>(a.mark_col);
  body.mark_y = static_cast<std::int8_t>(a.mark_row);
  return body;
}

// A pet file's frame, standing bottom-centred on the grid, and (with anchors) the look's
// accessories and the marks, risen with the frame.
void compose_file(const PetFile& pet, const Look& look, Mood mood, std::uint32_t frame, bool walking,
                  Canvas& canvas) {
  const auto m = static_cast<std::uint32_t>(mood) < kPetMoods ? static_cast<std::uint32_t>(mood) : 0u;
  const PetSteps& steps = walking && pet.walk[m].count > 0 ? pet.walk[m] : pet.idle[m];
  if (steps.count == 0) return;  // not a checked file
  const std::uint32_t shown = steps.frame[frame % steps.count];
  const int left = (kGridWidth - pet.width) / 2;
  const int top = kGridHeight - pet.height;
  for (int r = 0; r < pet.height; ++r) {
    for (int c = 0; c < pet.width; ++c) {
      const std::uint8_t v = pet.pixel(shown, static_cast<std::uint32_t>(c), static_cast<std::uint32_t>(r));
      if (v != 0) canvas.put(left + c, top + r, kFileSlot + v - 1);
    }
  }
  canvas.file_skin = pet.skin;
  if (!pet.anchored) return;
  const Body body = anchored_body(pet.anchors);
  const int bob = -static_cast<int>(pet.rise[shown]);
  draw_neck(canvas, body, look.neck, bob);
  draw_face(canvas, body, look.face, bob);
  draw_head(canvas, body, look.head, bob);
  draw_marks(canvas, body, mood, frame, bob);
}

const PetFile* file_shown(const Look& look, const PetFile* custom) {
  return look.shown_pet() == kCustomPet ? custom : nullptr;
}

void compose(const Look& look, const PetFile* custom, Mood mood, std::uint32_t frame, bool walking, Canvas& canvas) {
  if (const PetFile* file = file_shown(look, custom); file != nullptr) {
    compose_file(*file, look, mood, frame, walking, canvas);
    return;
  }
  const PetArt& art = pet_art(look.shown_pet());
  const Body& body = body_art(art.body);
  const std::uint32_t step = frame % 4;
  // Idle: two steps up, two down. Walking: the body rises with each lifted foot.
  const int bob = walking ? (step % 2 == 0 ? -1 : 0) : (step < 2 ? 0 : -1);

  draw_feet(canvas, body, step, walking);
  draw_body(canvas, body, look.style, bob);
  draw_neck(canvas, body, look.neck, bob);
  draw_eyes(canvas, body, eyes_for(look, mood, frame), bob);
  draw_face(canvas, body, look.face, bob);
  draw_head(canvas, body, look.head, bob);
  draw_marks(canvas, body, mood, frame, bob);
}

}  // namespace

void draw_pet(const Look& look, const PetFile* custom, Mood mood, std::uint32_t frame, bool walking, bool facing_left,
              int x, int baseline, int scale, std::uint16_t* screen) {
  if (screen == nullptr || scale <= 0) return;
  Canvas canvas;
  compose(look, custom, mood, frame, walking, canvas);

  // A pet file keeps its own palette; the roles then only paint the overlays.
  const PetArt& art = pet_art(look.shown_pet());
  gfx::Color colors[kCanvasSlots] = {};
  for (int i = 0; i < kRoleCount; ++i)
    colors[i] = gfx::from_hex((look.color_mask & (1u << i)) != 0 ? look.colors[i] : art.colors[i]);
  colors[kWhite] = gfx::from_hex(kWhiteRgb);
  colors[kBlush] = gfx::from_hex(kBlushRgb);
  colors[kAlert] = gfx::from_hex(kAlertRgb);
  if (const PetFile* file = file_shown(look, custom); file != nullptr)
    for (std::uint32_t i = 0; i < file->palette_count; ++i) colors[kFileSlot + i] = gfx::from_hex(file->palette[i]);

  const int left = x - kGridWidth / 2 * scale;
  const int top = baseline - kGridHeight * scale;
  for (int r = 0; r < kGridHeight; ++r) {
    const auto& row = canvas.cell[r];
    // Runs of one colour go out as one rectangle.
    int c = 0;
    while (c < kGridWidth) {
      const std::uint8_t slot = row[facing_left ? kGridWidth - 1 - c : c];
      int run = 1;
      while (c + run < kGridWidth && row[facing_left ? kGridWidth - 1 - (c + run) : c + run] == slot) ++run;
      if (slot != kEmpty) gfx::fill_rect(screen, left + c * scale, top + r * scale, run * scale, scale, colors[slot]);
      c += run;
    }
  }
}

void draw_pet(const Look& look, Mood mood, std::uint32_t frame, bool walking, bool facing_left, int x, int baseline,
              int scale, std::uint16_t* screen) {
  draw_pet(look, pet_file(), mood, frame, walking, facing_left, x, baseline, scale, screen);
}

}  // namespace tovik::renderer::pets
