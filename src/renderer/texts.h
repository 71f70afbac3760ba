// The screens' own words, in English and Brazilian Portuguese; the other languages the gadget
// knows read as English.
#pragma once

#include <cstdint>
#include <string_view>

namespace tovik::renderer {

enum class Text : std::uint8_t {
  Connecting,
  OpenHub,
  NeedsYou,
  AskedPermission,
  AskedQuestion,
  Finished,
  LimitReset,
  NowAt,         // "now at" before a percentage
  DoneIn,        // before a duration
  Sessions,
  NoSessions,
  More,          // "+{n} more", the number drawn before it
  Limits,
  FiveHours,
  SevenDays,
  Resets,        // before a time
  FullAt,        // before a time
  NoUsage,
  Minutes,       // short unit after a number
  Hours,
  Count,
};

std::string_view text(Text id, std::uint32_t language);
// Short names: weekday 0 Sunday to 6, month 1 to 12.
std::string_view weekday_name(std::uint32_t weekday, std::uint32_t language);
std::string_view month_name(std::uint32_t month, std::uint32_t language);

}  // namespace tovik::renderer
