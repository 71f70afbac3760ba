// The stand-alone renderers: pictures of a look, a pet file and a live widget cell drawn into the
// pet buffer, bounds refused before a byte is read, and the gadget's screens left alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "blob_support.h"
#include "renderer/gfx.h"
#include "renderer/looks.h"
#include "renderer/module.h"
#include "renderer/pet_file.h"
#include "renderer/pets.h"

namespace tovik::renderer {
namespace {

using Picture = std::vector<std::uint16_t>;
// The largest 32-bit value, which every bounded export must also refuse.
constexpr std::uint32_t kHugeValue = std::numeric_limits<std::uint32_t>::max();

class Standalone : public ::testing::Test {
 protected:
  // Standalone exports keep module state too, so each test resets it before and after.
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
};

// Reads the whole sample pet file, at the path the build gives as TOVIK_SAMPLE_PET, as raw bytes.
std::vector<std::uint8_t> standalone_sample() {
  std::ifstream file(TOVIK_SAMPLE_PET, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

// Copies a look text into the look buffer and returns its length, ready to pass as
// tovik_look_render's first argument.
std::uint32_t look_text(const std::string& text) {
  std::memcpy(tovik_look_buffer(), text.data(), text.size());
  return static_cast<std::uint32_t>(text.size());
}

// Copies the sample into the pet buffer and loads it from there by its size.
std::uint32_t load_sample() {
  const auto file = standalone_sample();
  std::memcpy(tovik_pet_buffer(), file.data(), file.size());
  return tovik_pet_load(static_cast<std::uint32_t>(file.size()));
}

// The standalone renderers leave their output in the pet buffer. This reads width × height 16-bit
// pixels from it, row by row.
Picture picture(std::uint32_t width, std::uint32_t height) {
  const auto* p = reinterpret_cast<const std::uint16_t*>(tovik_pet_buffer());
  return {p, p + width * height};
}

// What draw_pet paints on a screen, cut to the pet's box at the top left.
Picture expected(const Look& look, const pets::PetFile* custom, pets::Mood mood, std::uint32_t step, bool walking,
                 bool left, int scale) {
  // Draws on a blank full-size screen, then copies the top-left side × side box row by row, to
  // match the standalone picture's size.
  Picture screen(gfx::kSize * gfx::kSize, gfx::kBlank);
  const int side = pets::kGridWidth * scale;
  pets::draw_pet(look, custom, mood, step, walking, left, side / 2, side, scale, screen.data());
  Picture box;
  for (int y = 0; y < side; ++y) box.insert(box.end(), &screen[y * gfx::kSize], &screen[y * gfx::kSize + side]);
  return box;
}

// One export with one bounded argument. call receives the value to test. first_refused is the
// smallest value that must fail, and code is the answer expected for it and for kHugeValue.
struct StandaloneBoundCase {
  const char* name;
  std::function<std::uint32_t(std::uint32_t)> call;
  std::uint32_t first_refused;
  std::uint32_t code;
};

class StandaloneBounds : public Standalone, public ::testing::WithParamInterface<StandaloneBoundCase> {};

// The buffers hold inputs that would be taken if read: a sound look, the sample pet file.
TEST_P(StandaloneBounds, RefusedBeforeAByteIsRead) {
  const StandaloneBoundCase& c = GetParam();
  std::memset(tovik_look_buffer(), 'A', kLookBufferSize);
  std::memcpy(tovik_look_buffer(), "TOVIK1:", 7);
  const auto file = standalone_sample();
  std::memset(tovik_pet_buffer(), 0, kPetBufferSize);
  std::memcpy(tovik_pet_buffer(), file.data(), file.size());
  EXPECT_EQ(c.call(c.first_refused), c.code);
  EXPECT_EQ(c.call(kHugeValue), c.code);
}

INSTANTIATE_TEST_SUITE_P(
    Exports, StandaloneBounds,
    ::testing::Values(
        StandaloneBoundCase{"look_render", [](std::uint32_t n) { return tovik_look_render(n, 0, 2); }, kLookBufferSize,
                  kPictureRefused},
        StandaloneBoundCase{"look_render_scale", [](std::uint32_t n) { return tovik_look_render(17, 0, n); },
                  kPictureScaleMax + 1, kPictureBadScale},
        StandaloneBoundCase{"pet_load", [](std::uint32_t n) { return tovik_pet_load(n); }, kPetFileSize + 1, kPetBadSize},
        StandaloneBoundCase{"pet_render_scale", [](std::uint32_t n) { return tovik_pet_render(n); }, kPictureScaleMax + 1,
                  kPictureBadScale},
        StandaloneBoundCase{"look_mood", [](std::uint32_t n) { return tovik_look_mood(n, 0, 0); }, kPoseMoods, kPictureRefused},
        StandaloneBoundCase{"look_mood_flags", [](std::uint32_t n) { return tovik_look_mood(0, 0, n); }, 4, kPictureRefused},
        StandaloneBoundCase{"strip_cell", [](std::uint32_t n) { return tovik_screen_strip_cell(0, n); }, kScreenWidth + 1,
                  kPictureRefused}),
    test::case_name<StandaloneBoundCase>);

struct Pose {
  std::uint32_t mood, step, flags;
};

// Each pose set by tovik_look_mood stays in effect for the renders that follow. Render argument 0
// draws the look's own pet and 1 draws the loaded custom pet. Both are compared pixel for pixel
// with draw_pet's output at scales 1, 3 and the maximum.
TEST_F(Standalone, LookRenderDrawsTheLooksPetInThePoseAtEachScale) {
  // Pet 7 with a crown and glasses, and the custom pet with the sample file.
  const std::string dressed = "TOVIK1:BwAAAwsAAA";
  Look look;
  ASSERT_TRUE(read_look(dressed, false, look));
  ASSERT_EQ(load_sample(), kPetLoaded);
  Look custom = look;
  custom.custom_pet = true;
  const auto bytes = standalone_sample();
  static pets::PetFile file;
  ASSERT_EQ(pets::read_pet_file(bytes.data(), static_cast<std::uint32_t>(bytes.size()), file), kPetLoaded);
  for (const Pose pose : {Pose{0, 0, 0}, Pose{2, 1, kPoseWalking}, Pose{5, 3, kPoseFacingLeft},
                          Pose{3, 6, kPoseWalking | kPoseFacingLeft}}) {
    ASSERT_EQ(tovik_look_mood(pose.mood, pose.step, pose.flags), kPictureDrawn);
    for (const std::uint32_t scale : {1u, 3u, kPictureScaleMax}) {
      SCOPED_TRACE(testing::Message() << "mood " << pose.mood << " scale " << scale);
      const auto mood = static_cast<pets::Mood>(pose.mood);
      const bool walking = (pose.flags & kPoseWalking) != 0, left = (pose.flags & kPoseFacingLeft) != 0;
      const std::uint32_t side = 24 * scale;
      ASSERT_EQ(tovik_look_render(look_text(dressed), 0, scale), kPictureDrawn);
      EXPECT_EQ(picture(side, side), expected(look, nullptr, mood, pose.step, walking, left, static_cast<int>(scale)));
      ASSERT_EQ(tovik_look_render(look_text(dressed), 1, scale), kPictureDrawn);
      EXPECT_EQ(picture(side, side), expected(custom, &file, mood, pose.step, walking, left, static_cast<int>(scale)));
    }
  }
}

// Mood 6, a 9-character look and scale 0 are each refused. None of them touches the pet buffer or
// the pose set by look_mood(4, 2, left), so a later valid render still gives the same picture.
TEST_F(Standalone, RefusalsDrawNothingAndKeepThePose) {
  ASSERT_EQ(tovik_look_mood(4, 2, kPoseFacingLeft), kPictureDrawn);
  ASSERT_EQ(tovik_look_render(look_text("TOVIK1:AAAAAAAAAA"), 0, 2), kPictureDrawn);
  const Picture drawn = picture(48, 48);
  EXPECT_EQ(tovik_look_mood(6, 0, 0), kPictureRefused);
  EXPECT_EQ(tovik_look_render(look_text("TOVIK1:AAAAAAAAA"), 0, 2), kPictureRefused);  // 9 characters
  EXPECT_EQ(tovik_look_render(look_text("TOVIK1:AAAAAAAAAA"), 0, 0), kPictureBadScale);
  EXPECT_EQ(picture(48, 48), drawn);
  ASSERT_EQ(tovik_look_render(look_text("TOVIK1:AAAAAAAAAA"), 0, 2), kPictureDrawn);
  EXPECT_EQ(picture(48, 48), drawn);
}

TEST_F(Standalone, PetFileOfItsOwnRendersAndGivesItsColours) {
  // Nothing is loaded yet, so there is no pet to render and no colours.
  EXPECT_EQ(tovik_pet_render(2), kPictureNoPet);
  EXPECT_EQ(tovik_pet_colors(), 0u);
  ASSERT_EQ(load_sample(), kPetLoaded);
  EXPECT_EQ(pet_file(), nullptr);  // the screens' pet file is another

  // The nine palette colours are written as 27 RGB bytes at the start of the pet buffer, equal to
  // the file's bytes from offset 6.
  ASSERT_EQ(tovik_pet_colors(), 9u);
  const std::uint8_t* rgb = tovik_pet_buffer();
  const auto file = standalone_sample();
  EXPECT_TRUE(std::equal(rgb, rgb + 27, file.begin() + 6));  // the palette, as the file gives it

  // Rendering the loaded file alone gives the same picture as a look rendered with the custom-pet
  // argument 1.
  ASSERT_EQ(tovik_pet_render(2), kPictureDrawn);
  const Picture pet = picture(48, 48);
  ASSERT_EQ(tovik_look_render(look_text("TOVIK1:AAAAAAAAAA"), 1, 2), kPictureDrawn);
  EXPECT_EQ(picture(48, 48), pet);
  bool shell = false;
  for (const auto px : pet) shell = shell || px == gfx::from_hex(0xE08A3C);
  EXPECT_TRUE(shell);

  // A refused file keeps the loaded one; 0 clears.
  std::memcpy(tovik_pet_buffer(), "TPAT", 4);
  // A text with the wrong magic is refused and the 9-colour file stays loaded. A length of 0
  // unloads it, so rendering again answers kPictureNoPet.
  EXPECT_EQ(tovik_pet_load(200), kPetBadMagic);
  EXPECT_EQ(tovik_pet_colors(), 9u);
  EXPECT_EQ(tovik_pet_load(0), kPetLoaded);
  EXPECT_EQ(tovik_pet_render(2), kPictureNoPet);
}

// The standalone exports share no state with the screens. After all of them run, the screen frame,
// the mood and the screens' pet file are unchanged. With no snapshot fed, the strip has no session
// to draw.
TEST_F(Standalone, TheScreensDoNotNoticeThem) {
  tovik_screen_tick(0, 0);
  const Picture before(tovik_screen_fb(), tovik_screen_fb() + gfx::kSize * gfx::kSize);
  const std::uint32_t mood = tovik_screen_mood();
  ASSERT_EQ(load_sample(), kPetLoaded);
  ASSERT_EQ(tovik_look_mood(2, 0, 0), kPictureDrawn);
  ASSERT_EQ(tovik_pet_render(10), kPictureDrawn);
  ASSERT_EQ(tovik_look_render(look_text("TOVIK1:AAAAAAAAAA"), 1, 10), kPictureDrawn);
  ASSERT_EQ(tovik_screen_strip_cell(0, 240), kStripNoSession);
  EXPECT_EQ(Picture(tovik_screen_fb(), tovik_screen_fb() + gfx::kSize * gfx::kSize), before);
  EXPECT_EQ(tovik_screen_mood(), mood);
  EXPECT_EQ(pet_file(), nullptr);
}

struct GeomCase {
  std::uint32_t count, width, answer;
};

TEST(StripGeometry, SharesTheWidthOrRefuses) {
  // An answer holds the cell width in the low 16 bits and kStripCellHeight from bit 16. An answer
  // of 0 means refused.
  const auto cell = [](std::uint32_t w) { return w | kStripCellHeight << 16; };
  // Between 1 and 8 cells across at most 240 pixels are allowed. Cells narrower than 24 are
  // refused: 1 across 23 gives 0, and 8 across 206 gives 24 while 205 gives 0.
  const GeomCase cases[] = {
      {1, 240, cell(240)}, {3, 100, cell(32)}, {8, 240, cell(28)}, {8, 206, cell(24)}, {1, 24, cell(24)},
      {8, 205, 0},         {1, 23, 0},         {0, 100, 0},        {9, 240, 0},      {1, 241, 0},
      {2, kHugeValue, 0},       {kHugeValue, 240, 0},
  };
  for (const GeomCase& c : cases)
    EXPECT_EQ(tovik_screen_strip_geom(c.count, c.width), c.answer) << c.count << " cells across " << c.width;
}

class StripCell : public Standalone {
 protected:
  // Feeds at clock 1'000 and asserts the snapshot was taken, so later strip cells have sessions to
  // draw.
  static void feed(const std::string& json) {
    std::memcpy(tovik_screen_input(), json.data(), json.size());
    ASSERT_EQ(tovik_screen_feed(static_cast<std::uint32_t>(json.size()), 1'000), 0u);
  }
  static std::uint32_t config(const std::string& json) {
    std::memcpy(tovik_screen_input(), json.data(), json.size());
    return tovik_screen_config(static_cast<std::uint32_t>(json.size()));
  }
};

// Columns of the picture that hold the light name text.
int text_columns(const Picture& p, int width) {
  // Counts the columns where any row of the cell has the name colour 0xEEEEEE. This measures how
  // wide the drawn text is.
  int columns = 0;
  for (int x = 0; x < width; ++x) {
    bool lit = false;
    for (int y = 0; y < static_cast<int>(kStripCellHeight); ++y)
      lit = lit || p[y * width + x] == gfx::from_hex(0xEEEEEE);
    columns += lit ? 1 : 0;
  }
  return columns;
}

TEST_F(StripCell, ShowsEachSessionsStateMarkAndName) {
  // Three sessions in different states, the second with a name too long for the cell and the third
  // with no name.
  feed(R"({"v":1,"seq":1,"sessions":[{"id":"a1","st":"running","name":"api"},)"
       R"({"id":"b2","st":"perm","name":"a much longer session name than fits"},{"id":"c3","st":"question"}]})");
  constexpr int kWidth = 60;
  const int h = static_cast<int>(kStripCellHeight);
  const std::uint32_t marks[] = {0x4ADE80, 0xF5A524, 0x60A5FA};
  std::vector<int> widths;
  for (std::uint32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(tovik_screen_strip_cell(i, kWidth), kPictureDrawn);
    const Picture p = picture(kWidth, kStripCellHeight);
    // The mark sits at the left, the rows packed to the cell's width.
    EXPECT_EQ(p[(h / 2) * kWidth + 9], gfx::from_hex(marks[i]));
    widths.push_back(text_columns(p, kWidth));
    // The name stays inside the cell, clear of the mark.
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < 16; ++x) EXPECT_NE(p[y * kWidth + x], gfx::from_hex(0xEEEEEE)) << x << "," << y;
  }
  EXPECT_GT(widths[0], 0);
  EXPECT_GT(widths[1], widths[0]);  // cut to fit, still the widest
  EXPECT_GT(widths[2], 0);          // no name: the id

  // Widths below kStripCellMin are refused. An index past the last session answers kStripNoSession
  // and draws no text.
  EXPECT_EQ(tovik_screen_strip_cell(0, kStripCellMin - 1), kPictureRefused);
  // Past the last session: an empty cell.
  ASSERT_EQ(tovik_screen_strip_cell(3, kWidth), kStripNoSession);
  EXPECT_EQ(text_columns(picture(kWidth, kStripCellHeight), kWidth), 0);
}

// With discreet on, text is still drawn for the session, but it is narrower than "secret project",
// so the name itself is hidden.
TEST_F(StripCell, DiscreetShowsTheNumberInsteadOfTheName) {
  feed(R"({"v":1,"seq":1,"sessions":[{"id":"a1","st":"idle","name":"secret project"}]})");
  ASSERT_EQ(tovik_screen_strip_cell(0, 120), kPictureDrawn);
  const Picture named = picture(120, kStripCellHeight);
  ASSERT_EQ(config(R"({"discreet":true})"), 0u);
  ASSERT_EQ(tovik_screen_strip_cell(0, 120), kPictureDrawn);
  const Picture discreet = picture(120, kStripCellHeight);
  EXPECT_GT(text_columns(discreet, 120), 0);
  EXPECT_LT(text_columns(discreet, 120), text_columns(named, 120));
}

}  // namespace
}  // namespace tovik::renderer
