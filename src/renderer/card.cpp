// The card reader. It takes both forms the page hands over: the written card of the catalogue
// check and the page's own card record (empty title, null icon and background, empty labels,
// colours filled in). It refuses only what drawing cannot take; keys it does not know are
// skipped where they lie.
#include "renderer/card.h"

#include "renderer/gfx.h"
#include "renderer/json_reader.h"
#include "renderer/module.h"

namespace tovik::renderer {
namespace {

// At most two live widgets in a whole card, counted by Tally across rows and top-level items.
constexpr std::uint32_t kLiveMax = 2;
// Spark values beyond this (in kValueOne units) are held at it: drawing only needs their order.
constexpr std::uint64_t kSparkLimit = 100000000000000ULL;

struct NamedColor {
  std::string_view name;
  std::uint32_t hex;
};

// Colour names must match exactly. Any other name, or a non-string value, refuses the item,
// because read_color then returns false.
constexpr NamedColor kColors[] = {
    {"amber", 0xf5a524}, {"blue", 0x60a5fa}, {"green", 0x4ade80},
    {"red", 0xef4444},   {"white", 0xeeeeee}, {"grey", 0xaaaaaa},
};

struct NamedFx {
  std::string_view name;
  CardFx fx;
};

constexpr NamedFx kEffects[] = {
    {"sweep", CardFx::Sweep}, {"count", CardFx::Count}, {"slide", CardFx::Slide},
    {"orbit", CardFx::Orbit}, {"ticker", CardFx::Ticker}, {"pulse", CardFx::Pulse},
    {"blink", CardFx::Blink}, {"rain", CardFx::Rain},
};

// The order must match kKindNames, which kind_of turns into a Kind by index, and LeafKind, which
// read_leaf makes by casting a Kind.
enum class Kind : std::uint8_t { Big, Ring, Bar, Text, Spark, Row, Mesh, Unknown };

constexpr std::string_view kKindNames[] = {"big", "ring", "bar", "text", "spark", "row", "mesh"};

bool present(const JsonValue& v) { return v.type != JsonType::Null; }

// Cuts UTF-8 to at most chars whole characters (a sequence cut short by the decoder's capacity
// is dropped).
std::uint32_t cut_chars(const char* s, std::uint32_t length, std::uint32_t chars) {
  // A lead byte from 0xF0 up counts as four bytes, from 0xE0 three, from 0xC0 two, and any other
  // byte one. For example, with chars 1, "é" (C3 A9) gives 2. A two-byte lead as the last byte
  // breaks the loop and leaves it out.
  std::uint32_t at = 0;
  for (std::uint32_t count = 0; at < length && count < chars; ++count) {
    const auto lead = static_cast<unsigned char>(s[at]);
    const std::uint32_t n = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (at + n > length) break;
    at += n;
  }
  return at;
}

// A text member, or a number taken as its own digits; cut to Chars characters.
template <std::uint32_t Chars>
bool read_text(const JsonText& text, const JsonValue& v, CardText<Chars>& out) {
  // A number's source digits are copied as they stand, up to the buffer size. The result is then
  // cut to Chars characters, with its length stored as a byte.
  std::uint32_t length = 0;
  if (v.type == JsonType::String) {
    text.string_prefix(v, out.bytes, sizeof out.bytes, length);
  } else if (v.type == JsonType::Number) {
    const std::string_view digits = text.slice(v);
    length = static_cast<std::uint32_t>(digits.size() < sizeof out.bytes ? digits.size() : sizeof out.bytes);
    for (std::uint32_t i = 0; i < length; ++i) out.bytes[i] = digits[i];
  } else {
    return false;
  }
  out.length = static_cast<std::uint8_t>(cut_chars(out.bytes, length, Chars));
  return true;
}

bool read_color(const JsonText& text, const JsonValue& v, CardLeaf& leaf) {
  for (const NamedColor& c : kColors) {
    if (text.string_is(v, c.name)) {
      leaf.has_color = true;
      leaf.color = gfx::from_hex(c.hex);
      return true;
    }
  }
  return false;
}

bool read_fx(const JsonText& text, const JsonValue& v, CardFx& fx) {
  for (const NamedFx& e : kEffects) {
    if (text.string_is(v, e.name)) {
      fx = e.fx;
      return true;
    }
  }
  return false;
}

// value × 10^9 for 0 <= value <= limit_nano / 10^9.
bool read_bounded(const JsonText& text, const JsonValue& v, std::uint64_t limit_nano, std::uint64_t& nano) {
  JsonNumber n;
  if (v.type != JsonType::Number || !text.number(v, n)) return false;
  if (n.negative && !n.is_zero()) return false;
  bool exact = false;
  nano = n.nano(exact);
  return nano < limit_nano || (nano == limit_nano && exact);
}

// Gives digits × 10^(exp10 + 4). For 2.5 (digits 25, exp10 −1), e is 3 and the result is 25000.
// For 0.00001 (digits 1, exp10 −5), e is −1 and the result is 0, since division truncates.
// Multiplication stops once past the limit, and the value is then held at it.
std::int64_t spark_value(const JsonNumber& n) {
  constexpr std::int32_t kShift = 4;  // kValueOne = 10^4
  std::uint64_t magnitude = n.digits;
  const std::int32_t e = n.exp10 + kShift;
  if (e >= 0) {
    for (std::int32_t k = 0; k < e && magnitude <= kSparkLimit; ++k) magnitude *= 10;
  } else {
    for (std::int32_t k = 0; k < -e && magnitude != 0; ++k) magnitude /= 10;
  }
  if (magnitude > kSparkLimit) magnitude = kSparkLimit;
  const auto v = static_cast<std::int64_t>(magnitude);
  return n.negative ? -v : v;
}

Kind kind_of(const JsonText& text, const JsonValue& v) {
  for (std::size_t i = 0; i < sizeof kKindNames / sizeof kKindNames[0]; ++i) {
    if (text.string_is(v, kKindNames[i])) return static_cast<Kind>(i);
  }
  return Kind::Unknown;
}

// The members of an item the reader knows; null counts as absent.
struct ItemMembers {
  JsonValue t, value, values, label, color, fx, speed, live, items;
};

// When a key appears twice, the later value replaces the earlier one. A key the reader does not
// know leaves every slot as it was.
ItemMembers members_of(const JsonText& text, const JsonValue& item) {
  ItemMembers m;
  JsonObjectCursor cursor(text, item);
  JsonValue key, value;
  while (cursor.next(key, value)) {
    JsonValue* slot = text.string_is(key, "t")        ? &m.t
                      : text.string_is(key, "value")  ? &m.value
                      : text.string_is(key, "values") ? &m.values
                      : text.string_is(key, "label")  ? &m.label
                      : text.string_is(key, "color")  ? &m.color
                      : text.string_is(key, "fx")     ? &m.fx
                      : text.string_is(key, "speed")  ? &m.speed
                      : text.string_is(key, "live")   ? &m.live
                      : text.string_is(key, "items")  ? &m.items
                                                      : nullptr;
    if (slot != nullptr) *slot = value;
  }
  return m;
}

// Live needs an object value and only fits a ring, bar or spark. Any other pairing refuses the
// leaf.
bool read_leaf(const JsonText& text, const ItemMembers& m, Kind kind, CardLeaf& leaf) {
  leaf.kind = static_cast<LeafKind>(kind);
  const bool gauge = kind == Kind::Ring || kind == Kind::Bar;
  if (present(m.live)) {
    // Live widgets draw the value they were given: the samples never reach the module.
    if (m.live.type != JsonType::Object || !(gauge || kind == Kind::Spark)) return false;
    leaf.live = true;
  }
  switch (kind) {
    case Kind::Big:
    case Kind::Text:
      if (!read_text(text, m.value, leaf.text)) return false;
      if (leaf.text.length == 0) return false;
      // A big leaf is cut again, to kBigChars characters, after the general cut to its text
      // capacity.
      if (kind == Kind::Big) leaf.text.length = static_cast<std::uint8_t>(cut_chars(leaf.text.bytes, leaf.text.length, kBigChars));
      break;
    case Kind::Ring:
    case Kind::Bar: {
      // A live gauge may come without a value and then keeps the default value.
      if (!present(m.value) && leaf.live) break;
      std::uint64_t nano = 0;
      if (!read_bounded(text, m.value, 1000000000ULL, nano)) return false;
      // Values from 0 to 1 become 0 to 10000, rounded to nearest. For example, 0.5 gives
      // (500000000 + 50000) / 100000 = 5000.
      leaf.value = static_cast<std::uint32_t>((nano + 50000) / 100000);
      break;
    }
    case Kind::Spark: {
      // Without an array, a spark passes only when it is live and has no "values" at all.
      if (m.values.type != JsonType::Array) {
        if (present(m.values) || !leaf.live) return false;
        break;
      }
      JsonArrayCursor cursor(text, m.values);
      JsonValue v;
      std::uint32_t count = 0;
      while (cursor.next(v)) {
        JsonNumber n;
        // A full buffer refuses the card as soon as one more element follows, instead of dropping
        // it.
        if (count == kSparkMax || v.type != JsonType::Number || !text.number(v, n)) return false;
        leaf.values[count++] = spark_value(n);
      }
      // A live spark may come without samples yet; any other needs a line.
      if (count == 1 || (count == 0 && !leaf.live)) return false;
      leaf.value_count = static_cast<std::uint8_t>(count);
      break;
    }
    default:
      return false;
  }
  // A text leaf's value is its text, so any "label" it has is ignored.
  if (kind != Kind::Text && present(m.label) && !read_text(text, m.label, leaf.label)) return false;
  if (present(m.color) && !read_color(text, m.color, leaf)) return false;
  // Effects on a live leaf are ignored, not refused.
  if (present(m.fx) && !leaf.live) {
    if (!read_fx(text, m.fx, leaf.fx)) return false;
    // Speed is read only for orbit, in thousandths, up to 360. For example, 90 gives a speed_milli
    // of 90000.
    if (leaf.fx == CardFx::Orbit && present(m.speed)) {
      std::uint64_t nano = 0;
      if (!read_bounded(text, m.speed, 360000000000ULL, nano)) return false;
      leaf.speed_milli = static_cast<std::uint32_t>(nano / 1000000);
    }
  }
  return true;
}

struct Tally {
  std::uint32_t meshes = 0;
  std::uint32_t live = 0;
};

// A row reads its elements through this same function with in_row set, so rows and meshes cannot
// nest. Each element's single leaf is copied out. The tally passes through every call, so mesh and
// live counts cover the whole card.
std::uint32_t read_item(const JsonText& text, const JsonValue& item, bool in_row, Card& card, CardItem& out,
                        Tally& tally) {
  if (item.type != JsonType::Object) return kCardBadItem;
  const ItemMembers m = members_of(text, item);
  const Kind kind = kind_of(text, m.t);
  switch (kind) {
    case Kind::Unknown:
      return kCardBadItem;
    case Kind::Row: {
      if (in_row) return kCardBadItem;
      if (m.items.type != JsonType::Array) return kCardBadItems;
      JsonArrayCursor cursor(text, m.items);
      JsonValue element;
      std::uint32_t count = 0;
      CardItem inner;
      while (cursor.next(element)) {
        // A third element refuses the row, as an empty row does below.
        if (count == 2) return kCardBadItems;
        const std::uint32_t code = read_item(text, element, true, card, inner, tally);
        if (code != kCardOk) return code;
        out.leaves[count++] = inner.leaves[0];
      }
      if (count == 0) return kCardBadItems;
      out.kind = ItemKind::Row;
      out.leaf_count = static_cast<std::uint8_t>(count);
      return kCardOk;
    }
    case Kind::Mesh:
      if (in_row) return kCardBadItem;
      // A second mesh anywhere in the card refuses it.
      if (++tally.meshes > 1) return kCardBadItems;
      if (!read_mesh_item(text, item, card.mesh)) return kCardBadItem;
      card.has_mesh = true;
      out.kind = ItemKind::Mesh;
      out.leaf_count = 0;
      return kCardOk;
    default:
      break;
  }
  CardLeaf leaf;
  if (!read_leaf(text, m, kind, leaf)) return kCardBadItem;
  // The third live leaf in the card refuses it.
  if (leaf.live && ++tally.live > kLiveMax) return kCardBadItems;
  out.kind = ItemKind::Leaf;
  out.leaf_count = 1;
  out.leaves[0] = leaf;
  return kCardOk;
}

// "bg": a slot number or "frame:" and one or two digits; null or absent is none.
bool read_background(const JsonText& text, const JsonValue& v, std::uint8_t& slot) {
  std::int64_t n = -1;
  if (v.type == JsonType::Null) {
    slot = kNoFrameSlot;
    return true;
  }
  if (v.type == JsonType::Number) {
    JsonNumber number;
    if (!text.number(v, number) || !number.integer(n)) return false;
  } else if (v.type == JsonType::String) {
    // Nine bytes hold "frame:" and two digits, the longest form taken.
    char s[9];
    std::uint32_t length = 0;
    if (!text.string(v, s, sizeof s, length)) return false;
    const std::string_view view(s, length);
    constexpr std::string_view kPrefix = "frame:";
    // For example, "frame:7" and "frame:12" pass the length check, while "frame:" or "frame:123"
    // are refused before any digit is read.
    if (length < kPrefix.size() + 1 || length > kPrefix.size() + 2 || view.substr(0, kPrefix.size()) != kPrefix) {
      return false;
    }
    n = 0;
    for (const char c : view.substr(kPrefix.size())) {
      if (c < '0' || c > '9') return false;
      n = n * 10 + (c - '0');
    }
  } else {
    return false;
  }
  // n stays −1 only on paths that have already returned. The slot must lie in [0, kFrameSlots),
  // whichever form gave it.
  if (n < 0 || n >= kFrameSlots) return false;
  slot = static_cast<std::uint8_t>(n);
  return true;
}

}  // namespace

// Reads the card into a local Card. The version must be the integer 1 and items a non-empty array.
// The title is a string, absent or null, and the background is read by read_background. Items fill
// the next slot in order, and the first refused item's code is returned.
std::uint32_t read_card(const char* text, std::uint32_t length, Card& out) {
  const JsonText json(text, length);
  JsonValue root;
  if (json.check(root) != JsonCheck::Ok || root.type != JsonType::Object) return kCardNotJson;

  JsonValue v, title, items, bg;
  JsonObjectCursor cursor(json, root);
  JsonValue key, value;
  while (cursor.next(key, value)) {
    // When a key appears twice, the last one wins.
    if (json.string_is(key, "v")) v = value;
    else if (json.string_is(key, "title")) title = value;
    else if (json.string_is(key, "items")) items = value;
    else if (json.string_is(key, "bg")) bg = value;
  }

  JsonNumber version;
  std::int64_t one = 0;
  if (v.type != JsonType::Number || !json.number(v, version) || !version.integer(one) || one != 1) {
    return kCardBadVersion;
  }
  if (items.type != JsonType::Array) return kCardBadItems;

  // Built aside, so a refused card leaves out as it was.
  Card card;
  if (title.type == JsonType::String) {
    // The result is not checked: for a string, read_text always succeeds, and it cuts the title to
    // fit.
    read_text(json, title, card.title);
  } else if (present(title)) {
    return kCardBadTitle;
  }
  if (!read_background(json, bg, card.background_slot)) return kCardBadBackground;

  JsonArrayCursor elements(json, items);
  JsonValue element;
  Tally tally;
  while (elements.next(element)) {
    // Refused before the item is read, so items never writes past kCardItemsMax.
    if (card.item_count == kCardItemsMax) return kCardBadItems;
    const std::uint32_t code = read_item(json, element, false, card, card.items[card.item_count], tally);
    if (code != kCardOk) return code;
    ++card.item_count;
  }
  if (card.item_count == 0) return kCardBadItems;
  // Assigned only here, once every check has passed.
  out = card;
  return kCardOk;
}

}  // namespace tovik::renderer
