// What the blob tests share: byte buffers with a CRC-32 trailer, and named parameter cases.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "renderer/frames.h"

namespace tovik::renderer::test {

using Bytes = std::vector<std::uint8_t>;

template <class Case>
std::string case_name(const ::testing::TestParamInfo<Case>& param) {
  return param.param.name;
}

inline void put16(Bytes& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v & 0xFF));
  b.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

// Rewrites the trailer (the last four bytes) with the CRC-32 of everything before it.
inline void seal(Bytes& b) {
  const auto crc = crc32(b.data(), static_cast<std::uint32_t>(b.size() - 4));
  for (int i = 0; i < 4; ++i) b[b.size() - 4 + i] = static_cast<std::uint8_t>(crc >> (8 * i));
}

}  // namespace tovik::renderer::test

namespace tovik::renderer {
// Cases print as their names in failure messages (found by argument lookup in this namespace).
template <class Case>
  requires requires(const Case& c) { std::string_view(c.name); }
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}
}  // namespace tovik::renderer
