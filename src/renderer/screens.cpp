#include "renderer/screens.h"

#include <cstring>

#include "renderer/module.h"
#include "renderer/settings.h"
#include "renderer/status.h"

namespace tovik::renderer::screens {
namespace {

State g_state;

constexpr std::uint32_t kMinuteMs = 60000;

bool session_busy(SessionState st) {
  return st == SessionState::Running || st == SessionState::Perm || st == SessionState::Question;
}

bool anything_busy(const Snapshot& s) {
  for (std::uint32_t i = 0; i < s.session_count; ++i)
    if (session_busy(s.sessions[i].st)) return true;
  return false;
}

bool needs_you(const Snapshot& s) {
  for (std::uint32_t i = 0; i < s.session_count; ++i)
    if (s.sessions[i].st == SessionState::Perm || s.sessions[i].st == SessionState::Question) return true;
  return false;
}

void set_sid(Event& e, std::string_view id) {
  const std::size_t n = id.size() < sizeof e.sid - 1 ? id.size() : sizeof e.sid - 1;
  std::memcpy(e.sid, id.data(), n);
  e.sid_length = static_cast<std::uint8_t>(n);
}

// Alerts go before anything waiting except earlier alerts; other events wait their turn. A full
// queue drops the newest of the waiting ones, never the screen showing.
void queue(State& st, const Event& e, bool urgent) {
  std::uint32_t at = st.event_count;
  if (urgent) {
    at = st.event_count > 0 && st.events[0].shown ? 1 : 0;
    while (at < st.event_count && (st.events[at].screen == kAlertFlash || st.events[at].screen == kAlertHero)) ++at;
  }
  if (st.event_count == kMaxEvents) {
    if (at >= kMaxEvents) return;
    --st.event_count;
  }
  for (std::uint32_t i = st.event_count; i > at; --i) st.events[i] = st.events[i - 1];
  st.events[at] = e;
  ++st.event_count;
}

void pop(State& st) {
  for (std::uint32_t i = 1; i < st.event_count; ++i) st.events[i - 1] = st.events[i];
  if (st.event_count > 0) --st.event_count;
}

// Reads what a new snapshot brings: alerts above the highest id seen, a reset notice, sessions
// that finished with it.
void take_snapshot(State& st, std::uint32_t clock) {
  const Status& status = renderer::status();
  const Snapshot& s = status.snapshot;
  const StatusHistory& h = status.history;
  const Settings& set = settings();
  const bool first = st.seen_feeds == 0;
  if (first || anything_busy(s)) st.active_at = clock;

  std::uint32_t highest = st.seen_alert_id;
  for (std::uint32_t i = 0; i < s.alert_count; ++i) {
    const Alert& a = s.alerts[i];
    if (a.id <= st.seen_alert_id) continue;
    if (a.id > highest) highest = a.id;
    // The first snapshot's alerts are old news: the gadget was not there to see them arrive.
    if (first || !set.alerts) continue;
    Event hero;
    hero.screen = kAlertHero;
    hero.alert_kind = static_cast<std::uint8_t>(a.kind);
    set_sid(hero, a.sid.view());
    hero.length = (a.kind == AlertKind::Done ? set.hero_done_sec : set.hero_perm_sec) * 1000;
    Event flash = hero;
    flash.screen = kAlertFlash;
    flash.length = set.flash_blinks * kBlinkMs;
    queue(st, flash, true);
    queue(st, hero, true);
    st.active_at = clock;
  }
  st.seen_alert_id = highest;

  if (h.has_notice && (!st.seen_notice || h.notice_clock != st.seen_notice_clock)) {
    st.seen_notice = true;
    st.seen_notice_clock = h.notice_clock;
    if (!first) {
      Event e;
      e.screen = kLimitReset;
      e.length = kLimitResetMs;
      e.pct = h.notice_pct;
      queue(st, e, false);
      st.active_at = clock;
    }
  }

  for (const Activity& a : h.activity) {
    if (!a.used || !a.finished || a.finished_feed <= st.seen_feeds || first) continue;
    Event e;
    e.screen = kSummary;
    e.length = kSummaryMs;
    e.busy = a.busy;
    set_sid(e, a.id.view());
    queue(st, e, false);
    st.active_at = clock;
    st.happy = true;
    st.happy_until = clock + kHappyMs;
  }
  st.seen_feeds = h.feeds;
}

std::uint32_t since(std::uint32_t now, std::uint32_t then) { return now >= then ? now - then : 0; }

}  // namespace

Screen advance(State& st, std::uint32_t clock) {
  if (!st.started) {
    st.started = true;
    st.boot_at = clock;
    st.active_at = clock;
  }
  st.clock = clock;
  if (since(clock, st.boot_at) < kBootMs) return st.current = kBoot;
  if (status().history.feeds == 0) {
    st.active_at = clock;
    return st.current = kDisconnected;
  }
  if (status().history.feeds != st.seen_feeds) take_snapshot(st, clock);
  if (st.happy && since(clock, st.happy_until) > 0) st.happy = false;

  // The event showing runs its length from the tick that first shows it.
  while (st.event_count > 0) {
    Event& e = st.events[0];
    if (!e.shown) {
      e.shown = true;
      e.started = clock;
    }
    if (e.length > 0 && since(clock, e.started) < e.length) return st.current = e.screen;
    pop(st);
  }

  const Settings& set = settings();
  const Snapshot& s = status().snapshot;
  if (anything_busy(s)) st.active_at = clock;
  const std::uint32_t idle = since(clock, st.active_at);
  if (set.sleep_min > 0 && idle >= set.sleep_min * kMinuteMs) return st.current = kAsleep;
  if (idle >= set.pet_min * kMinuteMs) {
    // Desk and roaming take turns, each for the pet's dwell time.
    const std::uint32_t dwell = set.pet_dwell_sec * 1000;
    const std::uint32_t turn = dwell == 0 ? 0 : (idle - set.pet_min * kMinuteMs) / dwell;
    return st.current = (turn % 2 == 0) ? kDesk : kRoam;
  }
  return st.current = kMain;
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
  const Screen shown = advance(g_state, clock_ms);
  draw(g_state, shown, wall_seconds, screen);
  return shown;
}

void reset() { g_state = State{}; }

}  // namespace tovik::renderer::screens
