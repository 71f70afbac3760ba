// Every setting with something to show: the same screen at the same moment, drawn once with
// the setting at a base value and once changed, must differ. Settings with no picture are
// listed in SCREENS.md.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "renderer/module.h"
#include "module_input.h"

namespace tovik::renderer {
namespace {

// Both ticks pass this same wall time, so anything driven by the clock (clock faces, night and
// blue-filter windows) is equal in the two drawings. The snapshot's now field carries the same
// value.
constexpr std::uint32_t kEffectsWall = 1'781'047'200;  // 23:20 UTC, a Tuesday
// One running session with a name and detail, plus h5 and d7 usage, so that the session, limit,
// language and clock settings all have something on screen to change.
constexpr const char* kSnapshot =
    R"({"v":1,"seq":1,"now":1781047200,"host":"studio","usage":{"t":"claude","h5":{"pct":42},"d7":{"pct":18}},)"
    R"("sessions":[{"id":"a1","st":"running","name":"api-server","det":"Editing routes.ts"}]})";

// Snapshot, base and changed JSON for one setting's test.
struct Effect {
  const char* name;
  const char* snapshot;  // nullptr: none (the Disconnected screen, which shows the pet)
  const char* base;
  const char* changed;
};

// Starts from reset with UTC and always applies base first. The second config is applied only when
// it is a different pointer from base, so picture(e, e.base) draws base alone. The pointers are
// compared, not the strings. Two ticks follow at 0 and 2'000 ms, with any snapshot fed at 1'000.
// The frame's kScreenBytes are returned as a string so the whole picture compares at once.
std::string picture(const Effect& e, const char* config) {
  reset();
  tovik_screen_tz(put("UTC"));
  EXPECT_EQ(tovik_screen_config(put(e.base)), 0u) << e.name << ": " << e.base;
  if (config != e.base) {
    EXPECT_EQ(tovik_screen_config(put(config)), 0u) << e.name << ": " << config;
  }
  tovik_screen_tick(0, kEffectsWall);
  if (e.snapshot != nullptr) {
    EXPECT_EQ(tovik_screen_feed(put(e.snapshot), 1'000), 0u) << e.name;
  }
  tovik_screen_tick(2'000, kEffectsWall);
  return {reinterpret_cast<const char*>(tovik_screen_fb()), kScreenBytes};
}

// Resets after the last drawing so the settings left over do not reach other suites.
class SettingsEffectTest : public ::testing::TestWithParam<Effect> {
 protected:
  void TearDown() override { reset(); }
};

TEST_P(SettingsEffectTest, ThePictureChanges) {
  const Effect& e = GetParam();
  EXPECT_NE(picture(e, e.base), picture(e, e.changed)) << e.name;
}

// Full brightness as the usual base, so a difference in the picture comes from the setting under
// test and not from dimming.
constexpr const char* kFull = R"({"brightness":100})";

// Cases whose key only has an effect once a feature is on (nightBrightness, nightFrom, the
// blue-filter keys, tz2Label, occasionHats) use a base that turns that feature on or prepares it.
// The changed JSON is applied on top of that base.
INSTANTIATE_TEST_SUITE_P(
    Settings, SettingsEffectTest,
    ::testing::Values(
        Effect{"brightness", nullptr, kFull, R"({"brightness":40})"},
        Effect{"night", nullptr, kFull, R"({"night":true})"},
        Effect{"nightBrightness", nullptr, R"({"brightness":100,"night":true})", R"({"nightBrightness":60})"},
        Effect{"nightFrom", nullptr, R"({"brightness":100,"night":true})", R"({"nightFrom":60,"nightTo":120})"},
        Effect{"blueFilter", nullptr, kFull, R"({"blueFilter":2})"},
        Effect{"blueStrength", nullptr, R"({"brightness":100,"blueFilter":2})", R"({"blueStrength":10})"},
        Effect{"blueLevel", nullptr, R"({"brightness":100,"blueFilter":2})", R"({"blueLevel":3})"},
        Effect{"blueFrom", nullptr, R"({"brightness":100,"blueFilter":1})", R"({"blueFrom":60,"blueTo":120})"},
        Effect{"pet", nullptr, kFull, R"({"pet":5})"},
        Effect{"mascot", nullptr, kFull, R"({"mascot":2})"},
        Effect{"petEyes", nullptr, kFull, R"({"petEyes":2})"},
        Effect{"accHead", nullptr, kFull, R"({"accHead":3})"},
        Effect{"accFace", nullptr, kFull, R"({"accFace":11})"},
        Effect{"accNeck", nullptr, kFull, R"({"accNeck":16})"},
        Effect{"petColors", nullptr, kFull, R"({"petColors":"ff0000,00ff00"})"},
        Effect{"mode", kSnapshot, kFull, R"({"mode":"sessions"})"},
        Effect{"limitsTop", kSnapshot, kFull, R"({"limitsTop":true})"},
        Effect{"lang", kSnapshot, kFull, R"({"lang":"de"})"},
        Effect{"frame", kSnapshot, kFull, R"({"frame":true})"},
        Effect{"tz", kSnapshot, kFull, R"({"tz":"Asia/Tokyo"})"},
        Effect{"tz2", kSnapshot, kFull, R"({"tz2":"Asia/Tokyo"})"},
        Effect{"tz2Label", kSnapshot, R"({"brightness":100,"tz2":"Asia/Tokyo"})", R"({"tz2Label":"Office"})"},
        Effect{"discreet", kSnapshot, kFull, R"({"discreet":true})"},
        Effect{"occasionHats", nullptr, R"({"brightness":100,"occasionHats":false,"birthday":"06-09"})",
               R"({"occasionHats":true})"}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

// The pet follows whichever came last, a look text or the pet settings.
TEST(SettingsLookTest, TheLastOfLookTextAndPetSettingsWins) {
  // plain is pet 0 at full brightness with no snapshot. The drawing after it sets pet 5 through
  // config, then applies a look text, and must match plain. So the look, coming last, overrides
  // the pet setting.
  const Effect e{"look", nullptr, kFull, kFull};
  const std::string plain = picture(e, kFull);
  reset();
  tovik_screen_tz(put("UTC"));
  ASSERT_EQ(tovik_screen_config(put(R"({"brightness":100,"pet":5})")), 0u);
  ASSERT_EQ(tovik_screen_look(put("TOVIK1:AAAAAAAAAA"), 0), 0u);  // back to pet 0
  tovik_screen_tick(0, kEffectsWall);
  tovik_screen_tick(2'000, kEffectsWall);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(tovik_screen_fb()), kScreenBytes), plain);
  reset();
}

}  // namespace
}  // namespace tovik::renderer
