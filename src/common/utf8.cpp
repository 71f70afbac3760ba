#include "common/utf8.h"

#include <cstdint>
#include <cstring>

namespace tovik {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

struct Sequence {
    std::size_t length;  // bytes of the well-formed sequence, or of the maximal invalid subpart
    bool valid;
};

// Reads one sequence by the table of well-formed byte sequences. A lead byte fixes the
// range of its first continuation byte (E0, ED, F0 and F4 narrow it to rule out overlongs,
// surrogates and values above U+10FFFF); an invalid subpart ends at the first byte that
// does not fit, which is left for the next read.
Sequence scan(const unsigned char* p, std::size_t avail) {
    const unsigned char b = p[0];
    if (b < 0x80) return {1, true};
    std::size_t tail = 0;
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
        tail = 1;
    } else if (b == 0xE0) {
        tail = 2;
        lo = 0xA0;
    } else if (b == 0xED) {
        tail = 2;
        hi = 0x9F;
    } else if (b >= 0xE1 && b <= 0xEF) {
        tail = 2;
    } else if (b == 0xF0) {
        tail = 3;
        lo = 0x90;
    } else if (b >= 0xF1 && b <= 0xF3) {
        tail = 3;
    } else if (b == 0xF4) {
        tail = 3;
        hi = 0x8F;
    } else {
        return {1, false};  // 80..C1 and F5..FF never start a sequence
    }
    for (std::size_t i = 1; i <= tail; ++i) {
        if (i >= avail || p[i] < lo || p[i] > hi) return {i, false};
        lo = 0x80;
        hi = 0xBF;
    }
    return {tail + 1, true};
}

const unsigned char* bytes_of(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// Length of the longest well-formed prefix. Child output is mostly ASCII, so eight bytes
// are tested at a time until a byte with the high bit shows up.
std::size_t valid_prefix(std::string_view s) {
    const unsigned char* p = bytes_of(s);
    const std::size_t n = s.size();
    std::size_t i = 0;
    while (i < n) {
        while (i + 8 <= n) {
            std::uint64_t word;
            std::memcpy(&word, p + i, 8);
            if (word & 0x8080808080808080ULL) break;
            i += 8;
        }
        if (i >= n) break;
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        const Sequence seq = scan(p + i, n - i);
        if (!seq.valid) return i;
        i += seq.length;
    }
    return n;
}

}  // namespace

std::string decode_lossy(std::string_view bytes) {
    std::size_t good = valid_prefix(bytes);
    if (good == bytes.size()) return std::string(bytes);

    std::string out;
    out.reserve(bytes.size() + 16);
    while (true) {
        out.append(bytes.substr(0, good));
        bytes.remove_prefix(good);
        if (bytes.empty()) break;
        const Sequence bad = scan(bytes_of(bytes), bytes.size());
        out.append(kReplacement);
        bytes.remove_prefix(bad.length);
        good = valid_prefix(bytes);
    }
    return out;
}

std::string decode_lossy_owned(std::string bytes) {
    if (valid_prefix(bytes) == bytes.size()) return bytes;
    return decode_lossy(std::string_view(bytes));
}

bool is_valid_utf8(std::string_view bytes) { return valid_prefix(bytes) == bytes.size(); }

std::size_t valid_utf8_prefix(std::string_view bytes) { return valid_prefix(bytes); }

// Counting and cutting step by the same sequences as decode_lossy, so stray bytes count as
// the one character they would become; valid text is all these functions are meant for.
std::size_t char_count(std::string_view text) {
    const unsigned char* p = bytes_of(text);
    const std::size_t n = text.size();
    std::size_t count = 0;
    std::size_t pos = 0;
    while (pos < n) {
        if (pos + 8 <= n) {
            std::uint64_t word;
            std::memcpy(&word, p + pos, 8);
            if ((word & 0x8080808080808080ULL) == 0) {
                pos += 8;
                count += 8;
                continue;
            }
        }
        pos += p[pos] < 0x80 ? 1 : scan(p + pos, n - pos).length;
        ++count;
    }
    return count;
}

namespace {

// Bytes of the first n scalar values.
std::size_t prefix_of_chars(std::string_view text, std::size_t n) {
    const unsigned char* p = bytes_of(text);
    std::size_t pos = 0;
    for (std::size_t taken = 0; taken < n && pos < text.size(); ++taken) {
        pos += p[pos] < 0x80 ? 1 : scan(p + pos, text.size() - pos).length;
    }
    return pos;
}

}  // namespace

std::string truncate_chars(std::string_view text, std::size_t n) {
    return std::string(text.substr(0, prefix_of_chars(text, n)));
}

std::string echo_text(std::string_view text, std::size_t max_chars) {
    const std::size_t cut = prefix_of_chars(text, max_chars);
    if (cut == text.size()) return std::string(text);
    std::string out;
    out.reserve(cut + 3);
    out.append(text.substr(0, cut)).append("\xE2\x80\xA6");  // U+2026 …
    return out;
}

char32_t next_char(std::string_view text, std::size_t& pos) {
    if (pos >= text.size()) return 0;
    const unsigned char* p = bytes_of(text) + pos;
    const Sequence seq = scan(p, text.size() - pos);
    pos += seq.length;
    if (!seq.valid) return U'\uFFFD';
    switch (seq.length) {
        case 1:
            return p[0];
        case 2:
            return (char32_t(p[0] & 0x1F) << 6) | (p[1] & 0x3F);
        case 3:
            return (char32_t(p[0] & 0x0F) << 12) | (char32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
        default:
            return (char32_t(p[0] & 0x07) << 18) | (char32_t(p[1] & 0x3F) << 12) |
                   (char32_t(p[2] & 0x3F) << 6) | (p[3] & 0x3F);
    }
}

void append_utf8(std::string& out, char32_t c) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

}  // namespace tovik
