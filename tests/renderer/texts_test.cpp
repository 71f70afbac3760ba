// The screens' words: each language's packed texts are read back whole, and a language without
// a text of its own shows English, never a blank.
#include "renderer/texts.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "renderer/module.h"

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
