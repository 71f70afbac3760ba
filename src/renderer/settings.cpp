/*
 * Reads a JSON settings object into Settings all or nothing, and seeds a few settings from
 * start-up values. apply_config scans the object once to learn whether blueStrength and any look
 * keys appear. It then applies each member through apply_key to a copy, and refuses the whole
 * object if any member or the cross-field rules of rules_hold fail; only after that does it
 * overwrite the caller's settings. apply_key looks the key up in three tables: integer rows with a
 * range and an optional check, boolean rows, and text rows whose values go through per-key readers
 * such as pin_read and pet_colors_read; keys in none of them are skipped.
 */
#include "renderer/settings.h"

#include "renderer/json_reader.h"
#include "renderer/zones.h"

namespace tovik::renderer {
namespace {

using Check = bool (*)(std::uint32_t);

// Accepts 0 to 21 except 13; apply_init uses it too, so both paths refuse the same pet values.
bool pet_valid(std::uint32_t v) { return v <= 21 && v != 13; }
// Off (0) or any whole number from 15 to 240; 10 passes the row's 0–240 range but fails here.
bool off_or_quarter_hours(std::uint32_t v) { return v == 0 || (v >= 15 && v <= 240); }
// Only 0, 3, 5 or 10; the fanfareMin row's 0–10 range lets 4 through to this check, which refuses
// it.
bool fanfare_valid(std::uint32_t v) { return v == 0 || v == 3 || v == 5 || v == 10; }
// 0 means none; any other value must pass the public face or neck test below, so these rows are
// narrower than their 0–20 and 0–21 ranges.
bool face_or_none(std::uint32_t v) { return v == 0 || face_accessory_valid(v); }
bool neck_or_none(std::uint32_t v) { return v == 0 || neck_accessory_valid(v); }

// One integer setting: its JSON key, the Settings member it writes, an inclusive range tested
// first, and an optional extra check run only on values inside that range.
struct IntRow {
  std::string_view key;
  std::uint32_t Settings::*field;
  std::uint32_t lo;
  std::uint32_t hi;
  Check check;
};

// Searched in order by apply_key; the first row whose key matches decides the member, so each key
// should appear once.
constexpr IntRow kIntRows[] = {
    {"brightness", &Settings::brightness, 5, 100, nullptr},
    {"heroPermSec", &Settings::hero_perm_sec, 3, 60, nullptr},
    {"heroDoneSec", &Settings::hero_done_sec, 2, 60, nullptr},
    {"flashBlinks", &Settings::flash_blinks, 2, 5, nullptr},
    {"reminderMin", &Settings::reminder_min, 0, 30, nullptr},
    {"friendsSide", &Settings::friends_side, 0, 3, nullptr},
    {"rotateEverySec", &Settings::rotate_every_sec, 10, 3600, nullptr},
    {"rotateShowSec", &Settings::rotate_show_sec, 3, 300, nullptr},
    {"idleAfterS", &Settings::idle_after_s, 10, 3600, nullptr},
    {"sessionsDwellSec", &Settings::sessions_dwell_sec, 5, 300, nullptr},
    {"petDwellSec", &Settings::pet_dwell_sec, 5, 300, nullptr},
    {"breakLenMin", &Settings::break_len_min, 1, 30, nullptr},
    {"eyesEveryMin", &Settings::eyes_every_min, 10, 60, nullptr},
    {"eyesSec", &Settings::eyes_sec, 10, 60, nullptr},
    {"workDays", &Settings::work_days, 1, 127, nullptr},
    {"nightFrom", &Settings::night_from, 0, 1439, nullptr},
    {"nightTo", &Settings::night_to, 0, 1439, nullptr},
    {"nightBrightness", &Settings::night_brightness, 1, 100, nullptr},
    {"blueFilter", &Settings::blue_filter, 0, 2, nullptr},
    {"blueStrength", &Settings::blue_strength, 1, 100, nullptr},
    {"blueLevel", &Settings::blue_level, 1, 3, nullptr},
    {"blueFrom", &Settings::blue_from, 0, 1439, nullptr},
    {"blueTo", &Settings::blue_to, 0, 1439, nullptr},
    {"mascot", &Settings::mascot, 0, 3, nullptr},
    {"pet", &Settings::pet, 0, 21, pet_valid},
    {"petEyes", &Settings::pet_eyes, 0, 2, nullptr},
    {"sleepMin", &Settings::sleep_min, 0, 240, nullptr},
    {"petMin", &Settings::pet_min, 1, 60, nullptr},
    {"breakAfterMin", &Settings::break_after_min, 0, 240, off_or_quarter_hours},
    {"waterMin", &Settings::water_min, 0, 240, off_or_quarter_hours},
    {"fanfareMin", &Settings::fanfare_min, 0, 10, fanfare_valid},
    {"workFrom", &Settings::work_from, 0, 1439, nullptr},
    {"workTo", &Settings::work_to, 0, 1439, nullptr},
    {"acceptedAt", &Settings::accepted_at, 0, 4294967295U, nullptr},
    {"accHead", &Settings::acc_head, 0, 10, nullptr},
    {"accFace", &Settings::acc_face, 0, 20, face_or_none},
    {"accNeck", &Settings::acc_neck, 0, 21, neck_or_none},
};

struct BoolRow {
  std::string_view key;
  bool Settings::*field;
};

// Only JSON true and false are accepted; 0, 1 or strings are refused rather than converted.
constexpr BoolRow kBoolRows[] = {
    {"alerts", &Settings::alerts},         {"discreet", &Settings::discreet},
    {"friends", &Settings::friends},       {"rotate", &Settings::rotate},
    {"sessionsBetween", &Settings::sessions_between},
    {"limitsTop", &Settings::limits_top},  {"night", &Settings::night},
    {"occasionHats", &Settings::occasion_hats},
    {"focusQuiet", &Settings::focus_quiet}, {"insist", &Settings::insist},
    {"eyes", &Settings::eyes},             {"endOfDay", &Settings::end_of_day},
    {"frame", &Settings::frame},           {"deskQr", &Settings::desk_qr},
    {"weekly", &Settings::weekly},
};

// The stored setting is the index into these lists, so reordering one changes what every stored
// index means; mode and appsWhen match exactly.
constexpr std::string_view kModes[] = {"overview", "limits", "sessions", "app"};
constexpr std::string_view kAppsWhen[] = {"rotation", "idle", "manual", "request"};
// apply_init also takes a language by index below 7, so this list's length is relied on in two
// places.
constexpr std::string_view kLanguages[] = {"en", "pt-BR", "pt-PT", "es", "fr", "it", "de"};
constexpr std::string_view kPinWhen[] = {"none", "always", "idle", "after", "window"};

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Compares with ASCII-only case folding: "PT-br" equals "pt-BR", but bytes outside A–Z must match
// exactly.
bool equal_fold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Characters of checked UTF-8, or -1 when one is a control character.
std::int32_t display_chars(std::string_view s) {
  // Each lead byte counts one character and skips the length its top bits declare, so a two-byte
  // letter counts 1; only one- and two-byte sequences are decoded for the control test of below 32
  // or 127–159.
  std::int32_t count = 0;
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::uint32_t cp = b;
    std::size_t n = 1;
    if (b >= 0xF0) {
      n = 4;
    } else if (b >= 0xE0) {
      n = 3;
    } else if (b >= 0xC0) {
      n = 2;
      cp = ((b & 0x1Fu) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3Fu);
    }
    if (cp < 32 || (cp >= 127 && cp <= 159)) return -1;
    i += n;
    ++count;
  }
  return count;
}

// Both characters must be digits; callers check with digits_at first.
std::uint32_t two_digits(std::string_view s, std::size_t at) {
  return static_cast<std::uint32_t>((s[at] - '0') * 10 + (s[at + 1] - '0'));
}

bool digits_at(std::string_view s, std::size_t at, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (!is_digit(s[at + i])) return false;
  }
  return true;
}

