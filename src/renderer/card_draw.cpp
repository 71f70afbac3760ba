// Card drawing: the header band, then each item in its share of the screen, laid out as the
// page's preview lays a card out, with the widget effects driven by the time since the card
// appeared. Integers throughout, so both builds paint the same bits.
#include <cstdint>
#include <string_view>

#include "renderer/card.h"
#include "renderer/font.h"
#include "renderer/gfx.h"
#include "renderer/mesh.h"
#include "renderer/module.h"
#include "renderer/text_fit.h"
#include "renderer/trig.h"

namespace tovik::renderer {
namespace {

using gfx::Color;

constexpr Color kThemeBg = gfx::from_hex(0x0b0b0d);
constexpr Color kTextColor = gfx::from_hex(0xeeeeee);
constexpr Color kMuted = gfx::from_hex(0xaaaaaa);
constexpr Color kTrack = gfx::from_hex(0x262629);
constexpr Color kAmber = gfx::from_hex(0xf5a524);
constexpr Color kBlue = gfx::from_hex(0x60a5fa);
constexpr Color kGreen = gfx::from_hex(0x4ade80);

constexpr std::uint32_t kBandAlpha = 199;  // 0.78 of 255
constexpr int kSide = 12;
constexpr int kHeaderBaseline = 20;
constexpr int kAreaTop = 38;
constexpr int kAreaHeight = 192;
constexpr int kRowGap = 12;
constexpr int kInner = gfx::kSize - 2 * kSide;

constexpr std::uint32_t kIntroMs = 600;
constexpr std::uint32_t kPulseMs = 800;
constexpr std::uint32_t kPulsePeriodMs = 1600;
constexpr std::uint32_t kBlinkMs = 500;
constexpr std::uint32_t kTickerPxPerS = 30;
constexpr int kTickerGap = 24;
constexpr std::uint32_t kEaseOne = 65536;

// Room for the longest text the card holds plus an ellipsis.
constexpr std::uint32_t kTextBuffer = kTextChars * 4 + 8;

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";

struct Box {
  int x, y, w, h;
};

int max_of(int a, int b) { return a > b ? a : b; }
int min_of(int a, int b) { return a < b ? a : b; }

// Halves round up, as the page's rounding does.
int round_div(std::int64_t num, std::int64_t den) {
  const std::int64_t twice = 2 * num + den;
  const std::int64_t q = twice / (2 * den);
  return static_cast<int>(twice % (2 * den) < 0 ? q - 1 : q);
}

// Code points above 0xFFFF count as two units (a surrogate pair), so text budgets are measured in
// UTF-16 units rather than bytes or code points.
std::uint32_t utf16_units(std::string_view s) {
  std::uint32_t units = 0;
  for (std::size_t at = 0; at < s.size();) units += font::next_code_point(s, at) > 0xFFFF ? 2 : 1;
  return units;
}

// Bytes of the longest start of s that takes at most units UTF-16 units.
std::size_t prefix_bytes(std::string_view s, std::uint32_t units) {
  // Stops before the first code point that would overrun, so the answer is always a code point
  // boundary. With "ab", a four-byte character and "c", and 3 units, it answers 2.
  std::size_t at = 0;
  std::uint32_t used = 0;
  while (at < s.size()) {
    std::size_t next = at;
    const std::uint32_t n = font::next_code_point(s, next) > 0xFFFF ? 2 : 1;
    if (used + n > units) break;
    used += n;
    at = next;
  }
  return at;
}

// Copies a and b into out (capacity bytes), cutting what does not fit.
std::string_view join(std::string_view a, std::string_view b, char* out, std::size_t capacity) {
  // The answer views out, so it is valid only while out is.
  std::size_t n = 0;
  for (const char c : a) {
    if (n < capacity) out[n++] = c;
  }
  for (const char c : b) {
    if (n < capacity) out[n++] = c;
  }
  return {out, n};
}

// A longer text becomes its first budget - 1 units and an ellipsis.
std::string_view ellipsize(std::string_view s, std::uint32_t budget, char* out, std::size_t capacity) {
  // A text that fits comes back as s itself, not copied. Otherwise the view is into out: budget 5
  // turns "abcdefg" into "abcd" plus the ellipsis, and budget 0 gives the ellipsis alone.
  if (utf16_units(s) <= budget) return s;
  return join(s.substr(0, prefix_bytes(s, budget > 0 ? budget - 1 : 0)), kEllipsis, out, capacity);
}

// A text of a type size in pixels, fitted into max_w.
void draw_text(std::uint16_t* screen, int x, int baseline, std::string_view text, int size, bool bold, Color color,
               Align align, int max_w, const font::Clip& clip = font::Clip{}) {
  draw_fitted(screen, x, baseline, text, TextStyle{font::scale_for(size), bold, color, align}, max_w, clip);
}

int percent_text(std::uint32_t value, char* out) {
  // value is in kValueOne units, so one percent is 100 units and the +50 rounds halves up: 4,950
  // shows "50%". Digits are gathered lowest first, then reversed. At most four digits and '%' are
  // written, so out needs five bytes; callers pass eight.
  std::uint32_t pct = (value + 50) / 100;
  char digits[4];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + pct % 10);
    pct /= 10;
  } while (pct != 0 && n < 4);
  int length = 0;
  while (n > 0) out[length++] = digits[--n];
  out[length++] = '%';
  return length;
}

