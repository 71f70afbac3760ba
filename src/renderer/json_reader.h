// The module's own JSON reader: no allocation, no DOM. A text is first checked whole (syntax,
// UTF-8, nesting of at most 32); then callers walk it with cursors and read only the keys they
// know, so everything else is skipped where it lies. Numbers stay decimal (mantissa and power of
// ten) so that every reading is exact and identical on every target, with no floating point.
#pragma once

#include <cstdint>
#include <string_view>

namespace tovik::renderer {

// Deeper inputs are refused: the walkers recurse, and the module's stack is small.
inline constexpr std::uint32_t kJsonMaxDepth = 32;

enum class JsonType : std::uint8_t { Null, False, True, Number, String, Array, Object };

enum class JsonCheck : std::uint8_t { Ok, Syntax, TooDeep };

// One value of a checked text: its kind and its bytes [begin, end).
struct JsonValue {
  JsonType type = JsonType::Null;
  std::uint32_t begin = 0;
  std::uint32_t end = 0;
};

// A JSON number as digits × 10^exp10; digits holds the first 19 significant digits and
// dropped_nonzero tells whether a non-zero digit beyond them was dropped.
struct JsonNumber {
  bool negative = false;
  std::uint64_t digits = 0;
  std::int32_t exp10 = 0;
  bool dropped_nonzero = false;

  bool is_zero() const { return digits == 0 && !dropped_nonzero; }
  // Whole-number value (1.0 and 1e2 count), saturated to the int64 range.
  bool integer(std::int64_t& out) const;
  // The value times 10^9, truncated and saturated, for values that are not negative; exact
  // tells whether nothing was truncated.
  std::uint64_t nano(bool& exact) const;
};

// A whole text: checks it once, then hands out cursors over it.
class JsonText {
 public:
  JsonText(const char* data, std::uint32_t length) : data_(data), length_(length) {}

  // Syntax (one value, whitespace around it), UTF-8 of strings and nesting depth.
  JsonCheck check(JsonValue& root) const;

  std::string_view slice(const JsonValue& v) const { return {data_ + v.begin, v.end - v.begin}; }
  bool number(const JsonValue& v, JsonNumber& out) const;
  // Decodes a string value into out (UTF-8, at most capacity bytes); false when it does not fit
  // or is not a string. Lone surrogate escapes become U+FFFD.
  bool string(const JsonValue& v, char* out, std::uint32_t capacity, std::uint32_t& length) const;
  // Decodes as much of a string value as fits in capacity bytes (a text cut short may end
  // inside a character; callers cut by characters). False when v is not a string.
  bool string_prefix(const JsonValue& v, char* out, std::uint32_t capacity,
                     std::uint32_t& length) const;
  // Whether a string value decodes to exactly key.
  bool string_is(const JsonValue& v, std::string_view key) const;

  const char* data() const { return data_; }
  std::uint32_t length() const { return length_; }

 private:
  const char* data_;
  std::uint32_t length_;
};

// Members of an object in text order; only valid on a text that passed check().
class JsonObjectCursor {
 public:
  JsonObjectCursor(const JsonText& text, const JsonValue& object);
  // The next member; key is a String value, value its value.
  bool next(JsonValue& key, JsonValue& value);

 private:
  const JsonText& text_;
  std::uint32_t pos_;
  std::uint32_t end_;
};

// Elements of an array in text order; only valid on a text that passed check().
class JsonArrayCursor {
 public:
  JsonArrayCursor(const JsonText& text, const JsonValue& array);
  bool next(JsonValue& value);

 private:
  const JsonText& text_;
  std::uint32_t pos_;
  std::uint32_t end_;
};

// Parses a JSON number lexeme (the whole of text); false when text is not exactly one number.
bool parse_json_number(std::string_view text, JsonNumber& out);

}  // namespace tovik::renderer
