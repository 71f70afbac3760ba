// The screens' words in the gadget's seven languages. English is built from texts.def; the
// others are packed from strings/<language>.txt at build time and embedded. A language without
// a text of its own shows the English one, never a blank.
#pragma once

#include <cstdint>
#include <string_view>

namespace tovik::renderer {

enum class Text : std::uint16_t {
#define TEXT(id, english) id,
#include "renderer/texts.def"
#undef TEXT
  Count,
};

std::string_view text(Text id, std::uint32_t language);
// A language's own text, or nothing when it has none (tests; the screens use text()).
std::string_view own_text(Text id, std::uint32_t language);
// Short names: weekday 0 Sunday to 6, month 1 to 12.
std::string_view weekday_name(std::uint32_t weekday, std::uint32_t language);
std::string_view month_name(std::uint32_t month, std::uint32_t language);

}  // namespace tovik::renderer
