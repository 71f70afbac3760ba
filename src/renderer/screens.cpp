#include "renderer/screens.h"

#include <cstring>
#include <string_view>

#include "renderer/app.h"
#include "renderer/module.h"
#include "renderer/screens_parts.h"
#include "renderer/settings.h"
#include "renderer/status.h"
#include "renderer/zones.h"

namespace tovik::renderer::screens {
namespace {

State g_state;

constexpr std::uint32_t kSecondMs = 1000;
constexpr std::uint32_t kMinuteMs = 60000;

bool waits(SessionState st) { return st == SessionState::Perm || st == SessionState::Question; }
bool session_busy(SessionState st) { return st == SessionState::Running || waits(st); }

bool anything_busy(const Snapshot& s) {
  for (std::uint32_t i = 0; i < s.session_count; ++i)
    if (session_busy(s.sessions[i].st)) return true;
  return false;
}

bool needs_you(const Snapshot& s) {
  for (std::uint32_t i = 0; i < s.session_count; ++i)
    if (waits(s.sessions[i].st)) return true;
  return false;
}

const Session* session_of(const Snapshot& s, std::string_view id) {
  for (std::uint32_t i = 0; i < s.session_count; ++i)
    if (s.sessions[i].id.view() == id) return &s.sessions[i];
  return nullptr;
}

bool is_alert(Screen screen) { return screen == kAlertFlash || screen == kAlertHero; }

// Minutes after midnight within [from, to), the window running past midnight when to < from.
bool in_window(std::uint32_t minute, std::uint32_t from, std::uint32_t to) {
  return from < to ? minute >= from && minute < to : minute >= from || minute < to;
}

// What one tick knows of the time and of the settings that gate the passing screens.
struct Now {
  std::uint32_t clock = 0;
  std::uint32_t wall = 0;
  LocalTime local;
  std::uint32_t minute = 0;  // local minutes after midnight
  bool work_day = false;
  bool work_hours = false;
  bool night = false;
  bool quiet = false;  // focus runs with focusQuiet: only what needs the owner may pass
};

Now now_of(std::uint32_t clock, std::uint32_t wall, const Settings& set, const Snapshot& s) {
  Now n;
  n.clock = clock;
  n.wall = wall;
  n.local = zone().local(static_cast<std::int64_t>(wall));
  n.minute = n.local.hour * 60u + n.local.minute;
  n.work_day = (set.work_days >> n.local.weekday & 1u) != 0;
  n.work_hours = n.work_day && n.minute >= set.work_from && n.minute < set.work_to;
  n.night = set.night && in_window(n.minute, set.night_from, set.night_to);
  n.quiet = set.focus_quiet && s.focus.end > wall;
  return n;
}

// The last work day of a week that starts on Monday.
bool last_work_day(std::uint32_t work_days, std::uint32_t weekday) {
  const auto order = [](std::uint32_t day) { return (day + 6) % 7; };
  for (std::uint32_t day = 0; day < 7; ++day)
    if ((work_days >> day & 1u) != 0 && order(day) > order(weekday)) return false;
  return true;
}

template <std::uint32_t N, std::uint32_t M>
void copy_text(CutText<N>& out, const CutText<M>& in) {
  static_assert(N >= M);
  std::memcpy(out.bytes, in.bytes, in.length);
  out.length = in.length;
}

void set_sid(Event& e, std::string_view id) {
  const std::size_t n = id.size() < sizeof e.sid - 1 ? id.size() : sizeof e.sid - 1;
  std::memcpy(e.sid, id.data(), n);
  e.sid_length = static_cast<std::uint8_t>(n);
}

Event event(Screen screen, std::uint32_t length, std::uint8_t variant = 0) {
  Event e;
  e.screen = screen;
  e.length = length;
  e.variant = variant;
  return e;
}

// Where an alert goes: after the screen showing and after every alert already waiting.
std::uint32_t alert_slot(const State& st) {
  std::uint32_t at = st.event_count > 0 && st.events[0].shown ? 1 : 0;
  while (at < st.event_count && is_alert(st.events[at].screen)) ++at;
  return at;
}

// Puts count events in at position at; to make room a full queue drops its newest waiting
// screens (the tail, never an alert ahead of at), and when even that is not enough the new
// events themselves are the newest and are dropped whole, so a flash never loses its hero.
bool insert(State& st, std::uint32_t at, const Event* events, std::uint32_t count) {
  if (at + count > kMaxEvents) return false;
  while (st.event_count + count > kMaxEvents) --st.event_count;
  for (std::uint32_t i = st.event_count; i-- > at;) st.events[i + count] = st.events[i];
  for (std::uint32_t i = 0; i < count; ++i) st.events[at + i] = events[i];
  st.event_count += count;
  return true;
}

void pop(State& st) {
  for (std::uint32_t i = 1; i < st.event_count; ++i) st.events[i - 1] = st.events[i];
  if (st.event_count > 0) --st.event_count;
}

// Something happens: the idle stretch ends, and an idle screen that lasted is greeted first.
void happen(State& st) {
  if (st.hello_armed) {
    st.hello_armed = false;
    const Event hello = event(kHello, kHelloMs);
    insert(st, st.event_count, &hello, 1);
  }
  st.active_at = st.clock;
}

bool push(State& st, const Event& e) {
  happen(st);
  return insert(st, st.event_count, &e, 1);
}

Waiting* waiting_of(State& st, const CutText<8>& sid, bool add) {
  Waiting* free = nullptr;
  for (Waiting& w : st.waiting) {
    if (w.used && w.sid.view() == sid.view()) return &w;
    if (!w.used && free == nullptr) free = &w;
  }
  if (!add || free == nullptr) return nullptr;
  *free = Waiting{};
  free->used = true;
  free->sid = sid;
  return free;
}

// The flash and its hero, queued together.
void push_alert(State& st, AlertKind kind, const CutText<8>& sid) {
  const Settings& set = settings();
  happen(st);
  Event pair[2];
  pair[1].screen = kAlertHero;
  pair[1].alert_kind = static_cast<std::uint8_t>(kind);
  set_sid(pair[1], sid.view());
  pair[1].length = (kind == AlertKind::Done ? set.hero_done_sec : set.hero_perm_sec) * kSecondMs;
  pair[0] = pair[1];
  pair[0].screen = kAlertFlash;
  pair[0].length = set.flash_blinks * kBlinkMs;
  insert(st, alert_slot(st), pair, 2);
  if (kind != AlertKind::Done) {
    if (Waiting* w = waiting_of(st, sid, true)) w->since = st.clock;
  }
}

// Reads what a new snapshot brings: alerts above the highest id seen, the gadget's situation,
// a reset notice, finished sessions, a note, a visit and a new host. The first snapshot's news
// is old: the gadget was not there to see it arrive.
void take_snapshot(State& st, const Now& now) {
  const Status& status = renderer::status();
  const Snapshot& s = status.snapshot;
  const StatusHistory& h = status.history;
  const Settings& set = settings();
  const bool first = st.seen_feeds == 0;
  if (first) st.active_at = now.clock;

  std::uint32_t highest = st.seen_alert_id;
  for (std::uint32_t i = 0; i < s.alert_count; ++i) {
    const Alert& a = s.alerts[i];
    if (a.id <= st.seen_alert_id) continue;
    if (a.id > highest) highest = a.id;
    if (first || !set.alerts || (now.quiet && a.kind == AlertKind::Done)) continue;
    push_alert(st, a.kind, a.sid);
  }
  st.seen_alert_id = highest;

  if (s.dev.state != st.dev_state || (s.dev.state == DevState::HardReset && s.dev.sec != st.dev_sec)) {
    if (!first && s.dev.state == DevState::Paired && st.dev_state != DevState::Paired) push(st, event(kPaired, kPairedMs));
    st.dev_state = s.dev.state;
    st.dev_sec = s.dev.sec;
    st.dev_since = h.fed_at;
  }

  if (h.has_notice && (!st.seen_notice || h.notice_clock != st.seen_notice_clock)) {
    st.seen_notice = true;
    st.seen_notice_clock = h.notice_clock;
    if (!first && !now.quiet) {
      Event e = event(kLimitReset, kLimitResetMs);
      e.pct = h.notice_pct;
      push(st, e);
    }
  }

  for (const Activity& a : h.activity) {
    if (!a.used || !a.finished || a.finished_feed <= st.seen_feeds || first) continue;
    st.happy = true;
    st.happy_until = now.clock + kHappyMs;
    if (now.quiet) continue;
    const bool fanfare = set.fanfare_min > 0 && a.busy >= set.fanfare_min * 60;
    Event e = fanfare ? event(kFanfare, kFanfareMs) : event(kSummary, kSummaryMs);
    e.busy = a.busy;
    set_sid(e, a.id.view());
    push(st, e);
  }

  if (s.note.id != 0 && s.note.id != st.note_id) {
    st.note_id = s.note.id;
    if (!first && !now.quiet) {
      Event e = event(kNote, kNoteMs);
      e.id = s.note.id;
      copy_text(e.text, s.note.text);
      copy_text(e.from, s.note.from);
      push(st, e);
    }
  }
  if (s.visit.id != 0 && s.visit.id != st.visit_id) {
    st.visit_id = s.visit.id;
    if (!first && !now.quiet && set.friends) {
      Event e = event(kVisit, kVisitMs);
      e.id = s.visit.id;
      copy_text(e.from, s.visit.name);
      e.pet = s.visit.pet;
      push(st, e);
    }
  }
  if (!first && h.host_new_feed > st.seen_feeds && set.friends && !now.quiet) {
    Event e = event(kPasserby, kPasserbyMs);
    copy_text(e.text, s.host);
    push(st, e);
  }
  st.seen_feeds = h.feeds;
}

// A timer seen running rings when the wall clock reaches its end, unless the snapshot moved or
// dropped it before then (a timer dropped at or after its end has rung).
void follow_timer(State& st, const Snapshot& s, const Now& now) {
  const Countdown& t = s.timer;
  if (t.end > now.wall) {
    st.timer_end = t.end;
    st.timer_label = t.label;
    return;
  }
  if (st.timer_end == 0) return;
  const bool moved = t.end != 0 && t.end != st.timer_end;
  if (now.wall >= st.timer_end && !moved) {
    Event e = event(kTimer, kTimeUpMs, kTimerUp);
    copy_text(e.text, st.timer_label);
    push(st, e);
  }
  st.timer_end = 0;
}

// The day's end passes once a day; a page started after it waits for the next one. Quiet focus
// holds it (and the update notice) until the focus is over.
void follow_day(State& st, const Now& now) {
  const Settings& set = settings();
  const auto day = static_cast<std::int32_t>(days_from_civil(now.local.year, now.local.month, now.local.day));
  if (!st.day_known) {
    st.day_known = true;
    st.day_done = now.minute >= set.work_to ? day : day - 1;
    return;
  }
  if (st.day_done == day || now.minute < set.work_to || now.quiet) return;
  st.day_done = day;
  if (!now.work_day) return;
  if (set.end_of_day) push(st, event(kDayEnd, kDayEndMs));
  if (set.weekly && last_work_day(set.work_days, now.local.weekday)) push(st, event(kWeekRecap, kWeekRecapMs));
}

void follow_update(State& st, const Snapshot& s, const Now& now) {
  if (s.dev.update.length == 0 || s.dev.update.view() == st.update_shown.view() || now.quiet) return;
  Event e = event(kUpdateAvailable, kUpdateAvailableMs);
  copy_text(e.text, s.dev.update);
  // An update stands until it is installed: a full queue only delays its notice.
  if (push(st, e)) st.update_shown = s.dev.update;
}

// Sessions waiting for permission or an answer come back every reminderMin minutes since their
// last alert; one whose alert is still queued or showing needs no reminder.
void follow_waiting(State& st, const Snapshot& s) {
  const Settings& set = settings();
  for (Waiting& w : st.waiting) {
    const Session* session = w.used ? session_of(s, w.sid.view()) : nullptr;
    if (session == nullptr || !waits(session->st)) w = Waiting{};
  }
  for (std::uint32_t i = 0; i < s.session_count; ++i) {
    const Session& session = s.sessions[i];
    if (!waits(session.st)) continue;
    Waiting* w = waiting_of(st, session.id, false);
    if (w == nullptr) {
      if ((w = waiting_of(st, session.id, true)) != nullptr) w->since = st.clock;
      continue;
    }
    if (!set.alerts || set.reminder_min == 0 || since(st.clock, w->since) < set.reminder_min * kMinuteMs) continue;
    bool queued = false;
    for (std::uint32_t k = 0; k < st.event_count; ++k)
      if (is_alert(st.events[k].screen) && std::string_view(st.events[k].sid, st.events[k].sid_length) == w->sid.view())
        queued = true;
    if (queued) {
      w->since = st.clock;
    } else {
      push_alert(st, session.st == SessionState::Perm ? AlertKind::Perm : AlertKind::Question, session.id);
    }
  }
}

// Cue and Nudge count the minutes of a stretch of busy sessions; a pause of breakLenMin ends
// the stretch. They come only while a session is busy (someone is there), within work hours,
// outside the night hours and outside quiet focus; one held back comes at the next chance.
void follow_activity(State& st, const Snapshot& s, const Now& now) {
  const Settings& set = settings();
  const bool busy = anything_busy(s);
  if (busy) {
    if (!st.in_stretch) {
      st.in_stretch = true;
      st.cue_from = st.break_from = now.clock;
    }
    st.busy_at = now.clock;
  } else if (st.in_stretch && since(now.clock, st.busy_at) >= set.break_len_min * kMinuteMs) {
    st.in_stretch = false;
  }
  if (!st.water_known) {
    st.water_known = true;
    st.water_from = now.clock;
  }
  if (!busy || !now.work_hours || now.night || now.quiet) return;
  if (set.eyes && since(now.clock, st.cue_from) >= set.eyes_every_min * kMinuteMs) {
    st.cue_from = now.clock;
    push(st, event(kCue, set.eyes_sec * kSecondMs));
  }
  if (set.break_after_min > 0 && since(now.clock, st.break_from) >= set.break_after_min * kMinuteMs) {
    st.break_from = now.clock;
    push(st, event(kNudge, kNudgeMs, kNudgeBreak));
  }
  if (set.water_min > 0 && since(now.clock, st.water_from) >= set.water_min * kMinuteMs) {
    st.water_from = now.clock;
    push(st, event(kNudge, kNudgeMs, kNudgeWater));
  }
}

Screen device_screen(DevState state) {
  switch (state) {
    case DevState::Setup: return kSetup;
    case DevState::WrongPassword: return kWrongPassword;
    case DevState::JoinFailed: return kJoinFailed;
    case DevState::Welcome: return kWelcome;
    case DevState::PairCode: return kPairCode;
    case DevState::Presence: return kPresenceCode;
    case DevState::Updating: return kUpdating;
    case DevState::HardReset: return kHardResetCountdown;
    case DevState::Find: return kFind;
    case DevState::Identify: return kIdentify;
    case DevState::Preview: return kPreview;
    case DevState::None:
    case DevState::Paired: break;
  }
  return kMain;
}

// The idle screens begin when the pet or the sleep comes, whichever is first.
std::uint32_t idle_screens_after(const Settings& set) {
  const std::uint32_t pet = set.pet_min * kMinuteMs;
  const std::uint32_t sleep = set.sleep_min * kMinuteMs;
  return set.sleep_min > 0 && sleep < pet ? sleep : pet;
}

bool hello_due(const State& st, const Settings& set) {
  if (st.current != kAsleep && st.current != kDesk && st.current != kRoam) return false;
  const std::uint32_t idle = since(st.clock, st.active_at);
  const std::uint32_t begun = idle_screens_after(set);
  return idle >= begun && idle - begun >= set.idle_after_s * kSecondMs;
}

// Whether the event showing is over. An insisting hero outlasts its length while its session
// still waits, unless another alert is waiting behind it.
bool over(const State& st, const Event& e) {
  if (e.length > 0 && since(st.clock, e.started) < e.length) return false;
  const Settings& set = settings();
  if (!set.insist || e.screen != kAlertHero || static_cast<AlertKind>(e.alert_kind) == AlertKind::Done) return true;
  if (st.event_count > 1 && is_alert(st.events[1].screen)) return true;
  const Session* session = session_of(status().snapshot, {e.sid, e.sid_length});
  return session == nullptr || !waits(session->st);
}

// A pin that holds now keeps the app screen on Main, even over the pet's idle screens.
bool pinned(const Settings& set, const Snapshot& s, const Now& now, std::uint32_t idle) {
  switch (set.pin.when) {
    case PinWhen::Always: return true;
    case PinWhen::Idle: return !anything_busy(s);
    case PinWhen::After: return idle >= set.pin.after_min * kMinuteMs;
    case PinWhen::Window: return in_window(now.local.hour, set.pin.from, set.pin.to);
    case PinWhen::None: break;
  }
  return false;
}

enum AppsWhen : std::uint8_t { kRotation = 0, kIdle = 1, kManual = 2, kRequest = 3 };
constexpr std::uint8_t kModeOverview = 0, kModeApp = 3;

MainPage main_page(const State& st, const Settings& set, bool pin, std::uint32_t idle) {
  const bool card = app::has_card();
  if (card && (pin || set.mode == kModeApp || (set.apps_when == kIdle && idle >= set.idle_after_s * kSecondMs) ||
               set.apps_when == kRequest)) {
    return kPageApp;
  }
  const std::uint32_t on_main = since(st.clock, st.main_since);
  if (set.rotate) {
    // One turn per page of the carousel from "s" on: "s" keeps its whole turn, any other page
    // shows for the turn's first rotateShowSec seconds and then gives way to "s".
    const std::string_view carousel = set.carousel.length > 0 ? set.carousel.view() : std::string_view("sa");
    const std::size_t home = carousel.find('s');
    const std::uint32_t every = set.rotate_every_sec * kSecondMs;
    const std::uint32_t turn = on_main / every;
    const char page = carousel[(home + turn) % carousel.size()];
    if (on_main % every < set.rotate_show_sec * kSecondMs) {
      if (page == 'p') return kPagePet;
      if (page == 'a' && card && set.apps_when == kRotation) return kPageApp;
    }
  }
  if (set.mode == kModeOverview && set.sessions_between && on_main / (set.sessions_dwell_sec * kSecondMs) % 2 == 1)
    return kPageSessions;
  return kPageMode;
}

Screen show(State& st, Screen screen) {
  if (screen == kMain && st.current != kMain) st.main_since = st.clock;
  return st.current = screen;
}

}  // namespace

Screen advance(State& st, std::uint32_t clock, std::uint32_t wall) {
  if (!st.started) {
    st.started = true;
    st.boot_at = clock;
    st.active_at = clock;
  }
  st.clock = clock;
  st.from_queue = false;
  st.main_page = kPageMode;
  if (since(clock, st.boot_at) < kBootMs) return show(st, kBoot);
  if (status().history.feeds == 0) {
    st.active_at = clock;
    return show(st, kDisconnected);
  }

  const Settings& set = settings();
  const Snapshot& s = status().snapshot;
  st.hello_armed = hello_due(st, set);
  const Now now = now_of(clock, wall, set, s);
  if (status().history.feeds != st.seen_feeds) take_snapshot(st, now);
  follow_timer(st, s, now);
  follow_update(st, s, now);
  follow_day(st, now);
  follow_waiting(st, s);
  follow_activity(st, s, now);
  if (anything_busy(s)) happen(st);
  st.hello_armed = false;
  if (st.happy && since(clock, st.happy_until) > 0) st.happy = false;

  // The gadget's own situation stands before everything else, and is not idleness.
  if (const Screen device = device_screen(s.dev.state); device != kMain) {
    st.active_at = clock;
    const std::uint32_t gone = since(clock, st.dev_since) / kSecondMs;
    st.dev_left = static_cast<std::uint16_t>(st.dev_sec > gone ? st.dev_sec - gone : 0);
    return show(st, device);
  }

  // The event showing runs its length from the tick that first shows it.
  while (st.event_count > 0) {
    Event& e = st.events[0];
    if (!e.shown) {
      e.shown = true;
      e.started = clock;
    }
    if (!over(st, e)) {
      st.from_queue = true;
      return show(st, e.screen);
    }
    pop(st);
  }

  if (s.timer.end > wall) return show(st, kTimer);
  if (s.focus.end > wall) return show(st, kFocus);

  const std::uint32_t idle = since(clock, st.active_at);
  if (set.sleep_min > 0 && idle >= set.sleep_min * kMinuteMs) return show(st, kAsleep);
  const bool pin = pinned(set, s, now, idle);
  if (idle >= set.pet_min * kMinuteMs && !(pin && app::has_card())) {
    // Desk and roaming take turns, each for the pet's dwell time.
    const std::uint32_t dwell = set.pet_dwell_sec * kSecondMs;
    const std::uint32_t turn = dwell == 0 ? 0 : (idle - set.pet_min * kMinuteMs) / dwell;
    return show(st, (turn % 2 == 0) ? kDesk : kRoam);
  }
  const Screen shown = show(st, kMain);
  st.main_page = main_page(st, set, pin, idle);
  return shown;
}

pets::Mood mood(const State& st) {
  if (st.current == kAsleep) return pets::Mood::Asleep;
  const Snapshot& s = status().snapshot;
  if (needs_you(s)) return pets::Mood::NeedsYou;
  if (st.happy) return pets::Mood::Happy;
  if (anything_busy(s)) return pets::Mood::Busy;
  if (st.current == kDesk || st.current == kRoam) return pets::Mood::Sleepy;
  return pets::Mood::Calm;
}

State& state() { return g_state; }

std::uint32_t tick(std::uint32_t clock_ms, std::uint32_t wall_seconds, std::uint16_t* screen) {
  const Screen shown = advance(g_state, clock_ms, wall_seconds);
  draw(g_state, shown, wall_seconds, screen);
  return shown;
}

void reset() { g_state = State{}; }

}  // namespace tovik::renderer::screens
