/*
 * Checks the tray picture, the badge painted on it and the PNG decoder that reads it. Images are
 * turned into rows with one character per pixel, so a badge's shape can be compared as text. The
 * decoder tests flip single bits, cut the file short and rewrite header fields with a fresh
 * checksum.
 */
#include "hub/tray_icon.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tovik {
namespace {

using Rgba = std::array<std::uint8_t, 4>;

Rgba pixel(const TrayImage& image, std::uint32_t x, std::uint32_t y) {
    // Pixels are row-major at four bytes each; e.g. (3, 2) in an 8-wide image starts at (2*8+3)*4
    // = 76. Callers must keep x and y inside the image.
    const std::size_t at = (std::size_t{y} * image.width + x) * 4;
    return {image.rgba[at], image.rgba[at + 1], image.rgba[at + 2], image.rgba[at + 3]};
}

TrayImage blank(std::uint32_t width, std::uint32_t height) {
    // Every byte is zero, so each pixel starts fully transparent, which mask shows as '.'.
    return TrayImage{std::vector<std::uint8_t>(std::size_t{width} * height * 4, 0), width, height};
}

// One character per pixel: 'D' disc colour, 'o' outline, '.' untouched (still blank).
std::vector<std::string> mask(const TrayImage& image, Rgb disc) {
    std::vector<std::string> rows;
    for (std::uint32_t y = 0; y < image.height; ++y) {
        std::string row;
        for (std::uint32_t x = 0; x < image.width; ++x) {
            const Rgba p = pixel(image, x, y);
            if (p == Rgba{disc[0], disc[1], disc[2], 255}) {
                row += 'D';
            } else if (p == Rgba{kBadgeOutline[0], kBadgeOutline[1], kBadgeOutline[2], 255}) {
                row += 'o';
            } else {
                // Any other colour becomes '?', which the badge test requires never to appear.
                row += p == Rgba{0, 0, 0, 0} ? '.' : '?';
            }
        }
        rows.push_back(row);
    }
    return rows;
}

TEST(TrayPicture, IsTheGadgetAt32By32WithTransparentCorners) {
    const auto image = decode_rgba_png(tray_picture_png());
    ASSERT_TRUE(image.has_value());
    ASSERT_EQ(image->width, 32u);
    ASSERT_EQ(image->height, 32u);
    // Four bytes per pixel with no padding: 32*32*4 bytes in all.
    ASSERT_EQ(image->rgba.size(), 32u * 32u * 4u);
    struct Landmark {
        std::uint32_t x, y;
        Rgba rgba;
    };
    const Landmark landmarks[] = {
        {0, 0, {0, 0, 0, 0}},          {31, 0, {0, 0, 0, 0}},          {0, 31, {0, 0, 0, 0}},
        {31, 31, {0, 0, 0, 0}},        {15, 15, {20, 25, 34, 255}},    {0, 15, {20, 25, 34, 255}},
        {7, 5, {242, 163, 15, 255}},   {10, 10, {246, 198, 184, 255}}, {21, 14, {246, 198, 184, 255}},
        {8, 25, {230, 233, 238, 255}},
    };
    for (const Landmark& l : landmarks) EXPECT_EQ(pixel(*image, l.x, l.y), l.rgba) << l.x << "," << l.y;
}

TEST(TrayIconImage, WithoutABadgeIsExactlyThePicture) {
    const auto picture = decode_rgba_png(tray_picture_png());
    ASSERT_TRUE(picture.has_value());
    // Values outside the named badges fall back to the plain picture and have no colour.
    for (auto badge : {TrayBadge::NoBadge, static_cast<TrayBadge>(3), static_cast<TrayBadge>(255)}) {
        EXPECT_EQ(tray_icon_image(badge), picture) << int(badge);
        EXPECT_EQ(badge_colour(badge), std::nullopt);
    }
}

struct TrayBadgeCase {
    TrayBadge badge;
    Rgb colour;
};

class TrayBadgeAt32 : public ::testing::TestWithParam<TrayBadgeCase> {};

// Each badge is painted on a blank canvas, and its disc and outline are counted.
TEST_P(TrayBadgeAt32, DiscAndOutlineCoverTheBottomRightCorner) {
    const TrayBadgeCase c = GetParam();
    ASSERT_EQ(badge_colour(c.badge), c.colour);
    TrayImage canvas = blank(32, 32);
    paint_badge(canvas, c.badge);
    const auto rows = mask(canvas, c.colour);

    int disc = 0, outline = 0;
    std::uint32_t disc_lo = 99, disc_hi = 0, ring_lo = 99, ring_hi = 0;
    for (std::uint32_t y = 0; y < 32; ++y) {
        for (std::uint32_t x = 0; x < 32; ++x) {
            const char m = rows[y][x];
            ASSERT_NE(m, '?');
            if (m == '.') continue;
            std::uint32_t& lo = m == 'D' ? disc_lo : ring_lo;
            std::uint32_t& hi = m == 'D' ? disc_hi : ring_hi;
            // One bound covers both axes, so the disc spans 17 to 30 across and down, and the
            // outline 16 to 31, reaching the right and bottom edges.
            lo = std::min({lo, x, y});
            hi = std::max({hi, x, y});
            ++(m == 'D' ? disc : outline);
        }
    }
    EXPECT_EQ(disc, 152);
    EXPECT_EQ(outline, 59);
    EXPECT_EQ(disc_lo, 17u);
    EXPECT_EQ(disc_hi, 30u);
    EXPECT_EQ(ring_lo, 16u);
    EXPECT_EQ(ring_hi, 31u);

    // On the picture the badge replaces exactly those pixels, the transparent corner included.
    const auto picture = decode_rgba_png(tray_picture_png());
    const auto badged = tray_icon_image(c.badge);
    ASSERT_TRUE(picture && badged);
    // Outside the mask the badged icon keeps the picture; inside it takes the painted canvas.
    for (std::uint32_t y = 0; y < 32; ++y) {
        for (std::uint32_t x = 0; x < 32; ++x) {
            const Rgba want = rows[y][x] == '.' ? pixel(*picture, x, y) : pixel(canvas, x, y);
            ASSERT_EQ(pixel(*badged, x, y), want) << x << "," << y;
        }
    }
    // A pixel transparent in the picture becomes opaque outline, so the badge overwrites rather
    // than blends.
    EXPECT_EQ(pixel(*picture, 31, 27)[3], 0);
    EXPECT_EQ(pixel(*badged, 31, 27), (Rgba{kBadgeOutline[0], kBadgeOutline[1], kBadgeOutline[2], 255}));
}

INSTANTIATE_TEST_SUITE_P(Badges, TrayBadgeAt32,
                         ::testing::Values(TrayBadgeCase{TrayBadge::Attention, {242, 161, 46}},
                                           TrayBadgeCase{TrayBadge::Running, {54, 209, 122}}));

TEST(PaintBadge, SmallImagesGetTheMinimumRadius) {
    TrayImage canvas = blank(8, 8);
    paint_badge(canvas, TrayBadge::Running);
    // At 8x8 the disc reaches the right edge on row four, and the outline wraps it on the other
    // three sides.
    EXPECT_THAT(mask(canvas, {54, 209, 122}), ::testing::ElementsAre("...ooo..",  //
                                                                     "..ooDoo.",  //
                                                                     ".oDDDDDo",  //
                                                                     "ooDDDDDo",  //
                                                                     "oDDDDDDD",  //
                                                                     "ooDDDDDo",  //
                                                                     ".oDDDDDo",  //
                                                                     "..ooDoo."));
}

TEST(PaintBadge, LeavesEmptyImagesAndBytesBeyondAShortBufferAlone) {
    // A zero width or height leaves the buffer untouched, even though it holds bytes.
    for (const auto& [w, h] : {std::pair{0u, 0u}, {0u, 5u}, {5u, 0u}}) {
        TrayImage image{{1, 2, 3, 4}, w, h};
        paint_badge(image, TrayBadge::Attention);
        EXPECT_EQ(image.rgba, (std::vector<std::uint8_t>{1, 2, 3, 4})) << w << "x" << h;
    }
    // Says 8 x 8 but holds only the top five rows and one byte of the sixth.
    TrayImage shorter{std::vector<std::uint8_t>(8 * 5 * 4 + 1, 0), 8, 8};
    paint_badge(shorter, TrayBadge::Running);
    ASSERT_EQ(shorter.rgba.size(), 8u * 5u * 4u + 1u);
    EXPECT_EQ(shorter.rgba.back(), 0);
    shorter.rgba.pop_back();
    // Cut to five rows, the result matches the top of the full 8x8 badge.
    shorter.height = 5;
    EXPECT_THAT(mask(shorter, {54, 209, 122}),
                ::testing::ElementsAre("...ooo..", "..ooDoo.", ".oDDDDDo", "ooDDDDDo", "oDDDDDDD"));
}

// ---- the decoder ----

std::uint32_t crc32(const std::uint8_t* p, std::size_t n) {
    // Bitwise CRC-32 as used for PNG chunk checksums, started at all ones and inverted at the end.
    // It lets the header test re-sign an edited header.
    std::uint32_t c = 0xffffffffU;
    for (std::size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k) c = (c & 1U) ? 0xedb88320U ^ (c >> 1) : c >> 1;
    }
    return ~c;
}

