/*
 * Validates a JSON text in one recursive pass, then reads values from it in place without
 * allocating. Checker walks the whole text once, tracks nesting depth, records the first fault and
 * stores the root's type and byte span. The cursors and value_end trust that check: they skip
 * strings and nested containers by scanning for quotes and matching brackets instead of validating
 * again. String reads go through decode, which turns escapes into UTF-8 pieces for a sink. Numbers
 * keep 19 significant digits and a power of ten, so integer() and nano() need only integer
 * division.
 */
#include "renderer/json_reader.h"

namespace tovik::renderer {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Length of the well-formed UTF-8 sequence at p (bytes below 0x80 excluded), 0 when ill-formed.
std::uint32_t utf8_sequence(const unsigned char* p, std::uint32_t left) {
  const unsigned char b = p[0];
  std::uint32_t n = 0;
  std::uint32_t lo = 0x80;
  std::uint32_t hi = 0xBF;
  // Lead bytes C0, C1 and above F4 are refused. The narrowed second-byte ranges exclude overlong
  // forms (after E0 and F0), UTF-16 surrogates (after ED) and code points beyond U+10FFFF (after
  // F4).
  if (b >= 0xC2 && b <= 0xDF) {
    n = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    n = 3;
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 4;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  // A sequence that would run past the end of the text counts as ill-formed.
  if (left < n) return 0;
  if (p[1] < lo || p[1] > hi) return 0;
  for (std::uint32_t i = 2; i < n; ++i) {
    if (p[i] < 0x80 || p[i] > 0xBF) return 0;
  }
  return n;
}

class Checker {
 public:
  Checker(const char* d, std::uint32_t n) : d_(d), n_(n) {}

  JsonCheck run(JsonValue& root) {
    skip_space();
    // The first recorded reason is returned. A TooDeep raised deep inside survives because
    // container passes a failed value up without calling fail again.
    if (!value(0, root)) return fault_;
    skip_space();
    // Anything but whitespace after the root value is a syntax error.
    return pos_ == n_ ? JsonCheck::Ok : JsonCheck::Syntax;
  }

 private:
  void skip_space() {
    while (pos_ < n_ && is_space(d_[pos_])) ++pos_;
  }
  bool fail(JsonCheck why = JsonCheck::Syntax) {
    fault_ = why;
    return false;
  }
  bool literal(std::string_view word) {
    // value() has already ensured pos_ < n_, so n_ - pos_ cannot wrap.
    if (n_ - pos_ < word.size()) return fail();
    for (std::uint32_t i = 0; i < word.size(); ++i) {
      if (d_[pos_ + i] != word[i]) return fail();
    }
    pos_ += static_cast<std::uint32_t>(word.size());
    return true;
  }
  bool string() {
    ++pos_;  // opening quote
    while (pos_ < n_) {
      const auto c = static_cast<unsigned char>(d_[pos_]);
      if (c == '"') {
        ++pos_;
        return true;
      }
      // Raw control characters below 0x20 must be escaped inside JSON strings.
      if (c < 0x20) return fail();
      if (c == '\\') {
        if (pos_ + 1 >= n_) return fail();
        const char e = d_[pos_ + 1];
        if (e == 'u') {
          if (n_ - pos_ < 6) return fail();
          for (std::uint32_t i = 2; i < 6; ++i) {
            if (hex_value(d_[pos_ + i]) < 0) return fail();
          }
          pos_ += 6;
        } else if (e == '"' || e == '\\' || e == '/' || e == 'b' || e == 'f' || e == 'n' ||
                   e == 'r' || e == 't') {
          pos_ += 2;
        } else {
          return fail();
        }
      } else if (c < 0x80) {
        ++pos_;
      } else {
        const std::uint32_t len =
            utf8_sequence(reinterpret_cast<const unsigned char*>(d_) + pos_, n_ - pos_);
        if (len == 0) return fail();
        pos_ += len;
      }
    }
    return fail();
  }
  bool number() {
    std::uint32_t start = pos_;
    if (pos_ < n_ && d_[pos_] == '-') ++pos_;
    if (pos_ >= n_ || !is_digit(d_[pos_])) return fail();
    // A leading 0 takes no further digits. In 01 the scan stops after the 0, and the stray 1 then
    // fails in the caller.
    if (d_[pos_] == '0') {
      ++pos_;
    } else {
      while (pos_ < n_ && is_digit(d_[pos_])) ++pos_;
    }
    if (pos_ < n_ && d_[pos_] == '.') {
      ++pos_;
      if (pos_ >= n_ || !is_digit(d_[pos_])) return fail();
      while (pos_ < n_ && is_digit(d_[pos_])) ++pos_;
    }
    if (pos_ < n_ && (d_[pos_] == 'e' || d_[pos_] == 'E')) {
      ++pos_;
      if (pos_ < n_ && (d_[pos_] == '+' || d_[pos_] == '-')) ++pos_;
      if (pos_ >= n_ || !is_digit(d_[pos_])) return fail();
      while (pos_ < n_ && is_digit(d_[pos_])) ++pos_;
    }
    return pos_ > start;
  }
  bool value(std::uint32_t depth, JsonValue& out) {
    if (pos_ >= n_) return fail();
    out.begin = pos_;
    const char c = d_[pos_];
    bool ok = false;
    if (c == '{' || c == '[') {
      // depth counts the enclosing containers, with the root at 0. At most 32 containers may nest;
      // the 33rd opening bracket gives TooDeep.
      if (depth >= kJsonMaxDepth) return fail(JsonCheck::TooDeep);
      out.type = c == '{' ? JsonType::Object : JsonType::Array;
      ok = container(depth + 1, c == '{');
    } else if (c == '"') {
      out.type = JsonType::String;
      ok = string();
    } else if (c == 't') {
      out.type = JsonType::True;
      ok = literal("true");
    } else if (c == 'f') {
      out.type = JsonType::False;
      ok = literal("false");
    } else if (c == 'n') {
      out.type = JsonType::Null;
      ok = literal("null");
    } else {
      // Any other first character is tried as a number, which fails unless it is - or a digit.
      out.type = JsonType::Number;
      ok = number();
    }
    out.end = pos_;
    return ok;
  }
  bool container(std::uint32_t depth, bool object) {
    const char close = object ? '}' : ']';
    ++pos_;
    skip_space();
    if (pos_ < n_ && d_[pos_] == close) {
      ++pos_;
      return true;
    }
    for (;;) {
      JsonValue ignored;
      if (object) {
        if (pos_ >= n_ || d_[pos_] != '"' || !string()) return fail();
        skip_space();
        if (pos_ >= n_ || d_[pos_] != ':') return fail();
        ++pos_;
        skip_space();
      }
      // value has already set fault_, so the failure is passed up unchanged.
      if (!value(depth, ignored)) return false;
      skip_space();
      if (pos_ >= n_) return fail();
      if (d_[pos_] == close) {
        ++pos_;
        return true;
      }
      if (d_[pos_] != ',') return fail();
      ++pos_;
      skip_space();
    }
  }

  const char* d_;
  std::uint32_t n_;
  std::uint32_t pos_ = 0;
  JsonCheck fault_ = JsonCheck::Syntax;
};

// End of the value starting at pos in a checked text.
std::uint32_t value_end(const char* d, std::uint32_t pos, std::uint32_t end) {
  const char c = d[pos];
  if (c == '"') {
    // In a checked string each backslash starts an escape of at least two bytes, so jumping two
    // bytes skips an escaped quote. The returned pos + 1 steps past the closing quote.
    ++pos;
    while (pos < end && d[pos] != '"') pos += d[pos] == '\\' ? 2 : 1;
    return pos + 1;
  }
  if (c == '{' || c == '[') {
    // Strings are skipped whole so brackets inside them are not counted. The first bracket raises
    // depth to 1, and its matching close returns one past itself.
    std::uint32_t depth = 0;
    while (pos < end) {
      const char k = d[pos];
      if (k == '"') {
        pos = value_end(d, pos, end);
        continue;
      }
      if (k == '{' || k == '[') ++depth;
      if (k == '}' || k == ']') {
        if (--depth == 0) return pos + 1;
      }
      ++pos;
    }
    return pos;
  }
  while (pos < end && !is_space(d[pos]) && d[pos] != ',' && d[pos] != '}' && d[pos] != ']') ++pos;
  return pos;
}

JsonType type_of(char c) {
  switch (c) {
    case '{': return JsonType::Object;
    case '[': return JsonType::Array;
    case '"': return JsonType::String;
    case 't': return JsonType::True;
    case 'f': return JsonType::False;
    case 'n': return JsonType::Null;
    default: return JsonType::Number;
  }
}

std::uint32_t skip_ws(const char* d, std::uint32_t pos, std::uint32_t end) {
  while (pos < end && is_space(d[pos])) ++pos;
  return pos;
}

// decode passes code points up to U+10FFFF with surrogates already replaced, so at most four bytes
// are written, which fits its piece buffer.
void put_utf8(std::uint32_t cp, char* buf, std::uint32_t& n) {
  if (cp < 0x80) {
    buf[n++] = static_cast<char>(cp);
  } else if (cp < 0x800) {
    buf[n++] = static_cast<char>(0xC0 | (cp >> 6));
    buf[n++] = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    buf[n++] = static_cast<char>(0xE0 | (cp >> 12));
    buf[n++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    buf[n++] = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    buf[n++] = static_cast<char>(0xF0 | (cp >> 18));
    buf[n++] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    buf[n++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    buf[n++] = static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::uint32_t hex4(const char* p) {
  std::uint32_t v = 0;
  // Only digits the checker accepted reach here, so hex_value never yields -1.
  for (int i = 0; i < 4; ++i) v = v * 16 + static_cast<std::uint32_t>(hex_value(p[i]));
  return v;
}

// Calls sink(bytes, count) for each decoded piece of the checked string value v.
template <class Sink>
bool decode(const char* d, const JsonValue& v, Sink&& sink) {
  // begin + 1 and end - 1 skip the enclosing quotes.
  std::uint32_t pos = v.begin + 1;
  const std::uint32_t end = v.end - 1;
  while (pos < end) {
    char piece[4];
    std::uint32_t n = 0;
    if (d[pos] != '\\') {
      piece[n++] = d[pos++];
    } else {
      const char e = d[pos + 1];
      pos += 2;
      switch (e) {
        case 'b': piece[n++] = '\b'; break;
        case 'f': piece[n++] = '\f'; break;
        case 'n': piece[n++] = '\n'; break;
        case 'r': piece[n++] = '\r'; break;
        case 't': piece[n++] = '\t'; break;
        case 'u': {
          std::uint32_t cp = hex4(d + pos);
          pos += 4;
          if (cp >= 0xD800 && cp <= 0xDBFF && end - pos >= 6 && d[pos] == '\\' &&
              d[pos + 1] == 'u') {
            const std::uint32_t low = hex4(d + pos + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
              cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
              pos += 6;
            }
          }
          if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;
          put_utf8(cp, piece, n);
          break;
        }
        default: piece[n++] = e; break;
      }
    }
    if (!sink(piece, n)) return false;
  }
  return true;
}

// Holds 10^0 through 10^19; 10^19 is the largest power of ten that fits in uint64.
constexpr std::uint64_t kPow10[20] = {1ULL,
                                      10ULL,
                                      100ULL,
                                      1000ULL,
                                      10000ULL,
                                      100000ULL,
                                      1000000ULL,
                                      10000000ULL,
                                      100000000ULL,
                                      1000000000ULL,
                                      10000000000ULL,
                                      100000000000ULL,
                                      1000000000000ULL,
                                      10000000000000ULL,
                                      100000000000000ULL,
                                      1000000000000000ULL,
                                      10000000000000000ULL,
                                      100000000000000000ULL,
                                      1000000000000000000ULL,
                                      10000000000000000000ULL};

// digits × 10^exp for exp ≥ 0, saturated at limit.
std::uint64_t scale_up(std::uint64_t digits, std::int64_t exp, std::uint64_t limit) {
  if (digits == 0) return 0;
  std::uint64_t v = digits;
  for (std::int64_t i = 0; i < exp; ++i) {
    // Comparing against limit / 10 before multiplying keeps v × 10 from overflowing. Digits 5 with
    // exp 3 and limit 1,000 saturate on the third step.
    if (v > limit / 10) return limit;
    v *= 10;
  }
  return v > limit ? limit : v;
}

}  // namespace

bool JsonNumber::integer(std::int64_t& out) const {
  std::uint64_t magnitude = 0;
  // A negative value may reach 2^63, the magnitude of INT64_MIN; a positive one stops at 2^63 − 1.
  const std::uint64_t limit = negative ? 9223372036854775808ULL : 9223372036854775807ULL;
  if (exp10 >= 0) {
    magnitude = scale_up(digits, exp10, limit);
  } else {
    // A negative exponent must divide digits evenly. 1.50 (150, -2) leaves 50 and is refused,
    // while 1.00 (100, -2) gives 1.
    if (dropped_nonzero) return false;
    const std::int64_t down = -static_cast<std::int64_t>(exp10);
    // digits holds at most 19 digits, so it is below 10^20; with 20 or more places to shift, only
    // zero is whole.
    if (down >= 20) {
      if (digits != 0) return false;
    } else {
      const std::uint64_t p = kPow10[down];
      if (digits % p != 0) return false;
      magnitude = digits / p;
    }
  }
  if (negative) {
    // 2^63 cannot be negated as an int64, so it maps straight to INT64_MIN.
    out = magnitude == 9223372036854775808ULL ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
  } else {
    out = static_cast<std::int64_t>(magnitude);
  }
  return true;
}

std::uint64_t JsonNumber::nano(bool& exact) const {
  exact = !dropped_nonzero;
  if (negative) return 0;
  // Multiplying by 10^9 adds 9 to the exponent. 0.5 (5, -1) gives e 8 and 500,000,000. 1e-12 gives
  // e -3, returns 0 and clears exact.
  const std::int64_t e = static_cast<std::int64_t>(exp10) + 9;
  if (e >= 0) {
    const std::uint64_t v = scale_up(digits, e, UINT64_MAX);
    if (v == UINT64_MAX) exact = false;
    return v;
  }
  if (-e >= 20) {
    if (digits != 0) exact = false;
    return 0;
  }
  const std::uint64_t p = kPow10[-e];
  if (digits % p != 0) exact = false;
  return digits / p;
}

bool parse_json_number(std::string_view t, JsonNumber& out) {
  out = JsonNumber{};
  std::size_t i = 0;
  const std::size_t n = t.size();
  if (i < n && t[i] == '-') {
    out.negative = true;
    ++i;
  }
  if (i >= n || !is_digit(t[i])) return false;
  // A leading zero followed by another digit is not valid JSON.
  if (t[i] == '0' && i + 1 < n && is_digit(t[i + 1])) return false;
  std::int64_t exp = 0;
  int significant = 0;
  auto take = [&](char c, bool fraction) {
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Leading zeros are not significant, but fraction zeros still lower the exponent: 0.001 stores
    // digits 1 with exp10 -3.
    if (significant == 0 && digit == 0) {
      if (fraction) --exp;
      return;
    }
    if (significant < 19) {
      out.digits = out.digits * 10 + digit;
      ++significant;
      if (fraction) --exp;
    } else {
      // Beyond 19 significant digits, integer digits raise the exponent to keep the magnitude, and
      // fraction digits are dropped. Any dropped non-zero digit sets dropped_nonzero.
      if (digit != 0) out.dropped_nonzero = true;
      if (!fraction) ++exp;
    }
  };
  while (i < n && is_digit(t[i])) take(t[i++], false);
  if (i < n && t[i] == '.') {
    ++i;
    if (i >= n || !is_digit(t[i])) return false;
    while (i < n && is_digit(t[i])) take(t[i++], true);
  }
  if (i < n && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    bool minus = false;
    if (i < n && (t[i] == '+' || t[i] == '-')) minus = t[i++] == '-';
    if (i >= n || !is_digit(t[i])) return false;
    std::int64_t e = 0;
    while (i < n && is_digit(t[i])) {
      // Exponent digits stop accumulating at 100,000 so huge exponents cannot overflow. The total
      // is clamped to ±100,000 below, which fits int32.
      if (e < 100000) e = e * 10 + (t[i] - '0');
      ++i;
    }
    exp += minus ? -e : e;
  }
  if (i != n) return false;
  if (exp > 100000) exp = 100000;
  if (exp < -100000) exp = -100000;
  out.exp10 = static_cast<std::int32_t>(exp);
  return true;
}

JsonCheck JsonText::check(JsonValue& root) const { return Checker(data_, length_).run(root); }

bool JsonText::number(const JsonValue& v, JsonNumber& out) const {
  return v.type == JsonType::Number && parse_json_number(slice(v), out);
}

bool JsonText::string(const JsonValue& v, char* out, std::uint32_t capacity,
                      std::uint32_t& length) const {
  length = 0;
  if (v.type != JsonType::String) return false;
  return decode(data_, v, [&](const char* piece, std::uint32_t n) {
    // length never exceeds capacity, so the subtraction cannot wrap. A piece that does not fit
    // stops decoding and makes the result false.
    if (capacity - length < n) return false;
    for (std::uint32_t i = 0; i < n; ++i) out[length++] = piece[i];
    return true;
  });
}

bool JsonText::string_prefix(const JsonValue& v, char* out, std::uint32_t capacity,
                             std::uint32_t& length) const {
  length = 0;
  if (v.type != JsonType::String) return false;
  // Decoding stops at the first piece that does not fit, and that stop is ignored, so the
  // shortened text still counts as success. An escaped character is left out whole.
  decode(data_, v, [&](const char* piece, std::uint32_t n) {
    if (capacity - length < n) return false;
    for (std::uint32_t i = 0; i < n; ++i) out[length++] = piece[i];
    return true;
  });
  return true;
}

bool JsonText::string_is(const JsonValue& v, std::string_view key) const {
  if (v.type != JsonType::String) return false;
  std::size_t at = 0;
  const bool fits = decode(data_, v, [&](const char* piece, std::uint32_t n) {
    for (std::uint32_t i = 0; i < n; ++i) {
      // Stops at the first differing or extra byte. The final at == key.size() rejects a decoded
      // string shorter than key.
      if (at >= key.size() || key[at] != piece[i]) return false;
      ++at;
    }
    return true;
  });
  return fits && at == key.size();
}

JsonObjectCursor::JsonObjectCursor(const JsonText& text, const JsonValue& object)
    : text_(text), pos_(object.begin + 1), end_(object.end - 1) {
  // The cursor starts just inside the braces. A value that is not an object sets pos_ to end_, so
  // next yields nothing.
  if (object.type != JsonType::Object) pos_ = end_;
}

bool JsonObjectCursor::next(JsonValue& key, JsonValue& value) {
  const char* d = text_.data();
  pos_ = skip_ws(d, pos_, end_);
  // The comma separating members is skipped before each member after the first.
  if (pos_ < end_ && d[pos_] == ',') pos_ = skip_ws(d, pos_ + 1, end_);
  if (pos_ >= end_) return false;
  key = {JsonType::String, pos_, value_end(d, pos_, end_)};
  pos_ = skip_ws(d, key.end, end_);
  pos_ = skip_ws(d, pos_ + 1, end_);  // the colon
  // value_end finds the member's end in the checked text. pos_ then sits before the next comma or
  // at the inner end.
  value = {type_of(d[pos_]), pos_, value_end(d, pos_, end_)};
  pos_ = value.end;
  return true;
}

JsonArrayCursor::JsonArrayCursor(const JsonText& text, const JsonValue& array)
    : text_(text), pos_(array.begin + 1), end_(array.end - 1) {
  // A value that is not an array sets pos_ to end_, so next yields nothing.
  if (array.type != JsonType::Array) pos_ = end_;
}

bool JsonArrayCursor::next(JsonValue& value) {
  const char* d = text_.data();
  pos_ = skip_ws(d, pos_, end_);
  // The comma separating elements is skipped before each element after the first.
  if (pos_ < end_ && d[pos_] == ',') pos_ = skip_ws(d, pos_ + 1, end_);
  if (pos_ >= end_) return false;
  value = {type_of(d[pos_]), pos_, value_end(d, pos_, end_)};
  pos_ = value.end;
  return true;
}

}  // namespace tovik::renderer
