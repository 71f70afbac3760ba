/*
 * Reads one JSON status text into a Snapshot and folds it into a history kept across feeds.
 * feed_status checks the length, the JSON shape and a positive integer "v", and then read_snapshot
 * fills status.scratch from the top-level members. Next the update steps compare the scratch with
 * the history: usage trend, per-session activity, and new alerts and hosts. Only after that is
 * status.snapshot replaced, so a refused text changes neither. Member readers are lenient: a
 * missing or wrongly typed value mostly reads as zero or empty and does not refuse the feed.
 * Session texts share one byte pool held in the snapshot.
 */
#include "renderer/status.h"

#include <iterator>

#include "renderer/json_reader.h"

namespace tovik::renderer {
namespace {

// JsonNumber::nano gives the value times 10^9; dividing by kNano gives whole units, and the
// remainder is the fraction.
constexpr std::uint64_t kNano = 1000000000ULL;

// A number given as a JSON number or as a text holding one.
bool number_of(const JsonText& json, const JsonValue& v, JsonNumber& out) {
  // A string is copied into a 64-byte buffer and parsed, so "42" and 42 read alike. A string that
  // json.string cannot copy, or that does not parse, gives false.
  if (v.type == JsonType::Number) return json.number(v, out);
  if (v.type != JsonType::String) return false;
  char buffer[64];
  std::uint32_t length = 0;
  if (!json.string(v, buffer, sizeof buffer, length)) return false;
  return parse_json_number(std::string_view(buffer, length), out);
}

// Whole part of a number from 0 to bound (fraction dropped), else 0.
std::uint32_t bounded(const JsonNumber& n, std::uint32_t bound) {
  // Negative zero is accepted as 0. With bound 100: 99.9 gives 99, 100 gives 100, and 100.5 gives
  // 0. A value equal to bound is also refused when nano does not report it exact.
  if (n.negative && !n.is_zero()) return 0;
  bool exact = false;
  const std::uint64_t nano = n.nano(exact);
  const std::uint64_t whole = nano / kNano;
  if (whole > bound) return 0;
  if (whole == bound && (nano % kNano != 0 || !exact)) return 0;
  return static_cast<std::uint32_t>(whole);
}

std::uint64_t read_amount_milli(const JsonText& json, const JsonValue& v) {
  JsonNumber n;
  // Amounts are stored in thousandths: 1.2345 gives nano 1,234,500,000, and dividing by 10^6 gives
  // 1234. Zero, negatives, non-numbers and values of 10,000,000 or more read as 0.
  if (!json.number(v, n) || n.negative || n.is_zero()) return 0;
  bool exact = false;
  const std::uint64_t nano = n.nano(exact);
  if (nano >= 10000000ULL * kNano) return 0;
  return nano / 1000000ULL;
}

// Up to max_chars whole characters of a string value; anything else reads as empty.
template <std::uint32_t N>
void read_text(const JsonText& json, const JsonValue& v, CutText<N>& out) {
  // The buffer holds N characters of up to 4 bytes each. The lead byte sets each character's
  // length. If a character would run past the copied prefix, it is dropped whole. length is
  // cleared first, so a failed read leaves the text empty.
  char buffer[N * 4];
  std::uint32_t length = 0;
  out.length = 0;
  if (!json.string_prefix(v, buffer, sizeof buffer, length)) return;
  std::uint32_t at = 0;
  for (std::uint32_t chars = 0; chars < N && at < length; ++chars) {
    const auto b = static_cast<unsigned char>(buffer[at]);
    const std::uint32_t step = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    if (at + step > length) break;
    at += step;
  }
  for (std::uint32_t i = 0; i < at; ++i) out.bytes[i] = buffer[i];
  out.length = static_cast<decltype(out.length)>(at);
}

void read_address(const JsonText& json, const JsonValue& v, Address& out) {
  std::uint32_t length = 0;
  // too_long is set only when the value is a string yet json.string could not copy it. Any other
  // type leaves the address empty with too_long false.
  if (json.string(v, out.bytes, sizeof out.bytes, length)) {
    out.length = static_cast<std::uint8_t>(length);
    return;
  }
  out.length = 0;
  out.too_long = v.type == JsonType::String;
}

// Members of an object looked up by key; the last of equal keys counts.
template <std::size_t N>
struct Members {
  // keys points at the caller's array, so that array must outlive the Members object. The
  // constructor makes one pass over the object and compares each member name with every key. A
  // later duplicate therefore overwrites an earlier one, and get returns null for a key never
  // seen.
  const std::string_view* keys;
  JsonValue values[N];
  bool found[N] = {};