// month must be 1–12; month_day_valid tests the range before calling, through short-circuit
// evaluation.
std::uint32_t month_days(std::uint32_t month, bool leap_year) {
  static constexpr std::uint8_t kDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && !leap_year ? 28 : kDays[month - 1];
}

// "MM-DD" with February allowing 29 unless the year is known not to be leap.
bool month_day_valid(std::string_view s, bool leap_year) {
  // Example: "02-29" passes when leap_year is true, "02-30" never does, and "2-29" fails the
  // length test.
  if (s.size() != 5 || !digits_at(s, 0, 2) || s[2] != '-' || !digits_at(s, 3, 2)) return false;
  const std::uint32_t month = two_digits(s, 0);
  const std::uint32_t day = two_digits(s, 3);
  return month >= 1 && month <= 12 && day >= 1 && day <= month_days(month, leap_year);
}

// Empty means not set. Otherwise "YYYY-MM-DD" with a year from 2020 to 2199 and the full leap
// rule: "2024-02-29" passes, "2100-02-29" fails.
bool born_valid(std::string_view s) {
  if (s.empty()) return true;
  if (s.size() != 10 || !digits_at(s, 0, 4) || s[4] != '-') return false;
  // Four digits read as two pairs: "2024" gives 20*100+24.
  const std::uint32_t year = two_digits(s, 0) * 100 + two_digits(s, 2);
  if (year < 2020 || year > 2199) return false;
  const bool leap_year = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month_day_valid(s.substr(5), leap_year);
}

