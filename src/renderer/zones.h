// Local time for the screens: zone names of the embedded list (made at build time from the
// system's tzdata) and POSIX TZ rules, which the module evaluates itself so that native and
// wasm builds agree and no C library time-zone code is needed.
#pragma once

#include <cstdint>
#include <string_view>

namespace tovik::renderer {

// Names and rules are at most this long.
inline constexpr std::uint32_t kTzTextMax = 47;

// When a change of offset happens: Jn (1 to 365, 29 February never counted), n (0 to 365,
// counted) or Mm.w.d; time is seconds after local midnight (may be negative or past a day).
struct TzDate {
  enum Kind : std::uint8_t { Julian1, Julian0, MonthWeekDay } kind = MonthWeekDay;
  std::uint16_t day = 0;
  std::uint8_t month = 0;
  std::uint8_t week = 0;
  std::uint8_t weekday = 0;
  std::int32_t time = 7200;
};

// A parsed rule; offsets are seconds east of UTC.
struct TzRule {
  std::int32_t std_offset = 0;
  std::int32_t dst_offset = 0;
  bool has_dst = false;
  TzDate start{};
  TzDate end{};
  char std_name[kTzTextMax + 1] = {};
  char dst_name[kTzTextMax + 1] = {};
};

// Parses a whole POSIX TZ rule ("CET-1CEST,M3.5.0,M10.5.0/3", "<+0530>-5:30", "EST5EDT").
// A daylight name without dates takes the usual M3.2.0,M11.1.0.
bool parse_tz_rule(std::string_view text, TzRule& out);

// The rule of a zone of the embedded list, or an empty view when the name is not listed.
std::string_view zone_rule(std::string_view name);

// The number of listed zones, and the name of the i-th (sorted), for tests and tools.
std::uint32_t zone_count();
bool zone_name(std::uint32_t index, char* out, std::uint32_t& length);

// Broken-down local time.
struct LocalTime {
  std::int32_t year = 1970;
  std::uint8_t month = 1;    // 1 to 12
  std::uint8_t day = 1;      // 1 to 31
  std::uint8_t hour = 0;
  std::uint8_t minute = 0;
  std::uint8_t second = 0;
  std::uint8_t weekday = 4;  // 0 Sunday
  std::int32_t offset = 0;   // seconds east of UTC
  bool dst = false;
};

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
std::int64_t days_from_civil(std::int32_t year, std::uint32_t month, std::uint32_t day);
void civil_from_days(std::int64_t days, std::int32_t& year, std::uint8_t& month, std::uint8_t& day);

// The display zone. Starts as UTC.
class TimeZone {
 public:
  TimeZone();
  // A listed zone name or a POSIX rule; anything else (or more than 47 bytes) keeps the zone
  // and answers false.
  bool set(std::string_view text);
  std::int32_t offset_at(std::int64_t utc) const;
  bool dst_at(std::int64_t utc) const;
  LocalTime local(std::int64_t utc) const;
  const TzRule& rule() const { return rule_; }

 private:
  TzRule rule_{};
};

// Whether text is a listed zone name or a POSIX rule (the settings' "tz").
bool tz_text_valid(std::string_view text);

}  // namespace tovik::renderer
