/*
 * Encodes bytes as standard padded base64 and decodes it back strictly. Encoding maps each three
 * bytes to four alphabet symbols. Decoding looks each symbol up in a 256-entry table built at
 * compile time. It refuses any symbol outside that table, any length that is not a multiple of
 * four, and padding that leaves bits set.
 */
#include "common/base64.h"

#include <array>
#include <cstdint>

namespace tovik {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Marks bytes outside the alphabet; real symbol values run from 0 to 63, so none collides with
// 0xFF.
constexpr std::uint8_t kNone = 0xFF;

constexpr std::array<std::uint8_t, 256> make_values() {
    std::array<std::uint8_t, 256> v{};
    v.fill(kNone);
    // Inverse of kAlphabet: 'A' gives 0 and '/' gives 63, while '=' stays kNone.
    for (std::uint8_t i = 0; i < 64; ++i) v[static_cast<unsigned char>(kAlphabet[i])] = i;
    return v;
}
constexpr auto kValues = make_values();

std::unexpected<Base64Error> fail(std::string message) {
    return std::unexpected(Base64Error{std::move(message)});
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
    std::string out;
    // Four characters for each started group of three bytes: 4 bytes give 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    auto at = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[k])); };
    for (; i + 3 <= bytes.size(); i += 3) {
        // 24 bits with the first byte highest, split into four 6-bit indices.
        const std::uint32_t n = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
        out += {kAlphabet[n >> 18], kAlphabet[(n >> 12) & 63], kAlphabet[(n >> 6) & 63], kAlphabet[n & 63]};
    }
    // One leftover byte gives two symbols and "=="; two give three symbols and "=". "M" encodes as
    // "TQ==".
    if (const std::size_t rest = bytes.size() - i; rest == 1) {
        const std::uint32_t n = at(i) << 16;
        out += {kAlphabet[n >> 18], kAlphabet[(n >> 12) & 63], '=', '='};
    } else if (rest == 2) {
        const std::uint32_t n = at(i) << 16 | at(i + 1) << 8;
        out += {kAlphabet[n >> 18], kAlphabet[(n >> 12) & 63], kAlphabet[(n >> 6) & 63], '='};
    }
    return out;
}

std::expected<std::string, Base64Error> base64_decode(std::string_view text) {
    // Empty text passes this check and decodes to an empty string.
    if (text.size() % 4 != 0) return fail("base64 length is not a multiple of 4");
    std::size_t pad = 0;
    // A trailing "==" means two missing bytes, a single '=' means one.
    if (!text.empty() && text.back() == '=') pad = text[text.size() - 2] == '=' ? 2 : 1;

    std::string out;
    out.reserve(text.size() / 4 * 3);
    const std::size_t symbols = text.size() - pad;
    for (std::size_t i = 0; i < text.size(); i += 4) {
        std::uint32_t n = 0;
        for (std::size_t k = i; k < i + 4; ++k) {
            std::uint8_t v = 0;
            // Padding positions count as zero bits. A '=' before the padding is not in the table
            // and is refused here.
            if (k < symbols) {
                v = kValues[static_cast<unsigned char>(text[k])];
                if (v == kNone) return fail("invalid base64 character at offset " + std::to_string(k));
            }
            // Four 6-bit values make the 24 bits of three bytes.
            n = n << 6 | v;
        }
        out.push_back(static_cast<char>(n >> 16));
        out.push_back(static_cast<char>((n >> 8) & 0xFF));
        out.push_back(static_cast<char>(n & 0xFF));
    }
    // Padding stands for whole missing bytes; the bits it leaves over in the last symbol must
    // be zero, or two texts would decode to the same bytes.
    if (pad > 0) {
        const std::uint8_t last = kValues[static_cast<unsigned char>(text[symbols - 1])];
        // With one '=' the last symbol's low 2 bits go unused, with two its low 4. "TQ==" decodes
        // to "M", but "TR==" has a low bit set in 'R' and is refused.
        if ((last & (pad == 1 ? 0x03 : 0x0F)) != 0) return fail("non-zero bits in base64 padding");
        out.resize(out.size() - pad);
    }
    return out;
}

}  // namespace tovik