// At most 7 digits and dots in any order; the empty string passes.
bool version_valid(std::string_view s) {
  if (s.size() > 7) return false;
  for (const char c : s) {
    if (!is_digit(c) && c != '.') return false;
  }
  return true;
}

// One to eight letters from s, a and p, with exactly one s, at least one a and at most one p:
// "sap" and "saa" pass, "aa" and "ssa" fail.
bool carousel_valid(std::string_view s) {
  if (s.empty() || s.size() > 8) return false;
  int screens = 0, apps = 0, pets = 0;
  for (const char c : s) {
    if (c == 's') {
      ++screens;
    } else if (c == 'a') {
      ++apps;
    } else if (c == 'p') {
      ++pets;
    } else {
      return false;
    }
  }
  return screens == 1 && apps >= 1 && pets <= 1;
}

// Splits s at commas into at most max fields; false when there are more.
std::uint32_t split(std::string_view s, std::string_view* fields, std::uint32_t max) {
  // Always yields at least one field, empty ones included: "a,,b" gives 3; with max 4, a fifth
  // field returns 5 before anything is written past the array.
  std::uint32_t n = 0;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = s.find(',', start);
    if (n == max) return max + 1;
    fields[n++] = s.substr(start, comma == std::string_view::npos ? s.size() - start : comma - start);
    if (comma == std::string_view::npos) return n;
    start = comma + 1;
  }
}

// One to three decimal digits inside lo..hi; out is written only on success, so a failed read
// leaves the caller's value.
bool small_number(std::string_view s, std::uint32_t lo, std::uint32_t hi, std::uint8_t& out) {
  if (s.empty() || s.size() > 3) return false;
  std::uint32_t v = 0;
  for (const char c : s) {
    if (!is_digit(c)) return false;
    v = v * 10 + static_cast<std::uint32_t>(c - '0');
  }
  if (v < lo || v > hi) return false;
  out = static_cast<std::uint8_t>(v);
  return true;
}

// Four comma fields: a kPinWhen word, after-minutes 1–240, and from and to hours 0–23 that must
// differ. "idle,30,9,17" gives idle, 30, 9 and 17; "always,30,9,9" fails. The Pin is built locally
// and copied out only when every field passes.
bool pin_read(std::string_view s, Pin& out) {
  std::string_view f[4];
  if (split(s, f, 4) != 4) return false;
  Pin pin;
  bool known = false;
  for (std::size_t i = 0; i < 5; ++i) {
    if (f[0] == kPinWhen[i]) {
      pin.when = static_cast<PinWhen>(i);
      known = true;
    }
  }
  if (!known || !small_number(f[1], 1, 240, pin.after_min) || !small_number(f[2], 0, 23, pin.from) ||
      !small_number(f[3], 0, 23, pin.to) || pin.from == pin.to) {
    return false;
  }
  out = pin;
  return true;
}

// Value of one hexadecimal digit in either case, or -1.
int hex(char c) {
  if (is_digit(c)) return c - '0';
  const char l = lower(c);
  return l >= 'a' && l <= 'f' ? l - 'a' + 10 : -1;
}

// Up to kPetColorCount comma fields of six hex digits each; an empty field leaves its slot 0, as
// does every slot past the last field, while a filled slot carries kPetColorSet. On success every
// slot is replaced, on failure none.
bool pet_colors_read(std::string_view s, std::uint32_t* out) {
  std::string_view f[kPetColorCount];
  const std::uint32_t n = split(s, f, kPetColorCount);
  if (n > kPetColorCount) return false;
  std::uint32_t colors[kPetColorCount] = {};
  for (std::uint32_t i = 0; i < n; ++i) {
    if (f[i].empty()) continue;
    if (f[i].size() != 6) return false;
    std::uint32_t rgb = 0;
    for (const char c : f[i]) {
      const int v = hex(c);
      if (v < 0) return false;
      rgb = rgb * 16 + static_cast<std::uint32_t>(v);
    }
    colors[i] = rgb | kPetColorSet;
  }
  for (std::uint32_t i = 0; i < kPetColorCount; ++i) out[i] = colors[i];
  return true;
}

