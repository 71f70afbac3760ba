// 3D meshes: the three built-in shapes and small inline models, drawn as wires or lit flat
// faces, turned by fixed-point rotations.
#pragma once

#include <cstdint>

#include "renderer/gfx.h"

namespace tovik::renderer {

class JsonText;
struct JsonValue;

inline constexpr std::uint32_t kMeshMaxVertices = 64;
inline constexpr std::uint32_t kMeshMaxFaces = 128;
inline constexpr std::uint32_t kMeshMaxEdges = 128;

enum class MeshFx : std::uint8_t { None, Spin, Tumble };

struct MeshItem {
  // Vertices scaled so that 1.0 is 4,096.
  std::int16_t vertices[kMeshMaxVertices][3] = {};
  std::uint8_t faces[kMeshMaxFaces][3] = {};
  std::uint8_t edges[kMeshMaxEdges][2] = {};
  std::uint8_t vertex_count = 0, face_count = 0, edge_count = 0;
  bool flat = false;                // shading "flat", else wires
  MeshFx fx = MeshFx::None;
  std::uint32_t speed_milli = 0;    // degrees per second × 1,000; 0: the effect's own pace
  bool has_light = false;
  std::int16_t light[3] = {};       // towards the light in 1/127 steps: x right, y up, z to the viewer
  std::uint16_t color = 0;          // RGB565
  bool has_color = false;
  // The triangles close a surface with every side shared by two of them running opposite ways,
  // so the faces turned away can be culled; inward: they are wound clockwise seen from outside.
  bool solid = false;
  bool inward = false;
};

// Drawn when the item names no colour: amber, the product's own accent.
inline constexpr std::uint16_t kMeshDefaultColor = gfx::from_hex(0xF5A524);
// Degrees per second × 1,000 of an effect whose item gives no speed, or 0.
inline constexpr std::uint32_t kMeshDefaultSpeedMilli = 60000;

// Reads a card item of kind "mesh" (an object of a checked text) by the card rules: a shape name
// or a model, shading, fx, speed, light and colour. False when any rule fails.
bool read_mesh_item(const JsonText& text, const JsonValue& item, MeshItem& out);

// The turns the item's effect adds after ms milliseconds (0 without an effect).
void mesh_effect_turns(const MeshItem& item, std::uint32_t ms, std::int32_t& turn_x, std::int32_t& turn_y);

// Draws the mesh centred on (cx, cy), fitting a square of size pixels, turned by turn_x about
// the x axis and turn_y about the y axis (1/1,024 turns), over what screen holds.
void draw_mesh(const MeshItem& item, std::int32_t turn_x, std::int32_t turn_y, int cx, int cy, int size,
               std::uint16_t* screen);

}  // namespace tovik::renderer
