// The app screen through the exports: a card over its background, the kept mesh layer and the
// effects' clock.
#include "renderer/module.h"

#include <gtest/gtest.h>

#include "blob_support.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "renderer/gfx.h"

namespace tovik::renderer {
namespace {

constexpr std::uint16_t kRed = 0xF800;

class AppTest : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }

  static std::uint32_t put(const std::string& text) {
    std::memcpy(tovik_screen_input(), text.data(), text.size());
    return static_cast<std::uint32_t>(text.size());
  }
  static std::uint16_t at(int x, int y) { return tovik_screen_fb()[y * 240 + x]; }
  static void fill(std::uint16_t color) { std::fill_n(tovik_screen_fb(), 240 * 240, color); }
  static std::vector<std::uint16_t> screen() { return {tovik_screen_fb(), tovik_screen_fb() + 240 * 240}; }

  // A full frame of one colour: every row one run.
  static std::uint32_t store_frame(std::uint32_t slot, std::uint16_t color) {
    test::Bytes b{'T', 'F', 'R', 'M', '1', 2};
    test::put16(b, color);
    test::put16(b, 0);
    test::put16(b, 480);
    for (int row = 0; row < 240; ++row) {
      b.push_back(240);
      b.push_back(0);
    }
    b.resize(b.size() + 4);
    test::seal(b);
    std::memcpy(tovik_screen_frame_buffer(), b.data(), b.size());
    return tovik_screen_frame(slot, static_cast<std::uint32_t>(b.size()));
  }
};

// Left of the item area: the card draws nothing there, so the background shows.
constexpr int kBgX = 4, kBgY = 120;

TEST_F(AppTest, CardDrawsAtOnceOverTheBlankColourOrItsFrame) {
  EXPECT_EQ(tovik_screen_card(put(R"({"v":1,"items":[{"t":"big","value":"42"}]})"), 0), 0u);
  EXPECT_TRUE(has_card());
  EXPECT_EQ(at(kBgX, kBgY), gfx::kBlank);

  ASSERT_EQ(store_frame(2, kRed), 0u);
  ASSERT_EQ(store_frame(5, 0x001F), 0u);
  EXPECT_EQ(tovik_screen_card(put(R"({"v":1,"bg":"frame:2","items":[{"t":"big","value":"42"}]})"), 0), 0u);
  EXPECT_EQ(at(kBgX, kBgY), kRed);
  EXPECT_EQ(at(kBgX, 4), gfx::blend(kRed, gfx::kBlank, 199));  // the header band darkens the picture
  // Without "bg" the most recent frame stands behind the card.
  EXPECT_EQ(tovik_screen_card(put(R"({"v":1,"items":[{"t":"big","value":"42"}]})"), 0), 0u);
  EXPECT_EQ(at(kBgX, kBgY), 0x001F);
}

TEST_F(AppTest, BackgroundFlagKeepsThePixelsAndNeverStacksTheCardOnItself) {
  const std::string card = R"({"v":1,"items":[{"t":"ring","value":0.5}]})";
  fill(kRed);
  ASSERT_EQ(tovik_screen_card(put(card), 1), 0u);
  EXPECT_EQ(at(kBgX, kBgY), kRed);
  const auto first = screen();
  // The page hands the module's own picture back as the background of the same card.
  ASSERT_EQ(tovik_screen_card(put(card), 1), 0u);
  EXPECT_EQ(screen(), first);
  EXPECT_EQ(tovik_screen_app(0), 0u);
  EXPECT_EQ(screen(), first);
}

TEST_F(AppTest, RefusedCardKeepsTheShownOneAndAnOverlongOneClearsIt) {
  ASSERT_EQ(tovik_screen_card(put(R"({"v":1,"items":[{"t":"big","value":"42"}]})"), 0), 0u);
  EXPECT_EQ(tovik_screen_card(put(R"({"v":2,"items":[{"t":"big","value":"42"}]})"), 0), 3u);
  EXPECT_TRUE(has_card());
  EXPECT_EQ(tovik_screen_card(put(std::string(kCardMax + 1, ' ')), 0), kRefused);
  EXPECT_FALSE(has_card());
}