Color gauge_color(const CardLeaf& leaf) {
  // With no named colour, bars are blue, sparks green, and rings and every other kind amber.
  if (leaf.has_color) return leaf.color;
  return leaf.kind == LeafKind::Bar ? kBlue : leaf.kind == LeafKind::Spark ? kGreen : kAmber;
}

Color value_color(const CardLeaf& leaf) { return leaf.has_color ? leaf.color : kTextColor; }

std::uint32_t eased(std::uint32_t value, std::uint32_t fx_ms) {
  // Scales value by the eased fraction, rounded to nearest. At 300 ms the fraction is
  // 57,344/65,536, so a full 10,000 shows as 8,750, which is 88%.
  return static_cast<std::uint32_t>((std::uint64_t{value} * ease_out(fx_ms) + kEaseOne / 2) / kEaseOne);
}

// r is the outer radius, and the stroke runs width pixels inward. This is why the stroke's middle
// is taken as 2r - width in halves.
struct Ring {
  int cx, cy, r, width;
};

// Track, then the value clockwise from the top with round ends.
void draw_ring(std::uint16_t* screen, const Ring& ring, std::uint32_t value, Color color) {
  gfx::draw_arc(screen, ring.cx, ring.cy, ring.r, ring.width, 0, kTurn, kTrack);
  if (value == 0) return;
  // Angles are in kTurn units per whole turn. Because screen y grows downward, three quarters of a
  // turn points up, and growing angles run clockwise from there.
  const std::int32_t top = kTurn * 3 / 4;
  std::int32_t span = static_cast<std::int32_t>((std::int64_t{value} * kTurn + kValueOne / 2) / kValueOne);
  // A value too small to round to any angle still shows a sliver.
  if (span < 1) span = 1;
  gfx::draw_arc(screen, ring.cx, ring.cy, ring.r, ring.width, top, span, color);
  // A full ring has no ends to cap.
  if (span >= kTurn) return;
  const int mid2 = 2 * ring.r - ring.width;  // twice the radius of the stroke's middle
  const int cap = ring.width / 2;
  // Each end of the arc gets a round cap: a disc of half the stroke width, centred on the stroke's
  // middle.
  for (const std::int32_t a : {top, top + span}) {
    const int ex = ring.cx + round_div(std::int64_t{cos_turn(a)} * mid2, 2 * std::int64_t{kTrigOne});
    const int ey = ring.cy + round_div(std::int64_t{sin_turn(a)} * mid2, 2 * std::int64_t{kTrigOne});
    gfx::fill_circle(screen, ex, ey, cap, color);
  }
}

