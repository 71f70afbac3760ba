/*
 * Checks the zone table and TimeZone. zone_rule maps an exact, case-sensitive zone name to its
 * POSIX TZ rule, and zone_name walks the packed list of names. TimeZone::set takes a listed name
 * or a POSIX rule, and local turns UTC seconds into local fields. The utc helper builds those
 * seconds from civil dates through days_from_civil, which the last test checks against
 * civil_from_days.
 */
#include "renderer/zones.h"

#include <gtest/gtest.h>

namespace tovik::renderer {
namespace {

// Seconds since the 1970 epoch in UTC, from the day count plus hours and minutes.
std::int64_t utc(std::int32_t y, std::uint32_t mo, std::uint32_t d, std::int64_t h,
                 std::int64_t mi = 0) {
  return days_from_civil(y, mo, d) * 86400 + h * 3600 + mi * 60;
}

TEST(Zones, ListedNameGivesItsRule) {
  EXPECT_EQ(zone_rule("Europe/Berlin"), "CET-1CEST,M3.5.0,M10.5.0/3");
  EXPECT_EQ(zone_rule("Asia/Tokyo"), "JST-9");
  EXPECT_TRUE(zone_rule("Europe/Nowhere").empty());
  EXPECT_TRUE(zone_rule("europe/berlin").empty());
  // Every listed name comes back through the lookup (the prefix coding round-trips).
  char name[64];
  // zone_name writes the name into the 64-byte buffer and sets length to its byte count.
  std::uint32_t length = 0;
  ASSERT_GT(zone_count(), 300u);
  for (std::uint32_t i = 0; i < zone_count(); ++i) {
    ASSERT_TRUE(zone_name(i, name, length));
    ASSERT_FALSE(zone_rule(std::string_view(name, length)).empty()) << std::string_view(name, length);
  }
}

// day is the local day of the month; it differs from the UTC date where the offset crosses
// midnight, as for Sydney and Kolkata.
struct LocalCase {
  const char* zone;
  std::int64_t at;
  int hour;
  int minute;
  int day;
  bool dst;
};

class LocalTable : public ::testing::TestWithParam<LocalCase> {};

TEST_P(LocalTable, LocalTimeAcrossChanges) {
  TimeZone tz;
  ASSERT_TRUE(tz.set(GetParam().zone));
  const LocalTime t = tz.local(GetParam().at);
  EXPECT_EQ(t.hour, GetParam().hour);
  EXPECT_EQ(t.minute, GetParam().minute);
  EXPECT_EQ(t.day, GetParam().day);
  EXPECT_EQ(t.dst, GetParam().dst);
}

// Berlin 2025: summer time from 30 March 01:00 UTC to 26 October 01:00 UTC.
// New York 2025: 9 March 07:00 UTC to 2 November 06:00 UTC. Sydney: back on 6 April 2025.
INSTANTIATE_TEST_SUITE_P(
    Zones, LocalTable,
    ::testing::Values(
        LocalCase{"Europe/Berlin", utc(2025, 3, 30, 0, 59), 1, 59, 30, false},
        LocalCase{"Europe/Berlin", utc(2025, 3, 30, 1, 0), 3, 0, 30, true},
        LocalCase{"Europe/Berlin", utc(2025, 10, 26, 0, 59), 2, 59, 26, true},
        LocalCase{"Europe/Berlin", utc(2025, 10, 26, 1, 0), 2, 0, 26, false},
        LocalCase{"America/New_York", utc(2025, 3, 9, 6, 59), 1, 59, 9, false},
        LocalCase{"America/New_York", utc(2025, 3, 9, 7, 0), 3, 0, 9, true},
        LocalCase{"America/New_York", utc(2025, 11, 2, 5, 59), 1, 59, 2, true},
        LocalCase{"America/New_York", utc(2025, 11, 2, 6, 0), 1, 0, 2, false},
        LocalCase{"Australia/Sydney", utc(2025, 1, 1, 0, 0), 11, 0, 1, true},
        LocalCase{"Australia/Sydney", utc(2025, 4, 5, 15, 59), 2, 59, 6, true},
        LocalCase{"Australia/Sydney", utc(2025, 4, 5, 16, 0), 2, 0, 6, false},
        LocalCase{"Asia/Kolkata", utc(2025, 6, 1, 20, 0), 1, 30, 2, false},
        LocalCase{"<+0530>-5:30", utc(2025, 6, 1, 20, 0), 1, 30, 2, false},
        LocalCase{"EST5EDT", utc(2025, 7, 1, 12, 0), 8, 0, 1, true},
        LocalCase{"AAA3BBB,J60/0,J300/0", utc(2024, 2, 29, 3, 0), 0, 0, 29, false},
        LocalCase{"AAA3BBB,J60/0,J300/0", utc(2024, 3, 1, 3, 0), 1, 0, 1, true},
        LocalCase{"AAA3BBB,59/0,300/0", utc(2024, 2, 29, 3, 0), 1, 0, 29, true}));

// A refused text returns false and keeps the zone already set, so Tokyo's +9 h still holds. The
// cases are an unknown name, empty text, a rule cut short, a month out of range, trailing
// characters, a 25-hour offset and an overlong name. In a POSIX rule a positive offset means west
// of UTC, so <-03>3 gives -3 h.
TEST(Zones, UnknownTextKeepsTheZone) {
  TimeZone tz;
  ASSERT_TRUE(tz.set("Asia/Tokyo"));
  for (const char* bad : {"Mars/Olympus", "", "AB1", "ABC", "CET-1CEST,M3.5.0", "CET-1CEST,M13.5.0,M10.5.0",
                          "<+05>-5:30x", "UTC25",
                          "Europe/Berlin/And/A/Name/Much/Longer/Than/The/Limit"}) {
    EXPECT_FALSE(tz.set(bad)) << bad;
    EXPECT_EQ(tz.offset_at(utc(2025, 1, 1, 0)), 9 * 3600) << bad;
  }
  EXPECT_TRUE(tz.set("<-03>3"));
  EXPECT_EQ(tz.offset_at(utc(2025, 1, 1, 0)), -3 * 3600);
}

// Days count from the 1970 epoch, 2024-02-29 being day 19782, and each count converted to a civil
// date and back must give the same count.
TEST(Zones, CivilDaysRoundTrip) {
  for (std::int64_t days : {-719468LL, -1LL, 0LL, 11016LL, 19782LL, 2932896LL}) {
    std::int32_t y = 0;
    std::uint8_t m = 0, d = 0;
    civil_from_days(days, y, m, d);
    EXPECT_EQ(days_from_civil(y, m, d), days);
  }
  EXPECT_EQ(days_from_civil(2024, 2, 29), 19782);
  TimeZone tz;
  EXPECT_EQ(tz.local(utc(2024, 2, 29, 12)).weekday, 4);  // a Thursday
}

}  // namespace
}  // namespace tovik::renderer
