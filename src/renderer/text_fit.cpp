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

struct Span {
  std::size_t from = 0, to = 0;
  std::string_view in(std::string_view text) const { return text.substr(from, to - from); }
};

bool is_space(char c) { return c == ' '; }

// Where the piece of text at `at` that a line may end after ends: a word, or a word's part up
// to a hyphen inside it. A sign written after a space ("moi !") belongs to the word before it:
// a line never starts with it.
std::size_t word_end(std::string_view text, std::size_t at) {
  const std::size_t start = at;
  while (true) {
    while (at < text.size() && !is_space(text[at])) {
      ++at;
      if (text[at - 1] == '-' && at - 1 > start && at < text.size() && !is_space(text[at])) return at;
    }
    std::size_t next = at;
    while (next < text.size() && is_space(text[next])) ++next;
    if (next == text.size() || std::string_view("!?:;").find(text[next]) == std::string_view::npos) return at;
    at = next;
  }
}

// Greedy breaking: answers the lines used, and whether the text ended within them (else the
// last line runs to the end of the text).
int break_lines(std::string_view text, int scale, bool bold, int max_width, Span* lines, int max_lines, bool& whole) {
  int count = 0;
  std::size_t at = 0;
  whole = true;
  while (true) {
    while (at < text.size() && is_space(text[at])) ++at;
    if (at >= text.size()) break;
    if (count == max_lines) {
      whole = false;
      lines[count - 1].to = text.size();
      break;
    }
    std::size_t end = word_end(text, at);  // a line holds its first word, however wide
    while (end < text.size()) {
      std::size_t next = end;
      while (next < text.size() && is_space(text[next])) ++next;
      const std::size_t word = word_end(text, next);
      if (word == next || font::measure(text.substr(at, word - at), scale, bold) > max_width) break;
      end = word;
    }
    lines[count++] = Span{at, end};
    at = end;
  }
  return count;
}

TextListener g_listener = nullptr;
void* g_listener_context = nullptr;

// draw_fitted without telling the listener.
int fitted(std::uint16_t* screen, int x, int baseline, std::string_view text, const TextStyle& style, int max_width,
           const font::Clip& clip) {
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

}  // namespace

void listen_to_texts(TextListener listener, void* context) {
  g_listener = listener;
  g_listener_context = context;
}

int draw_wrapped(std::uint16_t* screen, int x, int baseline, std::string_view text, const TextStyle& style,
                 int max_width, int max_lines) {
  constexpr int kMaxLines = 8;
  if (max_lines < 1) return 0;
  if (g_listener != nullptr && !text.empty()) g_listener(text, g_listener_context);
  if (max_lines > kMaxLines) max_lines = kMaxLines;
  Span lines[kMaxLines];
  int scale = style.scale < 1 ? 1 : style.scale;
  bool whole = true;
  int count = break_lines(text, scale, style.bold, max_width, lines, max_lines, whole);
  auto fits = [&] {
    if (!whole) return false;
    for (int i = 0; i < count; ++i)
      if (font::measure(lines[i].in(text), scale, style.bold) > max_width) return false;
    return true;
  };
  while (scale > 1 && !fits()) count = break_lines(text, --scale, style.bold, max_width, lines, max_lines, whole);
  TextStyle line_style = style;
  line_style.scale = scale;
  for (int i = 0; i < count; ++i)
    fitted(screen, x, baseline + i * wrapped_line_height(scale), lines[i].in(text), line_style, max_width, font::Clip{});
  return count;
}

int draw_fitted(std::uint16_t* screen, int x, int baseline, std::string_view text, const TextStyle& style,
                int max_width, const font::Clip& clip) {
  if (g_listener != nullptr && !text.empty()) g_listener(text, g_listener_context);
  return fitted(screen, x, baseline, text, style, max_width, clip);
}

}  // namespace tovik::renderer
