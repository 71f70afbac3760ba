#include "config/app_icon.h"

#include <algorithm>
#include <array>

namespace tovik {

namespace {

using Rgba = std::array<std::uint8_t, 4>;

constexpr Rgba kBackdrop = {0x1c, 0x1a, 0x22, 0xff};
constexpr Rgba kBody = {0xf2, 0xa6, 0x38, 0xff};
constexpr Rgba kScreen = {0x24, 0x21, 0x2b, 0xff};
constexpr Rgba kEye = {0xff, 0xc2, 0xa1, 0xff};

struct Box {
    int left, top, right, bottom;  // inclusive
    int radius;                    // corner radius in whole pixels
};

// Inside a box whose corners are cut by quarter circles centred radius pixels in.
bool inside(const Box& box, int x, int y) {
    if (x < box.left || x > box.right || y < box.top || y > box.bottom) return false;
    // How far the pixel lies outside the box shrunk by the radius, on each axis.
    const int dx = std::max({0, box.left + box.radius - x, x - (box.right - box.radius)});
    const int dy = std::max({0, box.top + box.radius - y, y - (box.bottom - box.radius)});
    return dx * dx + dy * dy <= box.radius * box.radius;
}

}  // namespace

TrayImage product_mark_image() {
    constexpr int n = static_cast<int>(kProductMarkSize);
    // Painted back to front; each later layer covers the earlier ones.
    const std::array<std::pair<Box, Rgba>, 5> layers = {{
        {{0, 0, n - 1, n - 1, 6}, kBackdrop},
        {{5, 7, 26, 26, 3}, kBody},
        {{8, 10, 23, 21, 2}, kScreen},
        {{11, 14, 13, 17, 0}, kEye},
        {{18, 14, 20, 17, 0}, kEye},
    }};
    TrayImage image{std::vector<std::uint8_t>(kProductMarkSize * kProductMarkSize * 4, 0), kProductMarkSize,
                    kProductMarkSize};
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            for (const auto& [box, colour] : layers) {
                if (!inside(box, x, y)) continue;
                const std::size_t at = static_cast<std::size_t>(y * n + x) * 4;
                std::copy(colour.begin(), colour.end(), image.rgba.begin() + static_cast<std::ptrdiff_t>(at));
            }
        }
    }
    return image;
}

}  // namespace tovik
