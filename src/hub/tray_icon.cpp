/*
 * Turns the built-in PNG into RGBA pixels and paints a status badge on them. decode_rgba_png walks
 * the chunks and checks each CRC, then joins the IDAT data. unzlib inflates that data into exactly
 * the expected number of row bytes, and unfilter rebuilds the pixels from them. paint_badge then
 * overwrites a disc in the bottom-right corner. tray_icon_image runs the whole chain again on
 * every call, so each badge change decodes the picture afresh and nothing is kept between calls.
 */
#include "hub/tray_icon.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace tovik {

namespace {

// A dark rounded square with transparent corners; inside it an orange frame holding two pale
// pink eyes, and a light bar below the frame. Rows use all five PNG filters.
constexpr std::uint8_t kTrayPicture[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00,
    0x00, 0x00, 0x20, 0x00, 0x00, 0x00, 0x20, 0x08, 0x06, 0x00, 0x00, 0x00, 0x73, 0x7a, 0x7a, 0xf4, 0x00,
    0x00, 0x01, 0x2f, 0x49, 0x44, 0x41, 0x54, 0x78, 0xda, 0x63, 0x60, 0xc0, 0x01, 0x44, 0x24, 0x95, 0xfe,
    0x53, 0x13, 0xe3, 0xb2, 0x87, 0x11, 0xdd, 0x52, 0x06, 0x3a, 0x80, 0x37, 0xcf, 0xef, 0xc1, 0xed, 0x65,
    0xa2, 0xb7, 0xe5, 0xe8, 0x76, 0x31, 0xd3, 0xdb, 0x72, 0x18, 0xe0, 0xe2, 0x15, 0x6c, 0xf8, 0xf6, 0xe5,
    0x7d, 0x23, 0x0b, 0xc3, 0x60, 0x00, 0xb8, 0x12, 0xce, 0xa7, 0xc5, 0xfc, 0x54, 0xc1, 0xf8, 0x12, 0x26,
    0x23, 0xae, 0xe0, 0xbf, 0xd7, 0xf5, 0x96, 0xaa, 0x9e, 0x54, 0x2a, 0x13, 0xc6, 0x2a, 0xce, 0x44, 0xc8,
    0x72, 0x90, 0x46, 0x4a, 0x30, 0x21, 0x0f, 0x31, 0x83, 0x12, 0x03, 0xba, 0x60, 0xbe, 0xeb, 0x77, 0xbc,
    0xae, 0x26, 0x05, 0x4c, 0xdc, 0xcd, 0x05, 0x37, 0x0f, 0xc4, 0x46, 0x07, 0x2c, 0x83, 0x32, 0x01, 0x62,
    0x4b, 0x3c, 0xdf, 0x8e, 0xed, 0x80, 0x63, 0x5c, 0x89, 0x0a, 0x97, 0x1a, 0x7c, 0x89, 0x11, 0x6b, 0x22,
    0x84, 0xc5, 0x17, 0x72, 0x14, 0x3c, 0x5a, 0x3b, 0x0d, 0xce, 0x96, 0x0b, 0xce, 0xc2, 0xea, 0x19, 0x5c,
    0x6a, 0xb0, 0x99, 0x87, 0x37, 0x11, 0xd2, 0x13, 0xe0, 0x4d, 0x84, 0xc8, 0x89, 0xa6, 0x30, 0xdc, 0x1b,
    0xce, 0xee, 0x5f, 0xb5, 0x15, 0xab, 0x61, 0xb8, 0xd4, 0x0c, 0x8f, 0x44, 0x48, 0x09, 0xa6, 0x4a, 0x22,
    0xa4, 0x04, 0x0c, 0x8f, 0x44, 0x48, 0x09, 0x20, 0x3b, 0x11, 0x82, 0x82, 0x8e, 0xd2, 0x68, 0x20, 0x58,
    0xa9, 0xd1, 0xba, 0x2a, 0x26, 0x94, 0xa0, 0x19, 0xf1, 0xb5, 0x86, 0xa8, 0x55, 0x25, 0xe3, 0x0b, 0x45,
    0x26, 0x42, 0x1a, 0xa9, 0x81, 0x49, 0x4e, 0x84, 0xf4, 0x04, 0x44, 0x95, 0x84, 0x97, 0x2e, 0x9c, 0x21,
    0xcb, 0x70, 0x3d, 0x03, 0x13, 0xf2, 0xdb, 0x83, 0x30, 0xfc, 0xec, 0xe5, 0x3b, 0x8a, 0x30, 0x21, 0xf3,
    0x19, 0x89, 0x69, 0x96, 0xd3, 0x2a, 0x04, 0x40, 0x1d, 0x14, 0x26, 0x62, 0x0d, 0x22, 0x07, 0x13, 0x55,
    0x12, 0xc2, 0x3a, 0x09, 0x03, 0x91, 0x00, 0xe1, 0x1d, 0x13, 0x50, 0x50, 0xd0, 0xbb, 0x77, 0x84, 0xdc,
    0x3f, 0xa4, 0x59, 0x8f, 0x98, 0x98, 0x9e, 0x32, 0x23, 0x31, 0x1d, 0x48, 0x9a, 0xf9, 0x18, 0x08, 0x00,
    0xf2, 0x7c, 0x01, 0x64, 0x48, 0xc4, 0x32, 0xf5, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae,
    0x42, 0x60, 0x82,
};

// Reads four bytes as one number, most significant first, as PNG stores lengths, sizes and CRCs.
// The caller must already have checked that four bytes are there.
std::uint32_t big_endian32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// A zlib stream holding exactly `size` bytes, and nothing after it.
std::optional<std::vector<std::uint8_t>> unzlib(std::span<const std::uint8_t> in, std::size_t size) {
    std::vector<std::uint8_t> out(size + 1);  // one spare byte shows a stream that is too long
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) return std::nullopt;
    stream.next_in = const_cast<Bytef*>(in.data());
    stream.avail_in = static_cast<uInt>(in.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    // One inflate call with Z_FINISH needs all the input and room for all the output at once. If
    // the stream holds more than size bytes, the spare byte fills, total_out passes size and the
    // result is refused.
    const int status = inflate(&stream, Z_FINISH);
    // avail_in == 0 also refuses bytes that follow the stream's end.
    const bool whole = status == Z_STREAM_END && stream.total_out == size && stream.avail_in == 0;
    // Runs on every path after a successful init, so zlib's state is always freed.
    inflateEnd(&stream);
    if (!whole) return std::nullopt;
    out.resize(size);
    return out;
}

// ---- PNG ----

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
// Far above any tray picture; keeps a damaged header from asking for a huge buffer.
constexpr std::uint32_t kMaxSide = 4096;

// Picks whichever neighbour (left a, above b, upper-left c) lies nearest to a + b - c, with ties
// going to a, then b. Example: a=10, b=20, c=15 gives p=15 and distances 5, 5, 0, so c is chosen.
std::uint8_t paeth(std::uint8_t a, std::uint8_t b, std::uint8_t c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return a;
    return pb <= pc ? b : c;
}

// Undoes the row filters; `rows` holds a filter byte before each row.
std::optional<std::vector<std::uint8_t>> unfilter(const std::vector<std::uint8_t>& rows, std::uint32_t width,
                                                  std::uint32_t height) {
    // Only 8-bit RGBA reaches here, so each pixel is four bytes, and a and c refer to the same
    // channel one pixel back.
    constexpr std::size_t bpp = 4;
    const std::size_t stride = std::size_t{width} * bpp;
    std::vector<std::uint8_t> pixels(stride * height);
    for (std::size_t y = 0; y < height; ++y) {
        // Each input row is one filter byte plus stride bytes. unzlib returns exactly height *
        // (stride + 1) bytes, so these reads stay inside rows.
        const std::uint8_t filter = rows[y * (stride + 1)];
        const std::uint8_t* in = rows.data() + y * (stride + 1) + 1;
        std::uint8_t* out = pixels.data() + y * stride;
        // The row above is read from the already unfiltered output, as the filters require. The
        // first row uses zero for it.
        const std::uint8_t* up = y > 0 ? out - stride : nullptr;
        for (std::size_t i = 0; i < stride; ++i) {
            const std::uint8_t a = i >= bpp ? out[i - bpp] : 0;
            const std::uint8_t b = up ? up[i] : 0;
            const std::uint8_t c = (up && i >= bpp) ? up[i - bpp] : 0;
            std::uint8_t predicted = 0;
            switch (filter) {
                case 0:
                    break;
                case 1:
                    predicted = a;
                    break;
                case 2:
                    predicted = b;
                    break;
                case 3:
                    // Added as int, so 200 + 200 is halved to 200 instead of wrapping first.
                    predicted = static_cast<std::uint8_t>((a + b) / 2);
                    break;
                case 4:
                    predicted = paeth(a, b, c);
                    break;
                // A filter value above 4 fails the whole image rather than leaving it partly
                // decoded.
                default:
                    return std::nullopt;
            }
            // The cast wraps the sum modulo 256, which undoes the subtraction the encoder made.
            out[i] = static_cast<std::uint8_t>(in[i] + predicted);
        }
    }
    return pixels;
}

}  // namespace