TEST(DecodeRgbaPng, RefusesEveryDamagedOrTruncatedCopy) {
    const auto good = tray_picture_png();
    const std::vector<std::uint8_t> bytes(good.begin(), good.end());
    // Every shorter prefix and every single-bit flip of every byte must be refused, which takes
    // eight decodes per byte.
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        EXPECT_EQ(decode_rgba_png(std::span(bytes).first(i)), std::nullopt) << "cut at " << i;
        for (int bit = 0; bit < 8; ++bit) {
            std::vector<std::uint8_t> damaged = bytes;
            damaged[i] ^= static_cast<std::uint8_t>(1U << bit);
            ASSERT_EQ(decode_rgba_png(damaged), std::nullopt) << "byte " << i << " bit " << bit;
        }
    }
}

TEST(DecodeRgbaPng, RefusesHeadersOfOtherFormsEvenWhenTheirChecksumHolds) {
    // Offsets into the file: the header's data starts at 16 (after signature, length and type).
    struct Change {
        std::size_t offset;
        std::uint8_t value;
        const char* what;
        bool decodes;
    };
    const Change changes[] = {
        {16 + 9, 6, "RGBA, re-signed unchanged", true},
        {16 + 3, 0, "width 0", false},
        {16 + 7, 0, "height 0", false},
        {16 + 8, 16, "16-bit", false},
        {16 + 9, 2, "RGB", false},
        {16 + 9, 4, "grey and alpha", false},
        {16 + 10, 1, "compression method", false},
        {16 + 11, 1, "filter method", false},
        {16 + 12, 1, "interlaced", false},
    };
    const auto good = tray_picture_png();
    for (const Change& c : changes) {
        std::vector<std::uint8_t> bytes(good.begin(), good.end());
        bytes[c.offset] = c.value;
        // The checksum covers the chunk type and the 13 header bytes, from offset 12. It is
        // written big-endian at offsets 29 to 32.
        const std::uint32_t crc = crc32(bytes.data() + 12, 4 + 13);
        for (int k = 0; k < 4; ++k) bytes[29 + k] = static_cast<std::uint8_t>(crc >> (24 - 8 * k));
        EXPECT_EQ(decode_rgba_png(bytes).has_value(), c.decodes) << c.what;
    }
}

}  // namespace
}  // namespace tovik
