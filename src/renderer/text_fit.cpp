#include "renderer/text_fit.h"

namespace tovik::renderer {
namespace {

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";
// The longest text fitted: a card's text line of 40 characters, four bytes each, and more.
constexpr std::size_t kBuffer = 256;

std::size_t characters(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size(); ++count) font::next_code_point(text, at);
  return count;
}

}  // namespace

int draw_fitted(std::uint16_t* screen, int x, int baseline, std::string_view text, const TextStyle& style,
                int max_width, const font::Clip& clip) {
  if (text.empty()) return 0;
  int scale = style.scale < 1 ? 1 : style.scale;
  int width = font::measure(text, scale, style.bold);
  while (scale > 1 && width > max_width) width = font::measure(text, --scale, style.bold);
  char buffer[kBuffer];
  std::string_view shown = text.size() + kEllipsis.size() <= kBuffer ? text : text.substr(0, kBuffer - 8);
  std::size_t chars = characters(shown);
  while (width > max_width && chars > 1) {
    // Two characters go (the previous round's ellipsis among them) for one ellipsis; the kept
    // part is copied onto its own place when shown already lives in the buffer.
    std::size_t cut = 0;
    for (std::size_t kept = 0; kept + 2 < chars; ++kept) font::next_code_point(shown, cut);
    for (std::size_t i = 0; i < cut; ++i) buffer[i] = shown[i];
    for (std::size_t i = 0; i < kEllipsis.size(); ++i) buffer[cut + i] = kEllipsis[i];
    shown = std::string_view(buffer, cut + kEllipsis.size());
    chars = chars >= 2 ? chars - 1 : 1;
    width = font::measure(shown, scale, style.bold);
  }
  const int left = style.align == Align::Left ? x : style.align == Align::Center ? x - width / 2 : x - width;
  return font::draw(screen, left, baseline, shown, scale, style.bold, style.color, clip);
}

}  // namespace tovik::renderer