std::optional<Rgb> badge_colour(TrayBadge badge) {
    switch (badge) {
        case TrayBadge::Attention:
            return Rgb{242, 161, 46};
        case TrayBadge::Running:
            return Rgb{54, 209, 122};
        default:
            return std::nullopt;
    }
}

std::span<const std::uint8_t> tray_picture_png() { return kTrayPicture; }

// The first chunk must be IHDR. After it only IDAT, IEND and ancillary chunks are taken, and bytes
// after IEND are not read.
std::optional<TrayImage> decode_rgba_png(std::span<const std::uint8_t> png) {
    if (png.size() < sizeof kSignature ||
        !std::equal(std::begin(kSignature), std::end(kSignature), png.begin())) {
        return std::nullopt;
    }
    std::size_t pos = sizeof kSignature;
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> idat;
    bool header = false, ended = false;
    while (!ended) {
        // Twelve bytes are the length, type and CRC fields that every chunk has even with no data.
        if (png.size() - pos < 12) return std::nullopt;
        const std::uint32_t length = big_endian32(png.data() + pos);
        // Compared with the bytes left rather than added to pos, so a huge length cannot overflow
        // the sum.
        if (length > png.size() - pos - 12) return std::nullopt;
        const auto typed = png.subspan(pos + 4, std::size_t{length} + 4);  // type and data
        // The CRC covers the type and data but not the length field.
        if (::crc32(0, typed.data(), static_cast<uInt>(typed.size())) !=
            big_endian32(png.data() + pos + 8 + length))
            return std::nullopt;
        const std::string_view type(reinterpret_cast<const char*>(typed.data()), 4);
        const auto data = typed.subspan(4);
        pos += std::size_t{length} + 12;
        if (!header) {
            // Width, height, depth 8, colour type 6 (RGBA), compression 0, filter 0, no interlace.
            if (type != "IHDR" || length != 13) return std::nullopt;
            width = big_endian32(data.data());
            height = big_endian32(data.data() + 4);
            // kMaxSide also bounds the inflate buffer: at 4096 x 4096 it is (4096*4+1)*4096, about
            // 67 million bytes.
            if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide || data[8] != 8 ||
                data[9] != 6 || data[10] != 0 || data[11] != 0 || data[12] != 0) {
                return std::nullopt;
            }
            header = true;
        } else if (type == "IDAT") {
            idat.insert(idat.end(), data.begin(), data.end());
        } else if (type == "IEND") {
            ended = true;
        } else if ((typed[0] & 0x20U) == 0) {
            return std::nullopt;  // a critical chunk this decoder does not know
        }
    }
    // For the 32 x 32 picture: (32*4+1)*32 = 4128 bytes, 128 pixel bytes and one filter byte per
    // row.
    const std::size_t size = (std::size_t{width} * 4 + 1) * height;
    auto rows = unzlib(idat, size);
    if (!rows) return std::nullopt;
    auto pixels = unfilter(*rows, width, height);
    if (!pixels) return std::nullopt;
    return TrayImage{std::move(*pixels), width, height};
}

