/*
 * Turns zone names and POSIX TZ rules into local time. A name is looked up in the embedded
 * prefix-coded list, and its rule text, or the text itself, is parsed by RuleParser into a TzRule.
 * TimeZone keeps the last rule that parsed. For each instant it finds the local year, places that
 * year's daylight start and end in UTC with date_seconds, and converts through days_from_civil and
 * civil_from_days.
 */
#include "renderer/zones.h"

namespace tovik::renderer {
namespace {

#include "zones_data.inc"

bool is_alpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

class RuleParser {
 public:
  explicit RuleParser(std::string_view t) : t_(t) {}

  // Writes into out with no bound of its own, so out needs room for the rest of the text and a
  // terminator; parse_tz_rule caps text at kTzTextMax, which the 48-byte name fields fit. The
  // bracketed form allows digits and signs; the bare form takes letters only.
  bool name(char* out) {
    std::size_t n = 0;
    if (at('<')) {
      ++i_;
      while (i_ < t_.size() && t_[i_] != '>') {
        const char c = t_[i_];
        if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-') return false;
        out[n++] = c;
        ++i_;
      }
      if (!at('>')) return false;
      ++i_;
    } else {
      while (i_ < t_.size() && is_alpha(t_[i_])) out[n++] = t_[i_++];
    }
    out[n] = '\0';
    return n >= 3;
  }

  // [+-]hh[:mm[:ss]] as seconds; hours up to max_hours.
  bool duration(std::int32_t max_hours, std::int32_t& out) {
    bool minus = false;
    if (at('+') || at('-')) minus = t_[i_++] == '-';
    std::int32_t parts[3] = {0, 0, 0};
    for (int p = 0; p < 3; ++p) {
      if (p > 0) {
        if (!at(':')) break;
        ++i_;
      }
      int digits = 0;
      while (i_ < t_.size() && is_digit(t_[i_]) && digits < (p == 0 ? 3 : 2)) {
        parts[p] = parts[p] * 10 + (t_[i_++] - '0');
        ++digits;
      }
      if (digits == 0) return false;
    }
    if (parts[0] > max_hours || parts[1] > 59 || parts[2] > 59) return false;
    out = parts[0] * 3600 + parts[1] * 60 + parts[2];
    if (minus) out = -out;
    return true;
  }

  bool number(std::uint32_t lo, std::uint32_t hi, std::uint32_t& out) {
    std::uint32_t v = 0;
    int digits = 0;
    // Reading stops after three digits, so a longer number leaves digits unread and the rule later
    // fails on them.
    while (i_ < t_.size() && is_digit(t_[i_]) && digits < 3) {
      v = v * 10 + static_cast<std::uint32_t>(t_[i_++] - '0');
      ++digits;
    }
    if (digits == 0 || v < lo || v > hi) return false;
    out = v;
    return true;
  }

  bool date(TzDate& d) {
    std::uint32_t a = 0;
    if (at('M')) {
      ++i_;
      std::uint32_t w = 0;
      std::uint32_t wd = 0;
      if (!number(1, 12, a) || !at('.')) return false;
      ++i_;
      if (!number(1, 5, w) || !at('.')) return false;
      ++i_;
      if (!number(0, 6, wd)) return false;
      d.kind = TzDate::MonthWeekDay;
      d.month = static_cast<std::uint8_t>(a);
      d.week = static_cast<std::uint8_t>(w);
      d.weekday = static_cast<std::uint8_t>(wd);
    } else if (at('J')) {
      ++i_;
      if (!number(1, 365, a)) return false;
      d.kind = TzDate::Julian1;
      d.day = static_cast<std::uint16_t>(a);
    } else {
      if (!number(0, 365, a)) return false;
      d.kind = TzDate::Julian0;
      d.day = static_cast<std::uint16_t>(a);
    }
    // Without "/time" a change happens at 02:00 local; hours may go up to 167.
    d.time = 7200;
    if (at('/')) {
      ++i_;
      if (!duration(167, d.time)) return false;
    }
    return true;
  }

  bool at(char c) const { return i_ < t_.size() && t_[i_] == c; }
  bool skip(char c) {
    if (!at(c)) return false;
    ++i_;
    return true;
  }
  bool done() const { return i_ == t_.size(); }

