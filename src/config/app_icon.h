// The product mark as a 32 x 32 RGBA picture: the window's default icon and the tray's base.
#pragma once

#include "platform/shell.h"

namespace tovik {

inline constexpr std::uint32_t kProductMarkSize = 32;

// An amber gadget with a dark screen and two peach eyes, on a dark square with curved corners;
// outside the corners is transparent.
TrayImage product_mark_image();

}  // namespace tovik
