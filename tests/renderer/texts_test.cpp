// The screens' words: each language's packed texts are read back whole, and a language without
// a text of its own shows English, never a blank.
#include "renderer/texts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <string_view>

#include "renderer/module.h"
#include "renderer/screens.h"
#include "module_input.h"

namespace tovik::renderer {
namespace {

constexpr auto kTexts = static_cast<std::uint32_t>(Text::Count);

TEST(TextsTest, EveryTextOfEveryLanguageIsNeverBlank) {
  for (std::uint32_t language = 0; language <= kLanguages; ++language)
    for (std::uint32_t i = 0; i < kTexts; ++i)
      EXPECT_FALSE(text(static_cast<Text>(i), language).empty()) << "text " << i << " language " << language;
}

TEST(TextsTest, OwnTextsComeFromTheLanguagesPackAndTheRestFallBackToEnglish) {
  EXPECT_EQ(text(Text::Connecting, 0), "Connecting");
  EXPECT_EQ(text(Text::Connecting, 1), "Conectando");
  EXPECT_EQ(own_text(Text::NeedsYou, 1), "PRECISA DE VOCÊ");  // multi-byte texts come back whole
  EXPECT_EQ(weekday_name(6, 1), "sáb");
  EXPECT_EQ(month_name(12, 0), "Dec");
  EXPECT_EQ(month_name(0, 0), "");
  EXPECT_EQ(weekday_name(7, 1), "");
  // Beyond the seven languages: English.
  EXPECT_TRUE(own_text(Text::Connecting, kLanguages).empty());
  EXPECT_EQ(text(Text::Connecting, kLanguages), "Connecting");
}

std::set<std::string> placeholders(std::string_view text) {
  std::set<std::string> found;
  for (std::size_t open = text.find('{'); open != std::string_view::npos; open = text.find('{', open + 1)) {
    const std::size_t close = text.find('}', open);
    if (close == std::string_view::npos) break;
    found.emplace(text.substr(open, close + 1 - open));
  }
  return found;
}

// A sentence's values are filled in by the drawing: a translation without one would lose the
// value from the screen, one with a stray one would show it raw.
TEST(TextsTest, EveryTranslationHasTheEnglishPlaceholders) {
  for (std::uint32_t language = 1; language < kLanguages; ++language)
    for (std::uint32_t i = 0; i < kTexts; ++i) {
      const std::string_view own = own_text(static_cast<Text>(i), language);
      if (own.empty()) continue;
      EXPECT_EQ(placeholders(own), placeholders(text(static_cast<Text>(i), 0)))
          << "text " << i << " language " << language << ": " << own;
    }
}

// The screen a second snapshot brings, in a language: the first one is old news.
std::string passing(std::uint32_t language, const std::string& first, const std::string& second, std::uint32_t expect) {
  reset();
  tovik_screen_init(language, 0, 0, 15, 60, 0);
  tovik_screen_tz(put("UTC"));
  tovik_screen_tick(0, 1'781'000'000);
  EXPECT_EQ(tovik_screen_feed(put(first), 1'000), 0u);
  EXPECT_EQ(tovik_screen_tick(2'000, 1'781'000'002), static_cast<std::uint32_t>(screens::kMain));
  EXPECT_EQ(tovik_screen_feed(put(second), 3'000), 0u);
  EXPECT_EQ(tovik_screen_tick(3'000, 1'781'000'003), expect) << "language " << language;
  std::string picture(reinterpret_cast<const char*>(tovik_screen_fb()), kScreenBytes);
  reset();
  return picture;
}

std::string reset_to(std::uint32_t language, std::uint32_t pct) {
  const std::string usage = R"({"v":1,"now":1781000000,"usage":{"t":"claude","h5":{"pct":)";
  return passing(language, usage + "80}}}", usage + std::to_string(pct) + "}}}", screens::kLimitReset);
}

std::string finished_after(std::uint32_t language, std::uint32_t seconds) {
  const std::string session = R"({"v":1,"sessions":[{"id":"a1","name":"api","st":)";
  return passing(language, session + R"("running","since":1780990000}]})",
                 session + R"("done","since":)" + std::to_string(1'780'990'000 + seconds) + "}]}", screens::kSummary);
}

// The sentences built round a value draw that value, in every language.
TEST(TextsTest, TheSentencesOfPassingScreensShowTheirValues) {
  for (std::uint32_t language = 0; language < kLanguages; ++language) {
    EXPECT_TRUE(reset_to(language, 10) != reset_to(language, 20)) << "LimitReset, language " << language;
    EXPECT_TRUE(finished_after(language, 300) != finished_after(language, 420)) << "Summary, language " << language;
    EXPECT_TRUE(finished_after(language, 3'900) != finished_after(language, 7'500)) << "Summary, language " << language;
  }
}

// A screen with words looks different in each language: the packs reach the drawing.
TEST(TextsTest, EachLanguageDrawsItsOwnWords) {
  std::set<std::string> pictures;
  for (std::uint32_t language = 0; language < kLanguages; ++language) {
    reset();
    tovik_screen_init(language, 0, 0, 15, 60, 0);
    ASSERT_EQ(tovik_screen_tick(0, 0), 0u);
    ASSERT_EQ(tovik_screen_tick(2'000, 0), 9u);  // Disconnected: its words and the pet
    const auto* bytes = reinterpret_cast<const char*>(tovik_screen_fb());
    pictures.emplace(bytes, kScreenBytes);
  }
  reset();
  EXPECT_EQ(pictures.size(), kLanguages);
}

}  // namespace
}  // namespace tovik::renderer
