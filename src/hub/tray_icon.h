// The tray's picture: the built-in gadget, and the coloured badge disc painted onto it.
// Every function is pure and may run on any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "core/app_state.h"
#include "platform/shell.h"

namespace tovik {

using Rgb = std::array<std::uint8_t, 3>;

// Dark ring around the disc; the same colour as the gadget's body.
inline constexpr Rgb kBadgeOutline = {20, 25, 34};

// The disc colour of a badge: orange for Attention, green for Running, none for every other
// value (NoBadge and anything unknown).
std::optional<Rgb> badge_colour(TrayBadge badge);

// The built-in picture as PNG bytes: 32 x 32, 8-bit RGBA, not interlaced.
std::span<const std::uint8_t> tray_picture_png();

// Decodes a non-interlaced 8-bit RGBA PNG. Nothing for any other form, a failed chunk or
// stream checksum, or a damaged or truncated file.
std::optional<TrayImage> decode_rgba_png(std::span<const std::uint8_t> png);

// Paints the badge's disc and outline into the bottom-right corner, replacing what lies under
// them; pixels whose bytes fall outside a short buffer are left alone. A badge without a colour
// or an empty image leaves the image as it is.
void paint_badge(TrayImage& image, TrayBadge badge);

// The built-in picture with the badge painted on it; nothing only when the picture cannot be
// decoded.
std::optional<TrayImage> tray_icon_image(TrayBadge badge);

}  // namespace tovik