  Members(const JsonText& json, const JsonValue& object, const std::string_view (&k)[N])
      : keys(k) {
    JsonValue key, value;
    for (JsonObjectCursor c(json, object); c.next(key, value);) {
      for (std::size_t i = 0; i < N; ++i) {
        if (json.string_is(key, keys[i])) {
          values[i] = value;
          found[i] = true;
        }
      }
    }
  }
  const JsonValue* get(std::size_t i) const { return found[i] ? &values[i] : nullptr; }
};

void read_limit(const JsonText& json, const JsonValue* v, Limit& out) {
  // The limit is cleared first. A missing or non-object value, or a missing or non-numeric "pct",
  // leaves it without a pct, and then reset and eta are not read.
  out = Limit{};
  if (v == nullptr || v->type != JsonType::Object) return;
  static constexpr std::string_view kKeys[] = {"pct", "reset", "eta"};
  const Members<3> m(json, *v, kKeys);
  JsonNumber pct;
  if (m.get(0) == nullptr || !json.number(*m.get(0), pct)) return;
  out.has_pct = true;
  if (pct.negative || pct.is_zero()) {
    out.pct = 0;
  } else {
    bool exact = false;
    const std::uint64_t nano = pct.nano(exact);
    // Rounds half up and caps at 100: 42.5 gives 43, and 250 gives 100.
    const std::uint64_t whole = nano / kNano + (nano % kNano >= kNano / 2 ? 1 : 0);
    out.pct = static_cast<std::uint8_t>(whole >= 100 ? 100 : whole);
  }
  if (m.get(1) != nullptr) out.reset = read_u32(json, *m.get(1), 0xFFFFFFFFu);
  if (m.get(2) != nullptr) {
    // has_eta is set whenever "eta" is present, even when it reads as 0.
    out.eta = read_u32(json, *m.get(2), 0xFFFFFFFFu);
    out.has_eta = true;
  }
}

void read_usage(const JsonText& json, const JsonValue& v, UsageLimits& out) {
  out = UsageLimits{};
  static constexpr std::string_view kKeys[] = {"t", "h5", "d7"};
  const Members<3> m(json, v, kKeys);
  if (m.get(0) != nullptr) read_text(json, *m.get(0), out.tool);
  read_limit(json, m.get(1), out.h5);
  read_limit(json, m.get(2), out.d7);
}

// Empty text takes no space and returns an empty span. The same bytes already held by an earlier
// session's field are shared rather than copied again. When the pool lacks room the field stays
// empty. The check is written as a subtraction, so adding pool_used and the size cannot overflow.
PoolText pool_add(Snapshot& s, std::string_view text) {
  if (text.empty()) return {};
  for (std::uint32_t i = 0; i < s.session_count; ++i) {
    for (const PoolText* t : {&s.sessions[i].name, &s.sessions[i].tool, &s.sessions[i].det,
                              &s.sessions[i].model}) {
      if (s.text(*t) == text) return *t;
    }
  }
  if (kTextPoolBytes - s.pool_used < text.size()) return {};
  PoolText t{s.pool_used, static_cast<std::uint16_t>(text.size())};
  for (std::size_t i = 0; i < text.size(); ++i) s.pool[s.pool_used + i] = text[i];
  s.pool_used = static_cast<std::uint16_t>(s.pool_used + text.size());
  return t;
}

void read_session(const JsonText& json, const JsonValue& v, Snapshot& s) {
  // Writes the next free slot; the caller makes sure session_count is below kMaxSessions. An
  // unknown "st" string leaves the default state.
  Session& out = s.sessions[s.session_count];
  out = Session{};
  static constexpr std::string_view kKeys[] = {"st",   "id",    "name",  "tool", "det",
                                               "model", "since", "ts",   "ctx",  "tok"};
  static constexpr std::string_view kStates[] = {"idle", "running", "perm", "question", "done"};
  const Members<10> m(json, v, kKeys);
  if (const JsonValue* st = m.get(0)) {
    for (std::size_t i = 0; i < 5; ++i) {
      if (json.string_is(*st, kStates[i])) out.st = static_cast<SessionState>(i);
    }
  }
  if (m.get(1) != nullptr) read_text(json, *m.get(1), out.id);
  CutText<32> text;
  PoolText* slots[4] = {&out.name, &out.tool, &out.det, &out.model};
  static constexpr std::uint32_t kChars[4] = {20, 32, 32, 12};
  for (std::size_t i = 0; i < 4; ++i) {
    // Cleared for each field; otherwise a missing key would keep the previous field's text.
    text.length = 0;
    if (m.get(2 + i) != nullptr) read_text(json, *m.get(2 + i), text);
    std::string_view t = text.view();
    // Cut again to the field's own character count (texts were read up to 32).
    std::size_t at = 0;
    // Texts are read up to 32 characters, then cut to 20, 32, 32 and 12 characters for name, tool,
    // det and model. A 15-character model keeps its first 12.
    for (std::uint32_t chars = 0; chars < kChars[i] && at < t.size(); ++chars) {
      const auto b = static_cast<unsigned char>(t[at]);
      at += b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    }
    *slots[i] = pool_add(s, t.substr(0, at));
  }
  if (m.get(6) != nullptr) out.since = read_u32(json, *m.get(6), 0xFFFFFFFFu);
  if (m.get(7) != nullptr) out.ts = read_u32(json, *m.get(7), 0xFFFFFFFFu);
  JsonNumber n;
  std::int64_t whole = 0;
  // ctx is taken only when it is a whole number within int32 range; otherwise it keeps its
  // default.
  if (m.get(8) != nullptr && json.number(*m.get(8), n) && n.integer(whole) &&
      whole >= INT32_MIN && whole <= INT32_MAX) {
    out.ctx = static_cast<std::int32_t>(whole);
  }
  // A negative tok is ignored, any fraction is dropped, and large counts clamp to 2147483647.
  if (m.get(9) != nullptr && json.number(*m.get(9), n) && (!n.negative || n.is_zero())) {
    bool exact = false;
    const std::uint64_t tokens = n.nano(exact) / kNano;
    out.tok = tokens >= 2147483647ULL ? 2147483647 : static_cast<std::int32_t>(tokens);
  }
  // Every object in the array becomes a session, even one with no readable fields.
  ++s.session_count;
}

bool read_zone_offset(const JsonText& json, const JsonValue& v, std::int32_t& out) {
  JsonNumber n;
  std::int64_t whole = 0;
  // Only whole numbers from −1080 to 1080 inclusive are accepted.
  if (!json.number(v, n) || !n.integer(whole) || whole < -1080 || whole > 1080) return false;
  out = static_cast<std::int32_t>(whole);
  return true;
}

bool read_zone(const JsonText& json, const JsonValue& v, ZoneNow& out) {
  if (v.type != JsonType::Object) return false;
  static constexpr std::string_view kKeys[] = {"z", "off", "next", "noff"};
  const Members<4> m(json, v, kKeys);
  char name[47];
  std::uint32_t length = 0;
  // A zone needs a non-empty "z" name that fits 47 bytes, and it is kept as a hash of that name.
  if (m.get(0) == nullptr || !json.string(*m.get(0), name, sizeof name, length) || length == 0) {
    return false;
  }
  ZoneNow z;
  z.hash = status_hash(std::string_view(name, length));
  if (m.get(1) != nullptr && !read_zone_offset(json, *m.get(1), z.off)) return false;
  // "next" is required, while "off" and "noff" are optional; noff defaults to off. out is written
  // only on success, so a refused zone leaves zone_count unchanged and its slot free for the next
  // item.
  if (m.get(2) == nullptr) return false;
  z.next = read_u32(json, *m.get(2), 0xFFFFFFFFu);
  z.noff = z.off;
  if (m.get(3) != nullptr && !read_zone_offset(json, *m.get(3), z.noff)) return false;
  out = z;
  return true;
}

// The gadget's own situation (SCREENS.md). A key that is not an object means nothing going on.
void read_device(const JsonText& json, const JsonValue* v, Device& out) {
  if (v == nullptr || v->type != JsonType::Object) return;
  static constexpr std::string_view kKeys[] = {"state", "ssid", "code", "pct", "sec", "update", "url"};
  static constexpr std::string_view kStates[] = {"setup",    "wrongPassword", "joinFailed", "welcome",
                                                 "paired",   "pairCode",      "presence",   "updating",
                                                 "hardReset", "find",         "identify",   "preview"};
  const Members<7> m(json, *v, kKeys);
  // States are numbered from 1, so an unknown or missing state keeps the value Snapshot{} gave.
  for (std::size_t i = 0; i < std::size(kStates) && m.get(0); ++i) {
    if (json.string_is(*m.get(0), kStates[i])) out.state = static_cast<DevState>(i + 1);
  }
  if (m.get(1)) read_text(json, *m.get(1), out.ssid);
  if (m.get(2)) read_text(json, *m.get(2), out.code);
  if (m.get(3)) {
    const std::uint32_t pct = read_u32(json, *m.get(3), 0xFFFFFFFFu);
    out.pct = static_cast<std::uint8_t>(pct > 100 ? 100 : pct);
  }
  // Unlike pct, which is clamped to 100, a sec above 65535 fails read_u32's bound and reads as 0.
  if (m.get(4)) out.sec = static_cast<std::uint16_t>(read_u32(json, *m.get(4), 65535));
  if (m.get(5)) read_text(json, *m.get(5), out.update);
  if (m.get(6)) read_address(json, *m.get(6), out.url);
}

// A timer (end and label) or the focus (end only: its label stays empty).
void read_countdown(const JsonText& json, const JsonValue* v, Countdown& out, bool labelled) {
  // Nothing is cleared here: a missing or non-object value keeps what Snapshot{} set.
  if (v == nullptr || v->type != JsonType::Object) return;
  static constexpr std::string_view kKeys[] = {"end", "label"};
  const Members<2> m(json, *v, kKeys);
  if (m.get(0)) out.end = read_u32(json, *m.get(0), 0xFFFFFFFFu);
  if (labelled && m.get(1)) read_text(json, *m.get(1), out.label);
}

// A note or a visit counts only with an id above 0.
void read_note(const JsonText& json, const JsonValue* v, Note& out) {
  if (v == nullptr || v->type != JsonType::Object) return;
  static constexpr std::string_view kKeys[] = {"id", "text", "from"};
  const Members<3> m(json, *v, kKeys);
  // Text and sender are read only after a non-zero id.
  out.id = m.get(0) ? read_u32(json, *m.get(0), 0xFFFFFFFFu) : 0;
  if (out.id == 0) return;
  if (m.get(1)) read_text(json, *m.get(1), out.text);
  if (m.get(2)) read_text(json, *m.get(2), out.from);
}

void read_visit(const JsonText& json, const JsonValue* v, Visit& out) {
  if (v == nullptr || v->type != JsonType::Object) return;
  static constexpr std::string_view kKeys[] = {"id", "name", "pet"};
  const Members<3> m(json, *v, kKeys);
  out.id = m.get(0) ? read_u32(json, *m.get(0), 0xFFFFFFFFu) : 0;
  if (out.id == 0) return;
  if (m.get(1)) read_text(json, *m.get(1), out.name);
  // Pet 13 does not exist; it reads as the first pet, like anything past the last.
  const std::uint32_t pet = m.get(2) ? read_u32(json, *m.get(2), 20) : 0;
  out.pet = static_cast<std::uint8_t>(pet == 13 ? 0 : pet);
}

// The order must match kTopKeys, because each Key indexes both that array and TopMembers;
// kKeyCount sizes both.
enum Key : std::size_t {
  kV, kSeq, kNow, kHost, kUsage, kLims, kToday, kLatest, kWeek, kSessions, kMore, kAlerts, kTz,
  kDev, kTimer, kFocus, kNote, kVisit, kKeyCount
};
constexpr std::string_view kTopKeys[] = {"v",      "seq",  "now",      "host",  "usage",
                                         "lims",   "today", "latest",  "week",  "sessions",
                                         "more",   "alerts", "tz",     "dev",   "timer",
                                         "focus",  "note",  "visit"};
using TopMembers = Members<kKeyCount>;

void read_snapshot(const JsonText& json, const TopMembers& top, Snapshot& s) {
  // The snapshot is cleared, so every member absent from this text reads as its default.
  s = Snapshot{};
  auto u32 = [&](Key k) { return top.get(k) ? read_u32(json, *top.get(k), 0xFFFFFFFFu) : 0u; };
  // Sessions first: they fill the text pool.
  std::uint32_t beyond = 0;
  if (const JsonValue* list = top.get(kSessions); list && list->type == JsonType::Array) {
    JsonValue item;
    for (JsonArrayCursor c(json, *list); c.next(item);) {
      // Once the session slots are full, each later item, object or not, is counted in beyond and
      // later added to more.
      if (s.session_count == kMaxSessions) {
        ++beyond;
      } else if (item.type == JsonType::Object) {
        read_session(json, item, s);
      }
    }
  }
  s.seq = u32(kSeq);
  s.now = u32(kNow);
  if (top.get(kHost)) read_text(json, *top.get(kHost), s.host);
  if (const JsonValue* u = top.get(kUsage); u && u->type == JsonType::Object) {
    s.has_usage = true;
    read_usage(json, *u, s.usage);
  }
  if (const JsonValue* list = top.get(kLims); list && list->type == JsonType::Array) {
    JsonValue item;
    std::uint32_t seen = 0;
    // seen counts every item, skipped or not, so at most kMaxLimits items are looked at. A limit
    // is kept only with a tool name and at least one pct. Otherwise lim_count stays, and the next
    // item reuses the slot.
    for (JsonArrayCursor c(json, *list); seen < kMaxLimits && c.next(item); ++seen) {
      if (item.type != JsonType::Object) continue;
      UsageLimits& l = s.lims[s.lim_count];
      read_usage(json, item, l);
      if (l.tool.length > 0 && (l.h5.has_pct || l.d7.has_pct)) ++s.lim_count;
    }
  }
  if (const JsonValue* t = top.get(kToday); t && t->type == JsonType::Object) {
    static constexpr std::string_view kKeys[] = {"usd", "turns", "work"};
    const Members<3> m(json, *t, kKeys);
    if (m.get(0)) s.today_usd_milli = read_amount_milli(json, *m.get(0));
    if (m.get(1)) s.today_turns = static_cast<std::uint16_t>(read_u32(json, *m.get(1), 65535));
    if (m.get(2)) s.today_work = read_u32(json, *m.get(2), 0xFFFFFFFFu);
  }
  if (top.get(kLatest)) read_text(json, *top.get(kLatest), s.latest);
  if (const JsonValue* w = top.get(kWeek); w && w->type == JsonType::Object) {
    static constexpr std::string_view kKeys[] = {"work", "turns", "usd", "top"};
    const Members<4> m(json, *w, kKeys);
    if (m.get(0)) s.week_work = read_u32(json, *m.get(0), 0xFFFFFFFFu);
    if (m.get(1)) s.week_turns = static_cast<std::uint16_t>(read_u32(json, *m.get(1), 65535));
    if (m.get(2)) s.week_usd_milli = read_amount_milli(json, *m.get(2));
    JsonNumber n;
    std::int64_t day = 0;
    // week_top is set only for a whole day from 0 to 6.
    if (m.get(3) && json.number(*m.get(3), n) && n.integer(day) && day >= 0 && day <= 6) {
      s.week_top = static_cast<std::int8_t>(day);
    }
  }
  // more is bounded to 65535 when read, then the sessions that did not fit are added, and the sum
  // is clamped again.
  const std::uint32_t more = (top.get(kMore) ? read_u32(json, *top.get(kMore), 65535) : 0) + beyond;
  s.more = static_cast<std::uint16_t>(more > 65535 ? 65535 : more);
  if (const JsonValue* list = top.get(kAlerts); list && list->type == JsonType::Array) {
    static constexpr std::string_view kKeys[] = {"kind", "id", "sid"};
    static constexpr std::string_view kKinds[] = {"perm", "question", "done"};
    JsonValue item;
    for (JsonArrayCursor c(json, *list); s.alert_count < kMaxAlerts && c.next(item);) {
      if (item.type != JsonType::Object) continue;
      const Members<3> m(json, item, kKeys);
      Alert& a = s.alerts[s.alert_count];
      bool known = false;
      // An alert whose kind is missing or unknown is skipped without taking a slot.
      for (std::size_t i = 0; i < 3 && m.get(0); ++i) {
        if (json.string_is(*m.get(0), kKinds[i])) {
          a.kind = static_cast<AlertKind>(i);
          known = true;
        }
      }
      if (!known) continue;
      a.id = m.get(1) ? read_u32(json, *m.get(1), 0xFFFFFFFFu) : 0;
      a.sid.length = 0;
      if (m.get(2)) read_text(json, *m.get(2), a.sid);
      ++s.alert_count;
    }
  }
  if (const JsonValue* list = top.get(kTz); list && list->type == JsonType::Array) {
    JsonValue item;
    for (JsonArrayCursor c(json, *list); s.zone_count < kMaxZones && c.next(item);) {
      if (read_zone(json, item, s.zones[s.zone_count])) ++s.zone_count;
    }
  }
  read_device(json, top.get(kDev), s.dev);
  read_countdown(json, top.get(kTimer), s.timer, true);
  read_countdown(json, top.get(kFocus), s.focus, false);
  read_note(json, top.get(kNote), s.note);
  read_visit(json, top.get(kVisit), s.visit);
}

// Only a usage member with an h5 pct updates the history. A change of tool, compared by name hash,
// starts the samples over. For the same tool, the window counts as restarted when the reset time
// moved forward by at least 3600 or the pct fell by 30 or more. Going from 80 to 40 restarts it,
// and because 80 is at least 50, a notice records 40 and the clock.
void update_usage(StatusHistory& h, const Snapshot& s, std::uint32_t clock_ms) {
  if (!s.has_usage || !s.usage.h5.has_pct) return;
  const std::uint32_t source = status_hash(s.usage.tool.view());
  const std::uint8_t pct = s.usage.h5.pct;
  if (!h.has_source || h.source != source) {
    h.has_source = true;
    h.source = source;
    h.sample_count = 0;
  } else {
    const bool reset_moved = std::uint64_t{s.usage.h5.reset} >= std::uint64_t{h.reset} + 3600;
    const bool fell = h.pct >= pct + 30;
    if (reset_moved || fell) {
      if (h.pct >= 50) {
        h.has_notice = true;
        h.notice_pct = pct;
        h.notice_clock = clock_ms;
      }
      h.sample_count = 0;
    }
  }
  h.reset = s.usage.h5.reset;
  h.pct = pct;
  // A sample is added unless the newest one has the same pct and is under 300 seconds old. When
  // the list is full, the oldest is dropped.
  const UsageSample* newest = h.sample_count ? &h.samples[h.sample_count - 1] : nullptr;
  const bool same_recent = newest != nullptr && newest->pct == pct &&
                           static_cast<std::int64_t>(s.now) - newest->at < 300;
  if (!same_recent) {
    if (h.sample_count == kMaxSamples) {
      for (std::uint32_t i = 1; i < kMaxSamples; ++i) h.samples[i - 1] = h.samples[i];
      --h.sample_count;
    }
    h.samples[h.sample_count++] = {pct, s.now};
  }

  h.has_projection = false;
  if (h.sample_count == 0 || s.now == 0 || pct > 99) return;
  // Samples are in time order, so the first one not in the future and at most 2700 seconds old is
  // the oldest usable. If it is under 300 seconds old, or pct rose by less than 2 since then,
  // there is no projection. Otherwise the rise is extended linearly: 40 at now − 1200 and 60 now
  // give now + 1200·40/20, which is now + 2400. That time is kept only before the h5 reset.
  for (std::uint32_t i = 0; i < h.sample_count; ++i) {
    const UsageSample& old = h.samples[i];
    if (old.at > s.now || s.now - old.at > 2700) continue;
    const std::uint64_t age = s.now - old.at;
    if (age < 300 || pct < old.pct + 2) return;
    const std::uint64_t at = s.now + age * (100u - pct) / (pct - old.pct);
    if (at < s.usage.h5.reset) {
      h.has_projection = true;
      h.projection = static_cast<std::uint32_t>(at);
    }
    return;
  }
}

void update_activity(StatusHistory& h, const Snapshot& s) {
  // Entries whose id is no longer listed are freed first, so their slots can take new sessions
  // below.
  for (Activity& a : h.activity) {
    if (!a.used) continue;
    bool listed = false;
    for (std::uint32_t i = 0; i < s.session_count; ++i) {
      if (s.sessions[i].id.view() == a.id.view()) listed = true;
    }
    if (!listed) a = Activity{};
  }
  for (std::uint32_t i = 0; i < s.session_count; ++i) {
    const Session& session = s.sessions[i];
    Activity* entry = nullptr;
    for (Activity& a : h.activity) {
      if (a.used && a.id.view() == session.id.view()) entry = &a;
    }
    for (std::uint32_t k = 0; entry == nullptr && k < kMaxSessions; ++k) {
      if (!h.activity[k].used) {
        entry = &h.activity[k];
        *entry = Activity{};
        entry->used = true;
        entry->id = session.id;
      }
    }
    if (entry == nullptr) continue;
    // Busy states set the start time only on the first busy feed. Done after a busy state records
    // the feed number and busy time, since − start, or 0 when since is not later. Done with no
    // busy state before changes nothing, and Idle clears both flags.
    switch (session.st) {
      case SessionState::Idle:
        entry->active = false;
        entry->finished = false;
        break;
      case SessionState::Running:
      case SessionState::Perm:
      case SessionState::Question:
        if (!entry->active) {
          entry->active = true;
          entry->finished = false;
          entry->start = session.since;
        }
        break;
      case SessionState::Done:
        if (entry->active) {
          entry->active = false;
          entry->finished = true;
          entry->finished_feed = h.feeds;
          entry->busy = session.since > entry->start ? session.since - entry->start : 0;
        }
        break;
    }
  }
}

void update_alerts_and_hosts(StatusHistory& h, Snapshot& s) {
  std::uint32_t highest = h.max_alert_id;
  for (std::uint32_t i = 0; i < s.alert_count; ++i) {
    // Each alert is compared with the highest id from earlier feeds, not with others in this feed,
    // so every alert above it is new.
    s.alerts[i].is_new = s.alerts[i].id > h.max_alert_id;
    if (s.alerts[i].id > highest) highest = s.alerts[i].id;
  }
  h.max_alert_id = highest;
  if (s.host.length == 0) return;
  const std::uint32_t host = status_hash(s.host.view());
  // Hosts are kept most recent first. A known host moves to the front. An unknown one is inserted
  // at the front, and when the list is full the last is dropped. For example, [A, B, C] fed B
  // becomes [B, A, C].
  std::uint32_t at = h.host_count < kMaxHosts ? h.host_count : kMaxHosts - 1;
  bool known = false;
  for (std::uint32_t i = 0; i < h.host_count; ++i) {
    if (h.hosts[i] == host) {
      at = i;
      known = true;
    }
  }
  // The first host heard is the gadget's own computer, not a passer-by.
  if (!known && h.host_count > 0) h.host_new_feed = h.feeds;
  for (std::uint32_t i = at; i > 0; --i) h.hosts[i] = h.hosts[i - 1];
  h.hosts[0] = host;
  if (at == h.host_count) ++h.host_count;
}

}  // namespace

std::uint32_t status_hash(std::string_view bytes) {
  // FNV-1a over the bytes, followed by one more round mixing in 255.
  std::uint32_t h = 0x811C9DC5u;
  for (const char c : bytes) {
    h ^= static_cast<unsigned char>(c);
    h *= 16777619u;
  }
  h ^= 255u;
  h *= 16777619u;
  return h;
}

// 0 stands for missing, invalid and out of bound alike. true reads as 1 and false as 0.
std::uint32_t read_u32(const JsonText& json, const JsonValue& v, std::uint32_t bound) {
  if (v.type == JsonType::True) return 1;
  if (v.type == JsonType::False) return 0;
  JsonNumber n;
  if (!number_of(json, v, n)) return 0;
  return bounded(n, bound);
}

FeedResult feed_status(Status& status, const char* text, std::uint32_t length,
                       std::uint32_t clock_ms) {
  // The checks run in order: length, well-formed object, then a positive integer "v". Each refusal
  // returns before status is touched.
  if (length > kSnapshotMaxBytes) return FeedResult::TooLong;
  const JsonText json(text, length);
  JsonValue root;
  if (json.check(root) != JsonCheck::Ok || root.type != JsonType::Object) {
    return FeedResult::Unreadable;
  }
  const TopMembers top(json, root, kTopKeys);
  JsonNumber v;
  std::int64_t version = 0;
  if (top.get(kV) == nullptr || !json.number(*top.get(kV), v) || !v.integer(version) ||
      version <= 0) {
    return FeedResult::NoVersion;
  }
  read_snapshot(json, top, status.scratch);
  // feeds is counted before the updates, so finished_feed and host_new_feed record this feed's
  // number.
  ++status.history.feeds;
  status.history.fed_at = clock_ms;
  update_usage(status.history, status.scratch, clock_ms);
  update_activity(status.history, status.scratch);
  update_alerts_and_hosts(status.history, status.scratch);
  status.snapshot = status.scratch;
  return FeedResult::Taken;
}

}  // namespace tovik::renderer