void draw_orbit_dot(std::uint16_t* screen, const Ring& ring, std::uint32_t speed_milli, std::uint32_t fx_ms) {
  // speed_milli is degrees per second × 1,000, so dividing by 1,000 ms × 360 × 1,000 gives turns.
  // At the default 90,000, after 1,000 ms the dot has gone a quarter turn from the top.
  const std::uint64_t turned = std::uint64_t{fx_ms} * speed_milli * kTurn / 360000000ULL;
  const std::int32_t a = static_cast<std::int32_t>((kTurn * 3 / 4 + turned) % kTurn);
  // The dot is nine tenths of the stroke width, rounded, and at least 4 px.
  const int size = max_of(4, (9 * ring.width + 5) / 10);
  const std::int64_t k = kTrigOne;
  const std::int64_t mid2 = 2 * ring.r - ring.width;
  // The position is worked out in doubled kTrigOne fixed point and gives the dot's top-left
  // corner. Subtracting half the size centres the dot on the stroke's middle.
  const int x = round_div(2 * k * ring.cx + cos_turn(a) * mid2 - k * size, 2 * k);
  const int y = round_div(2 * k * ring.cy + sin_turn(a) * mid2 - k * size, 2 * k);
  gfx::fill_round_rect(screen, x, y, size, size, size / 2, kTextColor);
}

void draw_big(std::uint16_t* screen, const CardLeaf& leaf, const Box& b, bool large, std::uint32_t fx_ms) {
  const bool labelled = leaf.label.length > 0;
  const int m = b.y + b.h / 2;
  // The type size is 62% of the box height, or 50% with a label under it, clamped to 18..44
  // (18..64 for a lone item). The baseline sits below the middle by 36% of the size (22% if
  // labelled). For a lone unlabelled item 192 px high: 119 clamps to 64, and the baseline is m +
  // 23.
  const int size = max_of(18, min_of(large ? 64 : 44, round_div(std::int64_t{b.h} * (labelled ? 50 : 62), 100)));
  const int baseline = m + round_div(std::int64_t{size} * (labelled ? 22 : 36), 100);
  char rolled[kTextBuffer];
  std::string_view value = leaf.text.view();
  // Counting swaps in the rolled text held in the local buffer, so value must not outlive this
  // call.
  if (leaf.fx == CardFx::Count) value = {rolled, count_text(value, fx_ms, rolled, sizeof rolled)};
  draw_text(screen, b.x + b.w / 2, baseline, value, size, true, value_color(leaf), Align::Center, b.w - 4);
  if (labelled) {
    draw_text(screen, b.x + b.w / 2, baseline + 18, leaf.label.view(), 12, false, kMuted, Align::Center, b.w - 4);
  }
}

// The ring is returned so that draw_cell can place the orbit dot on the same geometry.
Ring draw_ring_leaf(std::uint16_t* screen, const CardLeaf& leaf, const Box& b, bool large, std::uint32_t value) {
  const bool labelled = leaf.label.length > 0;
  const int m = b.y + b.h / 2;
  char pct[8];
  const std::string_view pct_text(pct, static_cast<std::size_t>(percent_text(value, pct)));
  Ring ring{};
  if (large) {
    // The large radius leaves room for the label below (16 px, else 6), keeps 6 px from the sides,
    // and is capped at 70. An unlabelled box 192 px high gives r = 70 and a stroke of 14.
    ring.r = min_of(min_of(b.h / 2 - (labelled ? 16 : 6), b.w / 2 - 6), 70);
    ring.cx = b.x + b.w / 2;
    ring.cy = labelled ? m - 10 : m;
    ring.width = max_of(5, round_div(2 * ring.r, 10));
    draw_ring(screen, ring, value, gauge_color(leaf));
    draw_text(screen, ring.cx, ring.cy + round_div(18 * ring.r, 100), pct_text, max_of(12, round_div(ring.r, 2)),
              true, kTextColor, Align::Center, 3 * ring.r / 2);
    if (labelled) {
      draw_text(screen, ring.cx, ring.cy + ring.r + 18, leaf.label.view(), 12, false, kMuted, Align::Center,
                b.w - 4);
    }
  } else {
    // In quarter pixels, as the box's quarter width need not be whole.
    const int quarters = max_of(40, min_of(min_of(4 * (b.h / 2 - 4), b.w), 160));
    // Compact rings take a radius of min(h/2 - 4, w/4), clamped to 10..40 px. A box 96 high and
    // 100 wide gives 100 quarters, so r = 25, and the ring touches the box's left side plus 2.
    ring.r = round_div(quarters, 4);
    ring.cx = b.x + ring.r + 2;
    ring.cy = m;
    ring.width = max_of(4, round_div(22 * ring.r, 100));
    draw_ring(screen, ring, value, gauge_color(leaf));
    draw_text(screen, ring.cx, m + round_div(2 * ring.r, 10), pct_text, max_of(10, round_div(ring.r, 2)), true,
              kTextColor, Align::Center, 16 * ring.r / 10);
    if (labelled) {
      // The label sits right of the ring and gets whatever width is left.
      draw_text(screen, ring.cx + ring.r + 10, m + 5, leaf.label.view(), 13, false, kMuted, Align::Left,
                b.w - 2 * ring.r - 14);
    }
  }
  return ring;
}

