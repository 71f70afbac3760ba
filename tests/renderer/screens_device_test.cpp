// The gadget's own situation screens, drawn from a device part, the settings and the page clock:
// each one draws, shows what it is given (network, code, progress, version, name), counts down
// and moves where it should, and speaks every language.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "renderer/gfx.h"
#include "renderer/module.h"
#include "renderer/screens.h"
#include "renderer/screens_parts.h"
#include "renderer/status.h"
#include "renderer/texts.h"

namespace tovik::renderer::screens {
namespace {

using Picture = std::vector<std::uint16_t>;
using DrawFn = void (*)(std::uint16_t*, const State&, const Device&);

template <std::uint32_t N>
void put(CutText<N>& text, std::string_view value) {
  std::memcpy(text.bytes, value.data(), value.size());
  text.length = static_cast<std::uint16_t>(value.size());
}

Device sample_device() {
  Device dev;
  put(dev.ssid, "Tovik-4F2A");
  put(dev.code, "482913");
  dev.pct = 42;
  dev.sec = 10;
  put(dev.update, "1.4.0");
  return dev;
}

Picture draw(DrawFn fn, const Device& dev, std::uint32_t clock = 0, std::uint32_t dev_since = 0) {
  Picture screen(kScreenWidth * kScreenHeight, gfx::kBlank);
  State st;
  st.clock = clock;
  st.dev_since = dev_since;
  fn(screen.data(), st, dev);
  return screen;
}

void config(const std::string& json) {
  std::memcpy(tovik_screen_input(), json.data(), json.size());
  ASSERT_EQ(tovik_screen_config(static_cast<std::uint32_t>(json.size())), 0u) << json;
}

class DeviceScreens : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
};

// What each screen is given that must show: the same screen with it changed is another picture.
struct Case {
  const char* name;
  DrawFn fn;
  void (*change)(Device&, std::uint32_t& clock);  // nullptr: the screen shows nothing variable
};

const Case kCases[] = {
    {"setup", setup_screen, [](Device& d, std::uint32_t&) { put(d.ssid, "Tovik-9B71"); }},
    {"wrong-password", wrong_password_screen, [](Device& d, std::uint32_t&) { put(d.ssid, "HomeNet"); }},
    {"join-failed", join_failed_screen, [](Device& d, std::uint32_t&) { put(d.ssid, "HomeNet"); }},
    {"welcome", welcome_screen, nullptr},
    {"paired", paired_screen, nullptr},
    {"pair-code", pair_code_screen, [](Device& d, std::uint32_t&) { put(d.code, "482914"); }},
    {"presence-code", presence_code_screen, [](Device& d, std::uint32_t&) { put(d.code, "1234"); }},
    {"updating", updating_screen, [](Device& d, std::uint32_t&) { d.pct = 43; }},
    {"hard-reset", hard_reset_screen, [](Device& d, std::uint32_t&) { d.sec = 9; }},
    {"update-available", update_available_screen, [](Device& d, std::uint32_t&) { put(d.update, "1.4.1"); }},
    {"find", find_screen, [](Device&, std::uint32_t& clock) { clock += 400; }},
    {"preview", preview_screen, [](Device&, std::uint32_t& clock) { clock += 2'500; }},
    {"identify", identify_screen, nullptr},
};

std::uint32_t differing(const Picture& a, const Picture& b) {
  std::uint32_t n = 0;
  for (std::size_t i = 0; i < a.size(); ++i) n += a[i] != b[i] ? 1 : 0;
  return n;
}

TEST_F(DeviceScreens, EachDrawsItsInputAndNotABlankScreen) {
  const Picture blank(kScreenWidth * kScreenHeight, gfx::kBlank);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Picture shown = draw(c.fn, sample_device());
    EXPECT_GT(differing(shown, blank), 2'000u);
    if (c.change == nullptr) continue;
    Device changed = sample_device();
    std::uint32_t clock = 0;
    c.change(changed, clock);
    EXPECT_GT(differing(draw(c.fn, changed, clock), shown), 0u);
  }
}

// Every screen with words has them in each language, its own and not English's.
TEST_F(DeviceScreens, EveryLanguageHasItsOwnWords) {
  // The device screens' rows of texts.def, first to last.
  constexpr auto kFirst = static_cast<std::uint32_t>(Text::SetupTitle);
  constexpr auto kLast = static_cast<std::uint32_t>(Text::IdentifyDefault);
  for (std::uint32_t language = 1; language < kLanguages; ++language)
    for (std::uint32_t id = kFirst; id <= kLast; ++id)
      EXPECT_FALSE(own_text(static_cast<Text>(id), language).empty()) << "text " << id << " language " << language;
  for (std::uint32_t language = 0; language < kLanguages; ++language)
    EXPECT_NE(text(Text::WelcomeNamed, language).find("{name}"), std::string_view::npos) << language;

  for (const Case& c : kCases) {
    if (c.fn == preview_screen) continue;  // the pet alone
    SCOPED_TRACE(c.name);
    config(R"({"lang":"en"})");
    const Picture english = draw(c.fn, sample_device());
    config(R"({"lang":"de"})");
    EXPECT_GT(differing(draw(c.fn, sample_device()), english), 0u);
  }
}

TEST_F(DeviceScreens, TheCountdownFollowsThePageClockAndStopsAtZero) {
  Device dev = sample_device();  // 10 seconds when the reset began, at 5,000 ms
  const auto at = [&](std::uint32_t clock) { return draw(hard_reset_screen, dev, clock, 5'000); };
  EXPECT_EQ(differing(at(5'999), at(5'000)), 0u);  // still 10
  EXPECT_GT(differing(at(6'000), at(5'000)), 0u);  // 9
  EXPECT_GT(differing(at(14'000), at(13'000)), 0u);  // 1, then 0
  EXPECT_EQ(differing(at(15'000), at(14'000 + 60'000)), 0u) << "past the end it stays at 0";
  // A clock behind the start counts as no time gone, not as a wrapped one.
  EXPECT_EQ(differing(at(4'000), at(5'000)), 0u);
  // The same seconds left read alike whenever the reset began.
  EXPECT_EQ(differing(draw(hard_reset_screen, dev, 9'000, 2'000), at(12'000)), 0u);
  dev.sec = 0;
  EXPECT_EQ(differing(draw(hard_reset_screen, dev, 5'000, 5'000), at(15'000)), 0u);
}

TEST_F(DeviceScreens, TheGadgetsNameGreetsAndIdentifiesIt) {
  const Picture welcome = draw(welcome_screen, sample_device());
  const Picture identify = draw(identify_screen, sample_device());
  config(R"({"name":"Kitchen"})");
  const Picture welcome_kitchen = draw(welcome_screen, sample_device());
  const Picture identify_kitchen = draw(identify_screen, sample_device());
  EXPECT_GT(differing(welcome_kitchen, welcome), 0u);
  EXPECT_GT(differing(identify_kitchen, identify), 0u);
  config(R"({"name":"Desk"})");
  EXPECT_GT(differing(draw(welcome_screen, sample_device()), welcome_kitchen), 0u);
  const Picture identify_desk = draw(identify_screen, sample_device());
  EXPECT_GT(differing(identify_desk, identify_kitchen), 0u);
  // The border takes the name's colour: two gadgets side by side differ at a glance.
  EXPECT_NE(identify_desk[120], identify_kitchen[120]);
}

TEST_F(DeviceScreens, FindIsBrightAndMovesPreviewCyclesThePetsMoods) {
  // Find: the whole screen is lit and changes colour with the clock.
  for (std::uint32_t clock : {0u, 400u}) {
    const Picture shown = draw(find_screen, sample_device(), clock);
    std::uint32_t dark = 0;
    for (std::uint16_t px : shown) dark += (px >> 11) < 8 && ((px >> 5) & 63) < 16 ? 1 : 0;
    EXPECT_LT(dark, shown.size() / 10) << clock;
  }
  EXPECT_NE(draw(find_screen, sample_device(), 0)[0], draw(find_screen, sample_device(), 400)[0]);

  // Preview: a mood lasts 2.5 s and the six come round again after 15 s. The pet's own motion
  // repeats every 5 s, so pictures 5 s apart differ only by their mood.
  const Picture first = draw(preview_screen, sample_device(), 1'000);
  const Picture third = draw(preview_screen, sample_device(), 6'000);
  const Picture fifth = draw(preview_screen, sample_device(), 11'000);
  EXPECT_GT(differing(third, first), 0u);
  EXPECT_GT(differing(fifth, first), 0u);
  EXPECT_GT(differing(fifth, third), 0u);
  EXPECT_EQ(differing(draw(preview_screen, sample_device(), 16'000), first), 0u);
  // The backdrop is a checker, not the blank screen.
  EXPECT_NE(first[0], first[20]);
  EXPECT_NE(first[0], gfx::kBlank);
}

}  // namespace
}  // namespace tovik::renderer::screens
