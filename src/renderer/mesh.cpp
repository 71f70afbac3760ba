#include "renderer/mesh.h"

#include <string_view>

#include "renderer/gfx.h"
#include "renderer/json_reader.h"
#include "renderer/shapes.h"
#include "renderer/trig.h"

namespace tovik::renderer {
namespace {

struct ColorName {
  std::string_view name;
  std::uint32_t rgb;
};

constexpr ColorName kColors[] = {
    {"amber", 0xF5A524}, {"blue", 0x60A5FA},  {"green", 0x4ADE80},
    {"red", 0xEF4444},   {"white", 0xEEEEEE}, {"grey", 0xAAAAAA},
};

constexpr std::int32_t kVertexOne = 4096;
constexpr std::uint64_t kNano = 1000000000ULL;
// Range checks read numbers at 10^16.
constexpr std::int32_t kFinePower = 16;
constexpr std::uint64_t kFineOne = 10000000000000000ULL;
constexpr std::uint64_t kMaxSpeedFine = 360 * kFineOne;
constexpr std::int64_t kLightSteps = 127;

// |n| × 10^power, truncated and saturated.
std::uint64_t magnitude(const JsonNumber& n, std::int32_t power) {
  if (n.digits == 0) return 0;
  const std::int64_t e = static_cast<std::int64_t>(n.exp10) + power;
  std::uint64_t v = n.digits;
  if (e >= 0) {
    for (std::int64_t i = 0; i < e; ++i) {
      if (v > UINT64_MAX / 10) return UINT64_MAX;
      v *= 10;
    }
    return v;
  }
  if (e <= -20) return 0;
  std::uint64_t p = 1;
  for (std::int64_t i = 0; i < -e; ++i) p *= 10;
  return v / p;
}

// A number with |x| ≤ 1; fine is |x| at 10^16. Digits beyond that are finer than a double
// resolves near 1, so they do not count here either: a writer of doubles never sends them, and a
// reader of doubles would not see them.
bool unit_number(const JsonText& text, const JsonValue& v, JsonNumber& n, std::uint64_t& fine) {
  if (!text.number(v, n)) return false;
  fine = magnitude(n, kFinePower);
  return fine <= kFineOne;
}

// Nearest vertex unit, halves away from zero so that a model and its mirror image agree.
std::int16_t vertex_units(const JsonNumber& n) {
  const std::uint64_t nano = magnitude(n, 9);
  const auto units = static_cast<std::int32_t>((nano * kVertexOne + kNano / 2) / kNano);
  return static_cast<std::int16_t>(n.negative ? -units : units);
}

bool read_vertices(const JsonText& text, const JsonValue& list, MeshItem& m) {
  if (list.type != JsonType::Array) return false;
  JsonArrayCursor vertices(text, list);
  JsonValue vertex;
  std::uint32_t count = 0;
  while (vertices.next(vertex)) {
    if (count == kMeshMaxVertices || vertex.type != JsonType::Array) return false;
    JsonArrayCursor coords(text, vertex);
    JsonValue coord;
    std::uint32_t k = 0;
    while (coords.next(coord)) {
      JsonNumber n;
      std::uint64_t fine = 0;
      if (k == 3 || !unit_number(text, coord, n, fine)) return false;
      m.vertices[count][k++] = vertex_units(n);
    }
    if (k != 3) return false;
    ++count;
  }
  if (count < 2) return false;
  m.vertex_count = static_cast<std::uint8_t>(count);
  return true;
}

// The pairwise distinct vertex indexes of one triangle or edge (at most three); 0 when an
// element is not a whole number below the vertex count or repeats one before it.
std::uint32_t read_entry(const JsonText& text, const JsonValue& entry, std::uint32_t vertex_count,
                         std::uint8_t (&out)[3]) {
  if (entry.type != JsonType::Array) return 0;
  JsonArrayCursor cursor(text, entry);
  JsonValue element;
  std::uint32_t n = 0;
  while (cursor.next(element)) {
    JsonNumber number;
    std::int64_t index = 0;
    if (n == 3 || !text.number(element, number) || !number.integer(index) || index < 0 ||
        index >= vertex_count) {
      return 0;
    }
    for (std::uint32_t k = 0; k < n; ++k) {
      if (out[k] == index) return 0;
    }
    out[n++] = static_cast<std::uint8_t>(index);
  }
  return n;
}

template <std::uint32_t Arity, std::uint32_t Max>
bool read_index_list(const JsonText& text, const JsonValue& list, std::uint32_t vertex_count,
                     std::uint8_t (&out)[Max][Arity], std::uint8_t& count) {
  if (list.type != JsonType::Array) return false;
  JsonArrayCursor cursor(text, list);
  JsonValue entry;
  std::uint32_t n = 0;
  while (cursor.next(entry)) {
    std::uint8_t indexes[3] = {};
    if (n == Max || read_entry(text, entry, vertex_count, indexes) != Arity) return false;
    for (std::uint32_t k = 0; k < Arity; ++k) out[n][k] = indexes[k];
    ++n;
  }
  if (n == 0) return false;
  count = static_cast<std::uint8_t>(n);
  return true;
}

// Long form: "faces" mixes triangles and edges, each kept in the order it came; anything but a
// list leaves the model without either.
bool read_mixed_faces(const JsonText& text, const JsonValue& list, MeshItem& m) {
  if (list.type != JsonType::Array) return true;
  JsonArrayCursor cursor(text, list);
  JsonValue entry;
  while (cursor.next(entry)) {
    std::uint8_t indexes[3] = {};
    const std::uint32_t n = read_entry(text, entry, m.vertex_count, indexes);
    if (n == 3 && m.face_count < kMeshMaxFaces) {
      for (int k = 0; k < 3; ++k) m.faces[m.face_count][k] = indexes[k];
      ++m.face_count;
    } else if (n == 2 && m.edge_count < kMeshMaxEdges) {
      m.edges[m.edge_count][0] = indexes[0];
      m.edges[m.edge_count][1] = indexes[1];
      ++m.edge_count;
    } else {
      return false;
    }
  }
  return true;
}

// Inside a model null is a value like any other, so presence is tracked apart from the type.
bool read_model(const JsonText& text, const JsonValue& model, MeshItem& m) {
  JsonValue vertices, faces, v, f, e;
  bool long_form = false, has_f = false, has_e = false;
  JsonObjectCursor cursor(text, model);
  JsonValue key, value;
  while (cursor.next(key, value)) {
    if (text.string_is(key, "vertices")) {
      long_form = true;
      vertices = value;
    } else if (text.string_is(key, "faces")) {
      faces = value;
    } else if (text.string_is(key, "v")) {
      v = value;
    } else if (text.string_is(key, "f")) {
      has_f = true;
      f = value;
    } else if (text.string_is(key, "e")) {
      has_e = true;
      e = value;
    }
  }
  m.face_count = 0;
  m.edge_count = 0;
  if (long_form) {
    if (!read_vertices(text, vertices, m) || !read_mixed_faces(text, faces, m)) return false;
  } else {
    if (!read_vertices(text, v, m)) return false;
    if (has_f && !read_index_list(text, f, m.vertex_count, m.faces, m.face_count)) return false;
    if (has_e && !read_index_list(text, e, m.vertex_count, m.edges, m.edge_count)) return false;
  }
  return m.face_count > 0 || m.edge_count > 0;
}

bool read_shape(const JsonText& text, const JsonValue& name, MeshItem& m) {
  char buffer[16];
  std::uint32_t length = 0;
  return text.string(name, buffer, sizeof buffer, length) && load_shape({buffer, length}, m);
}

bool read_speed(const JsonText& text, const JsonValue& v, std::uint32_t& speed_milli) {
  JsonNumber n;
  if (!text.number(v, n) || (n.negative && !n.is_zero())) return false;
  if (magnitude(n, kFinePower) > kMaxSpeedFine) return false;
  speed_milli = static_cast<std::uint32_t>(magnitude(n, 3));
  return true;
}

// Three numbers |x| ≤ 1, each rounded to floor(x × 127 + 0.5); not all of them 0.
bool read_light(const JsonText& text, const JsonValue& v, std::int16_t (&steps)[3]) {
  if (v.type != JsonType::Array) return false;
  JsonArrayCursor cursor(text, v);
  JsonValue element;
  std::uint32_t k = 0;
  bool lit = false;
  while (cursor.next(element)) {
    JsonNumber n;
    std::uint64_t fine = 0;
    if (k == 3 || !unit_number(text, element, n, fine)) return false;
    const std::int64_t scaled = static_cast<std::int64_t>(fine) * kLightSteps;
    const std::int64_t sum = (n.negative ? -scaled : scaled) + static_cast<std::int64_t>(kFineOne / 2);
    const auto one = static_cast<std::int64_t>(kFineOne);
    std::int64_t step = sum / one;
    if (sum % one != 0 && sum < 0) --step;
    steps[k++] = static_cast<std::int16_t>(step);
    lit = lit || step != 0;
  }
  return k == 3 && lit;
}

bool read_color(const JsonText& text, const JsonValue& v, std::uint16_t& color) {
  for (const ColorName& c : kColors) {
    if (text.string_is(v, c.name)) {
      color = gfx::from_hex(c.rgb);
      return true;
    }
  }
  return false;
}

// Whether each side of every triangle meets exactly one other triangle that runs it the other
// way, and no two run it the same way: a closed, consistently wound surface.
bool closed_surface(const MeshItem& m) {
  if (m.face_count == 0) return false;
  for (std::uint32_t f = 0; f < m.face_count; ++f) {
    for (std::uint32_t k = 0; k < 3; ++k) {
      const std::uint8_t a = m.faces[f][k];
      const std::uint8_t b = m.faces[f][(k + 1) % 3];
      std::uint32_t same = 0, opposite = 0;
      for (std::uint32_t g = 0; g < m.face_count; ++g) {
        for (std::uint32_t j = 0; j < 3; ++j) {
          const std::uint8_t c = m.faces[g][j];
          const std::uint8_t d = m.faces[g][(j + 1) % 3];
          if (c == a && d == b) ++same;
          if (c == b && d == a) ++opposite;
        }
      }
      if (same != 1 || opposite != 1) return false;
    }
  }
  return true;
}

// Six times the enclosed volume: positive when the triangles wind counter-clockwise seen from
// outside.
std::int64_t signed_volume(const MeshItem& m) {
  std::int64_t sum = 0;
  for (std::uint32_t f = 0; f < m.face_count; ++f) {
    const std::int16_t* a = m.vertices[m.faces[f][0]];
    const std::int16_t* b = m.vertices[m.faces[f][1]];
    const std::int16_t* c = m.vertices[m.faces[f][2]];
    const std::int64_t cx = static_cast<std::int64_t>(b[1]) * c[2] - static_cast<std::int64_t>(b[2]) * c[1];
    const std::int64_t cy = static_cast<std::int64_t>(b[2]) * c[0] - static_cast<std::int64_t>(b[0]) * c[2];
    const std::int64_t cz = static_cast<std::int64_t>(b[0]) * c[1] - static_cast<std::int64_t>(b[1]) * c[0];
    sum += a[0] * cx + a[1] * cy + a[2] * cz;
  }
  return sum;
}

// Rounded to the nearest, halves away from zero; den > 0.
std::int64_t div_round(std::int64_t num, std::int64_t den) {
  return num >= 0 ? (num + den / 2) / den : -((-num + den / 2) / den);
}

// Mild perspective: the eye stands 5 units from the centre, and the lens 4,096 · √24 makes the
// outline of the unit sphere exactly size/2 pixels in radius.
constexpr std::int64_t kEye = 5 * kVertexOne;
constexpr std::int64_t kLens = 20066;
// The default light comes from the upper left, in front; x right, y up, z towards the viewer.
constexpr std::int64_t kDefaultLight[3] = {-64, 64, 64};
// Faces turned from the light keep 30 % of their colour.
constexpr std::uint32_t kAmbient = 77;
constexpr std::uint32_t kWideFrom = 120;

struct FaceOrder {
  std::int64_t depth;
  std::uint8_t index;
};

}  // namespace

bool read_mesh_item(const JsonText& text, const JsonValue& item, MeshItem& out) {
  if (item.type != JsonType::Object) return false;
  // Outside the model null counts as absent, which is how an unread member already looks; a
  // repeated key keeps its last value.
  JsonValue mesh, shading, fx, speed, light, color;
  const struct {
    std::string_view key;
    JsonValue* value;
  } members[] = {{"mesh", &mesh},   {"shading", &shading}, {"fx", &fx},
                 {"speed", &speed}, {"light", &light},     {"color", &color}};
  JsonObjectCursor cursor(text, item);
  JsonValue key, value;
  while (cursor.next(key, value)) {
    for (const auto& m : members) {
      if (text.string_is(key, m.key)) *m.value = value;
    }
  }

  MeshItem m;
  if (mesh.type == JsonType::String) {
    if (!read_shape(text, mesh, m)) return false;
  } else if (mesh.type == JsonType::Object) {
    if (!read_model(text, mesh, m)) return false;
  } else {
    return false;
  }
  if (shading.type != JsonType::Null) {
    if (text.string_is(shading, "flat") && m.face_count > 0) {
      m.flat = true;
    } else if (!text.string_is(shading, "wire")) {
      return false;
    }
  }
  if (fx.type != JsonType::Null) {
    if (text.string_is(fx, "spin")) {
      m.fx = MeshFx::Spin;
    } else if (text.string_is(fx, "tumble")) {
      m.fx = MeshFx::Tumble;
    } else {
      return false;
    }
  }
  if (speed.type != JsonType::Null && !read_speed(text, speed, m.speed_milli)) return false;
  if (light.type != JsonType::Null) {
    if (!read_light(text, light, m.light)) return false;
    m.has_light = true;
  }
  if (color.type != JsonType::Null) {
    if (!read_color(text, color, m.color)) return false;
    m.has_color = true;
  }
  if (closed_surface(m)) {
    const std::int64_t volume = signed_volume(m);
    m.solid = volume != 0;
    m.inward = volume < 0;
  }
  out = m;
  return true;
}

void mesh_effect_turns(const MeshItem& item, std::uint32_t ms, std::int32_t& turn_x, std::int32_t& turn_y) {
  turn_x = 0;
  turn_y = 0;
  if (item.fx == MeshFx::None) return;
  const std::uint64_t speed = item.speed_milli != 0 ? item.speed_milli : kMeshDefaultSpeedMilli;
  // At most 2^32 ms × 360,000 × 1,024, below 2^61: no overflow before whole turns drop.
  const std::uint64_t per_turn = 360ULL * 1000 * 1000;
  const std::uint64_t travel = static_cast<std::uint64_t>(ms) * speed * kTurn;
  turn_y = static_cast<std::int32_t>(travel / per_turn % kTurn);
  if (item.fx == MeshFx::Tumble) turn_x = static_cast<std::int32_t>(travel / (2 * per_turn) % kTurn);
}

void draw_mesh(const MeshItem& item, std::int32_t turn_x, std::int32_t turn_y, int cx, int cy, int size,
               std::uint16_t* screen) {
  if (item.vertex_count == 0 || size <= 0) return;
  const std::int64_t sin_x = sin_turn(turn_x), cos_x = cos_turn(turn_x);
  const std::int64_t sin_y = sin_turn(turn_y), cos_y = cos_turn(turn_y);
  // Turned vertices in vertex units (x right, y up, z towards the viewer) and their pixels.
  std::int64_t view[kMeshMaxVertices][3];
  int px[kMeshMaxVertices], py[kMeshMaxVertices];
  for (std::uint32_t i = 0; i < item.vertex_count; ++i) {
    const std::int64_t x = item.vertices[i][0], y = item.vertices[i][1], z = item.vertices[i][2];
    const std::int64_t y1 = div_round(y * cos_x - z * sin_x, kTrigOne);
    const std::int64_t z1 = div_round(y * sin_x + z * cos_x, kTrigOne);
    const std::int64_t x2 = div_round(x * cos_y + z1 * sin_y, kTrigOne);
    const std::int64_t z2 = div_round(z1 * cos_y - x * sin_y, kTrigOne);
    view[i][0] = x2;
    view[i][1] = y1;
    view[i][2] = z2;
    const std::int64_t den = 2 * (kEye - z2) * kVertexOne;
    px[i] = cx + static_cast<int>(div_round(x2 * size * kLens, den));
    py[i] = cy - static_cast<int>(div_round(y1 * size * kLens, den));
  }
  const gfx::Color color = item.has_color ? item.color : kMeshDefaultColor;

  if (!item.flat) {
    const int width = static_cast<std::uint32_t>(size) >= kWideFrom ? 2 : 1;
    for (std::uint32_t e = 0; e < item.edge_count; ++e) {
      const std::uint8_t a = item.edges[e][0], b = item.edges[e][1];
      gfx::draw_line(screen, px[a], py[a], px[b], py[b], width, color);
    }
    if (item.edge_count > 0) return;
    for (std::uint32_t f = 0; f < item.face_count; ++f) {
      for (int k = 0; k < 3; ++k) {
        const std::uint8_t a = item.faces[f][k], b = item.faces[f][(k + 1) % 3];
        gfx::draw_line(screen, px[a], py[a], px[b], py[b], width, color);
      }
    }
    return;
  }

  // Far to near, so nearer faces paint over farther ones. A solid's faces turned away are
  // culled by their winding on screen (y down, so a face towards the viewer turns clockwise
  // there); an open model shows both sides.
  FaceOrder order[kMeshMaxFaces];
  std::uint32_t count = 0;
  for (std::uint32_t f = 0; f < item.face_count; ++f) {
    const std::uint8_t a = item.faces[f][0], b = item.faces[f][1], c = item.faces[f][2];
    const std::int64_t area = static_cast<std::int64_t>(px[b] - px[a]) * (py[c] - py[a]) -
                              static_cast<std::int64_t>(py[b] - py[a]) * (px[c] - px[a]);
    if (area == 0) continue;
    if (item.solid && (item.inward ? area < 0 : area > 0)) continue;
    const FaceOrder entry{view[a][2] + view[b][2] + view[c][2], static_cast<std::uint8_t>(f)};
    std::uint32_t at = count++;
    while (at > 0 && order[at - 1].depth > entry.depth) {
      order[at] = order[at - 1];
      --at;
    }
    order[at] = entry;
  }

  const std::int64_t light[3] = {item.has_light ? item.light[0] : kDefaultLight[0],
                                 item.has_light ? item.light[1] : kDefaultLight[1],
                                 item.has_light ? item.light[2] : kDefaultLight[2]};
  const std::int64_t light_length =
      isqrt(static_cast<std::uint64_t>(light[0] * light[0] + light[1] * light[1] + light[2] * light[2]));
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t* face = item.faces[order[i].index];
    const std::int64_t* a = view[face[0]];
    const std::int64_t* b = view[face[1]];
    const std::int64_t* c = view[face[2]];
    const std::int64_t u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const std::int64_t w[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    std::int64_t normal[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
    // The lit side is the outside of a solid, and the side the viewer sees of an open model.
    const bool flip = item.solid ? item.inward : normal[2] < 0;
    if (flip) {
      for (auto& n : normal) n = -n;
    }
    const std::int64_t normal_length = isqrt(
        static_cast<std::uint64_t>(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]));
    std::int64_t level = 0;  // cosine of the light's angle, 0 to 256
    if (normal_length > 0 && light_length > 0) {
      const std::int64_t dot = normal[0] * light[0] + normal[1] * light[1] + normal[2] * light[2];
      level = dot <= 0 ? 0 : dot * 256 / (normal_length * light_length);
      if (level > 256) level = 256;
    }
    const auto alpha = static_cast<std::uint32_t>(kAmbient + (255 - kAmbient) * level / 256);
    const gfx::Color shade = gfx::blend(0x0000, color, alpha);
    gfx::fill_triangle(screen, px[face[0]], py[face[0]], px[face[1]], py[face[1]], px[face[2]],
                       py[face[2]], shade);
  }
}

}  // namespace tovik::renderer
