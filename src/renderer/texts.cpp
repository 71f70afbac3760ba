/*
 * Looks up a screen word by id and language. Language 0 reads the English table built from
 * texts.def. Any other language reads its embedded pack: a 7-byte header whose bytes 5 and 6 hold
 * the text count, then a 4-byte offset and length entry per text, then the text bytes. text()
 * falls back to English whenever the pack yields nothing, and the weekday and month helpers count
 * ids from Sun and Jan.
 */
#include "renderer/texts.h"

#include "renderer/module.h"
#include "strings_data.inc"

namespace tovik::renderer {
namespace {

constexpr auto kTexts = static_cast<std::uint32_t>(Text::Count);
constexpr std::uint32_t kHeader = 7;
constexpr std::uint16_t kNone = 0xFFFF;

constexpr std::string_view kEnglish[kTexts] = {
#define TEXT(id, english) english,
#include "renderer/texts.def"
#undef TEXT
};

static_assert(sizeof kStringPacks / sizeof kStringPacks[0] == kLanguages);

std::uint16_t u16(const unsigned char* at) { return static_cast<std::uint16_t>(at[0] | at[1] << 8); }

}  // namespace

std::string_view own_text(Text id, std::uint32_t language) {
  const auto i = static_cast<std::uint32_t>(id);
  if (i >= kTexts || language >= kLanguages) return {};
  if (language == 0) return kEnglish[i];
  // The packs are made by the build from texts.def, but a stale or damaged one must not be
  // read past its end.
  const unsigned char* pack = kStringPacks[language];
  const std::uint32_t size = kStringPackSizes[language];
  // A pack whose count differs from this build's is refused whole, since its entries would no
  // longer line up with the ids.
  if (size < kHeader || u16(pack + 5) != kTexts || size < kHeader + 4 * kTexts) return {};
  const std::uint16_t offset = u16(pack + kHeader + 4 * i);
  const std::uint16_t length = u16(pack + kHeader + 4 * i + 2);
  const std::uint32_t body = kHeader + 4 * kTexts;
  // Offsets count from the body after the entry table, and kNone marks a text the language lacks.
  if (length == kNone || body + offset + length > size) return {};
  return {reinterpret_cast<const char*>(pack + body + offset), length};
}

std::string_view text(Text id, std::uint32_t language) {
  const std::string_view own = own_text(id, language);
  if (!own.empty()) return own;
  const auto i = static_cast<std::uint32_t>(id);
  return i < kTexts ? kEnglish[i] : std::string_view{};
}

std::string_view weekday_name(std::uint32_t weekday, std::uint32_t language) {
  // Weekday 3 reads the id three places after Text::Sun; 7 and above answer empty.
  return weekday < 7 ? text(static_cast<Text>(static_cast<std::uint32_t>(Text::Sun) + weekday), language)
                     : std::string_view{};
}

std::string_view month_name(std::uint32_t month, std::uint32_t language) {
  return month >= 1 && month <= 12 ? text(static_cast<Text>(static_cast<std::uint32_t>(Text::Jan) + month - 1), language)
                                   : std::string_view{};
}

}  // namespace tovik::renderer
