// The backlight and the warm filter: what the settings ask for at a time of day, and what that
// does to the picture the page reads.
#include "renderer/display.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "renderer/gfx.h"
#include "renderer/module.h"
#include "renderer/settings.h"

namespace tovik::renderer {
namespace {

TEST(DisplayTest, SpansOfTheDayMayRunPastMidnight) {
  struct Case { std::uint32_t minute, from, to; bool in; };
  const Case cases[] = {
      {600, 540, 1080, true}, {1080, 540, 1080, false}, {539, 540, 1080, false},
      {1400, 1320, 420, true}, {0, 1320, 420, true}, {419, 1320, 420, true}, {420, 1320, 420, false},
      {700, 1320, 420, false},
  };
  for (const Case& c : cases) EXPECT_EQ(display::within(c.minute, c.from, c.to), c.in) << c.minute;
}

TEST(DisplayTest, NightAndFilterHoursDecideTheAdjustment) {
  Settings s;
  s.brightness = 100;
  EXPECT_TRUE(display::adjust_for(s, 600).neutral());
  s.night = true;  // 22:00 to 07:00 at 20 %
  const display::Adjust day = display::adjust_for(s, 600), night = display::adjust_for(s, 1380);
  EXPECT_EQ(day.level, 256u);
  EXPECT_LT(night.level, day.level);
  s.blue_filter = 1;  // 21:00 to 07:00
  EXPECT_EQ(display::adjust_for(s, 1200).warm, 0u);
  EXPECT_EQ(display::adjust_for(s, 1300).warm, s.blue_strength);
  s.blue_filter = 2;
  EXPECT_EQ(display::adjust_for(s, 600).warm, s.blue_strength);
}

TEST(DisplayTest, DimmingAndWarmingChangeEachChannelAsNamed) {
  std::uint16_t screen[gfx::kSize * gfx::kSize];
  const std::uint16_t white = 0xFFFF;
  auto one = [&](display::Adjust a) {
    for (auto& p : screen) p = white;
    display::apply(screen, a);
    return screen[0];
  };
  EXPECT_EQ(one({256, 0}), white);
  const std::uint16_t dim = one({128, 0});
  EXPECT_EQ(dim >> 11, 15);           // half of 31
  EXPECT_EQ((dim >> 5) & 63, 31);     // half of 63
  EXPECT_EQ(dim & 31, 15);
  const std::uint16_t warm = one({256, 100});
  EXPECT_EQ(warm >> 11, 31);          // red stays
  EXPECT_LT((warm >> 5) & 63, 63);    // a little less green
  EXPECT_LT(warm & 31, 8);            // most of the blue gone
}

// Through the module: every setting of the table changes the picture of the same screen.
TEST(DisplayTest, TheSettingsDimAndWarmTheGadgetsPicture) {
  constexpr std::uint32_t kNight = 1'781'047'200;  // 23:20 UTC
  struct Case { const char* name; const char* config; std::uint32_t wall; bool changes; };
  const Case cases[] = {
      {"full brightness", R"({"brightness":100})", kNight, false},
      {"half brightness", R"({"brightness":50})", kNight, true},
      {"night", R"({"brightness":100,"night":true,"nightBrightness":10})", kNight, true},
      {"night outside its hours", R"({"brightness":100,"night":true,"nightFrom":60,"nightTo":120})", kNight, false},
      {"blue filter always", R"({"brightness":100,"blueFilter":2,"blueLevel":3})", kNight, true},
      {"blue filter by hours", R"({"brightness":100,"blueFilter":1})", kNight, true},
      {"blue filter off hours", R"({"brightness":100,"blueFilter":1,"blueFrom":60,"blueTo":120})", kNight, false},
  };
  auto picture = [](const char* config, std::uint32_t wall) {
    reset();
    tovik_screen_tz(0);
    const std::string c = config;
    std::memcpy(tovik_screen_input(), c.data(), c.size());
    EXPECT_EQ(tovik_screen_config(static_cast<std::uint32_t>(c.size())), 0u) << config;
    tovik_screen_tick(0, wall);
    tovik_screen_tick(2'000, wall);  // Disconnected: words, colours and the pet
    return std::string(reinterpret_cast<const char*>(tovik_screen_fb()), kScreenBytes);
  };
  const std::string plain = picture(R"({"brightness":100})", kNight);
  for (const Case& c : cases) EXPECT_EQ(picture(c.config, c.wall) != plain, c.changes) << c.name;
  reset();
}

// An app screen drawn through the app exports takes the same light as the gadget's own screens,
// at the latest tick's wall clock; one handed back as a card's background is not dimmed twice.
TEST(DisplayTest, AppScreensFollowTheSameLight) {
  constexpr std::uint32_t kNight = 1'781'047'200;  // 23:20 UTC
  const std::string card = R"({"v":1,"title":"Deploys","items":[{"t":"big","value":"42","label":"today"}]})";
  const std::string dim = R"({"brightness":30,"night":true,"nightBrightness":10,"blueFilter":2})";
  const auto put_text = [](const std::string& text) {
    std::memcpy(tovik_screen_input(), text.data(), text.size());
    return static_cast<std::uint32_t>(text.size());
  };
  const auto screen = [] { return std::string(reinterpret_cast<const char*>(tovik_screen_fb()), kScreenBytes); };
  // Each app export's picture, with the settings given.
  const auto pictures = [&](const std::string& config) {
    reset();
    tovik_screen_tz(0);
    EXPECT_EQ(tovik_screen_config(put_text(config)), 0u);
    tovik_screen_tick(0, kNight);
    // A white picture under the card, so that light taken twice would show.
    std::fill_n(tovik_screen_fb(), kScreenWidth * kScreenHeight, std::uint16_t{0xFFFF});
    std::vector<std::string> out;
    EXPECT_EQ(tovik_screen_card(put_text(card), 1), 0u);
    out.push_back(screen());
    EXPECT_EQ(tovik_screen_fx_tick(100), 0u);
    out.push_back(screen());
    tovik_screen_app(kNight);
    out.push_back(screen());
    EXPECT_EQ(tovik_screen_card(put_text(card), 1), 0u);  // the module's own picture handed back
    out.push_back(screen());
    return out;
  };
  const std::vector<std::string> plain = pictures("{}");
  const std::vector<std::string> dimmed = pictures(dim);
  ASSERT_EQ(plain.size(), dimmed.size());
  // What the gadget's own screens take at 23:20 with these settings: dimmed and warmed.
  const display::Adjust adjust = display::adjust_for(settings(), 23 * 60 + 20);
  ASSERT_FALSE(adjust.neutral());
  for (std::size_t i = 0; i < plain.size(); ++i) {
    std::string want = plain[i];
    display::apply(reinterpret_cast<std::uint16_t*>(want.data()), adjust);
    EXPECT_TRUE(dimmed[i] == want) << "picture " << i;
  }
  reset();
}

}  // namespace
}  // namespace tovik::renderer
