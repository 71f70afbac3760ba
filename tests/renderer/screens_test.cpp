// Which of the gadget's own screens follows which input, and what the pet's mood says.
#include "renderer/screens.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "renderer/module.h"

namespace tovik::renderer {
namespace {

using screens::kAlertFlash;
using screens::kAlertHero;
using screens::kAsleep;
using screens::kBoot;
using screens::kBootMs;
using screens::kDesk;
using screens::kDisconnected;
using screens::kHappyMs;
using screens::kHello;
using screens::kHelloMs;
using screens::kLimitReset;
using screens::kLimitResetMs;
using screens::kMain;
using screens::kRoam;
using screens::kSummary;
using screens::kSummaryMs;
using screens::state;

// Wall-clock seconds for tick: each tick passes kWall + clock / 1000, so wall time advances one
// second per 1000 ms of the test clock. For example, tick(3'000) reports kWall + 3.
constexpr std::uint32_t kWall = 1'780'000'000;  // 2026-05-28, a Thursday
// One minute on the millisecond clock. The minute-based settings are checked against it: petMin 2
// becomes 2 * 60'000 = 120'000 ms of idleness.
constexpr std::uint32_t kMinute = 60'000;

// SetUp and TearDown both call reset(), so screen state, settings and the last snapshot from one
// test never reach the next.
class ScreensTest : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }

  // Copies the JSON into the module's shared input buffer, then hands feed its byte count and the
  // millisecond clock. An answer of 0 means the snapshot was taken. config uses the same buffer,
  // so each copy must come right before its own call.
  static std::uint32_t feed(const std::string& json, std::uint32_t clock) {
    std::memcpy(tovik_screen_input(), json.data(), json.size());
    return tovik_screen_feed(static_cast<std::uint32_t>(json.size()), clock);
  }
  static std::uint32_t config(const std::string& json) {
    std::memcpy(tovik_screen_input(), json.data(), json.size());
    return tovik_screen_config(static_cast<std::uint32_t>(json.size()));
  }
  // Returns the id of the screen the tick chose, so tests can compare it with the screens::
  // constants.
  static std::uint32_t tick(std::uint32_t clock) { return tovik_screen_tick(clock, kWall + clock / 1000); }
  // Booted and fed a first snapshot with one idle session: the Main screen shows.
  static void connected(std::uint32_t at = 2'000) {
    ASSERT_EQ(feed(R"({"v":1,"seq":1,"sessions":[{"id":"a1","st":"idle","name":"api"}]})", at), 0u);
    ASSERT_EQ(tick(at), kMain);
  }
  // Samples the screen every step ms from from up to and including to, in order.
  static std::vector<std::uint32_t> ticks(std::uint32_t from, std::uint32_t to, std::uint32_t step) {
    std::vector<std::uint32_t> shown;
    for (std::uint32_t t = from; t <= to; t += step) shown.push_back(tick(t));
    return shown;
  }
};

// The boot screen holds for kBootMs. After that the Disconnected screen stays for as long as no
// snapshot arrives. A snapshot with only v and seq, and no sessions, is enough to reach Main.
TEST_F(ScreensTest, BootThenDisconnectedUntilTheFirstSnapshot) {
  EXPECT_EQ(tick(0), kBoot);
  EXPECT_EQ(tick(kBootMs - 1), kBoot);
  EXPECT_EQ(tick(kBootMs), kDisconnected);
  EXPECT_EQ(tick(10 * kMinute), kDisconnected);  // waiting is not idleness: no pet, no sleep
  ASSERT_EQ(feed(R"({"v":1,"seq":1})", 10 * kMinute), 0u);
  EXPECT_EQ(tick(10 * kMinute + 1), kMain);
}

