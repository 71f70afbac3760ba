// The gadget's settings as the module keeps them, and their reader: one JSON object whose known
// keys are applied in order to a work copy, all or nothing. Keys the module does not know are
// skipped; a known key of the wrong type or out of range refuses the whole object.
#pragma once

#include <cstdint>
#include <string_view>

namespace tovik::renderer {

// A short text setting, UTF-8, at most 20 characters (so at most 80 bytes).
struct SettingText {
  char bytes[84] = {};
  std::uint8_t length = 0;
  std::string_view view() const { return {bytes, length}; }
};

enum class PinWhen : std::uint8_t { None, Always, Idle, After, Window };

struct Pin {
  PinWhen when = PinWhen::None;
  std::uint8_t after_min = 30;
  std::uint8_t from = 9;
  std::uint8_t to = 18;
};

// No language chosen: the screens fall back to English.
inline constexpr std::uint8_t kLanguageUnset = 255;
inline constexpr std::uint8_t kPetColorCount = 7;
// A colour entry of "petColors" that is given; without it the entry is empty.
inline constexpr std::uint32_t kPetColorSet = 0x1000000;

struct Settings {
  // Switches.
  bool alerts = true, discreet = false, friends = false, rotate = false, sessions_between = false,
       limits_top = false, night = false, occasion_hats = true, focus_quiet = false,
       insist = false, eyes = false, end_of_day = false, frame = false, desk_qr = false,
       weekly = false;
  // Numbers; times of day are minutes after midnight.
  std::uint32_t brightness = 100, hero_perm_sec = 10, hero_done_sec = 5, flash_blinks = 3,
                reminder_min = 5, friends_side = 0, rotate_every_sec = 60, rotate_show_sec = 10,
                idle_after_s = 120, sessions_dwell_sec = 20, pet_dwell_sec = 20,
                break_len_min = 5, eyes_every_min = 20, eyes_sec = 20, work_days = 62,
                night_from = 1320, night_to = 420, night_brightness = 20, blue_filter = 0,
                blue_strength = 63, blue_level = 2, blue_from = 1260, blue_to = 420, mascot = 0,
                pet = 0, pet_eyes = 0, sleep_min = 60, pet_min = 15, break_after_min = 0,
                water_min = 0, fanfare_min = 0, work_from = 540, work_to = 1080,
                accepted_at = 0, acc_head = 0, acc_face = 0, acc_neck = 0;
  // Words, as indexes: mode overview/limits/sessions/app; appsWhen rotation/idle/manual/request.
  std::uint8_t mode = 0, apps_when = 0, lang = 0;
  SettingText name, owner, tz2_label, birthday, born, tz, tz2, terms_v, privacy_v, carousel;
  Pin pin;
  std::uint32_t pet_colors[kPetColorCount] = {};
};

enum class ConfigResult : std::uint32_t { Applied = 0, Unreadable = 1, Refused = 2 };

// Longest settings text accepted.
inline constexpr std::uint32_t kConfigMaxBytes = 6143;

// The settings that describe the pet, as flags of the keys an object gave: the pet's look
// follows whichever of these or a look text came last.
enum LookKey : std::uint8_t {
  kLookPet = 1, kLookMascot = 2, kLookEyes = 4, kLookHead = 8, kLookFace = 16, kLookNeck = 32, kLookColors = 64,
};

// Reads a settings object and, when every key and the rules across keys pass, replaces
// settings with the result and answers in look_keys which pet keys it gave; otherwise settings
// stay as they were.
ConfigResult apply_config(Settings& settings, const char* text, std::uint32_t length,
                          std::uint8_t* look_keys = nullptr);

// What tovik_screen_init sets: each value in its range replaces the setting, others are ignored.
void apply_init(Settings& settings, std::uint32_t language, std::uint32_t pet,
                std::uint32_t mascot, std::uint32_t pet_min, std::uint32_t sleep_min,
                std::uint32_t mode);

// Checks shared with the look reader.
bool face_accessory_valid(std::uint32_t id);
bool neck_accessory_valid(std::uint32_t id);

}  // namespace tovik::renderer
