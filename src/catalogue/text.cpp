/*
 * Cleans catalogue texts and converts JSON values to text and numbers. Texts are walked one
 * character at a time with next_char, and append_char copies each kept character's bytes or writes
 * U+FFFD for a bad sequence. clean_entry_text folds control runs to a space and trims with
 * trim_script_white. clean_description and the gadget's clean_display_text build on the same walk,
 * the latter after NFC. LazyPattern compiles each pattern once under its once_flag.
 */
#include "catalogue/text.h"

#include <re2/re2.h>

#include <array>
#include <cmath>
#include <cstdlib>

#include "catalogue/card.h"
#include "common/unicode.h"
#include "common/utf8.h"

namespace tovik {
namespace {

constexpr std::size_t kDescriptionChars = 2000;
// Integers up to these magnitudes are exact in a double: json_safe_count caps counts at the first,
// and json_number_from writes integers below the second.
constexpr double kMaxSafeInteger = 9007199254740991.0;  // 2^53 - 1
constexpr double kTwoTo53 = 9007199254740992.0;

bool is_line_or_paragraph_separator(char32_t c) { return c == 0x2028 || c == 0x2029; }

// Removed by the display cleaning before the format characters: controls other than the tab,
// the Arabic letter mark and the bidirectional marks, embeddings and isolates.
bool is_display_removed(char32_t c) {
    // In clean_display_text, the tab and U+000A to U+000D never reach this test, because they are
    // first turned into spaces.
    return (c <= 0x08) || (c >= 0x0A && c <= 0x1F) || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E ||
           c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// Appends the character that starts at text[start] and ends at pos: its own bytes, or U+FFFD for
// an invalid sequence.
void append_char(std::string& out, std::string_view text, std::size_t start, std::size_t pos, char32_t c) {
    // A decoded U+FFFD is either a real one in the text, whose three bytes are copied, or a bad
    // sequence, which is replaced instead of copied.
    if (c == 0xFFFD && text.compare(start, pos - start, "\xEF\xBF\xBD") != 0) {
        append_utf8(out, c);
    } else {
        out.append(text, start, pos - start);
    }
}

// The byte length of the first n characters (all of the text when it has fewer).
std::size_t prefix_bytes(std::string_view text, std::size_t n) {
    // Example: "aé b" with n 2 reads "a" (1 byte) and "é" (2 bytes), giving 3.
    std::size_t pos = 0;
    for (std::size_t i = 0; i < n && pos < text.size(); ++i) next_char(text, pos);
    return pos;
}

}  // namespace

bool is_script_white_space(char32_t c) {
    if (c <= 0x20) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
    return c == 0x00A0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
           c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

std::string_view trim_script_white(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t next = pos;
        if (!is_script_white_space(next_char(text, next))) break;
        pos = next;
    }
    text.remove_prefix(pos);
    while (!text.empty()) {
        std::size_t start = text.size() - 1;
        // Step back over at most three continuation bytes to the start of the last character. If
        // decoding from there does not end at the text's end, the tail is not a whole character
        // and trimming stops.
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && text.size() - start < 4) {
            --start;
        }
        std::size_t end = start;
        const char32_t c = next_char(text, end);
        if (end != text.size() || !is_script_white_space(c)) break;
        text.remove_suffix(text.size() - start);
    }
    return text;
}

std::string clean_entry_text(const Json* value, std::size_t n) {
    if (!value || !value->is_string()) return {};
    const auto& text = value->get_ref<const std::string&>();
    std::string out;
    out.reserve(text.size());
    bool in_run = false;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        const char32_t c = next_char(text, pos);
        // Example: "a\n\r\nb" gives "a b"; a leading run becomes a space that the trim then
        // removes.
        if (is_control_char(c) || is_line_or_paragraph_separator(c)) {
            if (!in_run) out += ' ';
            in_run = true;
            continue;
        }
        in_run = false;
        append_char(out, text, start, pos, c);
    }
    const std::string_view trimmed = trim_script_white(out);
    if (n == kUnlimitedChars) return std::string(trimmed);
    return truncate_chars(trimmed, n);
}

std::string clean_description(const Json* value) {
    std::string text = clean_entry_text(value, kUnlimitedChars);
    // A text of at most 2000 characters is returned whole. A longer text keeps 1999, so that "…"
    // brings it to 2000.
    if (char_count(text) <= kDescriptionChars) return text;
    std::string_view head(text.data(), prefix_bytes(text, kDescriptionChars - 1));
    // Cut before the last white space of the head, unless it is the very first character.
    std::size_t last_white = std::string_view::npos;
    for (std::size_t pos = 0; pos < head.size();) {
        const std::size_t start = pos;
        if (is_white_space(next_char(head, pos))) last_white = start;
    }
    // A white space at the very start would leave nothing, so in that case the whole head is kept.
    // Example: if the last white space starts at byte 1990, bytes 0 to 1989 remain, trimmed,
    // before "…".
    if (last_white != std::string_view::npos && last_white > 0) head = head.substr(0, last_white);
    std::string out(trim_white_end(head));
    out += "\xE2\x80\xA6";
    return out;
}