// Single precision throughout, built without fused multiply-add, so the pixels on the disc's
// edge are the same on every machine.
void paint_badge(TrayImage& image, TrayBadge badge) {
    const std::optional<Rgb> colour = badge_colour(badge);
    if (!colour || image.width == 0 || image.height == 0) return;
    const std::uint32_t w = image.width, h = image.height;
    // For 32 x 32, r = 7.04, the centre lies at 24.46 on both axes and the ring reaches 8.24 from
    // it. A 10 x 10 image would give 2.2, so 3 is used.
    const float r = std::max(0.22f * static_cast<float>(std::min(w, h)), 3.0f);
    const float cx = static_cast<float>(w) - r - 0.5f;
    const float cy = static_cast<float>(h) - r - 0.5f;
    const float outer = r + 1.2f;
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            const std::size_t at = (std::size_t{y} * w + x) * 4;
            if (at + 4 > image.rgba.size()) continue;
            // Distances are measured from pixel centres, hence the added 0.5.
            const float dx = static_cast<float>(x) + 0.5f - cx;
            const float dy = static_cast<float>(y) + 0.5f - cy;
            const float d = std::sqrt(dx * dx + dy * dy);
            std::uint8_t* px = image.rgba.data() + at;
            // Disc and ring are opaque with hard edges and no blending. Pixels beyond outer keep
            // their own colour.
            if (d <= r) {
                px[0] = (*colour)[0], px[1] = (*colour)[1], px[2] = (*colour)[2], px[3] = 255;
            } else if (d <= outer) {
                px[0] = kBadgeOutline[0], px[1] = kBadgeOutline[1], px[2] = kBadgeOutline[2], px[3] = 255;
            }
        }
    }
}

std::optional<TrayImage> tray_icon_image(TrayBadge badge) {
    std::optional<TrayImage> image = decode_rgba_png(tray_picture_png());
    if (image) paint_badge(*image, badge);
    return image;
}

}  // namespace tovik
