// Scans of text sixteen bytes at a time, for the hot paths that ask "is any byte like this?":
// the compiler turns the block operations into the machine's vector instructions.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace tovik {

using Bytes16 = unsigned char __attribute__((vector_size(16)));
// What comparing blocks gives: all ones in the lanes where the comparison holds.
using Mask16 = signed char __attribute__((vector_size(16)));

// Calls visit(Bytes16) for every 16-byte block of text. The last block overlaps the ones before
// it; a text shorter than a block is padded with `pad`, a byte none of the caller's questions
// asks about. An empty text has no block.
template <typename Visit>
void for_each_block16(std::string_view text, char pad, Visit&& visit) {
    const std::size_t n = text.size();
    Bytes16 block;
    if (n >= sizeof(Bytes16)) {
        for (std::size_t i = 0; i + sizeof(Bytes16) <= n; i += sizeof(Bytes16)) {
            std::memcpy(&block, text.data() + i, sizeof block);
            visit(block);
        }
        std::memcpy(&block, text.data() + n - sizeof block, sizeof block);
        visit(block);
    } else if (n > 0) {
        char padded[sizeof(Bytes16)];
        std::memset(padded, pad, sizeof padded);
        std::memcpy(padded, text.data(), n);
        std::memcpy(&block, padded, sizeof block);
        visit(block);
    }
}

// Whether any lane of a mask is set.
inline bool any_lane(Mask16 v) {
    std::uint64_t halves[2];
    std::memcpy(halves, &v, sizeof halves);
    return (halves[0] | halves[1]) != 0;
}

// Whether marks(block) sets a lane for any byte of text.
template <typename Marks>
bool any_byte(std::string_view text, char pad, Marks&& marks) {
    Mask16 found{};
    for_each_block16(text, pad, [&](Bytes16 v) { found |= marks(v); });
    return any_lane(found);
}

}  // namespace tovik