std::expected<std::string, std::string> clean_display_text(const Json* value, std::string_view key,
                                                           std::size_t max, bool required, bool strict) {
    // A null pointer and a JSON null are treated alike.
    if (!value || value->is_null()) {
        if (required) return std::unexpected(std::string(key));
        return std::string();
    }
    if (!value->is_string()) return std::unexpected(std::string(key));
    const std::string text = to_nfc(value->get_ref<const std::string&>());
    // One pass holds the steps in their order: a white-space run becomes one space first, so a
    // character removed afterwards still parts two runs, and the spaces left beside each other
    // stay two.
    std::string out;
    out.reserve(text.size());
    bool in_white_run = false;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        const char32_t c = next_char(text, pos);
        if (is_script_white_space(c)) {
            if (!in_white_run) out += ' ';
            in_white_run = true;
            continue;
        }
        in_white_run = false;
        if (is_display_removed(c) || (c >= 0x80 && is_format_char(c))) continue;
        append_char(out, text, start, pos, c);
    }
    const std::string_view trimmed = trim_script_white(out);
    // A required text made of nothing but removed characters, such as one bidirectional mark, is
    // refused.
    if (trimmed.empty() && required) return std::unexpected(std::string(key));
    // Example with max 3: "abcd" is cut to "abc", or refused with the key when strict; "abc" fits
    // whole.
    const std::size_t cut = prefix_bytes(trimmed, max);
    if (cut == trimmed.size()) return std::string(trimmed);
    if (strict) return std::unexpected(std::string(key));
    return std::string(trimmed.substr(0, cut));
}

std::string json_value_text(const Json* value) {
    if (!value) return "undefined";
    switch (value->type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::boolean:
            return value->get<bool>() ? "true" : "false";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
        case Json::value_t::number_float:
            return number_text(value->get<double>());
        case Json::value_t::string:
            return value->get<std::string>();
        case Json::value_t::array: {
            std::string out;
            bool first = true;
            for (const Json& element : *value) {
                if (!first) out += ',';
                first = false;
                // Nested arrays flatten through the element rule: [1, [2, null]] gives "1,2,".
                out += json_value_text_element(element);
            }
            return out;
        }
        case Json::value_t::object:
            return "[object Object]";
        default:
            return "undefined";
    }
}

std::string json_value_text_element(const Json& value) {
    if (value.is_null()) return {};
    return json_value_text(&value);
}

std::uint64_t json_safe_count(const Json* value) {
    if (!value || !value->is_number()) return 0;
    const double x = value->get<double>();
    // The negated test refuses NaN and negatives: 3.0 gives 3, while 2.5 and -1 give 0.
    if (!(x >= 0.0) || x > kMaxSafeInteger || std::floor(x) != x) return 0;
    return static_cast<std::uint64_t>(x);
}

Json json_number_from(double x) {
    // The first test fails for NaN and infinities, which then become null; 1e20 stays a float.
    if (std::fabs(x) < kTwoTo53 && std::floor(x) == x) return static_cast<std::int64_t>(x);
    if (!std::isfinite(x)) return nullptr;
    return x;
}

std::string compact_json_member(std::string_view key, const Json& value) {
    std::string out;
    append_json_string(out, key);
    out += ':';
    out += compact_json_text(value);
    return out;
}

const re2::RE2& compile_lazy_pattern(const LazyPattern& pattern) {
    // Concurrent first callers wait until compilation finishes, so compiled_ is set before any of
    // them reads it.
    std::call_once(pattern.once_, [&pattern] {
        RE2::Options options;
        // A bad pattern is not logged; the abort below stops the program instead.
        options.set_log_errors(false);
        // Kept for the life of the process: a pattern may be used by threads still running at exit.
        auto* compiled = new RE2(re2::StringPiece(pattern.pattern_.data(), pattern.pattern_.size()), options);
        if (!compiled->ok()) std::abort();
        pattern.compiled_ = compiled;
    });
    return *pattern.compiled_;
}

bool full_match(const LazyPattern& pattern, std::string_view text) {
    return RE2::FullMatch(re2::StringPiece(text.data(), text.size()), compile_lazy_pattern(pattern));
}

}  // namespace tovik
