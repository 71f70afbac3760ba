// Small Unicode character sets of our own (White_Space and the control-character rule), and the
// few operations that need the Unicode data of ICU: NFC, the format category, lower-casing.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tovik {

// The Unicode White_Space property (25 code points).
bool is_white_space(char32_t c);

// U+0000–U+001F and U+007F–U+009F.
bool is_control_char(char32_t c);

// Trims of Unicode white space from valid UTF-8 text; the views point into the input.
std::string_view trim_white(std::string_view text);
std::string_view trim_white_start(std::string_view text);
std::string_view trim_white_end(std::string_view text);

// The pieces of text between runs of Unicode white space.
std::vector<std::string> split_white_space(std::string_view text);

// The White_Space set as the inside of an RE2 character class ("\\x{9}-\\x{D}..."), for patterns
// whose \\s must be Unicode white space (RE2's \\s is ASCII only).
std::string white_space_class_items();

// False when the text surely holds no control character: no C0 byte, no DEL and no C2 (the lead
// byte of U+0080..U+009F). A quick test before the work of removing them.
bool may_hold_control_chars(std::string_view text);

// The first max_chars characters of the text that are not control characters, in order.
std::string without_control_chars(std::string_view text, std::size_t max_chars);

// What a short text shown as one line (a gadget's label or name) must not hold: control characters
// and format characters, among them the bidirectional controls that reorder what follows them and
// the zero-width ones that hide inside a name. The zero-width joiner and non-joiner are not among
// them: emoji sequences and some scripts are written with them.
bool is_control_or_format_char(char32_t c);
bool has_control_or_format_char(std::string_view text);

// The first max_chars characters of the text that are neither control nor format characters.
std::string without_control_or_format_chars(std::string_view text, std::size_t max_chars);

// True when the text is empty or made only of white space.
bool is_blank(std::string_view text);

// Valid UTF-8 text in Unicode Normalization Form C; text already in that form comes back as it is.
std::string to_nfc(std::string_view text);

// General category Cf (format characters: soft hyphen, zero-width and bidirectional controls,
// tags, ...).
bool is_format_char(char32_t c);

// Full Unicode lower-casing, independent of the user's locale (one character may become two).
std::string unicode_lower(std::string_view text);

}  // namespace tovik