 private:
  std::string_view t_;
  std::size_t i_ = 0;
};

bool leap(std::int32_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

std::uint32_t month_length(std::int32_t y, std::uint32_t m) {
  static constexpr std::uint8_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : kDays[m - 1];
}

// Rounds towards negative infinity, so −1 second divided by 86,400 lands on day −1, not day 0.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Seconds since 1970 of the rule date's local midnight in year y (as if UTC).
std::int64_t date_seconds(std::int32_t y, const TzDate& d) {
  std::int64_t days = 0;
  switch (d.kind) {
    case TzDate::Julian1:
      // Jn never counts 29 February, so in a leap year every day from J60 on moves one later: J60
      // is 1 March either way.
      days = days_from_civil(y, 1, 1) + d.day - 1 + (leap(y) && d.day >= 60 ? 1 : 0);
      break;
    case TzDate::Julian0:
      days = days_from_civil(y, 1, 1) + d.day;
      break;
    case TzDate::MonthWeekDay: {
      const std::int64_t first = days_from_civil(y, d.month, 1);
      const auto first_weekday =
          static_cast<std::int32_t>(first + 4 - floor_div(first + 4, 7) * 7);
      // Week 5 means the last such weekday: days past the month's end step back a week. For M3.5.0
      // in 2024, 1 March is a Friday (5), so the day is 1 + 2 + 28 = 31.
      std::int32_t day = 1 + (d.weekday - first_weekday + 7) % 7 + (d.week - 1) * 7;
      while (day > static_cast<std::int32_t>(month_length(y, d.month))) day -= 7;
      days = first + day - 1;
      break;
    }
  }
  return days * 86400 + d.time;
}

}  // namespace

std::int64_t days_from_civil(std::int32_t year, std::uint32_t month, std::uint32_t day) {
  // Counts years from March, so a leap day falls at the end of its year. An era is 400 years of
  // 146,097 days, and 719,468 moves day 0 to 1970-01-01: (1970, 1, 1) gives y 1969, era 4, yoe
  // 369, doy 306, doe 135,080, total 0.
  const std::int64_t y = static_cast<std::int64_t>(year) - (month <= 2 ? 1 : 0);
  const std::int64_t era = floor_div(y, 400);
  const std::int64_t yoe = y - era * 400;
  const std::int64_t mp = (static_cast<std::int64_t>(month) + 9) % 12;
  const std::int64_t doy = (153 * mp + 2) / 5 + static_cast<std::int64_t>(day) - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void civil_from_days(std::int64_t days, std::int32_t& year, std::uint8_t& month,
                     std::uint8_t& day) {
  // Runs the same March-based era arithmetic in reverse; months 1 and 2 belong to the next civil
  // year.
  const std::int64_t z = days + 719468;
  const std::int64_t era = floor_div(z, 146097);
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
  year = static_cast<std::int32_t>(yoe + era * 400 + (m <= 2 ? 1 : 0));
  month = static_cast<std::uint8_t>(m);
  day = static_cast<std::uint8_t>(d);
}

bool parse_tz_rule(std::string_view text, TzRule& out) {
  if (text.size() > kTzTextMax) return false;
  TzRule r{};
  RuleParser p(text);
  std::int32_t west = 0;
  if (!p.name(r.std_name) || !p.duration(24, west)) return false;
  // POSIX offsets count west of UTC and TzRule counts east, so "EST5EDT" gives −18,000 for
  // standard time and, one hour ahead, −14,400 for daylight time.
  r.std_offset = -west;
  if (!p.done()) {
    if (!p.name(r.dst_name)) return false;
    r.has_dst = true;
    r.dst_offset = r.std_offset + 3600;
    if (!p.done() && !p.at(',')) {
      if (!p.duration(24, west)) return false;
      r.dst_offset = -west;
    }
    if (p.done()) {
      // The fields are kind, day, month, week, weekday and time: second Sunday of March to first
      // Sunday of November, both at 02:00.
      r.start = {TzDate::MonthWeekDay, 0, 3, 2, 0, 7200};
      r.end = {TzDate::MonthWeekDay, 0, 11, 1, 0, 7200};
    } else if (!p.skip(',') || !p.date(r.start) || !p.skip(',') || !p.date(r.end)) {
      return false;
    }
  }
  // Trailing text is refused; out is written only after a whole rule has parsed.
  if (!p.done()) return false;
  out = r;
  return true;
}

std::uint32_t zone_count() { return kZoneCount; }

namespace {

// Walks the prefix-coded names; visit(index, name) answers true to stop.
template <class Visit>
void walk_names(Visit&& visit) {
  char name[256];
  std::uint32_t length = 0;
  std::uint32_t pos = 0;
  for (std::uint32_t i = 0; i < kZoneCount; ++i) {
    const std::uint32_t shared = kZoneNames[pos];
    const std::uint32_t rest = kZoneNames[pos + 1];
    pos += 2;
    for (std::uint32_t k = 0; k < rest; ++k) name[shared + k] = static_cast<char>(kZoneNames[pos + k]);
    pos += rest;
    length = shared + rest;
    if (visit(i, std::string_view(name, length))) return;
  }
}

}  // namespace

// An index at or past zone_count leaves out and length untouched and answers false.
bool zone_name(std::uint32_t index, char* out, std::uint32_t& length) {
  bool found = false;
  walk_names([&](std::uint32_t i, std::string_view name) {
    if (i != index) return false;
    for (std::size_t k = 0; k < name.size(); ++k) out[k] = name[k];
    length = static_cast<std::uint32_t>(name.size());
    found = true;
    return true;
  });
  return found;
}

std::string_view zone_rule(std::string_view name) {
  std::string_view rule;
  if (name.empty() || name.size() > kTzTextMax) return rule;
  walk_names([&](std::uint32_t i, std::string_view listed) {
    if (listed != name) return false;
    // Each rule in the pool runs up to a terminating zero byte.
    rule = std::string_view(kZoneRulePool + kZoneRuleAt[i]);
    return true;
  });
  return rule;
}

bool tz_text_valid(std::string_view text) {
  TzRule ignored;
  // A listed name is accepted before the text is tried as a rule.
  return !zone_rule(text).empty() || parse_tz_rule(text, ignored);
}

TimeZone::TimeZone() { parse_tz_rule("UTC0", rule_); }

bool TimeZone::set(std::string_view text) {
  if (text.size() > kTzTextMax) return false;
  const std::string_view listed = zone_rule(text);
  TzRule parsed;
  // A listed name's rule takes precedence; otherwise the text itself must be a rule. On failure
  // rule_ keeps the previous zone.
  if (!parse_tz_rule(listed.empty() ? text : listed, parsed)) return false;
  rule_ = parsed;
  return true;
}

bool TimeZone::dst_at(std::int64_t utc) const {
  if (!rule_.has_dst) return false;
  std::int32_t year = 0;
  std::uint8_t month = 0;
  std::uint8_t day = 0;
  // The year comes from standard local time, so an instant near New Year is judged against the
  // rules of that local year.
  civil_from_days(floor_div(utc + rule_.std_offset, 86400), year, month, day);
  // The change to daylight time is stated in standard time, the change back in daylight time.
  const std::int64_t start = date_seconds(year, rule_.start) - rule_.std_offset;
  const std::int64_t end = date_seconds(year, rule_.end) - rule_.dst_offset;
  // When the end comes before the start within the year, as in the southern hemisphere, daylight
  // time is everything outside the span from end to start.
  if (start < end) return utc >= start && utc < end;
  return !(utc >= end && utc < start);
}

std::int32_t TimeZone::offset_at(std::int64_t utc) const {
  return dst_at(utc) ? rule_.dst_offset : rule_.std_offset;
}

LocalTime TimeZone::local(std::int64_t utc) const {
  LocalTime t;
  t.dst = dst_at(utc);
  t.offset = t.dst ? rule_.dst_offset : rule_.std_offset;
  const std::int64_t seconds = utc + t.offset;
  const std::int64_t days = floor_div(seconds, 86400);
  // in_day stays in 0 to 86,399 even before 1970, because floor_div rounds downwards.
  const std::int64_t in_day = seconds - days * 86400;
  civil_from_days(days, t.year, t.month, t.day);
  t.hour = static_cast<std::uint8_t>(in_day / 3600);
  t.minute = static_cast<std::uint8_t>(in_day / 60 % 60);
  t.second = static_cast<std::uint8_t>(in_day % 60);
  t.weekday = static_cast<std::uint8_t>(days + 4 - floor_div(days + 4, 7) * 7);
  return t;
}

}  // namespace tovik::renderer
