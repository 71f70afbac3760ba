// The blob checks shared by the loaders, and the frame store: 48 slots, each holding a private
// copy of a checked TFRM1 frame (full or partial form).
#pragma once

#include <cstddef>
#include <cstdint>

namespace tovik::renderer {

// CRC-32 of zlib and IEEE 802.3.
std::uint32_t crc32(const std::uint8_t* data, std::uint32_t length);

namespace frames {

// draw() of the most recently stored frame.
inline constexpr std::uint32_t kMostRecent = 0xFFFFFFFFu;

// tovik_screen_frame: clears the slot, then (length > 0) checks and stores the blob. Answers the
// frame loader's result code.
std::uint32_t store(std::uint32_t slot, const std::uint8_t* blob, std::uint32_t length);
// Paints the slot's frame (its rectangle only) onto screen; false when the slot is empty.
bool draw(std::uint32_t slot, std::uint16_t* screen);
// Frees every slot.
void clear_all();

// What store() recorded of a stored frame. A full-screen frame has the rectangle 0, 0, 240, 240.
struct Header {
  std::uint32_t length = 0;
  std::uint32_t crc = 0;
  std::uint32_t palette_count = 0;
  std::uint32_t data_length = 0;
  bool partial = false;
  std::uint32_t x = 0, y = 0, w = 0, h = 0;
};

// The slot's header (kMostRecent: the most recent frame's); false when empty.
bool header(std::uint32_t slot, Header& out);
// The slot of the most recent frame, or kMostRecent when there is none.
std::uint32_t most_recent();

// Where frame copies come from (memory free() releases); nullptr restores malloc. Lets the
// native tests starve the store.
using Allocate = void* (*)(std::size_t);
void set_allocator(Allocate allocate);

}  // namespace frames
}  // namespace tovik::renderer
