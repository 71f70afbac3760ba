/*
 * Judges the screen material the bridge returns, turning any answer into an accepted blob or
 * nothing. check_screen_body and check_frame_body work the same way. Each refuses a status other
 * than 200, takes the body as it is when it already begins with the expected magic, and otherwise
 * pulls base64 text out of one JSON member, then judges the decoded bytes. Frames also pass
 * is_valid_frame, which checks their structure and CRC and reads each offset only after the length
 * is known to cover it.
 */
#include "screen/blobs.h"

#include <zlib.h>

#include <utility>

#include "common/base64.h"
#include "common/json.h"

namespace tovik {

namespace {

constexpr std::uint16_t kStatusOk = 200;
constexpr std::size_t kCrcBytes = 4;

constexpr std::uint8_t kPartialMark = 0x80;
constexpr std::uint8_t kExtendedMark = 0xFF;
constexpr std::size_t kMinColours = 2;
constexpr std::size_t kMaxColours = 64;
constexpr std::size_t kMaxRunBytes = 60'000;
// A rectangle's head is four bytes longer, and the whole frame keeps the full form's ceiling.
constexpr std::size_t kMaxPartialRunBytes = 59'996;

std::uint8_t byte_at(std::string_view bytes, std::size_t at) { return static_cast<std::uint8_t>(bytes[at]); }

// Little-endian: bytes 0x34 then 0x12 give 0x1234.
std::uint32_t u16_at(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint32_t>(byte_at(bytes, at)) | static_cast<std::uint32_t>(byte_at(bytes, at + 1))
                                                                << 8;
}

std::uint32_t u32_at(std::string_view bytes, std::size_t at) {
    return u16_at(bytes, at) | u16_at(bytes, at + 2) << 16;
}

// The decoded bytes of a string member of a JSON object; the length is judged before decoding,
// so an oversized text costs no more than the parse.
std::optional<std::string> base64_member(std::string_view body, std::string_view key, std::size_t max_chars) {
    auto value = parse_json(body);
    if (!value || !value->is_object()) return std::nullopt;
    const auto found = value->find(key);
    if (found == value->end() || !found->is_string()) return std::nullopt;
    const auto& text = found->get_ref<const std::string&>();
    // Example: tiles allow 16,384 bytes, so text longer than 16,384 × 4 ÷ 3 + 4 = 21,849
    // characters is refused before decoding.
    if (text.size() > max_chars) return std::nullopt;
    auto bytes = base64_decode(text);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
}

}  // namespace

std::uint32_t screen_crc32(std::string_view bytes) {
    const auto* data = reinterpret_cast<const Bytef*>(bytes.data());
    // Seeded with crc32_z's own initial value, so the result is the plain CRC-32 of bytes.
    return static_cast<std::uint32_t>(::crc32_z(::crc32_z(0, nullptr, 0), data, bytes.size()));
}

std::optional<std::string> check_screen_body(std::uint16_t status, std::string_view body,
                                             std::string_view magic, std::size_t limit) {
    if (status != kStatusOk) return std::nullopt;
    std::optional<std::string> blob;
    if (body.starts_with(magic)) {
        blob = std::string(body);
    } else {
        blob = base64_member(body, "data", base64_text_bound(limit));
    }
    // Needed on both paths: a raw body can exceed limit, and decoded base64 need not start with
    // magic.
    if (!blob || !blob->starts_with(magic) || blob->size() > limit) return std::nullopt;
    return blob;
}

bool is_valid_frame(std::string_view frame) {
    const std::size_t length = frame.size();
    if (length < kFrameMinBytes || length > kFrameMaxBytes || !frame.starts_with(kFrameMagic)) return false;

    const std::uint8_t mark = byte_at(frame, 5);
    std::size_t colours = mark;
    std::size_t palette_at = 6;
    std::size_t max_run_bytes = kMaxRunBytes;
    // 0xFF also has the rectangle bit set, so it must be tested before the partial case.
    if (mark == kExtendedMark) {
        colours = byte_at(frame, 10);  // within the minimum length
        palette_at = 11;
    } else if ((mark & kPartialMark) != 0) {
        // The mark without its high bit is the palette count, and 0x80 alone gives 0, which is
        // refused below. Example: 0x83 gives 3 colours with the palette from byte 10.
        colours = static_cast<std::size_t>(mark & ~kPartialMark & 0xFF);
        palette_at = 10;
        max_run_bytes = kMaxPartialRunBytes;
    }
    if (colours < kMinColours || colours > kMaxColours) return false;

    // Each palette entry is two bytes. Example: a full frame of 2 colours has its run length in
    // bytes 10 and 11, so it must be exactly 10 + 2 + runs + 4 = 16 + runs bytes long.
    const std::size_t length_at = palette_at + 2 * colours;
    if (length_at + 2 > length) return false;
    const std::size_t run_bytes = u16_at(frame, length_at);
    if (run_bytes > max_run_bytes) return false;
    if (length_at + 2 + run_bytes + kCrcBytes != length) return false;

    const std::size_t crc_at = length - kCrcBytes;
    return u32_at(frame, crc_at) == screen_crc32(frame.substr(0, crc_at));
}

std::optional<std::string> check_frame_body(std::uint16_t status, std::string_view body) {
    if (status != kStatusOk) return std::nullopt;
    std::optional<std::string> frame;
    if (body.starts_with(kFrameMagic)) {
        frame = std::string(body);
    } else {
        frame = base64_member(body, "tfrm", kFrameTextBound);
    }
    if (!frame || !is_valid_frame(*frame)) return std::nullopt;
    return frame;
}

}  // namespace tovik