TEST_F(AppTest, EffectsRunOnTheirOwnClockWhichTheSameCardKeeps) {
  const std::string blink = R"({"v":1,"items":[{"t":"big","value":"42","fx":"blink"}]})";
  ASSERT_EQ(tovik_screen_card(put(blink), 0), 0u);
  EXPECT_EQ(tovik_screen_fx_tick(10'000), 1u);  // the clock starts here
  const auto shown = screen();
  EXPECT_EQ(tovik_screen_fx_tick(10'600), 1u);  // hidden half of the blink
  const auto hidden = screen();
  EXPECT_NE(hidden, shown);
  // The same card again keeps its clock: still hidden at 10,600.
  ASSERT_EQ(tovik_screen_card(put(blink), 0), 0u);
  tovik_screen_fx_tick(10'600);
  EXPECT_EQ(screen(), hidden);
  // Another card starts over.
  ASSERT_EQ(tovik_screen_card(put(R"({"v":1,"items":[{"t":"big","value":"43","fx":"blink"}]})"), 0), 0u);
  tovik_screen_fx_tick(10'600);
  EXPECT_NE(screen(), hidden);

  ASSERT_EQ(tovik_screen_card(put(R"({"v":1,"items":[{"t":"big","value":"42"}]})"), 0), 0u);
  EXPECT_EQ(tovik_screen_fx_tick(0), 0u);
  EXPECT_EQ(tovik_screen_card(0, 0), 0u);
  EXPECT_EQ(tovik_screen_fx_tick(0), 0u);
}

TEST_F(AppTest, MeshAnswersItsCodes) {
  EXPECT_EQ(tovik_screen_mesh(put(R"({"t":"mesh","mesh":"cube"})"), 0, 0, 120), 0u);
  EXPECT_EQ(tovik_screen_mesh(put(R"({"t":"big","value":"1"})"), 0, 0, 120), 15u);
  EXPECT_EQ(tovik_screen_mesh(put(R"({"t":"mesh","mesh":"sphere"})"), 0, 0, 120), 6u);
  EXPECT_EQ(tovik_screen_mesh(put(R"({"t":"mesh")"), 0, 0, 120), 2u);
}

// The mesh stays a layer of the app screen: a view that fills the screen before each tick
// still sees it, until an animation load or an empty mesh ends it.
TEST_F(AppTest, MeshIsKeptAsALayerUntilAnAnimationLoadOrAnEmptyMesh) {
  ASSERT_EQ(tovik_screen_mesh(put(R"({"t":"mesh","mesh":"cube","shading":"flat"})"), 0, 0, 160), 0u);
  EXPECT_EQ(at(0, 0), gfx::kBlank);
  EXPECT_NE(at(120, 120), gfx::kBlank);
  fill(kRed);
  EXPECT_EQ(tovik_screen_anim_tick(16), kNoAnimation);
  EXPECT_NE(at(120, 120), kRed);
  EXPECT_NE(at(120, 120), gfx::kBlank);

  EXPECT_EQ(tovik_screen_mesh(0, 0, 0, 160), 0u);
  fill(kRed);
  tovik_screen_anim_tick(16);
  EXPECT_EQ(at(120, 120), kRed);

  ASSERT_EQ(tovik_screen_mesh(put(R"({"t":"mesh","mesh":"cube","shading":"flat"})"), 0, 0, 160), 0u);
  EXPECT_EQ(tovik_screen_anim(0, 1, 0), 0u);
  fill(kRed);
  tovik_screen_anim_tick(16);
  EXPECT_EQ(at(120, 120), kRed);
}

TEST_F(AppTest, SpinningMeshTurnsWithTheAnimationClock) {
  ASSERT_EQ(tovik_screen_mesh(put(R"({"t":"mesh","mesh":"cube","fx":"spin","speed":90})"), 64, 0, 160), 0u);
  tovik_screen_anim_tick(0);
  const auto start = screen();
  tovik_screen_anim_tick(500);
  EXPECT_NE(screen(), start);
  tovik_screen_anim_tick(3'500);  // a whole turn at 90 degrees a second
  EXPECT_EQ(screen(), start);
}

}  // namespace
}  // namespace tovik::renderer
