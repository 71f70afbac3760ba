/*
 * Unicode helpers for UTF-8 text. A fixed White_Space table drives the white-space test, trimming,
 * splitting and a regex class string, and character filters drop control and format characters up
 * to a character limit. Decoding goes through next_char, which advances a byte position; ICU
 * supplies format-character lookup, NFC normalization and lowercasing. Several entry points take a
 * byte-level fast path for ASCII or plain text before any decoding or ICU call.
 */
#include "common/unicode.h"

#include <unicode/bytestream.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

#include "common/byte_scan.h"
#include "common/utf8.h"

namespace tovik {
namespace {

// Inclusive bounds; the table is sorted, so its last end, U+3000, is the largest white-space code
// point.
struct Range {
    char32_t first;
    char32_t last;
};

// Unicode White_Space; stable since Unicode 6.3 (U+180E left it then).
constexpr std::array<Range, 10> kWhiteSpace{{
    {0x0009, 0x000D},
    {0x0020, 0x0020},
    {0x0085, 0x0085},
    {0x00A0, 0x00A0},
    {0x1680, 0x1680},
    {0x2000, 0x200A},
    {0x2028, 0x2029},
    {0x202F, 0x202F},
    {0x205F, 0x205F},
    {0x3000, 0x3000},
}};

// Start of the last character: back over at most three continuation bytes.
std::size_t last_char_start(std::string_view text) {
    // Text must not be empty; trim_white_end calls this only inside its non-empty loop.
    std::size_t start = text.size() - 1;
    // For text ending in é (C3 A9), start moves from the A9 continuation byte back to C3; the
    // limit of three keeps a run of stray continuation bytes from pulling it further.
    for (int i = 0; i < 3 && start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80; ++i) {
        --start;
    }
    return start;
}

bool is_ascii_white(unsigned char b) { return b == ' ' || (b >= 0x09 && b <= 0x0D); }

bool is_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

icu::StringPiece piece_of(std::string_view text) {
    return icu::StringPiece(text.data(), static_cast<int32_t>(text.size()));
}

}  // namespace

bool is_white_space(char32_t c) {
    // Past the largest table entry nothing can match, which skips the scan for every code point
    // above it.
    if (c > 0x3000) return false;
    for (const Range& r : kWhiteSpace) {
        if (c >= r.first && c <= r.last) return true;
    }
    return false;
}

std::string white_space_class_items() {
    // Writes a code point in hex without leading zeros, keeping the last digit so zero stays "0":
    // 0x9 gives \x{9}, 0x3000 gives \x{3000}.
    auto hex = [](char32_t c) {
        static constexpr char kDigits[] = "0123456789ABCDEF";
        std::string out;
        for (int shift = 20; shift >= 0; shift -= 4) {
            char digit = kDigits[(c >> shift) & 0xF];
            if (!out.empty() || digit != '0' || shift == 0) out += digit;
        }
        return "\\x{" + out + "}";
    };
    std::string items;
    for (const Range& r : kWhiteSpace) {
        items += hex(r.first);
        if (r.last != r.first) items += "-" + hex(r.last);
    }
    return items;
}

bool may_hold_control_chars(std::string_view text) {
    // Only a hint: 0xC2 leads every two-byte sequence for U+0080..U+00BF, so a C1 control cannot
    // appear without it, but a hit may also be a harmless character such as U+00A0.
    return any_byte(text, 'a', [](Bytes16 v) { return (v < 0x20) | (v == 0x7F) | (v == 0xC2); });
}

namespace {

template <typename Drop>
std::string without_chars(std::string_view text, std::size_t max_chars, Drop drop) {
    std::string out;
    // A long text cut short needs no room for all of it (4 bytes is the longest character).
    out.reserve(max_chars < text.size() / 4 ? max_chars * 4 : text.size());
    std::size_t kept = 0;
    std::size_t pos = 0;
    while (pos < text.size() && kept < max_chars) {
        const std::size_t start = pos;
        const char32_t c = next_char(text, pos);
        // A dropped character does not count toward max_chars.
        if (drop(c)) continue;
        // Copying the decoded bytes would pass the invalid ones on; writing the code point puts
        // the three bytes of U+FFFD in their place.
        if (c == 0xFFFD && text.compare(start, pos - start, "\xEF\xBF\xBD") != 0) {
            append_utf8(out, c);  // an invalid sequence reads as one U+FFFD
        } else {
            out.append(text, start, pos - start);
        }
        ++kept;
    }
    return out;
}

}  // namespace

std::string without_control_chars(std::string_view text, std::size_t max_chars) {
    // Plain text (no control bytes, no U+0080..U+009F, nothing to cut) is taken whole.
    if (max_chars >= text.size() && !may_hold_control_chars(text) && is_valid_utf8(text)) {
        return std::string(text);
    }
    return without_chars(text, max_chars, is_control_char);
}

bool is_control_or_format_char(char32_t c) {
    // The joiners shape text rather than hide in it: emoji sequences and Persian words need them.
    if (c == 0x200C || c == 0x200D) return false;
    return is_control_char(c) || (c >= 0x80 && is_format_char(c));
}

bool has_control_or_format_char(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (is_control_or_format_char(next_char(text, pos))) return true;
    }
    return false;
}