void draw_bar(std::uint16_t* screen, const CardLeaf& leaf, const Box& b, bool large, std::uint32_t value) {
  const int thickness = large ? 14 : 10;
  const int top = b.y + b.h / 2 + 2;
  char pct[8];
  const std::string_view pct_text(pct, static_cast<std::size_t>(percent_text(value, pct)));
  // Above the bar, the label takes the left part and the percentage the right 44 px.
  draw_text(screen, b.x, top - 8, leaf.label.view(), 12, false, kMuted, Align::Left, b.w - 44);
  draw_text(screen, b.x + b.w, top - 8, pct_text, 12, true, kTextColor, Align::Right, 44);
  gfx::fill_round_rect(screen, b.x, top, b.w, thickness, thickness / 2, kTrack);
  // The fill width is proportional to value: a 200 px bar at 2,500 fills 50 px over the track.
  const int fill = round_div(std::int64_t{b.w} * value, kValueOne);
  gfx::fill_round_rect(screen, b.x, top, fill, thickness, thickness / 2, gauge_color(leaf));
}

void draw_text_leaf(std::uint16_t* screen, const CardLeaf& leaf, const Box& b, std::uint32_t fx_ms) {
  const int m = b.y + b.h / 2;
  const std::string_view value = leaf.text.view();
  const Color color = value_color(leaf);
  constexpr int kSize = 14;
  if (leaf.fx == CardFx::Ticker) {
    const int width = font::measure(value, font::scale_for(kSize), false);
    // Only a text wider than the box (less 4 px) scrolls.
    if (width > b.w - 4) {
      // One line running left through the box, its start following its end round.
      const int period = width + kTickerGap;
      // shift is the distance moved, wrapped at one text width plus the gap. With a 300 px text,
      // period 324, the shift at 5,000 ms is 150.
      const int shift = static_cast<int>(std::uint64_t{fx_ms} * kTickerPxPerS / 1000 % static_cast<std::uint32_t>(period));
      // The clip is the box cut to the screen, so the copies never paint outside their cell.
      const font::Clip clip{max_of(b.x, 0), max_of(b.y, 0), min_of(b.x + b.w, gfx::kSize), min_of(b.y + b.h, gfx::kSize)};
      // A second copy drawn one period later fills in behind the first as it leaves on the left.
      for (int copy = 0; copy < 2; ++copy) {
        font::draw(screen, b.x + 2 - shift + copy * period, m + 5, value, font::scale_for(kSize), false, color, clip);
      }
      return;
    }
    // A ticker is one line: one that fits stands still rather than wrapping.
    draw_text(screen, b.x + b.w / 2, m + 5, value, kSize, false, color, Align::Center, b.w - 4);
    return;
  }
  // About one UTF-16 unit per 7.4 px of width, at least 8: a 216 px box allows 29 units.
  const std::uint32_t budget = static_cast<std::uint32_t>(max_of(8, b.w * 10 / 74));
  std::string_view lines[2];
  int count = 1;
  char second[kTextBuffer];
  if (utf16_units(value) <= budget) {
    lines[0] = value;
  } else {
    // Whole words while they fit; what is left goes on a second line, cut with an ellipsis.
    std::size_t taken = 0;  // bytes of the words taken
    std::uint32_t used = 0;
    std::size_t at = 0;
    // Words are split at single spaces; the first word is counted without a leading space. If even
    // the first word is over budget, used and taken stay 0 and the hard cut below is used.
    while (at <= value.size()) {
      std::size_t space = value.find(' ', at);
      if (space == std::string_view::npos) space = value.size();
      const std::uint32_t word = utf16_units(value.substr(at, space - at));
      const std::uint32_t next = taken == 0 && used == 0 ? word : used + 1 + word;
      if (next > budget) break;
      used = next;
      taken = space;
      at = space + 1;
      if (space == value.size()) break;
    }
    std::string_view rest;
    if (used > 0 || taken > 0) {
      lines[0] = value.substr(0, taken);
      // Skips the space that ended the first line.
      rest = taken < value.size() ? value.substr(taken + 1) : std::string_view{};
    } else {
      const std::size_t cut = prefix_bytes(value, budget);
      lines[0] = value.substr(0, cut);
      rest = value.substr(cut);
    }
    if (!rest.empty()) {
      lines[1] = ellipsize(rest, budget, second, sizeof second);
      count = 2;
    }
  }
  // Lines are 18 px apart, and a pair is lifted 9 px to stay centred. With m = 134, one line sits
  // at 139, and two sit at 130 and 148.
  const int first = m - (count - 1) * 9 + 5;
  for (int i = 0; i < count; ++i) {
    draw_text(screen, b.x + b.w / 2, first + 18 * i, lines[i], kSize, false, color, Align::Center, b.w - 4);
  }
}

