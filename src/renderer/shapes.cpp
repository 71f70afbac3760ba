#include "renderer/shapes.h"

#include <cstdint>

namespace tovik::renderer {
namespace {

// Corners of an axis-aligned box, in vertex units (1.0 is 4,096).
struct Box {
  std::int16_t x0, x1, y0, y1, z0, z1;
};

// A cube whose corners touch the unit sphere: half its side is 1/√3.
constexpr Box kCube = {-2365, 2365, -2365, 2365, -2365, 2365};

// The gadget: a body, its screen standing proud of the front, a neck and a foot.
constexpr Box kTovik[] = {
    {-2540, 2540, -901, 2540, -1229, 1229},
    {-1966, 1966, -328, 2048, 1229, 1475},
    {-410, 410, -2253, -901, -410, 410},
    {-1720, 1720, -2785, -2253, -1311, 1311},
};

// Corner i of a box has x1 when bit 0 is set, y1 for bit 1, z1 for bit 2.
constexpr std::uint8_t kBoxFaces[12][3] = {
    {0, 2, 1}, {1, 2, 3},  // back
    {4, 5, 6}, {5, 7, 6},  // front
    {0, 4, 2}, {2, 4, 6},  // left
    {1, 3, 5}, {3, 7, 5},  // right
    {0, 1, 4}, {1, 5, 4},  // bottom
    {2, 6, 3}, {3, 6, 7},  // top
};
constexpr std::uint8_t kBoxEdges[12][2] = {
    {0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {1, 3},
    {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7},
};

// The icosahedron's vertices (0, ±1, ±φ) and their turns, scaled to radius 1: 2,153 and 3,484
// are 4,096 / √(1 + φ²) and 4,096 · φ / √(1 + φ²), rounded.
constexpr std::int16_t kIcoA = 2153;
constexpr std::int16_t kIcoB = 3484;
constexpr std::int16_t kIcoVertices[12][3] = {
    {-kIcoA, kIcoB, 0}, {kIcoA, kIcoB, 0},   {-kIcoA, -kIcoB, 0}, {kIcoA, -kIcoB, 0},
    {0, -kIcoA, kIcoB}, {0, kIcoA, kIcoB},   {0, -kIcoA, -kIcoB}, {0, kIcoA, -kIcoB},
    {kIcoB, 0, -kIcoA}, {kIcoB, 0, kIcoA},   {-kIcoB, 0, -kIcoA}, {-kIcoB, 0, kIcoA},
};
constexpr std::uint8_t kIcoFaces[20][3] = {
    {0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11}, {1, 5, 9},  {5, 11, 4},
    {11, 10, 2}, {10, 7, 6}, {7, 1, 8},  {3, 9, 4},  {3, 4, 2},   {3, 2, 6},  {3, 6, 8},
    {3, 8, 9},  {4, 9, 5},  {2, 4, 11},  {6, 2, 10}, {8, 6, 7},   {9, 8, 1},
};

void add_box(MeshItem& m, const Box& b) {
  const std::uint8_t base = m.vertex_count;
  for (std::uint8_t i = 0; i < 8; ++i) {
    std::int16_t* v = m.vertices[base + i];
    v[0] = (i & 1) != 0 ? b.x1 : b.x0;
    v[1] = (i & 2) != 0 ? b.y1 : b.y0;
    v[2] = (i & 4) != 0 ? b.z1 : b.z0;
  }
  m.vertex_count = static_cast<std::uint8_t>(base + 8);
  for (const auto& f : kBoxFaces) {
    std::uint8_t* out = m.faces[m.face_count++];
    for (int k = 0; k < 3; ++k) out[k] = static_cast<std::uint8_t>(base + f[k]);
  }
  for (const auto& e : kBoxEdges) {
    std::uint8_t* out = m.edges[m.edge_count++];
    for (int k = 0; k < 2; ++k) out[k] = static_cast<std::uint8_t>(base + e[k]);
  }
}

// Every side of every triangle once: each side of a closed surface is shared by two triangles.
void add_sides_as_edges(MeshItem& m) {
  for (std::uint8_t f = 0; f < m.face_count; ++f) {
    for (int k = 0; k < 3; ++k) {
      const std::uint8_t a = m.faces[f][k];
      const std::uint8_t b = m.faces[f][(k + 1) % 3];
      bool known = false;
      for (std::uint8_t e = 0; e < m.edge_count && !known; ++e) {
        known = (m.edges[e][0] == a && m.edges[e][1] == b) || (m.edges[e][0] == b && m.edges[e][1] == a);
      }
      if (!known && m.edge_count < kMeshMaxEdges) {
        m.edges[m.edge_count][0] = a;
        m.edges[m.edge_count][1] = b;
        ++m.edge_count;
      }
    }
  }
}

void clear_model(MeshItem& m) {
  m.vertex_count = 0;
  m.face_count = 0;
  m.edge_count = 0;
}

}  // namespace

bool load_shape(std::string_view name, MeshItem& out) {
  if (name == "cube") {
    clear_model(out);
    add_box(out, kCube);
    return true;
  }
  if (name == "tovik") {
    clear_model(out);
    for (const Box& b : kTovik) add_box(out, b);
    return true;
  }
  if (name == "icosphere") {
    clear_model(out);
    for (const auto& v : kIcoVertices) {
      for (int k = 0; k < 3; ++k) out.vertices[out.vertex_count][k] = v[k];
      ++out.vertex_count;
    }
    for (const auto& f : kIcoFaces) {
      for (int k = 0; k < 3; ++k) out.faces[out.face_count][k] = f[k];
      ++out.face_count;
    }
    add_sides_as_edges(out);
    return true;
  }
  return false;
}

}  // namespace tovik::renderer
