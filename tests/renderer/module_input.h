// Handing the screen module a text the way the page does: into its input buffer, then the length.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "renderer/module.h"

namespace tovik::renderer {

inline std::uint32_t put(const std::string& text) {
  std::memcpy(tovik_screen_input(), text.data(), text.size());
  return static_cast<std::uint32_t>(text.size());
}

}  // namespace tovik::renderer