void draw_spark(std::uint16_t* screen, const CardLeaf& leaf, const Box& b, std::uint32_t fx_ms) {
  const bool labelled = leaf.label.length > 0;
  const int top = b.y + (labelled ? 18 : 4);
  const int bottom = b.y + b.h - 4;
  // Fewer than two samples make a flat line at the one sample, or at 0.
  std::int64_t flat[2] = {0, 0};
  const std::int64_t* values = leaf.values;
  int count = leaf.value_count;
  if (count < 2) {
    flat[0] = flat[1] = count == 1 ? leaf.values[0] : 0;
    values = flat;
    count = 2;
  }
  // The series is scaled so its lowest sample touches bottom and its highest touches top.
  std::int64_t low = values[0], high = values[0];
  for (int i = 1; i < count; ++i) {
    low = values[i] < low ? values[i] : low;
    high = values[i] > high ? values[i] : high;
  }
  // A flat series divides by kValueOne instead of zero, which puts every point on the bottom line.
  const std::int64_t span = high > low ? high - low : kValueOne;
  int offset = 0;
  if (leaf.fx == CardFx::Slide && fx_ms < kIntroMs) {
    // The line comes in from the right by one step, easing to rest.
    offset = round_div(std::int64_t{kEaseOne - ease_out(fx_ms)} * (b.w - 4), std::int64_t{kEaseOne} * (count - 1));
  }
  if (labelled) draw_text(screen, b.x, b.y + 13, leaf.label.view(), 12, false, kMuted, Align::Left, b.w);
  const Color color = gauge_color(leaf);
  const int right = b.x + b.w;
  int px = 0, py = 0;
  bool have = false;
  for (int i = 0; i < count; ++i) {
    const int x = b.x + 2 + round_div(std::int64_t{i} * (b.w - 4), count - 1) + offset;
    // Samples saturate at ±10^14, so a difference times the box height stays well inside int64.
    const std::int64_t rise = (values[i] - low) * (bottom - top);
    // Rounds to nearest with exact halves going down, then measures up from bottom.
    const int y = bottom - static_cast<int>((2 * rise + span - 1) / (2 * span));
    // Points pushed beyond the right edge by the slide are left out.
    if (x > right) break;
    if (have) gfx::draw_line(screen, px, py, x, y, 2, color);
    px = x;
    py = y;
    have = true;
  }
  // The end mark sits on the last sample, held inside the box while the line slides.
  const int last_x = b.x + 2 + (b.w - 4);
  const std::int64_t rise = (values[count - 1] - low) * (bottom - top);
  const int last_y = bottom - static_cast<int>((2 * rise + span - 1) / (2 * span));
  // The mark is clamped so that it stays within the box's right edge during the slide.
  gfx::fill_round_rect(screen, min_of(last_x - 3 + offset, right - 6), last_y - 3, 6, 6, 3, color);
}