// Exact, case-sensitive match; out keeps its value when no word matches.
bool word_index(std::string_view word, const std::string_view* words, std::size_t count,
                std::uint8_t& out) {
  for (std::size_t i = 0; i < count; ++i) {
    if (word == words[i]) {
      out = static_cast<std::uint8_t>(i);
      return true;
    }
  }
  return false;
}

// Applies one member to the work copy; false refuses the object.
bool apply_key(Settings& s, const JsonText& json, const JsonValue& key, const JsonValue& value,
               bool strength_given) {
  // Returns from the first table that knows the key. An integer must be a whole JSON number within
  // the row's range and pass its check.
  for (const IntRow& row : kIntRows) {
    if (!json.string_is(key, row.key)) continue;
    JsonNumber number;
    std::int64_t v = 0;
    if (!json.number(value, number) || !number.integer(v)) return false;
    if (v < static_cast<std::int64_t>(row.lo) || v > static_cast<std::int64_t>(row.hi)) return false;
    const auto u = static_cast<std::uint32_t>(v);
    if (row.check != nullptr && !row.check(u)) return false;
    s.*row.field = u;
    // A blueLevel of 1, 2 or 3 also sets blueStrength to 31, 63 or 100 unless the object names
    // blueStrength anywhere; strength_given comes from apply_config's first scan, so member order
    // does not matter.
    if (row.field == &Settings::blue_level && !strength_given) {
      static constexpr std::uint32_t kStrength[4] = {0, 31, 63, 100};
      s.blue_strength = kStrength[u];
    }
    return true;
  }
  for (const BoolRow& row : kBoolRows) {
    if (!json.string_is(key, row.key)) continue;
    if (value.type != JsonType::True && value.type != JsonType::False) return false;
    s.*row.field = value.type == JsonType::True;
    return true;
  }

  struct TextRow {
    std::string_view key;
    std::uint32_t max_bytes;
  };
  // Each max_bytes bounds what json.string copies into the SettingText; the largest is 80, so the
  // length fits its uint8.
  static constexpr TextRow kTextRows[] = {
      {"mode", 16},     {"appsWhen", 16}, {"lang", 16},     {"name", 80},     {"owner", 80},
      {"tz2Label", 48}, {"birthday", 5},  {"born", 10},     {"tz", 47},       {"tz2", 31},
      {"termsV", 7},    {"privacyV", 7},  {"carousel", 8},  {"pin", 16},      {"petColors", 48},
  };
  for (const TextRow& row : kTextRows) {
    if (!json.string_is(key, row.key)) continue;
    if (value.type != JsonType::String) return false;
    SettingText text;
    std::uint32_t length = 0;
    if (!json.string(value, text.bytes, row.max_bytes, length)) return false;
    text.length = static_cast<std::uint8_t>(length);
    const std::string_view v = text.view();
    const std::string_view k = row.key;
    if (k == "mode") return word_index(v, kModes, 4, s.mode);
    if (k == "appsWhen") return word_index(v, kAppsWhen, 4, s.apps_when);
    // Case-insensitive against kLanguages; an empty string clears the choice to kLanguageUnset.
    if (k == "lang") {
      if (v.empty()) {
        s.lang = kLanguageUnset;
        return true;
      }
      for (std::size_t i = 0; i < 7; ++i) {
        if (equal_fold(v, kLanguages[i])) {
          s.lang = static_cast<std::uint8_t>(i);
          return true;
        }
      }
      return false;
    }
    if (k == "name" || k == "owner" || k == "tz2Label") {
      // The limit counts characters, not bytes: 20 for name and owner, 12 for tz2Label, while the
      // byte caps of 80 and 48 leave room for multi-byte UTF-8.
      const std::int32_t chars = display_chars(v);
      if (chars < 0 || chars > (k == "tz2Label" ? 12 : 20)) return false;
      (k == "name" ? s.name : k == "owner" ? s.owner : s.tz2_label) = text;
      return true;
    }
    if (k == "birthday") {
      // Empty clears it; otherwise leap_year is true, so "02-29" is accepted without a year.
      if (!v.empty() && !month_day_valid(v, true)) return false;
      s.birthday = text;
      return true;
    }
    if (k == "born") {
      if (!born_valid(v)) return false;
      s.born = text;
      return true;
    }
    if (k == "tz") {
      if (!tz_text_valid(v)) return false;
      s.tz = text;
      return true;
    }
    if (k == "tz2") {
      // Empty clears the second zone; otherwise zone_rule must know it.
      if (!v.empty() && zone_rule(v).empty()) return false;
      s.tz2 = text;
      return true;
    }
    if (k == "termsV" || k == "privacyV") {
      if (!version_valid(v)) return false;
      (k == "termsV" ? s.terms_v : s.privacy_v) = text;
      return true;
    }
    if (k == "carousel") {
      if (!carousel_valid(v)) return false;
      s.carousel = text;
      return true;
    }
    if (k == "pin") return pin_read(v, s.pin);
    // Only petColors reaches here, as every other text key returns above.
    return pet_colors_read(v, s.pet_colors);
  }
  return true;  // not a setting: skipped
}

