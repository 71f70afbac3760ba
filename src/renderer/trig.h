// Fixed-point angles for every drawing that turns: a full turn is 1,024 units and sines come
// from one quarter-wave table, so native and wasm builds draw bit-identical pictures (the C
// libraries round sin and cos differently).
#pragma once

#include <cstdint>

namespace tovik::renderer {

inline constexpr std::int32_t kTurn = 1024;
// sin and cos answer this for 1.0.
inline constexpr std::int32_t kTrigOne = 32767;

// Sine and cosine of an angle in 1/1,024 turns (any value; taken modulo a turn), scaled by
// kTrigOne.
std::int32_t sin_turn(std::int32_t angle);
std::int32_t cos_turn(std::int32_t angle);

// Angle of the vector (x, y), in 1/1,024 turns from the +x axis towards +y, 0 to 1,023; 0 for
// the zero vector.
std::int32_t angle_of(std::int32_t x, std::int32_t y);

// Floor of the square root.
std::uint32_t isqrt(std::uint64_t value);

}  // namespace tovik::renderer
