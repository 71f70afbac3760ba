// What the screen commands accept of the bridge's screen material: the answer checks shared by
// tile sets, animations and the preview picture, and the frame check. Pure and total: any bytes
// give a blob or nothing, and no offset is read before the length is known to cover it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tovik {

// Slots 0 to 47 of each kind exist; a higher one is never asked for.
inline constexpr std::uint8_t kScreenSlots = 48;

inline constexpr std::string_view kTilesMagic = "TTIL1";
inline constexpr std::string_view kAnimMagic = "TANM1";
inline constexpr std::string_view kFrameMagic = "TFRM1";
inline constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1a\n";

inline constexpr std::size_t kTilesLimit = 16'384;
inline constexpr std::size_t kAnimLimit = 65'536;
inline constexpr std::size_t kPreviewLimit = 524'288;

// Frame lengths: 12 for the smallest full frame, 60,145 for the largest with the extended head.
inline constexpr std::size_t kFrameMinBytes = 12;
inline constexpr std::size_t kFrameMaxBytes = 60'145;
// The longest base64 text a JSON frame answer may carry (that of a 60,140-byte frame).
inline constexpr std::size_t kFrameTextBound = 80'190;

// The longest base64 text of a blob of at most limit bytes, with room to spare: limit × 4 ÷ 3 + 4.
constexpr std::size_t base64_text_bound(std::size_t limit) { return limit * 4 / 3 + 4; }

// The CRC-32 of zlib (reflected 0xEDB88320, starting and ending with all bits flipped).
std::uint32_t screen_crc32(std::string_view bytes);

// An answer of status 200 whose body is the blob itself (it starts with magic) or a JSON object
// holding it as strict base64 in "data"; the blob must start with magic and fit in limit bytes.
std::optional<std::string> check_screen_body(std::uint16_t status, std::string_view body,
                                             std::string_view magic, std::size_t limit);

// A frame in one of its three heads, byte 5 telling them apart: a palette count of 2 to 64 (the
// whole screen), 0x80 plus that count (a rectangle: x, y, w, h in bytes 6 to 9), or 0xFF (four
// further head bytes, the count in byte 10). The lengths must add up exactly and the trailer
// hold the CRC-32 of everything before it. The runs are left to the readers that draw them.
bool is_valid_frame(std::string_view frame);

// The frame an answer of status 200 carries: the raw bytes (starting with "TFRM1") or strict
// base64 in the JSON member "tfrm", passing is_valid_frame.
std::optional<std::string> check_frame_body(std::uint16_t status, std::string_view body);

}  // namespace tovik