// Checked on the finished copy, so these rules also bind fields the object left alone:
// rotateShowSec 300 is refused while the stored rotateEverySec is 60. Night and blue-filter bounds
// need only differ; the work window needs from below to.
bool rules_hold(const Settings& s) {
  return s.rotate_show_sec < s.rotate_every_sec && s.night_from != s.night_to &&
         s.blue_from != s.blue_to && s.work_from < s.work_to;
}

}  // namespace

bool face_accessory_valid(std::uint32_t id) {
  return id == 11 || id == 12 || id == 14 || id == 15 || id == 20;
}

bool neck_accessory_valid(std::uint32_t id) { return (id >= 16 && id <= 19) || id == 21; }

ConfigResult apply_config(Settings& settings, const char* text, std::uint32_t length, std::uint8_t* look_keys) {
  // Oversized or non-object text is Unreadable; any bad member or broken rule gives Refused, and
  // in both cases settings stay untouched.
  if (length > kConfigMaxBytes) return ConfigResult::Unreadable;
  const JsonText json(text, length);
  JsonValue root;
  if (json.check(root) != JsonCheck::Ok || root.type != JsonType::Object) {
    return ConfigResult::Unreadable;
  }
  // A level only stands for a strength when the same object gives none, wherever it stands.
  bool strength_given = false;
  // Bits for the look keys the object names, whatever their values; reported only when the object
  // is applied.
  std::uint8_t given = 0;
  constexpr struct { std::string_view key; LookKey flag; } kLookKeys[] = {
      {"pet", kLookPet}, {"mascot", kLookMascot}, {"petEyes", kLookEyes}, {"accHead", kLookHead},
      {"accFace", kLookFace}, {"accNeck", kLookNeck}, {"petColors", kLookColors},
  };
  JsonValue key, value;
  for (JsonObjectCursor scan(json, root); scan.next(key, value);) {
    if (json.string_is(key, "blueStrength")) strength_given = true;
    for (const auto& row : kLookKeys)
      if (json.string_is(key, row.key)) given |= row.flag;
  }
  // Members apply to a copy in object order, so a repeated key's last value wins, yet every
  // occurrence must pass.
  Settings work = settings;
  for (JsonObjectCursor members(json, root); members.next(key, value);) {
    if (!apply_key(work, json, key, value, strength_given)) return ConfigResult::Refused;
  }
  if (!rules_hold(work)) return ConfigResult::Refused;
  settings = work;
  // look_keys is optional; a null pointer skips the report.
  if (look_keys != nullptr) *look_keys = given;
  return ConfigResult::Applied;
}

void apply_init(Settings& settings, std::uint32_t language, std::uint32_t pet,
                std::uint32_t mascot, std::uint32_t pet_min, std::uint32_t sleep_min,
                std::uint32_t mode) {
  // Each start-up value is taken only when in range, otherwise the current setting stays;
  // rules_hold is not needed because none of these fields take part in it.
  if (language < 7) settings.lang = static_cast<std::uint8_t>(language);
  if (pet_valid(pet)) settings.pet = pet;
  if (mascot <= 3) settings.mascot = mascot;
  if (pet_min >= 1 && pet_min <= 60) settings.pet_min = pet_min;
  if (sleep_min <= 240) settings.sleep_min = sleep_min;
  if (mode < 4) settings.mode = static_cast<std::uint8_t>(mode);
}

}  // namespace tovik::renderer