std::string without_control_or_format_chars(std::string_view text, std::size_t max_chars) {
    // Format characters are all outside ASCII.
    if (max_chars >= text.size() && is_ascii(text) && !may_hold_control_chars(text)) return std::string(text);
    return without_chars(text, max_chars, is_control_or_format_char);
}

// C0 controls, DEL and the C1 block U+0080..U+009F.
bool is_control_char(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

std::string_view trim_white_start(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto b = static_cast<unsigned char>(text[pos]);
        // ASCII bytes are judged directly; anything else is decoded, and next is a copy so pos
        // moves only past white space.
        if (b < 0x80) {
            if (!is_ascii_white(b)) break;
            ++pos;
            continue;
        }
        std::size_t next = pos;
        if (!is_white_space(next_char(text, next))) break;
        pos = next;
    }
    return text.substr(pos);
}

std::string_view trim_white_end(std::string_view text) {
    while (!text.empty()) {
        const auto b = static_cast<unsigned char>(text.back());
        if (b < 0x80) {
            if (!is_ascii_white(b)) break;
            text.remove_suffix(1);
            continue;
        }
        // For text ending in U+3000 (E3 80 80), start backs up to E3, the decode ends at the
        // text's end, and the three bytes are cut.
        const std::size_t start = last_char_start(text);
        std::size_t end = start;
        const char32_t c = next_char(text, end);
        // A stray byte at the end decodes short of it; it is not white space, so trimming stops.
        if (end != text.size() || !is_white_space(c)) break;
        text = text.substr(0, start);
    }
    return text;
}

std::string_view trim_white(std::string_view text) { return trim_white_end(trim_white_start(text)); }

bool is_blank(std::string_view text) { return trim_white_start(text).empty(); }

std::vector<std::string> split_white_space(std::string_view text) {
    std::vector<std::string> pieces;
    std::string piece;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        // A run of white space closes at most one piece, so there are no empty pieces, and leading
        // or trailing white space adds none.
        if (is_white_space(next_char(text, pos))) {
            if (!piece.empty()) pieces.push_back(std::exchange(piece, {}));
        } else {
            piece.append(text.substr(start, pos - start));
        }
    }
    if (!piece.empty()) pieces.push_back(std::move(piece));
    return pieces;
}

std::string to_nfc(std::string_view text) {
    if (is_ascii(text)) return std::string(text);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    // On any ICU failure the text is returned as given rather than lost.
    if (U_FAILURE(status)) return std::string(text);
    if (nfc->isNormalizedUTF8(piece_of(text), status) && U_SUCCESS(status)) return std::string(text);
    status = U_ZERO_ERROR;
    std::string out;
    icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(text.size()));
    nfc->normalizeUTF8(0, piece_of(text), sink, nullptr, status);
    return U_SUCCESS(status) ? out : std::string(text);
}

bool is_format_char(char32_t c) { return u_charType(static_cast<UChar32>(c)) == U_FORMAT_CHAR; }

std::string unicode_lower(std::string_view text) {
    // ASCII is lowered byte by byte; other text goes through ICU with the root locale, so no
    // language's special case rules apply.
    if (is_ascii(text)) {
        std::string out(text);
        for (char& c : out) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        return out;
    }
    std::string out;
    icu::UnicodeString::fromUTF8(piece_of(text)).toLower(icu::Locale::getRoot()).toUTF8String(out);
    return out;
}

}  // namespace tovik
