/*
 * Reads a JSON effect description into an Effect and, each frame, draws that effect of a square
 * layer onto the screen. read accepts an object whose fx names one of six effects and whose known
 * integer keys are clamped into their ranges. apply first copies the whole layer, then resamples
 * only the region, using the clock for phase or travel. All sampling wraps coordinates onto the
 * layer, so it tiles in every direction.
 */
#include "renderer/mode7.h"

#include <cstddef>
#include <iterator>
#include <string_view>

#include "renderer/gfx.h"
#include "renderer/json_reader.h"
#include "renderer/trig.h"

namespace tovik::renderer::mode7 {
namespace {

constexpr std::int32_t kSide = gfx::kSize;
constexpr std::int64_t kOne16 = 65536;  // 1.0 in 16.16 fixed point

constexpr std::string_view kFxNames[] = {"none", "rotate", "zoom", "perspective", "wave", "scroll"};

// A known integer key, the Effect field it sets, and the range its value is clamped into.
struct IntKey {
  std::string_view key;
  std::int32_t Effect::*field;
  std::int32_t lo;
  std::int32_t hi;
};

// Values outside a range are clamped, not refused: speed 1000 becomes 720.
constexpr IntKey kKeys[] = {
    {"speed", &Effect::speed, -720, 720}, {"amplitude", &Effect::amplitude, 0, 900},
    {"zoom", &Effect::zoom, 250, 4000},   {"period", &Effect::period, 8, 240},
    {"cx", &Effect::cx, 0, 239},          {"cy", &Effect::cy, 0, 239},
};

constexpr IntKey kRegionKeys[] = {
    {"x", &Effect::x, 0, 232}, {"y", &Effect::y, 0, 232}, {"w", &Effect::w, 8, 240}, {"h", &Effect::h, 8, 240}};

bool integer_of(const JsonText& json, const JsonValue& value, std::int64_t& out) {
  JsonNumber number;
  return value.type == JsonType::Number && json.number(value, number) && number.integer(out);
}

std::int32_t clamp(std::int64_t v, std::int32_t lo, std::int32_t hi) {
  return static_cast<std::int32_t>(v < lo ? lo : v > hi ? hi : v);
}

// One member against the known integer keys: false when a known key holds anything but an
// integer; other keys are skipped.
bool read_int(const JsonText& json, const JsonValue& key, const JsonValue& value, const IntKey* keys,
              std::size_t count, Effect& e) {
  for (std::size_t i = 0; i < count; ++i) {
    if (!json.string_is(key, keys[i].key)) continue;
    std::int64_t v = 0;
    if (!integer_of(json, value, v)) return false;
    e.*keys[i].field = clamp(v, keys[i].lo, keys[i].hi);
    return true;
  }
  return true;
}

// Quotient rounded towards minus infinity: -7 ÷ 2 gives -4, where plain division gives -3.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if (a % b != 0 && a < 0) --q;
  return q;
}

// a ÷ b rounded to the nearest whole number (halves up), for b > 0.
std::int64_t div_round(std::int64_t a, std::int64_t b) { return floor_div(2 * a + b, 2 * b); }

// Maps any coordinate onto [0, kSide): -1 becomes kSide - 1.
std::int32_t wrap(std::int64_t v) {
  if (v >= 0 && v < kSide) return static_cast<std::int32_t>(v);  // most samples: no division
  const std::int64_t m = v % kSide;
  return static_cast<std::int32_t>(m < 0 ? m + kSide : m);
}

// Nearest whole pixel of a 16.16 coordinate, wrapped onto the layer.
std::int32_t pixel16(std::int64_t v) { return wrap((v + kOne16 / 2) >> 16); }

// The effect's phase in 1/1,024 turns: speed degrees per second over clock_ms.
std::int32_t phase_turns(std::int32_t speed, std::uint32_t clock_ms) {
  // Example: speed 90 over 1,000 ms gives 90 × 1,000 × 1,024 ÷ 360,000 = 256, a quarter turn.
  const std::int64_t turns = div_round(static_cast<std::int64_t>(speed) * clock_ms * kTurn, 360 * 1000);
  return static_cast<std::int32_t>(turns % kTurn);
}

// Pixels travelled along dir at speed pixels per second, in 16.16, split into x and y.
void travel16(const Effect& e, std::uint32_t clock_ms, std::int64_t& tx, std::int64_t& ty) {
  // dir degrees become 1/1,024 turns; speed in pixels per second times milliseconds gives
  // thousandths of a pixel, so speed 60 over 500 ms travels 30,000, that is 30 pixels.
  const std::int32_t dir = static_cast<std::int32_t>(div_round(static_cast<std::int64_t>(e.dir) * kTurn, 360));
  const std::int64_t distance = static_cast<std::int64_t>(e.speed) * clock_ms;  // thousandths of a pixel
  tx = div_round(distance * cos_turn(dir) * kOne16, std::int64_t{1000} * kTrigOne);
  ty = div_round(distance * sin_turn(dir) * kOne16, std::int64_t{1000} * kTrigOne);
}

struct Region {
  std::int32_t x0, y0, x1, y1;  // [x0, x1) × [y0, y1)
};

// Clips the region to the layer's right and bottom edges: x 232 with w 40 keeps w 8, ending at
// 240.
Region region_of(const Effect& e) {
  const std::int32_t w = e.w < kSide - e.x ? e.w : kSide - e.x;
  const std::int32_t h = e.h < kSide - e.y ? e.h : kSide - e.y;
  return {e.x, e.y, e.x + w, e.y + h};
}

// Every screen point p of the region shows the layer at c + M⁻¹ (p - c): the picture turned by
// angle (clockwise on screen) and scaled by scale thousandths about c.
void turn_and_scale(const Region& r, std::int32_t cx, std::int32_t cy, std::int32_t angle, std::int64_t scale,
                    const std::uint16_t* layer, std::uint16_t* screen) {
  // c and s are the per-pixel steps through the layer in 16.16. Angle 0 and scale 1,000 give c =
  // 65,536 and s = 0, an exact copy, while scale 2,000 halves the step and so enlarges twice.
  const std::int64_t c = div_round(static_cast<std::int64_t>(cos_turn(angle)) * 1000 * kOne16, scale * kTrigOne);
  const std::int64_t s = div_round(static_cast<std::int64_t>(sin_turn(angle)) * 1000 * kOne16, scale * kTrigOne);
  for (std::int32_t y = r.y0; y < r.y1; ++y) {
    const std::int64_t dy = y - cy;
    const std::int64_t dx0 = r.x0 - cx;
    // The row's first sample is computed whole; each step right then adds c to sx and subtracts s
    // from sy.
    std::int64_t sx = (static_cast<std::int64_t>(cx) << 16) + dx0 * c + dy * s;
    std::int64_t sy = (static_cast<std::int64_t>(cy) << 16) - dx0 * s + dy * c;
    std::uint16_t* out = screen + y * kSide;
    for (std::int32_t x = r.x0; x < r.x1; ++x) {
      out[x] = layer[pixel16(sy) * kSide + pixel16(sx)];
      sx += c;
      sy -= s;
    }
  }
}

// A floor seen from above its bottom edge: each row up is farther away, so it is sampled with a
// wider step (h ÷ rows below the top), and the floor slides along dir as the clock runs.
void perspective(const Effect& e, const Region& r, std::uint32_t clock_ms, const std::uint16_t* layer,
                 std::uint16_t* screen) {
  const std::int64_t h = r.y1 - r.y0;
  // near is the step of the bottom row, where rows equals h, and the top row's step is h times
  // wider: with zoom 1,000 and h 100 the steps run from 1 pixel at the bottom to 100 at the top.
  const std::int64_t near = div_round(1000 * kOne16, e.zoom);
  std::int64_t tx = 0, ty = 0;
  travel16(e, clock_ms, tx, ty);
  for (std::int32_t y = r.y0; y < r.y1; ++y) {
    const std::int64_t rows = y - r.y0 + 1;
    const std::int64_t step = div_round(1000 * kOne16 * h, rows * e.zoom);
    // The bottom row samples layer row cy plus the travel, and the wider steps of higher rows
    // reach farther up the layer.
    const std::int64_t sy = (static_cast<std::int64_t>(e.cy) << 16) - h * (step - near) + ty;
    std::int64_t sx = (static_cast<std::int64_t>(e.cx) << 16) + (r.x0 - e.cx) * step + tx;
    const std::int32_t row = pixel16(sy);
    std::uint16_t* out = screen + y * kSide;
    for (std::int32_t x = r.x0; x < r.x1; ++x) {
      out[x] = layer[row * kSide + pixel16(sx)];
      sx += step;
    }
  }
}

// Rows shifted sideways by amplitude × sin(row ÷ period of a turn + phase).
void wave(const Effect& e, const Region& r, std::int32_t phase, const std::uint16_t* layer,
          std::uint16_t* screen) {
  for (std::int32_t y = r.y0; y < r.y1; ++y) {
    // period rows make one full wave: with period 32, row 8 lies a quarter turn past the phase.
    const auto angle = static_cast<std::int32_t>((static_cast<std::int64_t>(y - r.y0) * kTurn) / e.period) + phase;
    const std::int64_t shift = div_round(static_cast<std::int64_t>(e.amplitude) * sin_turn(angle), kTrigOne);
    const std::uint16_t* in = layer + y * kSide;
    std::uint16_t* out = screen + y * kSide;
    for (std::int32_t x = r.x0; x < r.x1; ++x) out[x] = in[wrap(x - shift)];
  }
}

void scroll(const Effect& e, const Region& r, std::uint32_t clock_ms, const std::uint16_t* layer,
            std::uint16_t* screen) {
  std::int64_t tx = 0, ty = 0;
  travel16(e, clock_ms, tx, ty);
  // Travel rounds to whole pixels, so scroll moves the layer without sampling between pixels.
  const std::int64_t dx = (tx + kOne16 / 2) >> 16;
  const std::int64_t dy = (ty + kOne16 / 2) >> 16;
  for (std::int32_t y = r.y0; y < r.y1; ++y) {
    const std::uint16_t* in = layer + wrap(y - dy) * kSide;
    std::uint16_t* out = screen + y * kSide;
    for (std::int32_t x = r.x0; x < r.x1; ++x) out[x] = in[wrap(x - dx)];
  }
}

}  // namespace

