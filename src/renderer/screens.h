// The gadget's own screens: which one shows, moved by the page clock, the status snapshots and
// the settings, and the pet's mood. Drawing each one is screens_draw.cpp's.
#pragma once

#include <cstdint>

#include "renderer/pets.h"

namespace tovik::renderer::screens {

// Screen indexes, as tovik_screen_tick answers them.
// What brings each one and when it goes: SCREENS.md beside this file.
enum Screen : std::uint32_t {
  kBoot = 0,
  kSetup = 1,
  kWrongPassword = 2,
  kJoinFailed = 3,
  kWelcome = 4,
  kPaired = 5,
  kPairCode = 6,
  kPresenceCode = 7,
  kUpdating = 8,
  kDisconnected = 9,
  kAlertFlash = 10,
  kAlertHero = 11,
  kMain = 12,
  kHardResetCountdown = 13,
  kDesk = 14,
  kRoam = 15,
  kUpdateAvailable = 16,
  kLimitReset = 17,
  kSummary = 18,
  kVisit = 19,
  kHello = 20,
  kFocus = 21,
  kTimer = 22,
  kNote = 23,
  kCue = 24,
  kFind = 25,
  kNudge = 26,
  kDayEnd = 27,
  kWeekRecap = 28,
  kFanfare = 29,
  kPasserby = 30,
  kPreview = 31,
  kIdentify = 32,
  kAsleep = 255,
};

// Which reminder a Nudge is, and whether a Timer screen is the end of the timer.
enum Variant : std::uint8_t { kNudgeBreak = 0, kNudgeWater = 1, kTimerRunning = 0, kTimerUp = 1 };

// How long each passing screen stays, in milliseconds.
inline constexpr std::uint32_t kBootMs = 1500;
inline constexpr std::uint32_t kBlinkMs = 500;  // one flash: on for half, off for half
inline constexpr std::uint32_t kLimitResetMs = 5000;
inline constexpr std::uint32_t kSummaryMs = 5000;
// A finished session keeps the pet happy this long.
inline constexpr std::uint32_t kHappyMs = 60000;

// What the passing screens show.
struct Event {
  Screen screen = kMain;
  bool shown = false;
  std::uint32_t started = 0;   // page clock of the first tick that showed it
  std::uint32_t length = 0;    // ms
  std::uint8_t alert_kind = 0;  // AlertKind of an alert screen
  char sid[33] = {};           // the alert's or finished session's id
  std::uint8_t sid_length = 0;
  std::uint32_t busy = 0;      // a summary's busy seconds
  std::uint8_t pct = 0;        // a reset notice's percentage
  std::uint8_t variant = 0;    // Variant of a Nudge or Timer
};

inline constexpr std::uint32_t kMaxEvents = 6;

struct State {
  bool started = false;
  std::uint32_t boot_at = 0;
  std::uint32_t clock = 0;
  std::uint32_t seen_feeds = 0;
  std::uint32_t seen_alert_id = 0;
  std::uint32_t seen_notice_clock = 0;
  bool seen_notice = false;
  std::uint32_t active_at = 0;   // last page clock with something happening
  std::uint32_t happy_until = 0;
  bool happy = false;
  Event events[kMaxEvents];     // events[0] shows; the rest wait in turn
  std::uint32_t event_count = 0;
  Screen current = kBoot;
  std::uint32_t dev_since = 0;  // page clock when the gadget's current situation began
};

// Moves the state to clock_ms and answers the screen to show.
Screen advance(State& state, std::uint32_t clock_ms);
pets::Mood mood(const State& state);

// The module's one state, and the export's whole work: advance, then draw.
State& state();
std::uint32_t tick(std::uint32_t clock_ms, std::uint32_t wall_seconds, std::uint16_t* screen);
void draw(const State& state, Screen shown, std::uint32_t wall_seconds, std::uint16_t* screen);
void reset();

}  // namespace tovik::renderer::screens
