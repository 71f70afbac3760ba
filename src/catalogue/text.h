// Text and number operations shared by the catalogue entry check and the card check: cleaning
// texts from the web service, any JSON value as text, counts, numbers, and the catalogue's
// patterns, compiled once. Pure functions; an absent value is a null pointer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <mutex>
#include <string>
#include <string_view>

#include "common/json.h"

namespace re2 {
class RE2;
}

namespace tovik {

inline constexpr std::size_t kUnlimitedChars = std::numeric_limits<std::size_t>::max();

// The white-space set of catalogue texts: U+0009–U+000D, U+0020, U+00A0, U+1680, U+2000–U+200A,
// U+2028, U+2029, U+202F, U+205F, U+3000 and U+FEFF. Unlike White_Space it holds U+FEFF and
// lacks U+0085.
bool is_script_white_space(char32_t c);

// The text without characters of that set at both ends; the view points into the input.
std::string_view trim_script_white(std::string_view text);

// Names, authors, versions: control characters, U+2028 and U+2029 become one space per run,
// trimmed, then cut to n characters (so a cut text may end with a space). Not a JSON text: "".
std::string clean_entry_text(const Json* value, std::size_t n);

// clean_entry_text without a limit, then, above 2000 characters, cut before the last White_Space
// of the first 1999 and ended with "…": at most 2000 characters.
std::string clean_description(const Json* value);

// A text drawn on the gadget: NFC, white-space runs to one space, control and bidirectional
// controls removed, format characters removed, trimmed, then cut to max (or refused when
// strict). The error is the key the caller passed. Absent and null are the empty text unless
// required; any other non-text value is refused.
std::expected<std::string, std::string> clean_display_text(const Json* value, std::string_view key,
                                                           std::size_t max, bool required, bool strict);

// Any value as text, the way a script engine turns it into a string: "undefined" for absent,
// numbers by number_text, arrays as a comma list, objects as "[object Object]".
std::string json_value_text(const Json* value);
// Its rule for array elements: null is the empty text.
std::string json_value_text_element(const Json& value);

// A count: a number that is integral, not negative and at most 2^53 - 1 as a double; else 0.
std::uint64_t json_safe_count(const Json* value);

// An integral x below 2^53 in magnitude as a JSON integer (-0 gives 0), a non-finite x as null,
// anything else as a JSON float.
Json json_number_from(double x);

// One member of compact_json_text: the escaped key, ":" and the value's compact text.
std::string compact_json_member(std::string_view key, const Json& value);

// A catalogue pattern: constant text, compiled on its first use (once, whichever threads ask)
// and shared read-only afterwards. A pattern that does not compile stops the program.
class LazyPattern {
public:
    explicit constexpr LazyPattern(std::string_view pattern) : pattern_(pattern) {}
    LazyPattern(const LazyPattern&) = delete;
    LazyPattern& operator=(const LazyPattern&) = delete;

    std::string_view pattern() const { return pattern_; }

private:
    friend const re2::RE2& compile_lazy_pattern(const LazyPattern& pattern);

    std::string_view pattern_;
    mutable std::once_flag once_;
    mutable const re2::RE2* compiled_ = nullptr;
};

// The compiled form of a pattern, compiling it on the first request.
const re2::RE2& compile_lazy_pattern(const LazyPattern& pattern);

// Whether the whole text matches (always a full match, never a search).
bool full_match(const LazyPattern& pattern, std::string_view text);

}  // namespace tovik