// Fails unless the text checks as JSON with an object at its root and a valid fx; unknown keys are
// skipped and a repeated key keeps its last value.
bool read(const char* text, std::uint32_t length, Effect& out) {
  const JsonText json(text, length);
  JsonValue root;
  if (json.check(root) != JsonCheck::Ok || root.type != JsonType::Object) return false;
  Effect e;
  bool has_fx = false;
  JsonValue key, value;
  for (JsonObjectCursor members(json, root); members.next(key, value);) {
    if (json.string_is(key, "fx")) {
      // Cleared first, so an invalid fx fails even after a valid one.
      has_fx = false;
      for (std::size_t i = 0; i < std::size(kFxNames); ++i) {
        if (value.type == JsonType::String && json.string_is(value, kFxNames[i])) {
          e.fx = static_cast<Fx>(i);
          has_fx = true;
        }
      }
      if (!has_fx) return false;
      continue;
    }
    if (json.string_is(key, "dir")) {
      std::int64_t v = 0;
      if (!integer_of(json, value, v)) return false;
      // dir is wrapped into [0, 360): -90 becomes 270.
      const std::int64_t m = v % 360;
      e.dir = static_cast<std::int32_t>(m < 0 ? m + 360 : m);
      continue;
    }
    if (json.string_is(key, "region")) {
      if (value.type != JsonType::Object) return false;
      // A fresh Effect, so region keys left out take the Effect's defaults rather than those of an
      // earlier region member.
      Effect region;
      JsonValue rkey, rvalue;
      for (JsonObjectCursor inner(json, value); inner.next(rkey, rvalue);) {
        if (!read_int(json, rkey, rvalue, kRegionKeys, std::size(kRegionKeys), region)) return false;
      }
      e.x = region.x;
      e.y = region.y;
      e.w = region.w;
      e.h = region.h;
      continue;
    }
    if (!read_int(json, key, value, kKeys, std::size(kKeys), e)) return false;
  }
  if (!has_fx) return false;
  out = e;
  return true;
}

