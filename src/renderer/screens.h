// The gadget's own screens: which one shows, moved by the page clock, the status snapshots and
// the settings, and the pet's mood. Drawing each one is screens_draw.cpp's.
#pragma once

#include <cstdint>

#include "renderer/pets.h"
#include "renderer/status.h"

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

// What Main shows: the mode's own page, the session list taking its turn with the overview,
// the app screen, or the pet at its desk.
enum MainPage : std::uint8_t { kPageMode = 0, kPageSessions = 1, kPageApp = 2, kPagePet = 3 };

// How long each passing screen stays, in milliseconds (alerts and Cue follow the settings).
inline constexpr std::uint32_t kBootMs = 1500;
inline constexpr std::uint32_t kBlinkMs = 500;  // one flash: on for half, off for half
inline constexpr std::uint32_t kPairedMs = 4000;
inline constexpr std::uint32_t kUpdateAvailableMs = 6000;
inline constexpr std::uint32_t kLimitResetMs = 5000;
inline constexpr std::uint32_t kSummaryMs = 5000;
inline constexpr std::uint32_t kFanfareMs = 6000;
inline constexpr std::uint32_t kNoteMs = 12000;
inline constexpr std::uint32_t kVisitMs = 8000;
inline constexpr std::uint32_t kPasserbyMs = 5000;
inline constexpr std::uint32_t kHelloMs = 4000;
inline constexpr std::uint32_t kTimeUpMs = 10000;
inline constexpr std::uint32_t kNudgeMs = 15000;
inline constexpr std::uint32_t kDayEndMs = 15000;
inline constexpr std::uint32_t kWeekRecapMs = 15000;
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
  // Copied when queued, so that a newer snapshot cannot change what a waiting screen says.
  std::uint32_t id = 0;        // a note's or visit's id
  CutText<80> text;            // a note's text, the timer's label, the update's version, the passer-by's host
  CutText<20> from;            // who sent a note; the visiting friend's name
  std::uint8_t pet = 0;        // the visiting friend's pet
};

inline constexpr std::uint32_t kMaxEvents = 6;

// A session waiting for permission or an answer, and when it was last announced.
struct Waiting {
  bool used = false;
  CutText<8> sid;
  std::uint32_t since = 0;  // page clock of its last alert (or of first seeing it wait)
};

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

  // What the drawing follows besides current.
  bool from_queue = false;         // the screen shown is events[0]
  MainPage main_page = kPageMode;  // Main's page at this tick
  std::uint32_t main_since = 0;    // page clock Main began showing; its turns count from it
  DevState dev_state = DevState::None;
  std::uint16_t dev_sec = 0;       // dev.sec as it was at dev_since
  std::uint16_t dev_left = 0;      // seconds left on the hard-reset count at this tick

  // What has been announced, so that nothing is announced twice.
  CutText<15> update_shown;
  std::uint32_t note_id = 0;
  std::uint32_t visit_id = 0;
  std::uint32_t timer_end = 0;     // wall-clock end of the running timer seen, 0 for none
  CutText<20> timer_label;
  bool day_known = false;
  std::int32_t day_done = 0;       // local day (since 1970) whose end has been handled
  Waiting waiting[kMaxSessions];

  // Activity for Cue and Nudge: a stretch of busy sessions that no pause of breakLenMin broke.
  bool in_stretch = false;
  std::uint32_t busy_at = 0;       // last page clock with a busy session
  std::uint32_t cue_from = 0;
  std::uint32_t break_from = 0;
  bool water_known = false;
  std::uint32_t water_from = 0;
  bool hello_armed = false;        // this tick wakes an idle screen: Hello goes first
};

// Moves the state to clock_ms (wall_seconds is the wall clock) and answers the screen to show.
Screen advance(State& state, std::uint32_t clock_ms, std::uint32_t wall_seconds);
pets::Mood mood(const State& state);

// The module's one state, and the export's whole work: advance, then draw.
State& state();
std::uint32_t tick(std::uint32_t clock_ms, std::uint32_t wall_seconds, std::uint16_t* screen);
void draw(const State& state, Screen shown, std::uint32_t wall_seconds, std::uint16_t* screen);
void reset();

}  // namespace tovik::renderer::screens