std::uint32_t mix(std::uint32_t v) {
  // Scrambles the bits with xor-shifts and wrapping multiplications. The same input always gives
  // the same output, which draw_rain relies on.
  v ^= v >> 16;
  v *= 0x7FEB352Du;
  v ^= v >> 15;
  v *= 0x846CA68Bu;
  v ^= v >> 16;
  return v;
}

// A few drops falling through the box; where each falls is a hash of the drop and of how many
// times it has fallen, so a given time always shows the same picture.
void draw_rain(std::uint16_t* screen, const Box& b, Color color, std::uint32_t fx_ms) {
  constexpr std::uint32_t kDrops = 6;
  constexpr int kLength = 6;
  // The column is taken modulo b.w - 4, which must be positive.
  if (b.w <= 4 || b.h <= 0) return;
  const auto travel = static_cast<std::uint32_t>(b.h + kLength);
  for (std::uint32_t k = 0; k < kDrops; ++k) {
    // Each drop's seed fixes its speed (50..119 px/s) and its starting place in the fall.
    const std::uint32_t seed = mix(k + 1);
    const std::uint32_t speed = 50 + seed % 70;  // pixels per second
    const std::uint64_t fallen = std::uint64_t{fx_ms} * speed / 1000 + seed % travel;
    // Every time a drop wraps past the bottom, cycle goes up by one, so hashing it with the seed
    // picks a new column for each fall.
    const auto cycle = static_cast<std::uint32_t>(fallen / travel);
    // travel includes the drop's 6 px length, so a drop starts just above the box and leaves fully
    // below it. The lines after clip it to the box vertically.
    const int y = b.y - kLength + static_cast<int>(fallen % travel);
    const int x = b.x + 2 + static_cast<int>(mix(seed ^ (cycle * 0x9E3779B9u)) % static_cast<std::uint32_t>(b.w - 4));
    const int y0 = max_of(y, b.y), y1 = min_of(y + kLength, b.y + b.h);
    if (y1 > y0) gfx::fill_rect(screen, x, y0, 2, y1 - y0, color);
  }
}

