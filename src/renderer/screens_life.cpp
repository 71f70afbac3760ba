// The screens of the owner's day: a friend's visit, greetings, focus and timers, notes, the eyes'
// and the body's reminders, the day's and the week's totals, a long run's fanfare and another
// computer passing by; and the hats the pet wears on the days worth one.
#include <cstdint>
#include <string_view>

#include "renderer/gfx.h"
#include "renderer/looks.h"
#include "renderer/module.h"
#include "renderer/pet_art.h"
#include "renderer/pets.h"
#include "renderer/screens.h"
#include "renderer/screens_parts.h"
#include "renderer/settings.h"
#include "renderer/status.h"
#include "renderer/text_fit.h"
#include "renderer/texts.h"
#include "renderer/zones.h"

namespace tovik::renderer::screens {
namespace {

constexpr gfx::Color kCalm = gfx::from_hex(0x5EC8C0);
constexpr gfx::Color kCalmDeep = gfx::from_hex(0x17353A);
constexpr gfx::Color kPink = gfx::from_hex(0xF472B6);
constexpr gfx::Color kViolet = gfx::from_hex(0xA78BFA);
constexpr gfx::Color kSky = gfx::from_hex(0x1E3A5F);
constexpr gfx::Color kHill = gfx::from_hex(0x3B5B7A);
constexpr gfx::Color kFarHill = gfx::from_hex(0x2A4460);

constexpr std::uint8_t kBeanie = 8;
constexpr std::uint8_t kPartyHat = 9;

std::uint8_t g_hat = 0;  // the head accessory of the day, 0 for the owner's own

// Two digits of text at at, or -1.
int two_digits(std::string_view text, std::size_t at) {
  if (at + 2 > text.size()) return -1;
  const char a = text[at], b = text[at + 1];
  if (a < '0' || a > '9' || b < '0' || b > '9') return -1;
  return (a - '0') * 10 + (b - '0');
}

bool leap(std::int32_t year) { return days_from_civil(year, 3, 1) - days_from_civil(year, 2, 28) == 2; }

// The yearly day of month-day, kept on 28 February outside leap years for 29 February.
bool is_day(const LocalTime& t, int month, int day) {
  if (t.month == month && t.day == day) return true;
  return month == 2 && day == 29 && t.month == 2 && t.day == 28 && !leap(t.year);
}

bool owner_birthday(const LocalTime& t) {
  const std::string_view b = settings().birthday.view();
  return b.size() == 5 && is_day(t, two_digits(b, 0), two_digits(b, 3));
}

// The pet's age on its birthday, else 0 (the day it was born is no birthday yet).
std::uint32_t pet_birthday_age(const LocalTime& t) {
  const std::string_view born = settings().born.view();
  if (born.size() != 10) return 0;
  const int year = two_digits(born, 0) * 100 + two_digits(born, 2);
  if (year < 0 || t.year <= year || !is_day(t, two_digits(born, 5), two_digits(born, 8))) return 0;
  return static_cast<std::uint32_t>(t.year - year);
}

Line number_line(std::uint32_t n) {
  Line line;
  return line.number(n);
}

// m:ss, or h:mm:ss from an hour on.
Line countdown(std::uint32_t seconds) {
  Line line;
  if (seconds >= 3600) line.number(seconds / 3600).add(":").number(seconds % 3600 / 60, 2);
  else line.number(seconds / 60);
  return line.add(":").number(seconds % 60, 2);
}

// An amount in thousandths of a dollar, to the cent, with the language's decimal mark.
Line money(std::uint64_t milli) {
  const std::uint64_t cents = (milli + 5) / 10;
  Line amount;
  amount.number(static_cast<std::uint32_t>(cents / 100)).add(words(Text::DecimalMark)).number(
      static_cast<std::uint32_t>(cents % 100), 2);
  Line line;
  return line.fill(words(Text::Money), "{n}", amount.view());
}

// A screen's title, on a second line rather than smaller when a language needs the room; answers
// how much lower what follows it goes.
int title(std::uint16_t* screen, int baseline, std::string_view text, gfx::Color color) {
  const int lines = draw_wrapped(screen, kWidth / 2, baseline, text, TextStyle{2, true, color, Align::Center},
                                 kWidth - 2 * kMargin, 2);
  return lines > 1 ? (lines - 1) * wrapped_line_height(2) : 0;
}

// A label on the left and its value on the right, a thin rule under them.
void stat_row(std::uint16_t* screen, int y, std::string_view label, std::string_view value) {
  write(screen, kMargin + 4, y, label, 1, false, kMuted, Align::Left, 100);
  write(screen, kWidth - kMargin - 4, y + 2, value, 2, true, kText, Align::Right, 120);
  gfx::fill_rect(screen, kMargin, y + 9, kWidth - 2 * kMargin, 1, kTrack);
}

// A ring counting down a dial of an hour, as a kitchen timer does; more than an hour fills it.
void dial(std::uint16_t* screen, int cx, int cy, int r, std::uint32_t seconds, gfx::Color track, gfx::Color color) {
  gfx::draw_arc(screen, cx, cy, r, 10, 0, 1024, track);
  if (seconds == 0) return;
  const std::uint32_t span = seconds >= 3600 ? 1024 : seconds * 1024 / 3600;
  gfx::draw_arc(screen, cx, cy, r, 10, 768, static_cast<std::int32_t>(span > 0 ? span : 1), color);
}

// A little pseudo-random number for the confetti: the same pieces on every build.
std::uint32_t mix(std::uint32_t n) {
  n ^= n >> 16;
  n *= 0x7FEB352Du;
  n ^= n >> 15;
  n *= 0x846CA68Bu;
  return n ^ (n >> 16);
}

void confetti(std::uint16_t* screen, std::uint32_t clock) {
  constexpr gfx::Color kColors[] = {kAmber, kPink, kGreen, kBlue, kViolet, kRed};
  constexpr std::uint32_t kFall = 270;  // the path a piece falls, in pixels, before it starts again
  for (std::uint32_t i = 0; i < 36; ++i) {
    const std::uint32_t r = mix(i + 1);
    const std::uint32_t speed = 30 + r % 50;  // pixels a second
    const std::uint32_t fallen = (r >> 8) % kFall + clock / 1000 * speed + clock % 1000 * speed / 1000;
    const int y = static_cast<int>(fallen % kFall) - 20;
    const std::uint32_t sway = (clock / 150 + (r >> 4)) % 8;
    const int x = static_cast<int>((r >> 12) % kWidth) + static_cast<int>(sway < 4 ? sway : 8 - sway) - 2;
    const bool flat = (clock / 200 + i) % 2 == 0;
    gfx::fill_rect(screen, x, y, flat ? 5 : 3, flat ? 3 : 5, kColors[(r >> 20) % 6]);
  }
}

void envelope(std::uint16_t* screen, int cx, int top) {
  constexpr int kW = 40, kH = 26;
  const int left = cx - kW / 2;
  gfx::fill_round_rect(screen, left, top, kW, kH, 3, kText);
  gfx::draw_line(screen, left + 2, top + 2, cx, top + 15, 2, kMuted);
  gfx::draw_line(screen, left + kW - 3, top + 2, cx, top + 15, 2, kMuted);
}

void monitor(std::uint16_t* screen, int cx, int top) {
  gfx::fill_round_rect(screen, cx - 32, top, 64, 42, 4, kMuted);
  gfx::fill_rect(screen, cx - 28, top + 4, 56, 32, kSky);
  gfx::fill_rect(screen, cx - 4, top + 42, 8, 8, kMuted);
  gfx::fill_round_rect(screen, cx - 18, top + 50, 36, 4, 2, kMuted);
}

void water_glass(std::uint16_t* screen, int x, int bottom) {
  gfx::fill_rect(screen, x, bottom - 56, 3, 56, kMuted);
  gfx::fill_rect(screen, x + 33, bottom - 56, 3, 56, kMuted);
  gfx::fill_rect(screen, x, bottom - 3, 36, 3, kMuted);
  gfx::fill_rect(screen, x + 3, bottom - 38, 30, 35, kBlue);
  gfx::fill_rect(screen, x + 6, bottom - 34, 4, 24, gfx::from_hex(0x93C5FD));
}

}  // namespace

void dress_for(std::uint32_t wall_seconds) {
  g_hat = 0;
  if (!settings().occasion_hats) return;
  const LocalTime t = local_now(wall_seconds);
  const bool holiday = (t.month == 12 && t.day >= 24 && t.day <= 26) || (t.month == 1 && t.day == 1);
  if (!holiday && !owner_birthday(t) && pet_birthday_age(t) == 0) return;
  g_hat = t.month == 12 ? kBeanie : kPartyHat;
}

Look dressed_look() {
  Look dressed = look();
  if (g_hat != 0) dressed.head = g_hat;
  return dressed;
}

void visit_screen(std::uint16_t* screen, const State& st, const Event& e) {
  Line says;
  if (!personal(e.from.view()).empty()) says.fill(words(Text::VisitSays), "{name}", e.from.view());
  else says.add(words(Text::FriendSays));
  draw_wrapped(screen, kWidth / 2, 40, says.view(), TextStyle{2, true, kText, Align::Center}, kWidth - 2 * kMargin,
               2);

  // The friend comes in from its side over the first second and a half, then both stay.
  constexpr int kGround = 206, kScale = 4;
  constexpr std::uint32_t kWalkMs = 1500;
  const std::uint32_t in = since(st.clock, e.started);
  const bool arriving = in < kWalkMs;
  const int done = static_cast<int>(arriving ? in : kWalkMs);
  const auto toward = [&](int from, int to) { return from + (to - from) * done / static_cast<int>(kWalkMs); };
  gfx::fill_rect(screen, 0, kGround, kWidth, 2, kTrack);
  Look friend_look;
  friend_look.pet = e.pet;
  const std::uint32_t side = settings().friends_side;
  const std::uint32_t frame = st.clock / 250;
  if (side <= 1) {
    const bool from_left = side == 0;
    const int home = from_left ? 66 : 174;
    const int x = toward(from_left ? -60 : kWidth + 60, home);
    pet_as(screen, st, pets::Mood::Happy, from_left ? 174 : 66, kGround, kScale, false, from_left);
    pets::draw_pet(friend_look, pets::Mood::Happy, frame, arriving, !from_left, x, kGround, kScale, screen);
  } else {
    // From just past the top or the bottom edge, out of sight as the sideways walks begin.
    const int y = toward(side == 2 ? 0 : kWidth + 100, kGround);
    pet_as(screen, st, pets::Mood::Happy, 66, kGround, kScale);
    pets::draw_pet(friend_look, pets::Mood::Happy, frame, false, true, 174, y, kScale, screen);
  }
}

void hello_screen(std::uint16_t* screen, const State& st, std::uint32_t wall_seconds) {
  const LocalTime t = local_now(wall_seconds);
  const std::string_view owner = personal(settings().owner.view());
  const bool birthday = owner_birthday(t);
  const std::uint32_t age = pet_birthday_age(t);
  if (birthday || age > 0) {
    const int below = title(screen, 44, words(Text::HappyBirthday), kPink);
    if (birthday && !owner.empty()) write(screen, kWidth / 2, 76 + below, owner, 2, true, kAmber, Align::Center);
    if (age > 0) {
      Line years;
      if (age == 1) years.add(words(Text::PetAgeOne));
      else years.fill(words(Text::PetAge), "{n}", number_line(age).view());
      write(screen, kWidth / 2, (birthday && !owner.empty() ? 100 : 76) + below, years.view(), 1, true, kText, Align::Center);
    }
  } else {
    const Text greeting = t.hour >= 5 && t.hour < 12    ? Text::GoodMorning
                          : t.hour >= 12 && t.hour < 18 ? Text::GoodAfternoon
                          : t.hour >= 18 && t.hour < 23 ? Text::GoodEvening
                                                        : Text::HelloNight;
    const int below = title(screen, 48, words(greeting), kText);
    if (!owner.empty()) write(screen, kWidth / 2, 80 + below, owner, 2, true, kAmber, Align::Center);
  }
  pet_as(screen, st, pets::Mood::Happy, kWidth / 2, 228, 4);
}

void focus_screen(std::uint16_t* screen, const State& st, std::uint32_t wall_seconds) {
  (void)st;
  const std::uint32_t end = snap().focus.end;
  const std::uint32_t left = since(end, wall_seconds);
  write(screen, kWidth / 2, 36, words(Text::Focus), 2, true, kCalm, Align::Center);
  dial(screen, kWidth / 2, 122, 66, left, kCalmDeep, kCalm);
  write(screen, kWidth / 2, 134, countdown(left).view(), 3, true, kText, Align::Center, 108);
  Line until;
  until.fill(words(Text::Until), "{time}", clock_text(local_now(end)).view());
  write(screen, kWidth / 2, 218, until.view(), 1, false, kCalm, Align::Center);
}

void timer_screen(std::uint16_t* screen, const State& st, const Event* e, std::uint32_t wall_seconds) {
  if (e != nullptr && e->variant == kTimerUp) {
    // Flashes twice a second until it has passed.
    const bool lit = since(st.clock, e->started) / kBlinkMs % 2 == 0;
    gfx::fill(screen, lit ? kAmber : kBlack);
    const gfx::Color ink = lit ? kBlack : kAmber;
    const int lines = draw_wrapped(screen, kWidth / 2, 52, words(Text::TimesUp), TextStyle{3, true, ink, Align::Center},
                                   kWidth - 2 * kMargin, 2);
    // A title that took two lines pushes the timer's name down, or the two would touch.
    const int label_baseline = lines > 1 ? 130 : 116;
    const std::string_view label = personal(e->text.view());
    write(screen, kWidth / 2, label_baseline, label.empty() ? words(Text::Timer) : label, 2, true,
          lit ? kBlack : kText, Align::Center);
    pet_as(screen, st, pets::Mood::NeedsYou, kWidth / 2, 232, 4);
    return;
  }
  const Countdown& timer = snap().timer;
  const std::uint32_t left = since(timer.end, wall_seconds);
  const std::string_view label = personal(timer.label.view());
  write(screen, kWidth / 2, 32, label.empty() ? words(Text::Timer) : label, 2, true, kText, Align::Center);
  dial(screen, kWidth / 2, 122, 66, left, kTrack, kAmber);
  write(screen, kWidth / 2, 134, countdown(left).view(), 3, true, kText, Align::Center, 108);
  Line ends;
  ends.fill(words(Text::EndsAt), "{time}", clock_text(local_now(timer.end)).view());
  write(screen, kWidth / 2, 218, ends.view(), 1, false, kMuted, Align::Center);
}

void note_screen(std::uint16_t* screen, const State& st, const Event& e) {
  (void)st;
  envelope(screen, kWidth / 2, 12);
  Line from;
  if (!personal(e.from.view()).empty()) from.fill(words(Text::NoteFrom), "{name}", e.from.view());
  else from.add(words(Text::NoteTitle));
  write(screen, kWidth / 2, 64, from.view(), 2, true, kAmber, Align::Center);
  constexpr int kTop = 78, kInset = 10;
  gfx::fill_round_rect(screen, kMargin, kTop, kWidth - 2 * kMargin, kWidth - kTop - kMargin, 8, kTrack);
  if (settings().discreet) {
    write(screen, kWidth / 2, 160, words(Text::NewNote), 2, true, kText, Align::Center);
    return;
  }
  draw_wrapped(screen, kMargin + kInset, kTop + 24, e.text.view(), TextStyle{2, true, kText, Align::Left},
               kWidth - 2 * (kMargin + kInset), 5);
}

void cue_screen(std::uint16_t* screen, const State& st, const Event& e) {
  const int below = title(screen, 34, words(Text::LookFar), kBlue);
  draw_wrapped(screen, kWidth / 2, 56 + below, words(Text::RestEyes), TextStyle{1, false, kMuted, Align::Center},
               kWidth - 2 * kMargin, 2);
  // Whole seconds left, counted up so that the first second shows the setting itself.
  const std::uint32_t in = since(st.clock, e.started);
  const std::uint32_t left = in >= e.length ? 0 : (e.length - in + 999) / 1000;
  Line seconds;
  seconds.fill(words(Text::SecondsLeft), "{n}", number_line(left).view());
  write(screen, kWidth / 2, 136, seconds.view(), 4, true, kText, Align::Center);
  // Far hills under a low sun: somewhere for the eyes to go.
  gfx::fill_rect(screen, 0, 150, kWidth, kWidth - 150, kSky);
  gfx::fill_circle(screen, 176, 172, 14, kAmber);
  gfx::fill_triangle(screen, -20, 240, 70, 168, 160, 240, kFarHill);
  gfx::fill_triangle(screen, 90, 240, 190, 182, 280, 240, kHill);
  pet_as(screen, st, pets::Mood::Calm, 56, 240, 2, false, false);
}

void nudge_screen(std::uint16_t* screen, const State& st, const Event& e) {
  if (e.variant == kNudgeWater) {
    const int below = title(screen, 36, words(Text::WaterTime), kBlue);
    draw_wrapped(screen, kWidth / 2, 60 + below, words(Text::WaterLine), TextStyle{1, false, kMuted, Align::Center},
                 kWidth - 2 * kMargin, 2);
    water_glass(screen, 150, 220);
    pet_as(screen, st, pets::Mood::Happy, 90, 220, 4);
    return;
  }
  const int below = title(screen, 36, words(Text::BreakTime), kGreen);
  Line away;
  away.fill(words(Text::BreakFor), "{n}", number_line(settings().break_len_min).view());
  draw_wrapped(screen, kWidth / 2, 60 + below, away.view(), TextStyle{1, false, kMuted, Align::Center}, kWidth - 2 * kMargin,
               2);
  // The pet stretches its legs across the screen and back.
  constexpr int kPath = 120;
  const std::uint32_t steps = st.clock / 40 % (2 * kPath);
  const bool back = steps >= kPath;
  const int x = 60 + static_cast<int>(back ? 2 * kPath - steps : steps);
  gfx::fill_rect(screen, 0, 214, kWidth, 2, kTrack);
  pet_as(screen, st, pets::Mood::Happy, x, 214, 4, true, back);
}

namespace {

// A day's or a week's work, turns and cost under a heading; answers where a next row goes.
int totals(std::uint16_t* screen, Text heading, gfx::Color color, std::uint32_t work, std::uint32_t turns,
           std::uint64_t usd_milli) {
  write(screen, kWidth / 2, 34, words(heading), 2, true, color, Align::Center);
  stat_row(screen, 66, words(Text::Work), duration(work).view());
  stat_row(screen, 92, words(Text::Turns), number_line(turns).view());
  stat_row(screen, 118, words(Text::Cost), money(usd_milli).view());
  return 144;
}

}  // namespace

void day_end_screen(std::uint16_t* screen, const State& st) {
  const Snapshot& s = snap();
  totals(screen, Text::DayEnd, kAmber, s.today_work, s.today_turns, s.today_usd_milli);
  pet_as(screen, st, pets::Mood::Sleepy, kWidth / 2, 232, 3);
}

void week_recap_screen(std::uint16_t* screen, const State& st) {
  const Snapshot& s = snap();
  const int next = totals(screen, Text::YourWeek, kViolet, s.week_work, s.week_turns, s.week_usd_milli);
  if (s.week_top >= 0)
    stat_row(screen, next, words(Text::BestDay), weekday_name(static_cast<std::uint32_t>(s.week_top), language()));
  pet_as(screen, st, pets::Mood::Happy, kWidth / 2, 234, 3);
}

void fanfare_screen(std::uint16_t* screen, const State& st, const Event& e) {
  confetti(screen, since(st.clock, e.started));
  // The words on a shaded card, so the confetti passes behind them.
  gfx::fill_round_rect(screen, kMargin, 14, kWidth - 2 * kMargin, 102, 10, gfx::kBlank, 220);
  const int below = title(screen, 44, words(Text::GreatRun), kAmber);
  write(screen, kWidth / 2, 78 + below, session_name({e.sid, e.sid_length}).view(), 2, true, kText, Align::Center);
  Line busy;
  busy.fill(words(Text::BusyFor), "{time}", duration(e.busy).view());
  write(screen, kWidth / 2, 100 + below, busy.view(), 1, true, kMuted, Align::Center);
  pet_as(screen, st, pets::Mood::Happy, kWidth / 2, 230, 4);
}

void passerby_screen(std::uint16_t* screen, const State& st, const Event& e) {
  const int below = title(screen, 34, words(Text::OtherComputer), kBlue);
  monitor(screen, kWidth / 2, 52 + below);
  // Discreet: the title already says what the host's name would; the line below takes its place.
  if (settings().discreet) {
    write(screen, kWidth / 2, 140 + below, words(Text::FeedsHere), 1, false, kMuted, Align::Center);
  } else {
    write(screen, kWidth / 2, 140 + below, e.text.view(), 2, true, kText, Align::Center);
    write(screen, kWidth / 2, 162 + below, words(Text::FeedsHere), 1, false, kMuted, Align::Center);
  }
  pet_as(screen, st, pets::Mood::Calm, kWidth / 2, 236, 2);
}

}  // namespace tovik::renderer::screens
