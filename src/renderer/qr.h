// A small QR code encoder for the desk's address: byte mode, error-correction level M, versions
// 1 to 7 (up to 122 bytes), the mask chosen by the standard's penalty rules. Everything lives in
// the symbol and on the stack: the module has no heap to spare.
#pragma once

#include <cstdint>
#include <string_view>

namespace tovik::renderer::qr {

inline constexpr std::uint32_t kMaxVersion = 7;
inline constexpr std::uint32_t kMaxSize = 17 + 4 * kMaxVersion;  // modules a side
inline constexpr std::uint32_t kMaxBytes = 122;                  // version 7-M in byte mode
// The light margin round a symbol that readers need, in modules a side.
inline constexpr std::uint32_t kQuietZone = 4;

struct Symbol {
  std::uint8_t version = 0;  // 0: nothing encoded
  std::uint8_t size = 0;     // 17 + 4 × version modules a side
  std::uint8_t mask = 0;
  std::uint8_t dark[kMaxSize * kMaxSize] = {};  // row-major, 1 for a dark module
  bool at(std::uint32_t x, std::uint32_t y) const { return dark[y * size + x] != 0; }
};

// The smallest version that holds this many bytes, or 0 when none up to kMaxVersion does.
std::uint32_t version_for(std::uint32_t bytes);

// Encodes text's bytes; false (and out emptied) when it is empty or longer than kMaxBytes.
bool encode(std::string_view text, Symbol& out);

// The parts, for the tests.
// Reed–Solomon check codewords of data (GF(256) over 0x11D, generator roots 2^0 to 2^(count-1)).
void check_codewords(const std::uint8_t* data, std::uint32_t length, std::uint8_t* out, std::uint32_t count);
// The 15 format bits of level M with this mask (0 to 7), masked as they are drawn.
std::uint32_t format_bits(std::uint32_t mask);
// The 18 version bits (versions 7 and up carry them).
std::uint32_t version_bits(std::uint32_t version);
// The penalty score of a finished symbol: runs, blocks, finder look-alikes and dark balance.
std::uint32_t penalty(const Symbol& symbol);
// Encodes with one given mask instead of choosing (mask 0 to 7).
bool encode_masked(std::string_view text, std::uint32_t mask, Symbol& out);

}  // namespace tovik::renderer::qr