// tick(0) comes first so that boot timing starts at 0. Otherwise the tick inside connected would
// still be inside the boot screen.
TEST_F(ScreensTest, ANewAlertFlashesThenShowsItsHeroThenMain) {
  tick(0);
  connected();
  // The first snapshot's alerts were there before the gadget: no alert screens for them.
  ASSERT_EQ(feed(R"({"v":1,"seq":2,"alerts":[{"kind":"perm","id":4,"sid":"a1"}]})", 3'000), 0u);
  EXPECT_EQ(tick(3'000), kAlertFlash);  // id 4 is above everything seen
  // Defaults: three blinks of 500 ms, then the permission hero for 10 s.
  EXPECT_EQ(tick(4'499), kAlertFlash);
  EXPECT_EQ(tick(4'500), kAlertHero);
  EXPECT_EQ(tick(14'499), kAlertHero);
  EXPECT_EQ(tick(14'500), kMain);
  // The same alert in the next snapshot is not new.
  ASSERT_EQ(feed(R"({"v":1,"seq":3,"alerts":[{"kind":"perm","id":4,"sid":"a1"}]})", 15'000), 0u);
  // Id 4 is no longer above the highest id seen, so no flash or hero follows.
  EXPECT_EQ(tick(15'000), kMain);
}

// config runs before connected, so the new timings apply to the first alert. flashBlinks 2 gives 2
// × 500 = 1'000 ms of flash, so the hero starts at 4'000. heroDoneSec 3 keeps a done hero for
// 3'000 ms, ending at 7'000.
TEST_F(ScreensTest, AlertTimesFollowTheSettingsAndAlertsOffShowsNone) {
  tick(0);
  ASSERT_EQ(config(R"({"flashBlinks":2,"heroDoneSec":3})"), 0u);
  connected();
  ASSERT_EQ(feed(R"({"v":1,"seq":2,"alerts":[{"kind":"done","id":9,"sid":"a1"}]})", 3'000), 0u);
  EXPECT_EQ(tick(3'000), kAlertFlash);
  EXPECT_EQ(tick(4'000), kAlertHero);
  EXPECT_EQ(tick(6'999), kAlertHero);
  EXPECT_EQ(tick(7'000), kMain);

  // With alerts off, even a new id 10 of another kind leaves Main on screen.
  ASSERT_EQ(config(R"({"alerts":false})"), 0u);
  ASSERT_EQ(feed(R"({"v":1,"seq":3,"alerts":[{"kind":"question","id":10,"sid":"a1"}]})", 8'000), 0u);
  EXPECT_EQ(tick(8'000), kMain);
}

// The first usage snapshot shows no screen. The second keeps the same h5 reset value but drops
// from 80 % to 10 %, and that brings LimitReset for kLimitResetMs. The rise to 12 % afterwards
// brings nothing.
TEST_F(ScreensTest, AResetNoticeShowsLimitResetOnce) {
  tick(0);
  connected();
  ASSERT_EQ(feed(R"({"v":1,"seq":2,"now":1000,"usage":{"t":"claude","h5":{"pct":80,"reset":5000}}})", 3'000), 0u);
  EXPECT_EQ(tick(3'000), kMain);
  ASSERT_EQ(feed(R"({"v":1,"seq":3,"now":1100,"usage":{"t":"claude","h5":{"pct":10,"reset":5000}}})", 4'000), 0u);
  EXPECT_EQ(tick(4'000), kLimitReset);
  EXPECT_EQ(tick(4'000 + kLimitResetMs - 1), kLimitReset);
  EXPECT_EQ(tick(4'000 + kLimitResetMs), kMain);
  ASSERT_EQ(feed(R"({"v":1,"seq":4,"now":1200,"usage":{"t":"claude","h5":{"pct":12,"reset":5000}}})", 10'000), 0u);
  EXPECT_EQ(tick(10'000), kMain);
}

// Busy time is the done snapshot's since minus the running snapshot's since: 820 − 100 = 720. It
// is stored in the first event. The mood goes from Busy to Happy when the summary appears.
TEST_F(ScreensTest, AFinishedSessionShowsItsSummaryAndMakesThePetHappy) {
  tick(0);
  connected();
  ASSERT_EQ(feed(R"({"v":1,"seq":2,"sessions":[{"id":"a1","st":"running","since":100}]})", 3'000), 0u);
  EXPECT_EQ(tick(3'000), kMain);
  EXPECT_EQ(tovik_screen_mood(), static_cast<std::uint32_t>(pets::Mood::Busy));
  ASSERT_EQ(feed(R"({"v":1,"seq":3,"sessions":[{"id":"a1","st":"done","since":820}]})", 4'000), 0u);
  EXPECT_EQ(tick(4'000), kSummary);
  EXPECT_EQ(state().events[0].busy, 720u);
  EXPECT_EQ(tovik_screen_mood(), static_cast<std::uint32_t>(pets::Mood::Happy));
  EXPECT_EQ(tick(4'000 + kSummaryMs), kMain);
  // Still done in the next snapshot: no second summary.
  ASSERT_EQ(feed(R"({"v":1,"seq":4,"sessions":[{"id":"a1","st":"done","since":820}]})", 10'000), 0u);
  EXPECT_EQ(tick(10'000), kMain);
  // Once kHappyMs has passed since the finish at 4'000, the mood with one done session falls back
  // to Calm.
  EXPECT_EQ(tick(4'000 + kHappyMs + 1), kMain);
  EXPECT_EQ(tovik_screen_mood(), static_cast<std::uint32_t>(pets::Mood::Calm));
}

// When a finished session and a new alert arrive in one snapshot, the alert screens come first and
// the summary waits. The flash runs from 4'000 to 5'499 and the hero starts at 5'500. Only these
// instants are checked, so the exact hero and summary lengths are not pinned here.
TEST_F(ScreensTest, AnAlertGoesBeforeASummaryWaiting) {
  tick(0);
  connected();
  ASSERT_EQ(feed(R"({"v":1,"seq":2,"sessions":[{"id":"a1","st":"running","since":100}]})", 3'000), 0u);
  tick(3'000);
  ASSERT_EQ(feed(R"({"v":1,"seq":3,"sessions":[{"id":"a1","st":"done","since":200}],)"
                 R"("alerts":[{"kind":"done","id":7,"sid":"a1"}]})", 4'000), 0u);
  EXPECT_EQ(tick(4'000), kAlertFlash);
  EXPECT_EQ(tick(5'500), kAlertHero);
  EXPECT_EQ(tick(10'500), kSummary);
  EXPECT_EQ(tick(15'500), kMain);
}

// Idleness is counted from the connect at 2'000. The pet (Desk) appears at exactly 2'000 +
// 120'000. petDwellSec 30 switches between Desk and Roam every 30 s. sleepMin 5 brings Asleep at
// 2'000 + 300'000. The mood is Sleepy while the pet shows and Asleep after that.
TEST_F(ScreensTest, IdleTurnsToThePetThenToSleep) {
  tick(0);
  ASSERT_EQ(config(R"({"petMin":2,"sleepMin":5,"petDwellSec":30})"), 0u);
  connected(2'000);
  EXPECT_EQ(tick(2'000 + 2 * kMinute - 1), kMain);
  EXPECT_EQ(tick(2'000 + 2 * kMinute), kDesk);
  EXPECT_EQ(tovik_screen_mood(), static_cast<std::uint32_t>(pets::Mood::Sleepy));
  EXPECT_EQ(tick(2'000 + 2 * kMinute + 30'000), kRoam);
  EXPECT_EQ(tick(2'000 + 2 * kMinute + 60'000), kDesk);
  EXPECT_EQ(tick(2'000 + 5 * kMinute), kAsleep);
  EXPECT_EQ(tovik_screen_mood(), static_cast<std::uint32_t>(pets::Mood::Asleep));
  // A running session wakes it, with a hello after so long.
  ASSERT_EQ(feed(R"({"v":1,"seq":2,"sessions":[{"id":"a1","st":"running","since":5}]})", 6 * kMinute), 0u);
  EXPECT_EQ(tick(6 * kMinute), kHello);
  EXPECT_EQ(tick(6 * kMinute + kHelloMs), kMain);
  // sleepMin 0: the pet, never sleep.
  ASSERT_EQ(config(R"({"sleepMin":0})"), 0u);
  ASSERT_EQ(feed(R"({"v":1,"seq":3,"sessions":[{"id":"a1","st":"idle"}]})", 7 * kMinute), 0u);
  EXPECT_EQ(tick(7 * kMinute + 90 * kMinute + kHelloMs), kDesk);
}

// A session in question outranks a running one, so the mood is NeedsYou rather than Busy.
TEST_F(ScreensTest, MoodFollowsTheSessions) {
  tick(0);
  connected();
  ASSERT_EQ(feed(R"({"v":1,"seq":2,"sessions":[{"id":"a1","st":"question"},{"id":"b2","st":"running"}]})", 3'000),
            0u);
  tick(3'000);
  EXPECT_EQ(tovik_screen_mood(), static_cast<std::uint32_t>(pets::Mood::NeedsYou));
}

// What the screens draw in each language: the hero's own words.
struct HeroCase {
  // Suffix for the instantiated test's name.
  const char* name;
  // Passed as the first argument of tovik_screen_init; English is 0.
  std::uint32_t language;
  // Alert kind spliced into the snapshot's JSON.
  const char* kind;
};

// Inherits ScreensTest so that reset and the feed/tick/connected helpers are available.
class HeroWordsTest : public ScreensTest, public ::testing::WithParamInterface<HeroCase> {};

TEST_P(HeroWordsTest, HeroDrawsDifferentlyPerLanguageAndKind) {
  // The same alert drawn in English and in the case's language: every language has its own
  // words, so the pictures differ.
  auto draw_hero = [](std::uint32_t language, const char* kind) {
    // Reset for each drawing, so both pictures start from the same state. Only the language
    // argument to init differs between them.
    reset();
    tovik_screen_init(language, 0, 0, 15, 60, 0);
    tick(0);
    connected();
    const std::string alert = std::string(R"({"v":1,"seq":2,"alerts":[{"kind":")") + kind + R"(","id":3,"sid":"a1"}]})";
    EXPECT_EQ(feed(alert, 3'000), 0u);
    EXPECT_EQ(tick(3'000), kAlertFlash);
    EXPECT_EQ(tick(4'500), kAlertHero);
    // Copies the whole 240 × 240 frame of 16-bit pixels while the hero is showing at 4'500.
    return std::vector<std::uint16_t>(tovik_screen_fb(), tovik_screen_fb() + 240 * 240);
  };
  const auto english = draw_hero(0, GetParam().kind);
  const auto other = draw_hero(GetParam().language, GetParam().kind);
  EXPECT_NE(english, other);
}

// The name field becomes each case's test name. The language numbers here run from 1 to 6.
INSTANTIATE_TEST_SUITE_P(Languages, HeroWordsTest,
                         ::testing::Values(HeroCase{"pt_BR_perm", 1, "perm"}, HeroCase{"pt_BR_question", 1, "question"},
                                           HeroCase{"pt_BR_done", 1, "done"}, HeroCase{"pt_PT_perm", 2, "perm"},
                                           HeroCase{"es_done", 3, "done"}, HeroCase{"fr_question", 4, "question"},
                                           HeroCase{"it_perm", 5, "perm"}, HeroCase{"de_perm", 6, "perm"}),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

// With petMin and sleepMin both 1, the pet and sleep fall due in the same minute, and Asleep is
// the screen at 2'000 + 60'000. Every 97th pixel is sampled and must be 0, meaning black.
TEST_F(ScreensTest, AsleepIsBlackAndAppModeShowsTheAppScreen) {
  tick(0);
  ASSERT_EQ(config(R"({"petMin":1,"sleepMin":1})"), 0u);
  connected();
  EXPECT_EQ(tick(2'000 + kMinute), kAsleep);
  for (int i = 0; i < 240 * 240; i += 97) ASSERT_EQ(tovik_screen_fb()[i], 0) << i;

  reset();
  // The sixth init value is 3 here. With it, the test expects the card's picture to survive a tick
  // unchanged.
  tovik_screen_init(0, 0, 0, 15, 60, 3);
  ASSERT_EQ(config(R"({"brightness":100})"), 0u);  // the backlight would dim the tick's picture
  tick(0);
  connected();
  const std::string card = R"({"v":1,"tool":"Clock","items":[{"t":"big","value":"42"}]})";
  std::memcpy(tovik_screen_input(), card.data(), card.size());
  // The card JSON goes through the same shared input buffer as snapshots and config.
  ASSERT_EQ(tovik_screen_card(static_cast<std::uint32_t>(card.size()), 0), 0u);
  // The frame right after the card is drawn. After tick(3'000) the screen id is still kMain and
  // every pixel must still match this copy.
  std::vector<std::uint16_t> app(tovik_screen_fb(), tovik_screen_fb() + 240 * 240);
  EXPECT_EQ(tick(3'000), kMain);
  EXPECT_TRUE(std::equal(app.begin(), app.end(), tovik_screen_fb()));
}

}  // namespace
}  // namespace tovik::renderer
