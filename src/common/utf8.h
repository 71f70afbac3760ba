// UTF-8 text: lossy decoding of outside bytes, and counting and cutting by Unicode scalar values.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tovik {

// Turns arbitrary bytes into valid UTF-8: each maximal invalid subpart becomes one U+FFFD.
std::string decode_lossy(std::string_view bytes);
// The same, keeping the buffer when the bytes are already valid (the common case for output).
std::string decode_lossy_owned(std::string bytes);

bool is_valid_utf8(std::string_view bytes);
// Length of the longest start of bytes that is valid UTF-8: one pass over a block tells which of
// its lines need no check of their own.
std::size_t valid_utf8_prefix(std::string_view bytes);

// Number of Unicode scalar values in valid UTF-8 text. Invalid bytes count as the U+FFFD
// that decode_lossy would put in their place.
std::size_t char_count(std::string_view text);

// The first n scalar values of valid UTF-8 text, or the whole text when it is shorter.
std::string truncate_chars(std::string_view text, std::size_t n);

// Outside text as a message may quote it: whole when it has at most max_chars scalar values,
// else its first max_chars followed by "…". Cuts only between sequences, and reads no further
// than the cut, so a huge input costs no more than a short one.
std::string echo_text(std::string_view text, std::size_t max_chars = 200);

// Decodes the scalar value starting at text[pos] of valid UTF-8 text and advances pos past it.
// A maximal invalid subpart reads as U+FFFD; at or past the end it returns 0 and leaves pos.
char32_t next_char(std::string_view text, std::size_t& pos);

// Appends the UTF-8 form of a scalar value; surrogates and values above U+10FFFF become U+FFFD.
void append_utf8(std::string& out, char32_t c);

}  // namespace tovik
