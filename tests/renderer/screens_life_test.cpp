// The screens of the owner's day, drawn from a state set up by hand over settings and a snapshot
// given through the module's exports: each draws, draws what varies, moves with its clock, hides
// what discreet hides, and the pet wears its hat on the days for one.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "renderer/gfx.h"
#include "renderer/module.h"
#include "renderer/screens.h"
#include "renderer/zones.h"
#include "module_input.h"

namespace tovik::renderer {
namespace {

using screens::Event;
using screens::Screen;

std::uint32_t at(std::int32_t year, std::uint32_t month, std::uint32_t day, std::uint32_t hour, std::uint32_t minute = 0) {
  return static_cast<std::uint32_t>(days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60);
}

const std::uint32_t kFridayWall = at(2026, 6, 5, 9);  // a Friday morning, UTC
constexpr std::uint32_t kClock = 100'000;

// A fresh module in UTC with the settings and the snapshot (its "v" added).
void setup(const std::string& settings, const std::string& snapshot = "") {
  reset();
  screens::reset();
  tovik_screen_tz(put("UTC"));
  ASSERT_EQ(tovik_screen_config(put(settings.empty() ? "{}" : settings)), 0u) << settings;
  ASSERT_EQ(tovik_screen_feed(put("{\"v\":1" + (snapshot.empty() ? "" : "," + snapshot) + "}"), 1'000), 0u)
      << snapshot;
}

template <std::uint32_t N>
void set_text(CutText<N>& out, std::string_view text) {
  std::memcpy(out.bytes, text.data(), text.size());
  out.length = static_cast<std::uint16_t>(text.size());
}

Event event(Screen screen, std::uint32_t length = 10'000) {
  Event e;
  e.screen = screen;
  e.shown = true;
  e.started = kClock;
  e.length = length;
  return e;
}

Event with_sid(Event e, std::string_view sid) {
  std::memcpy(e.sid, sid.data(), sid.size());
  e.sid_length = static_cast<std::uint8_t>(sid.size());
  return e;
}

// The screen drawn at a page clock and wall clock, from the queue's head when e is given.
std::string picture(Screen screen, const Event* e, std::uint32_t clock = kClock + 2'000, std::uint32_t wall = kFridayWall,
                    screens::MainPage page = screens::kPageMode) {
  screens::State st;
  st.started = true;
  st.clock = clock;
  st.current = screen;
  st.main_page = page;
  if (e != nullptr) {
    st.events[0] = *e;
    st.event_count = 1;
    st.from_queue = true;
  }
  std::vector<std::uint16_t> pixels(kScreenWidth * kScreenHeight);
  screens::draw(st, screen, wall, pixels.data());
  return {reinterpret_cast<const char*>(pixels.data()), kScreenBytes};
}

std::string blank() {
  std::vector<std::uint16_t> pixels(kScreenWidth * kScreenHeight, gfx::kBlank);
  return {reinterpret_cast<const char*>(pixels.data()), kScreenBytes};
}

// One screen drawn twice: as given, and with the one thing its row varies changed.
struct Varied {
  const char* name;
  std::function<std::string(bool changed)> draw;
};

void PrintTo(const Varied& v, std::ostream* out) { *out << v.name; }

std::string visit(const char* settings, std::string_view name, std::uint8_t pet, std::uint32_t clock) {
  setup(settings);
  Event e = event(screens::kVisit);
  set_text(e.from, name);
  e.pet = pet;
  return picture(screens::kVisit, &e, clock);
}

// A visit with the friend coming in from a side (friendsSide).
std::string visit_from(std::uint32_t side, std::uint32_t clock) {
  const std::string settings = R"({"friendsSide":)" + std::to_string(side) + "}";
  return visit(settings.c_str(), "Bo", 4, clock);
}

std::string hello(const std::string& settings, std::uint32_t wall) {
  setup(settings);
  return picture(screens::kHello, nullptr, kClock, wall);
}

std::string timer_up(std::string_view label, std::uint32_t clock = kClock + 100) {
  setup("");
  Event e = event(screens::kTimer);
  e.variant = screens::kTimerUp;
  set_text(e.text, label);
  return picture(screens::kTimer, &e, clock);
}

std::string note(std::string_view text, std::string_view from, const char* settings = "") {
  setup(settings);
  Event e = event(screens::kNote);
  set_text(e.text, text);
  set_text(e.from, from);
  return picture(screens::kNote, &e);
}

std::string cue(std::uint32_t length, std::uint32_t clock = kClock + 2'000) {
  setup("");
  const Event e = event(screens::kCue, length);
  return picture(screens::kCue, &e, clock);
}

std::string nudge(std::uint8_t variant, const char* settings = "") {
  setup(settings);
  Event e = event(screens::kNudge);
  e.variant = variant;
  return picture(screens::kNudge, &e);
}

std::string fanfare(std::uint32_t busy, const std::string& name, std::uint32_t clock = kClock + 2'000,
                    const char* settings = "") {
  setup(settings, R"("sessions":[{"id":"a1","st":"done","name":")" + name + R"("}])");
  Event e = with_sid(event(screens::kFanfare), "a1");
  e.busy = busy;
  return picture(screens::kFanfare, &e, clock);
}

std::string passerby(std::string_view host, const char* settings = "") {
  setup(settings);
  Event e = event(screens::kPasserby);
  set_text(e.text, host);
  return picture(screens::kPasserby, &e);
}

std::string in_snapshot(Screen screen, const std::string& snapshot, std::uint32_t wall = kFridayWall) {
  setup("", snapshot);
  return picture(screen, nullptr, kClock, wall);
}

std::string timer_end(std::uint32_t end) { return "\"timer\":{\"end\":" + std::to_string(end) + ",\"label\":\"Tea\"}"; }

class LifeScreens : public ::testing::TestWithParam<Varied> {
 protected:
  void TearDown() override { reset(); }
};

TEST_P(LifeScreens, DrawWhatVaries) {
  const std::string plain = GetParam().draw(false);
  EXPECT_NE(plain, blank());
  EXPECT_NE(plain, GetParam().draw(true));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, LifeScreens,
    ::testing::Values(
        Varied{"visit_name", [](bool c) { return visit("", c ? "Cy" : "Bo", 4, kClock + 3'000); }},
        Varied{"visit_pet", [](bool c) { return visit("", "Bo", c ? 9 : 4, kClock + 3'000); }},
        Varied{"visit_side", [](bool c) { return visit(c ? R"({"friendsSide":1})" : "", "Bo", 4, kClock + 700); }},
        Varied{"visit_walks_in", [](bool c) { return visit("", "Bo", 4, kClock + (c ? 1'200 : 400)); }},
        Varied{"hello_owner", [](bool c) { return hello(c ? R"({"owner":"Ana"})" : R"({"owner":"Sam"})", kFridayWall); }},
        Varied{"hello_time_of_day", [](bool c) { return hello("", c ? at(2026, 6, 5, 15) : kFridayWall); }},
        Varied{"hello_birthday", [](bool c) { return hello(R"({"birthday":"06-05","occasionHats":false})",
                                                           c ? kFridayWall : at(2026, 6, 4, 9)); }},
        Varied{"hello_pet_age", [](bool c) { return hello(c ? R"({"born":"2023-06-05"})" : R"({"born":"2024-06-05"})",
                                                          kFridayWall); }},
        Varied{"focus_left", [](bool c) {
                 return in_snapshot(screens::kFocus, "\"focus\":{\"end\":" + std::to_string(kFridayWall + (c ? 900 : 1500)) + "}");
               }},
        Varied{"timer_label", [](bool c) {
                 return in_snapshot(screens::kTimer, "\"timer\":{\"end\":" + std::to_string(kFridayWall + 300) + ",\"label\":\"" +
                                                         (c ? "Pasta" : "Tea") + "\"}");
               }},
        Varied{"timer_left", [](bool c) { return in_snapshot(screens::kTimer, timer_end(kFridayWall + (c ? 90 : 300))); }},
        Varied{"timer_up_label", [](bool c) { return timer_up(c ? "Pasta" : "Tea"); }},
        Varied{"note_text", [](bool c) { return note(c ? "Call me back" : "Dinner at 8?", "Ana"); }},
        Varied{"note_from", [](bool c) { return note("Dinner at 8?", c ? "Bo" : "Ana"); }},
        Varied{"cue_seconds", [](bool c) { return cue(c ? 30'000 : 20'000); }},
        Varied{"nudge_kind", [](bool c) { return nudge(c ? screens::kNudgeWater : screens::kNudgeBreak); }},
        Varied{"nudge_break_length", [](bool c) { return nudge(screens::kNudgeBreak, c ? R"({"breakLenMin":10})" : ""); }},
        Varied{"day_end_work", [](bool c) {
                 return in_snapshot(screens::kDayEnd, c ? R"("today":{"work":7200})" : R"("today":{"work":3600})");
               }},
        Varied{"day_end_turns", [](bool c) {
                 return in_snapshot(screens::kDayEnd, c ? R"("today":{"turns":12})" : R"("today":{"turns":40})");
               }},
        Varied{"day_end_cost", [](bool c) {
                 return in_snapshot(screens::kDayEnd, c ? R"("today":{"usd":1.25})" : R"("today":{"usd":3.5})");
               }},
        Varied{"week_work", [](bool c) {
                 return in_snapshot(screens::kWeekRecap, c ? R"("week":{"work":90000})" : R"("week":{"work":36000})");
               }},
        Varied{"week_turns", [](bool c) {
                 return in_snapshot(screens::kWeekRecap, c ? R"("week":{"turns":90})" : R"("week":{"turns":300})");
               }},
        Varied{"week_cost", [](bool c) {
                 return in_snapshot(screens::kWeekRecap, c ? R"("week":{"usd":20})" : R"("week":{"usd":42.1})");
               }},
        Varied{"week_top_day", [](bool c) {
                 return in_snapshot(screens::kWeekRecap, c ? R"("week":{"top":5})" : R"("week":{"top":2})");
               }},
        Varied{"fanfare_busy", [](bool c) { return fanfare(c ? 1'200 : 600, "api-server"); }},
        Varied{"fanfare_name", [](bool c) { return fanfare(600, c ? "docs" : "api-server"); }},
        Varied{"passerby_host", [](bool c) { return passerby(c ? "tower" : "studio"); }}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

// What counts down or plays moves with its clock.
// The friend comes in from out of sight on every side and ends beside the owner's pet: right,
// top and bottom all leave the owner's pet on the left, so they look alike before the friend
// shows and once it has arrived, and differ only on the way.
TEST(VisitSides, TheFriendComesInFromOutOfSightOnEachSide) {
  for (const std::uint32_t clock : {kClock, kClock + 1'500}) {
    const std::string right = visit_from(1, clock);
    EXPECT_TRUE(visit_from(2, clock) == right) << "top, " << clock - kClock << " ms in";
    EXPECT_TRUE(visit_from(3, clock) == right) << "bottom, " << clock - kClock << " ms in";
  }
  std::set<std::string> under_way;
  for (std::uint32_t side = 0; side < 4; ++side) under_way.insert(visit_from(side, kClock + 700));
  EXPECT_EQ(under_way.size(), 4u);
}

TEST(LifeScreensClock, CountdownsAndAnimationsMove) {
  const std::string tea = timer_end(kFridayWall + 300);
  EXPECT_NE(in_snapshot(screens::kTimer, tea, kFridayWall), in_snapshot(screens::kTimer, tea, kFridayWall + 1));
  const std::string focus = "\"focus\":{\"end\":" + std::to_string(kFridayWall + 1500) + "}";
  EXPECT_NE(in_snapshot(screens::kFocus, focus, kFridayWall), in_snapshot(screens::kFocus, focus, kFridayWall + 1));
  EXPECT_NE(cue(20'000, kClock + 1'000), cue(20'000, kClock + 2'000));
  EXPECT_NE(timer_up("Tea", kClock + 100), timer_up("Tea", kClock + 600));  // it flashes
  EXPECT_EQ(timer_up("Tea", kClock + 100), timer_up("Tea", kClock + 1'100));
  EXPECT_NE(fanfare(600, "api-server", kClock + 500), fanfare(600, "api-server", kClock + 900));
  // Past its end a countdown stands at zero instead of running over.
  EXPECT_EQ(in_snapshot(screens::kTimer, tea, kFridayWall + 300), in_snapshot(screens::kTimer, tea, kFridayWall + 301));
  EXPECT_EQ(cue(20'000, kClock + 20'000), cue(20'000, kClock + 25'000));
  reset();
}

// Discreet: a screen showing a session's name, a note or a host shows neutral words instead, so
// two different names draw the same picture, which is not the named one.
struct Hidden {
  const char* name;
  std::function<std::string(const std::string& secret, bool discreet)> draw;
};

void PrintTo(const Hidden& h, std::ostream* out) { *out << h.name; }

class Discreet : public ::testing::TestWithParam<Hidden> {
 protected:
  void TearDown() override { reset(); }
};

TEST_P(Discreet, HidesNamesAndTexts) {
  const Hidden& h = GetParam();
  const std::string hidden = h.draw("api-server", true);
  EXPECT_EQ(hidden, h.draw("web-shop", true));
  EXPECT_NE(hidden, h.draw("api-server", false));
  EXPECT_NE(h.draw("api-server", false), h.draw("web-shop", false));  // the fixture does show the name
}

const char* discreet(bool on) { return on ? R"({"discreet":true})" : ""; }

std::string sessions_with(const std::string& name) {
  return R"("sessions":[{"id":"a1","st":"perm","name":")" + name + R"(","det":"Editing )" + name +
         R"("},{"id":"b2","st":"running","name":"docs","det":"Reading"}])";
}

INSTANTIATE_TEST_SUITE_P(
    Screens, Discreet,
    ::testing::Values(
        Hidden{"main", [](const std::string& s, bool d) {
                 setup(discreet(d), sessions_with(s));
                 return picture(screens::kMain, nullptr);
               }},
        Hidden{"session_list", [](const std::string& s, bool d) {
                 setup(discreet(d), sessions_with(s));
                 return picture(screens::kMain, nullptr, kClock, kFridayWall, screens::kPageSessions);
               }},
        Hidden{"alert_hero", [](const std::string& s, bool d) {
                 setup(discreet(d), sessions_with(s));
                 const Event e = with_sid(event(screens::kAlertHero), "a1");
                 return picture(screens::kAlertHero, &e);
               }},
        Hidden{"alert_hero_unlisted", [](const std::string& s, bool d) {
                 setup(discreet(d), sessions_with("docs"));
                 const Event e = with_sid(event(screens::kAlertHero), s == "api-server" ? "x1" : "y2");
                 return picture(screens::kAlertHero, &e);
               }},
        Hidden{"summary", [](const std::string& s, bool d) {
                 setup(discreet(d), sessions_with(s));
                 Event e = with_sid(event(screens::kSummary), "a1");
                 e.busy = 600;
                 return picture(screens::kSummary, &e);
               }},
        Hidden{"fanfare", [](const std::string& s, bool d) { return fanfare(600, s, kClock + 2'000, discreet(d)); }},
        Hidden{"note", [](const std::string& s, bool d) { return note("Ship " + s + " today", "Ana", discreet(d)); }},
        Hidden{"passerby", [](const std::string& s, bool d) { return passerby(s, discreet(d)); }}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

// Discreet Passerby leaves no empty band where the host's name stood: the line below moves up.
TEST(DiscreetPasserby, LeavesNoGapWhereTheHostWas) {
  const std::string shown = passerby("anas-laptop", discreet(true));
  const auto drawn_in = [&shown](int from, int to) {
    const std::string empty = blank();
    const std::size_t row = kScreenWidth * 2;
    return shown.compare(from * row, (to - from) * row, empty, from * row, (to - from) * row) != 0;
  };
  EXPECT_TRUE(drawn_in(118, 142));   // the host's line, under a one-line title
  EXPECT_FALSE(drawn_in(146, 170));  // where the line below it stood
  reset();
}

// The pet at its desk at 09:00 local time on a day: the desk shows the time, not the date, so
// only a hat tells the days apart.
std::string desk_on(std::uint32_t wall, const std::string& settings, const char* zone = "UTC") {
  setup(settings);
  tovik_screen_tz(put(zone));
  return picture(screens::kDesk, nullptr, kClock, wall);
}

TEST(OccasionHats, ThePetWearsAHatOnItsDays) {
  const std::string june = desk_on(at(2026, 6, 4, 9), "");
  EXPECT_EQ(june, desk_on(at(2026, 3, 4, 9), ""));  // an ordinary day looks like any other
  const std::string party = desk_on(at(2026, 6, 5, 9), R"({"birthday":"06-05"})");
  EXPECT_NE(party, june);
  EXPECT_EQ(party, desk_on(at(2026, 6, 5, 9), R"({"born":"2024-06-05"})"));  // the pet's birthday: the same hat
  EXPECT_EQ(party, desk_on(at(2027, 1, 1, 9), ""));
  EXPECT_EQ(june, desk_on(at(2026, 6, 5, 9), R"({"birthday":"06-05","occasionHats":false})"));
  EXPECT_EQ(june, desk_on(at(2026, 6, 5, 9), R"({"born":"2026-06-05"})"));  // born today: no birthday yet
  EXPECT_EQ(june, desk_on(at(2026, 6, 5, 9), R"({"born":"2024-06-06"})"));

  // December's hat is a winter one, from the 24th to the 26th and on a December birthday.
  const std::string december = desk_on(at(2026, 12, 20, 9), "");
  EXPECT_EQ(december, june);
  const std::string winter = desk_on(at(2026, 12, 24, 9), "");
  EXPECT_NE(winter, december);
  EXPECT_NE(winter, party);
  EXPECT_EQ(winter, desk_on(at(2026, 12, 26, 9), ""));
  EXPECT_EQ(winter, desk_on(at(2026, 12, 3, 9), R"({"birthday":"12-03"})"));
  EXPECT_EQ(december, desk_on(at(2026, 12, 27, 9), ""));
  EXPECT_EQ(december, desk_on(at(2026, 12, 25, 9), R"({"occasionHats":false})"));

  // 29 February is kept on the 28th outside leap years, and only on the 29th in them.
  EXPECT_EQ(party, desk_on(at(2027, 2, 28, 9), R"({"birthday":"02-29"})"));
  EXPECT_EQ(june, desk_on(at(2028, 2, 28, 9), R"({"birthday":"02-29"})"));
  EXPECT_EQ(party, desk_on(at(2028, 2, 29, 9), R"({"birthday":"02-29"})"));

  // The day is the display zone's: 20:00 UTC on the 4th is already the 5th in Tokyo.
  const std::uint32_t evening = at(2026, 6, 4, 20);
  EXPECT_NE(desk_on(evening, R"({"birthday":"06-05"})", "Asia/Tokyo"), desk_on(evening, "", "Asia/Tokyo"));
  EXPECT_EQ(desk_on(evening, R"({"birthday":"06-05"})"), desk_on(evening, ""));
  reset();
}

// The hat is worn on every screen with the pet, not only the desk.
TEST(OccasionHats, OnTheOtherScreensToo) {
  setup(R"({"owner":"Sam"})");
  const std::string plain = picture(screens::kDisconnected, nullptr, kClock, at(2026, 12, 20, 9));
  EXPECT_NE(plain, picture(screens::kDisconnected, nullptr, kClock, at(2026, 12, 25, 9)));
  reset();
}

}  // namespace
}  // namespace tovik::renderer