void draw_cell(std::uint16_t* screen, const CardLeaf& leaf, const Box& b, bool large, std::uint32_t fx_ms) {
  // Blink hides the whole cell during every odd half-second.
  if (leaf.fx == CardFx::Blink && (fx_ms / kBlinkMs) % 2 == 1) return;
  const Color accent = gauge_color(leaf);
  if (leaf.fx == CardFx::Pulse) {
    const std::uint32_t phase = fx_ms % kPulsePeriodMs;
    if (phase < kPulseMs) {
      // 0.28 of full strength, fading out.
      const std::uint32_t alpha = (714 * (kPulseMs - phase) + 4000) / 8000;
      gfx::fill_round_rect(screen, b.x - 4, b.y + 2, b.w + 8, b.h - 4, 10, accent, alpha);
    }
  }
  // Sweep eases the gauge value up from 0; only rings and bars read it.
  const std::uint32_t value = leaf.fx == CardFx::Sweep ? eased(leaf.value, fx_ms) : leaf.value;
  switch (leaf.kind) {
    case LeafKind::Big:
      draw_big(screen, leaf, b, large, fx_ms);
      break;
    case LeafKind::Ring: {
      const Ring ring = draw_ring_leaf(screen, leaf, b, large, value);
      if (leaf.fx == CardFx::Orbit) draw_orbit_dot(screen, ring, leaf.speed_milli, fx_ms);
      break;
    }
    case LeafKind::Bar:
      draw_bar(screen, leaf, b, large, value);
      break;
    case LeafKind::Text:
      draw_text_leaf(screen, leaf, b, fx_ms);
      break;
    case LeafKind::Spark:
      draw_spark(screen, leaf, b, fx_ms);
      break;
  }
  // Rain is drawn last, over the widget.
  if (leaf.fx == CardFx::Rain) draw_rain(screen, b, accent, fx_ms);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::uint32_t ease_out(std::uint32_t fx_ms) {
  // The cubic ease-out is 1 - (1 - t)³ in 65,536ths. At 0 ms it is 0, at 300 ms rest is 32,768 and
  // the answer is 57,344, and from 600 ms on it holds at 65,536.
  if (fx_ms >= kIntroMs) return kEaseOne;
  const std::uint64_t rest = kEaseOne - std::uint64_t{fx_ms} * kEaseOne / kIntroMs;
  return static_cast<std::uint32_t>(kEaseOne - rest * rest * rest / (std::uint64_t{kEaseOne} * kEaseOne));
}

std::uint32_t count_text(std::string_view value, std::uint32_t fx_ms, char* out, std::uint32_t capacity) {
  const auto copy_whole = [&] {
    std::uint32_t n = 0;
    for (const char c : value) {
      if (n < capacity) out[n++] = c;
    }
    return n;
  };
  // Once the intro is over, or when there are no digits, the text is copied unchanged.
  if (fx_ms >= kIntroMs) return copy_whole();
  // One run of digits (dots and commas inside it), the rest around it free of digits.
  std::size_t first = value.size(), last = 0;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (!is_digit(value[i])) continue;
    if (first == value.size()) first = i;
    last = i;
  }
  if (first == value.size()) return copy_whole();
  std::uint64_t target = 0;
  std::uint32_t digit_count = 0;
  // The separator found with k digits to its right, for each k.
  char separator_at[kTextChars + 1] = {};
  std::int32_t decimals = -1;
  // Scanning from the right records each '.' or ',' by how many digits lie to its right. The
  // rightmost one sets decimals. Any other character between the digits gives up and shows the
  // text whole.
  for (std::size_t i = last + 1; i-- > first;) {
    const char c = value[i];
    if (is_digit(c)) {
      ++digit_count;
      continue;
    }
    if (c != '.' && c != ',') return copy_whole();
    if (digit_count <= kTextChars) separator_at[digit_count] = c;
    if (decimals < 0) decimals = static_cast<std::int32_t>(digit_count);
  }
  // 2^53 - 1 is the largest integer a double holds exactly; larger numbers show whole.
  constexpr std::uint64_t kSafe = (std::uint64_t{1} << 53) - 1;
  for (std::size_t i = first; i <= last; ++i) {
    if (!is_digit(value[i])) continue;
    target = target * 10 + static_cast<std::uint64_t>(value[i] - '0');
    if (target > kSafe) return copy_whole();
  }
  // A '-' just before the digits is dropped from the prefix and redrawn by the roll, so a roll
  // that rounds to 0 shows no sign.
  const bool negative = first > 0 && value[first - 1] == '-';
  const std::size_t prefix_end = negative ? first - 1 : first;
  // Rounded as the page rounds, halves upwards, for negative numbers too.
  const std::int64_t signed_target = negative ? -static_cast<std::int64_t>(target) : static_cast<std::int64_t>(target);
  const std::int64_t rolled = round_div(signed_target * ease_out(fx_ms), kEaseOne);
  std::uint64_t magnitude = rolled < 0 ? static_cast<std::uint64_t>(-rolled) : static_cast<std::uint64_t>(rolled);
  // The digit count is kept so that a decimal's leading zero survives: "0.5" rolls through "0.3".
  // A last separator with exactly three digits after it is read as grouping, so it keeps no extra
  // digits.
  const std::uint32_t min_digits = decimals > 0 && decimals != 3 ? static_cast<std::uint32_t>(decimals) + 1 : 1;

  // Built backwards, then written out in order.
  char reversed[2 * kTextChars + 24];
  std::uint32_t n = 0;
  // Separators go back at their recorded digit positions, so grouping marks beyond a shorter
  // rolled number drop out. "$1,234.5k" at 300 ms rolls 12,345 to 10,802 and reads "$1,080.2k".
  for (std::uint32_t placed = 0; magnitude != 0 || placed < min_digits; ++placed) {
    if (placed > 0 && placed <= kTextChars && separator_at[placed] != 0) reversed[n++] = separator_at[placed];
    reversed[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  }
  if (rolled < 0) reversed[n++] = '-';
  std::uint32_t length = 0;
  const auto put = [&](char c) {
    if (length < capacity) out[length++] = c;
  };
  for (std::size_t i = 0; i < prefix_end; ++i) put(value[i]);
  while (n > 0) put(reversed[--n]);
  for (std::size_t i = last + 1; i < value.size(); ++i) put(value[i]);
  return length;
}

void draw_card(const Card& card, std::string_view tool, std::uint32_t fx_ms, std::uint16_t* screen) {
  // The band covers the top 30 px at 199/255 opacity over whatever the screen already holds.
  gfx::fill_rect(screen, 0, 0, gfx::kSize, 30, kThemeBg, kBandAlpha);
  std::size_t tool_end = 0;
  // The tool text is cut to kToolChars code points before any drawing.
  for (std::uint32_t chars = 0; tool_end < tool.size() && chars < kToolChars; ++chars) {
    font::next_code_point(tool, tool_end);
  }
  tool = tool.substr(0, tool_end);
  const bool titled = card.title.length > 0;
  if (titled) {
    // When a tool shares the header, the title gets 128 px and the tool 84 px; alone, either gets
    // the full inner width.
    draw_text(screen, kSide, kHeaderBaseline, card.title.view(), 13, true, kTextColor, Align::Left,
              tool.empty() ? kInner : 128);
  }
  if (!tool.empty()) {
    draw_text(screen, gfx::kSize - kSide, kHeaderBaseline, tool, 11, false, kMuted, Align::Right, titled ? 84 : kInner);
  }

  if (card.item_count == 0) return;
  const int n = card.item_count;
  // The 192 px area is shared equally. Each top is rounded separately from 38 + i × 192 / n, so
  // the slots abut: for n = 3 the tops are 38, 102 and 166, each 64 high.
  const int height = round_div(kAreaHeight, n);
  for (int i = 0; i < n; ++i) {
    const CardItem& item = card.items[i];
    const int top = round_div(std::int64_t{kAreaTop} * n + std::int64_t{i} * kAreaHeight, n);
    switch (item.kind) {
      case ItemKind::Row: {
        // Two leaves split the inner width minus a 12 px gap and use the compact layouts.
        const int width = item.leaf_count == 2 ? (kInner - kRowGap) / 2 : kInner;
        for (int j = 0; j < item.leaf_count; ++j) {
          draw_cell(screen, item.leaves[j], Box{kSide + j * (width + kRowGap), top, width, height}, false, fx_ms);
        }
        break;
      }
      case ItemKind::Mesh: {
        // A mesh item with no mesh on the card leaves its slot empty.
        if (!card.has_mesh) break;
        std::int32_t turn_x = 0, turn_y = 0;
        mesh_effect_turns(card.mesh, fx_ms, turn_x, turn_y);
        // The mesh is centred in its slot, sized to the smaller of the inner width and the slot
        // height.
        draw_mesh(card.mesh, turn_x, turn_y, kSide + kInner / 2, top + height / 2, min_of(kInner, height), screen);
        break;
      }
      case ItemKind::Leaf:
        // A lone leaf gets the large layouts.
        draw_cell(screen, item.leaves[0], Box{kSide, top, kInner, height}, n == 1, fx_ms);
        break;
    }
  }
}

bool card_effects_running(const Card& card, std::uint32_t fx_ms) {
  // Both loops are also bounded by the array sizes, whatever the counts say.
  for (std::uint32_t i = 0; i < card.item_count && i < kCardItemsMax; ++i) {
    const CardItem& item = card.items[i];
    if (item.kind == ItemKind::Mesh && card.has_mesh && card.mesh.fx != MeshFx::None) return true;
    for (std::uint32_t j = 0; j < item.leaf_count && j < 2; ++j) {
      switch (item.leaves[j].fx) {
        case CardFx::None:
          break;
        case CardFx::Sweep:
        case CardFx::Count:
        case CardFx::Slide:
          // Sweep, count and slide stop at 600 ms; the other effects loop and so always report
          // running.
          if (fx_ms < kIntroMs) return true;
          break;
        default:
          return true;
      }
    }
  }
  return false;
}

}  // namespace tovik::renderer
