/*
 * Tests apply_config against a table of JSON texts and checks that a refused or unreadable text
 * leaves the settings as they were. Further tests check the nesting-depth and text-size limits,
 * that keys apply in order, how blueLevel and blueStrength combine, how pin and colour strings are
 * read, and apply_init's range checks. They also check which look texts read_look accepts and the
 * fields it decodes. Each test builds its own Settings or Look, so these tests share no module
 * state.
 */
#include "renderer/looks.h"
#include "renderer/settings.h"

#include <gtest/gtest.h>

#include <string>

namespace tovik::renderer {
namespace {

// Passes the string's bytes and length, so the text needs no terminating zero.
ConfigResult config(Settings& s, const std::string& json) {
  return apply_config(s, json.data(), static_cast<std::uint32_t>(json.size()));
}

struct ConfigCase {
  const char* json;
  ConfigResult expected;
};

class ConfigTable : public ::testing::TestWithParam<ConfigCase> {};

// Three fields stand in for the whole of Settings when checking that a refused or unreadable text
// changes nothing.
TEST_P(ConfigTable, AnswersAndAppliesAllOrNothing) {
  Settings s;
  const Settings before = s;
  const ConfigResult got = config(s, GetParam().json);
  EXPECT_EQ(got, GetParam().expected) << GetParam().json;
  if (got != ConfigResult::Applied) {
    EXPECT_EQ(s.brightness, before.brightness);
    EXPECT_EQ(s.rotate_every_sec, before.rotate_every_sec);
    EXPECT_EQ(s.carousel.view(), before.carousel.view());
  }
}

// Every key in one text must be valid for any key to apply. The first case has a valid brightness
// but is refused as a whole, because rotateShowSec must stay below rotateEverySec. Numbers must be
// integers given as numbers. Unknown keys may hold any JSON. Dates must exist (2024-02-29 yes,
// 2023-02-29 no). Names may be up to 20 characters. acceptedAt must fit in 32 bits. A top level
// that is not an object, or a truncated text, is Unreadable rather than Refused.
INSTANTIATE_TEST_SUITE_P(
    Settings, ConfigTable,
    ::testing::Values(
        ConfigCase{R"({"rotateEverySec":60,"rotateShowSec":60,"brightness":40})",
                   ConfigResult::Refused},
        ConfigCase{R"({"brightness":50.5})", ConfigResult::Refused},
        ConfigCase{R"({"brightness":"50"})", ConfigResult::Refused},
        ConfigCase{R"({"brightness":50,"colourOfTheDay":[1,{"x":2}]})", ConfigResult::Applied},
        ConfigCase{R"({"brightness":4})", ConfigResult::Refused},
        ConfigCase{R"({"carousel":"sap"})", ConfigResult::Applied},
        ConfigCase{R"({"carousel":"saap"})", ConfigResult::Applied},
        ConfigCase{R"({"carousel":"aap"})", ConfigResult::Refused},
        ConfigCase{R"({"carousel":"ssa"})", ConfigResult::Refused},
        ConfigCase{R"({"pin":"after,30,9,9"})", ConfigResult::Refused},
        ConfigCase{R"({"pin":"window,30,9,18"})", ConfigResult::Applied},
        ConfigCase{R"({"born":"2024-02-29"})", ConfigResult::Applied},
        ConfigCase{R"({"born":"2023-02-29"})", ConfigResult::Refused},
        ConfigCase{R"({"birthday":"02-29"})", ConfigResult::Applied},
        ConfigCase{R"({"birthday":"04-31"})", ConfigResult::Refused},
        ConfigCase{R"({"pet":13})", ConfigResult::Refused},
        ConfigCase{R"({"accFace":13})", ConfigResult::Refused},
        ConfigCase{R"({"accNeck":21})", ConfigResult::Applied},
        ConfigCase{R"({"waterMin":14})", ConfigResult::Refused},
        ConfigCase{R"({"fanfareMin":5})", ConfigResult::Applied},
        ConfigCase{R"({"alerts":1})", ConfigResult::Refused},
        ConfigCase{R"({"lang":"PT-br"})", ConfigResult::Applied},
        ConfigCase{R"({"lang":"nl"})", ConfigResult::Refused},
        ConfigCase{R"({"mode":"app","appsWhen":"idle"})", ConfigResult::Applied},
        ConfigCase{R"({"name":"\u0007bell"})", ConfigResult::Refused},
        ConfigCase{R"({"name":"abcdefghijklmnopqrst"})", ConfigResult::Applied},
        ConfigCase{R"({"name":"abcdefghijklmnopqrstu"})", ConfigResult::Refused},
        ConfigCase{R"({"tz":"Europe/Berlin"})", ConfigResult::Applied},
        ConfigCase{R"({"tz":"<+0530>-5:30"})", ConfigResult::Applied},
        ConfigCase{R"({"tz":"Mars/Olympus"})", ConfigResult::Refused},
        ConfigCase{R"({"tz2":"CET-1"})", ConfigResult::Refused},
        ConfigCase{R"({"termsV":"1.2.3"})", ConfigResult::Applied},
        ConfigCase{R"({"termsV":"1.2b"})", ConfigResult::Refused},
        ConfigCase{R"({"petColors":",ff0000,,00FF00"})", ConfigResult::Applied},
        ConfigCase{R"({"petColors":"ff000"})", ConfigResult::Refused},
        ConfigCase{R"({"petColors":",,,,,,,"})", ConfigResult::Refused},
        ConfigCase{R"({"workFrom":600,"workTo":600})", ConfigResult::Refused},
        ConfigCase{R"({"nightFrom":420})", ConfigResult::Refused},
        ConfigCase{R"({"acceptedAt":4294967295})", ConfigResult::Applied},
        ConfigCase{R"({"acceptedAt":4294967296})", ConfigResult::Refused},
        ConfigCase{R"([1])", ConfigResult::Unreadable},
        ConfigCase{R"({"brightness":50)", ConfigResult::Unreadable}));

// nested(d) wraps 1 in d − 1 arrays inside the outer object, so the depth is d. For example,
// nested(32) is {"x": then 31 '[', 1, then 31 ']'}. A depth of 32 reads and a depth of 33 is
// Unreadable.
TEST(Settings, RefusesNestingDeeperThanThirtyTwo) {
  Settings s;
  auto nested = [](int depth) {
    return "{\"x\":" + std::string(static_cast<std::size_t>(depth - 1), '[') + "1" +
           std::string(static_cast<std::size_t>(depth - 1), ']') + "}";
  };
  EXPECT_EQ(config(s, nested(32)), ConfigResult::Applied);
  EXPECT_EQ(config(s, nested(33)), ConfigResult::Unreadable);
}

// The prefix is 24 bytes, the padding is 6144 − 24 − 2 = 6'118 x's, and the closing "} adds 2, for
// exactly 6144 bytes, which is Unreadable. Erasing the last x gives 6143 bytes, which is applied.
TEST(Settings, RefusesTextsOfSixThousandOneHundredFortyFourBytes) {
  Settings s;
  std::string json = R"({"brightness":50,"pad":")";
  json += std::string(6144 - json.size() - 2, 'x') + "\"}";
  ASSERT_EQ(json.size(), 6144u);
  EXPECT_EQ(config(s, json), ConfigResult::Unreadable);
  json.erase(json.size() - 3, 1);
  EXPECT_EQ(config(s, json), ConfigResult::Applied);
}

// blueLevel 2 sets strength 63 and level 1 sets 31. When both keys are in one object, blueStrength
// wins in either order, but blueLevel is still stored as given (3).
TEST(Settings, BlueLevelYieldsToBlueStrengthAnywhereInTheObject) {
  Settings s;
  ASSERT_EQ(config(s, R"({"blueStrength":5})"), ConfigResult::Applied);
  ASSERT_EQ(config(s, R"({"blueLevel":2})"), ConfigResult::Applied);
  EXPECT_EQ(s.blue_strength, 63u);
  ASSERT_EQ(config(s, R"({"blueLevel":1})"), ConfigResult::Applied);
  EXPECT_EQ(s.blue_strength, 31u);
  ASSERT_EQ(config(s, R"({"blueLevel":2,"blueStrength":10})"), ConfigResult::Applied);
  EXPECT_EQ(s.blue_strength, 10u);
  ASSERT_EQ(config(s, R"({"blueStrength":20,"blueLevel":3})"), ConfigResult::Applied);
  EXPECT_EQ(s.blue_strength, 20u);
  EXPECT_EQ(s.blue_level, 3u);
}

// With a repeated key, the last value wins (40). "de" reads as language 6. An empty lang returns
// to kLanguageUnset and leaves other settings alone.
TEST(Settings, AppliesKeysInOrderAndKeepsEarlierSettings) {
  Settings s;
  ASSERT_EQ(config(s, R"({"brightness":30,"brightness":40,"lang":"de"})"), ConfigResult::Applied);
  EXPECT_EQ(s.brightness, 40u);
  EXPECT_EQ(s.lang, 6u);
  ASSERT_EQ(config(s, R"({"lang":""})"), ConfigResult::Applied);
  EXPECT_EQ(s.lang, kLanguageUnset);
  EXPECT_EQ(s.brightness, 40u);
  // The rules across keys test the settings as they would become.
  ASSERT_EQ(config(s, R"({"rotateEverySec":20})"), ConfigResult::Applied);
  EXPECT_EQ(config(s, R"({"rotateShowSec":20})"), ConfigResult::Refused);
  EXPECT_EQ(config(s, R"({"rotateShowSec":19})"), ConfigResult::Applied);
}

// Empty colour slots stay 0. A given colour keeps its RGB with kPetColorSet added. Hex digits are
// read in either case.
TEST(Settings, ReadsPinAndColours) {
  Settings s;
  ASSERT_EQ(config(s, R"({"pin":"window,30,9,18","petColors":",ff0000,,00FF00"})"),
            ConfigResult::Applied);
  EXPECT_EQ(s.pin.when, PinWhen::Window);
  EXPECT_EQ(s.pin.after_min, 30);
  EXPECT_EQ(s.pin.to, 18);
  EXPECT_EQ(s.pet_colors[0], 0u);
  EXPECT_EQ(s.pet_colors[1], 0xFF0000u | kPetColorSet);
  EXPECT_EQ(s.pet_colors[3], 0x00FF00u | kPetColorSet);
}

// The second call's values are out of range, and lang, pet, pet_min and mode keep what the first
// call set.
TEST(Settings, InitSetsItsSixSettingsWithinRange) {
  Settings s;
  apply_init(s, 3, 21, 2, 30, 0, 3);
  EXPECT_EQ(s.lang, 3);
  EXPECT_EQ(s.pet, 21u);
  EXPECT_EQ(s.mascot, 2u);
  EXPECT_EQ(s.pet_min, 30u);
  EXPECT_EQ(s.sleep_min, 0u);
  EXPECT_EQ(s.mode, 3);
  apply_init(s, 7, 13, 4, 0, 241, 4);
  EXPECT_EQ(s.lang, 3);
  EXPECT_EQ(s.pet, 21u);
  EXPECT_EQ(s.pet_min, 30u);
  EXPECT_EQ(s.mode, 3);
}

struct LookCase {
  const char* text;
  bool accepted;
};

class LookTable : public ::testing::TestWithParam<LookCase> {};

TEST_P(LookTable, AcceptsOnlyWellFormedLooks) {
  // Preset to 7 so that any write by a refused read would show.
  Look look;
  look.pet = 7;
  EXPECT_EQ(read_look(GetParam().text, false, look), GetParam().accepted) << GetParam().text;
  if (!GetParam().accepted) {
    // A refused text must leave the Look untouched.
    EXPECT_EQ(look.pet, 7);
  }
}

// Bytes: 05 01 02 03 0B 10 01 | FF 80 00 → "BQECAwsQAf-AAA"
INSTANTIATE_TEST_SUITE_P(
    Looks, LookTable,
    ::testing::Values(LookCase{"TOVIK1:AAAAAAAAAA", true},
                      LookCase{"TOVIK1:AAAAAAAAA", false},                  // 9 characters
                      LookCase{"TOVIK1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", false},  // 39
                      LookCase{"TOVIK1:AAAAAAAAAB", false},                 // leftover bit set
                      LookCase{"TOVIK1:AAAAAAAAA=", false},
                      LookCase{"TOVIK2:AAAAAAAAAA", false},
                      LookCase{"TOVIK1:BQECAwsQAf-AAA", true},
                      LookCase{"TOVIK1:BQECAwsQAf-A", false},               // colour cut short
                      LookCase{"TOVIK1:BQECAwsQAQ", false},                 // mask 1, no colour
                      LookCase{"TOVIK1:DQAAAAAAAA", false},                 // pet 13
                      LookCase{"TOVIK1:FQAAAAAAAA", false},                 // pet 21
                      LookCase{"TOVIK1:AAAAAA0AAA", false},                 // face 13
                      LookCase{"TOVIK1:AAAAAAAAgA", false}));               // mask bit 7

// The second read_look argument decides shown_pet. With false it returns the decoded pet (5). With
// true it returns kCustomPet, though look.pet stays as decoded.
TEST(Looks, DecodesFieldsAndColoursInBitOrder) {
  Look look;
  ASSERT_TRUE(read_look("TOVIK1:BQECAwsQAf-AAA", false, look));
  EXPECT_EQ(look.pet, 5);
  EXPECT_EQ(look.style, 1);
  EXPECT_EQ(look.eyes, 2);
  EXPECT_EQ(look.head, 3);
  EXPECT_EQ(look.face, 11);
  EXPECT_EQ(look.neck, 16);
  EXPECT_EQ(look.colors[0], 0xFF8000u);
  EXPECT_EQ(look.shown_pet(), 5);
  ASSERT_TRUE(read_look("TOVIK1:BQECAwsQAf-AAA", true, look));
  EXPECT_EQ(look.shown_pet(), kCustomPet);
}

}  // namespace
}  // namespace tovik::renderer
