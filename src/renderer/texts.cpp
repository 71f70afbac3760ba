#include "renderer/texts.h"

namespace tovik::renderer {
namespace {

constexpr std::uint32_t kPortugueseBrazil = 1;
constexpr auto kTexts = static_cast<std::uint32_t>(Text::Count);

constexpr std::string_view kEnglish[kTexts] = {
    "Connecting", "Open Tovik Hub on your computer", "NEEDS YOU", "Asked permission", "Asked a question",
    "Finished", "Limit reset", "now at", "done in", "Sessions", "No sessions", "more", "Limits", "5h", "7d",
    "resets", "full at", "No usage yet", "min", "h",
};

constexpr std::string_view kPortuguese[kTexts] = {
    "Conectando", "Abra o Tovik Hub no computador", "PRECISA DE VOCÊ", "Pediu permissão", "Fez uma pergunta",
    "Terminou", "Limite renovado", "agora em", "feito em", "Sessões", "Nenhuma sessão", "mais", "Limites", "5h",
    "7d", "renova", "cheio às", "Sem uso ainda", "min", "h",
};

constexpr std::string_view kWeekdays[2][7] = {
    {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"},
    {"dom", "seg", "ter", "qua", "qui", "sex", "sáb"},
};

constexpr std::string_view kMonths[2][12] = {
    {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"},
    {"jan", "fev", "mar", "abr", "mai", "jun", "jul", "ago", "set", "out", "nov", "dez"},
};

std::uint32_t book(std::uint32_t language) { return language == kPortugueseBrazil ? 1 : 0; }

}  // namespace

std::string_view text(Text id, std::uint32_t language) {
  const auto i = static_cast<std::uint32_t>(id);
  if (i >= kTexts) return {};
  return book(language) == 1 ? kPortuguese[i] : kEnglish[i];
}

std::string_view weekday_name(std::uint32_t weekday, std::uint32_t language) {
  return weekday < 7 ? kWeekdays[book(language)][weekday] : std::string_view{};
}

std::string_view month_name(std::uint32_t month, std::uint32_t language) {
  return month >= 1 && month <= 12 ? kMonths[book(language)][month - 1] : std::string_view{};
}

}  // namespace tovik::renderer