void apply(const Effect& e, std::uint32_t clock_ms, const std::uint16_t* layer, std::uint16_t* screen) {
  // The whole layer is copied first, so pixels outside the region, and every pixel under fx none,
  // show it unchanged.
  gfx::copy(screen, layer);
  const Region r = region_of(e);
  const std::int32_t phase = phase_turns(e.speed, clock_ms);
  switch (e.fx) {
    case Fx::None:
      return;
    case Fx::Rotate:
      turn_and_scale(r, e.cx, e.cy, phase, e.zoom, layer, screen);
      return;
    case Fx::Zoom: {
      // The scale swings around zoom by amplitude thousandths: zoom 1,000 and amplitude 500 run
      // from 500 to 1,500. Since zoom is at least 250 and amplitude at most 900, the scale stays
      // at least 25 and turn_and_scale never divides by zero.
      const std::int64_t pulse = div_round(static_cast<std::int64_t>(e.amplitude) * sin_turn(phase), kTrigOne);
      turn_and_scale(r, e.cx, e.cy, 0, div_round(static_cast<std::int64_t>(e.zoom) * (1000 + pulse), 1000), layer,
                     screen);
      return;
    }
    case Fx::Perspective:
      perspective(e, r, clock_ms, layer, screen);
      return;
    case Fx::Wave:
      wave(e, r, phase, layer, screen);
      return;
    case Fx::Scroll:
      scroll(e, r, clock_ms, layer, screen);
      return;
  }
}

}  // namespace tovik::renderer::mode7
