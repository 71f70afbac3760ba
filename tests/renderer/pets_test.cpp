// The pets: every pet drawn inside its box, pets and their overlays telling apart, the look's
// colours taking over their roles, mirroring and the moods' eyes.
#include "renderer/pets.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "renderer/gfx.h"
#include "renderer/pet_art.h"

namespace tovik::renderer::pets {
namespace {

using Picture = std::vector<std::uint16_t>;

// The pet's centre column; the mirror checks compare columns on either side of it.
constexpr int kX = 120;
constexpr int kBaseline = 180;
constexpr int kScale = 4;

struct Pose {
  // Bundles draw_pet's mood, frame, walking and facing arguments so a case can name only those it
  // changes.
  Mood mood = Mood::Calm;
  std::uint32_t frame = 0;
  bool walking = false;
  bool left = false;
};

Picture draw(const Look& look, Pose pose = {}, int x = kX, int baseline = kBaseline, int scale = kScale) {
  // Any pixel still equal to gfx::kBlank afterwards is one the pet did not draw.
  Picture screen(gfx::kSize * gfx::kSize, gfx::kBlank);
  draw_pet(look, pose.mood, pose.frame, pose.walking, pose.left, x, baseline, scale, screen.data());
  return screen;
}

Look pet(std::uint8_t id) {
  Look look;
  look.pet = id;
  return look;
}

// One pet of each body, by their default art.
std::vector<std::uint8_t> one_per_body() {
  // For each body 0 to 7, takes the first id from 0 to 20, skipping 13, whose art has that body. A
  // body with no pet is left out, so the list can hold fewer than eight ids.
  std::vector<std::uint8_t> ids;
  for (std::uint8_t body = 0; body < 8; ++body) {
    for (std::uint8_t id = 0; id <= 20; ++id) {
      if (id != 13 && pet_art(id).body == body) {
        ids.push_back(id);
        break;
      }
    }
  }
  return ids;
}

std::vector<std::uint8_t> real_pets() {
  // Ids 0 to 20 except 13, which draws exactly as pet 0.
  std::vector<std::uint8_t> ids;
  for (std::uint8_t id = 0; id <= 20; ++id)
    if (id != 13) ids.push_back(id);
  return ids;
}

bool contains(const Picture& p, std::uint16_t color) {
  for (const auto px : p)
    if (px == color) return true;
  return false;
}

TEST(Pets, EveryPetStaysInsideItsBox) {
  // The tallest and widest overlays, in the poses that move the pet furthest.
  Look dressed;
  dressed.style = 1;
  dressed.face = 12;
  dressed.neck = 16;
  // The poses expected to move the pet furthest: a raised idle step, facing left, walking and a
  // late walk frame.
  const Pose poses[] = {{Mood::NeedsYou, 2, false, false}, {Mood::Asleep, 0, false, true},
                        {Mood::Asleep, 2, true, false},    {Mood::Happy, 3, true, true}};
  for (const std::uint8_t id : real_pets()) {
    // Head 0 and the heads 5, 9 and 10.
    for (const int head : {0, 5, 9, 10}) {
      for (const Pose& pose : poses) {
        for (const int scale : {1, 3}) {
          SCOPED_TRACE(testing::Message() << "pet " << int{id} << " head " << head << " frame " << pose.frame
                                          << " scale " << scale);
          Look look = dressed;
          look.pet = id;
          look.head = static_cast<std::uint8_t>(head);
          const int x = 101;
          const int baseline = 150;
          const Picture p = draw(look, pose, x, baseline, scale);
          bool drawn = false;
          bool outside = false;
          for (int py = 0; py < gfx::kSize; ++py) {
            for (int px = 0; px < gfx::kSize; ++px) {
              if (p[py * gfx::kSize + px] == gfx::kBlank) continue;
              // The box is kGridWidth / 2 cells each side of x and kGridHeight cells above the
              // baseline, scaled; the baseline row itself lies outside.
              const bool in_box = px >= x - kGridWidth / 2 * scale && px < x + kGridWidth / 2 * scale &&
                                  py >= baseline - kGridHeight * scale && py < baseline;
              (in_box ? drawn : outside) = true;
            }
          }
          EXPECT_TRUE(drawn);
          EXPECT_FALSE(outside);
        }
      }
    }
  }
}

TEST(Pets, NoTwoPetsLookAlike) {
  const auto ids = real_pets();
  std::vector<Picture> pictures;
  for (const std::uint8_t id : ids) pictures.push_back(draw(pet(id)));
  // Each pair is compared once: 20 pets give 190 comparisons.
  for (std::size_t i = 0; i < ids.size(); ++i)
    for (std::size_t j = i + 1; j < ids.size(); ++j)
      EXPECT_NE(pictures[i], pictures[j]) << "pets " << int{ids[i]} << " and " << int{ids[j]};
}

TEST(Pets, PetsWithoutArtStandInAsPetZero) {
  const Picture zero = draw(pet(0));
  EXPECT_EQ(draw(pet(13)), zero);
  Look custom = pet(7);
  custom.custom_pet = true;
  // With no pet file loaded, the custom flag also falls back to pet 0, whatever the pet number.
  EXPECT_EQ(draw(custom), zero);
}

TEST(Pets, LookColourTakesOverTheBody) {
  constexpr std::uint32_t kGiven = 0x2050E0;
  const std::uint16_t given = gfx::from_hex(kGiven);
  for (const std::uint8_t id : real_pets()) {
    SCOPED_TRACE(int{id});
    const std::uint16_t body = gfx::from_hex(pet_art(id).colors[kBody]);
    const Picture plain = draw(pet(id));
    Look look = pet(id);
    // Only the body's mask bit is set, so only the body colour may change.
    look.color_mask = 1u << kBody;
    look.colors[kBody] = kGiven;
    const Picture coloured = draw(look);
    ASSERT_TRUE(contains(plain, body));
    // The given colour must be absent from the plain picture, so coloured pixels equal it exactly
    // where the plain picture had the body colour.
    ASSERT_FALSE(contains(plain, given));
    for (std::size_t i = 0; i < plain.size(); ++i)
      EXPECT_EQ(coloured[i], plain[i] == body ? given : plain[i]) << "pixel " << i;
  }
}

TEST(Pets, EachLookColourReplacesItsRole) {
  // Every role shows somewhere once the pet wears a crown, a monocle and a scarf.
  constexpr std::uint32_t kGiven = 0x10F0A0;
  for (const std::uint8_t id : one_per_body()) {
    Look look = pet(id);
    look.head = 3;
    look.face = 14;
    look.neck = 16;
    const Picture plain = draw(look);
    for (int role = 0; role < kRoleCount; ++role) {
      SCOPED_TRACE(testing::Message() << "pet " << int{id} << " role " << role);
      ASSERT_TRUE(contains(plain, gfx::from_hex(pet_art(id).colors[role])));
      Look coloured = look;
      // One role's bit at a time: the given colour must appear and that role's art colour must
      // vanish entirely.
      coloured.color_mask = static_cast<std::uint8_t>(1u << role);
      coloured.colors[role] = kGiven;
      const Picture p = draw(coloured);
      EXPECT_TRUE(contains(p, gfx::from_hex(kGiven)));
      EXPECT_FALSE(contains(p, gfx::from_hex(pet_art(id).colors[role])));
    }
  }
}

struct Overlay {
  // A pointer to a member lets one table set head, face, neck or style. shows tells whether the id
  // must change the picture.
  std::uint8_t Look::*field;
  std::uint8_t id;
  bool shows;
};

TEST(Pets, OverlaysChangeThePictureAndUnknownIdsDoNot) {
  // The ids with shows false, such as head 11 or face 13, must leave the picture identical to the
  // bare pet.
  const Overlay overlays[] = {
      {&Look::head, 1, true},    {&Look::head, 2, true},    {&Look::head, 3, true},   {&Look::head, 4, true},
      {&Look::head, 5, true},    {&Look::head, 6, true},    {&Look::head, 7, true},   {&Look::head, 8, true},
      {&Look::head, 9, true},    {&Look::head, 10, true},   {&Look::face, 11, true},  {&Look::face, 12, true},
      {&Look::face, 14, true},   {&Look::face, 15, true},   {&Look::face, 20, true},  {&Look::neck, 16, true},
      {&Look::neck, 17, true},   {&Look::neck, 18, true},   {&Look::neck, 19, true},  {&Look::neck, 21, true},
      {&Look::style, 1, true},   {&Look::style, 2, true},   {&Look::style, 3, true},  {&Look::head, 11, false},
      {&Look::head, 255, false}, {&Look::face, 13, false},  {&Look::face, 16, false}, {&Look::face, 1, false},
      {&Look::neck, 20, false},  {&Look::neck, 15, false},  {&Look::neck, 22, false}, {&Look::style, 4, false},
  };
  for (const std::uint8_t id : one_per_body()) {
    const Picture bare = draw(pet(id));
    for (const Overlay& o : overlays) {
      SCOPED_TRACE(testing::Message() << "pet " << int{id} << " id " << int{o.id});
      Look look = pet(id);
      look.*o.field = o.id;
      if (o.shows) {
        EXPECT_NE(draw(look), bare);
      } else {
        EXPECT_EQ(draw(look), bare);
      }
    }
  }
}

TEST(Pets, FacingLeftMirrorsExactly) {
  const Pose poses[] = {{Mood::Calm, 0, false, false}, {Mood::Busy, 1, true, false}, {Mood::NeedsYou, 2, true, false},
                        {Mood::Asleep, 3, false, false}};
  for (const std::uint8_t id : one_per_body()) {
    Look look = pet(id);
    look.head = 4;
    look.face = 14;
    look.neck = 16;
    for (Pose pose : poses) {
      SCOPED_TRACE(testing::Message() << "pet " << int{id} << " frame " << pose.frame);
      const Picture right = draw(look, pose);
      pose.left = true;
      const Picture left = draw(look, pose);
      ASSERT_NE(left, right);  // the art itself is not symmetric
      for (int py = 0; py < gfx::kSize; ++py)
        for (int dx = 0; dx < kX; ++dx)
          ASSERT_EQ(left[py * gfx::kSize + kX + dx], right[py * gfx::kSize + kX - 1 - dx]) << dx << "," << py;
    }
  }
}

TEST(Pets, MoodsShowInTheEyes) {
  for (const std::uint8_t id : one_per_body()) {
    // Eye styles 0 to 2, each checked in every mood against calm.
    for (std::uint8_t eyes = 0; eyes < 3; ++eyes) {
      SCOPED_TRACE(testing::Message() << "pet " << int{id} << " eyes " << int{eyes});
      Look look = pet(id);
      look.eyes = eyes;
      const Picture calm = draw(look, {Mood::Calm});
      EXPECT_NE(draw(look, {Mood::Asleep}), calm);
      EXPECT_NE(draw(look, {Mood::Happy}), calm);
      EXPECT_NE(draw(look, {Mood::NeedsYou}), calm);
      EXPECT_NE(draw(look, {Mood::Asleep}), draw(look, {Mood::Happy}));
    }
  }
}

TEST(Pets, CalmPetsBlinkAndBusyOnesStare) {
  // Frames four apart share the bob and the feet, so only the eyes can tell them apart.
  for (const std::uint8_t id : one_per_body()) {
    SCOPED_TRACE(int{id});
    bool blinked = false;
    for (std::uint32_t frame = 0; frame < 64; ++frame) {
      // blinked becomes true if any calm frame differs from the frame four later. Busy frames four
      // apart must always match.
      blinked = blinked || draw(pet(id), {Mood::Calm, frame}) != draw(pet(id), {Mood::Calm, frame + 4});
      EXPECT_EQ(draw(pet(id), {Mood::Busy, frame}), draw(pet(id), {Mood::Busy, frame + 4})) << frame;
    }
    EXPECT_TRUE(blinked);
  }
}

// Which halves of the pet's box, left and right of its centre, differ between two pictures.
std::pair<bool, bool> changed_halves(const Picture& a, const Picture& b) {
  // first records changes in columns left of kX, second records changes from kX rightwards.
  std::pair<bool, bool> halves{false, false};
  for (int i = 0; i < gfx::kSize * gfx::kSize; ++i)
    if (a[i] != b[i]) (i % gfx::kSize < kX ? halves.first : halves.second) = true;
  return halves;
}

TEST(Pets, IdleBobsAndWalkingAlternatesTheFeet) {
  for (const std::uint8_t id : one_per_body()) {
    SCOPED_TRACE(int{id});
    const Look look = pet(id);
    // Idle step 2 is raised like walking steps 0 and 2, with both feet down.
    const Picture raised = draw(look, {Mood::Busy, 2});
    EXPECT_NE(draw(look, {Mood::Busy, 0}), raised);
    // Facing right the back foot is on the left: it lifts first, then the front one.
    EXPECT_EQ(changed_halves(draw(look, {Mood::Busy, 0, true}), raised), std::make_pair(true, false));
    EXPECT_EQ(changed_halves(draw(look, {Mood::Busy, 2, true}), raised), std::make_pair(false, true));
    // 0xFFFFFFFF leaves remainder 3 when divided by 4, so the largest frame must pick the same
    // walk step as frame 3.
    EXPECT_EQ(draw(look, {Mood::Busy, 0xFFFFFFFFu, true}), draw(look, {Mood::Busy, 3, true}));
  }
}

TEST(Pets, ClipsAtTheScreenEdgeAndIgnoresABadScale) {
  const Look look = pet(2);
  const Picture whole = draw(look, {}, 120, 120, 5);
  // Drawn 100 pixels left of and 80 up from the whole picture.
  const Picture cut = draw(look, {}, 20, 40, 5);  // 100 left and 80 up: the box leaves the screen
  for (int py = 0; py < gfx::kSize; ++py)
    for (int px = 0; px < gfx::kSize; ++px) {
      const int wx = px + 100, wy = py + 80;
      // Pixel (px, py) here must be pixel (px + 100, py + 80) of the whole picture, or blank where
      // that lies beyond the screen.
      const std::uint16_t want = wx < gfx::kSize && wy < gfx::kSize ? whole[wy * gfx::kSize + wx] : gfx::kBlank;
      ASSERT_EQ(cut[py * gfx::kSize + px], want) << px << "," << py;
    }
  const Picture empty(gfx::kSize * gfx::kSize, gfx::kBlank);
  // A scale of 0 or below draws nothing.
  EXPECT_EQ(draw(look, {}, 120, 120, 0), empty);
  EXPECT_EQ(draw(look, {}, 120, 120, -2), empty);
}

}  // namespace
}  // namespace tovik::renderer::pets
