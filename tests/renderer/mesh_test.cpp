/*
 * Reads mesh items from JSON and draws them: read_mesh_item turns an object into a MeshItem, and
 * load_shape supplies the built-in shapes. draw_mesh renders an item turned by tx and ty into a
 * gfx::kSize screen, and mesh_effect_turns derives those turns from a millisecond clock. Every
 * document passes JsonText::check before the mesh reader sees it, and a refused item must leave
 * the output bytes untouched. Coordinates are stored at 4096 per unit, light components in 127ths
 * and speed in thousandths. The drawing tests sample colours at chosen pixels around the centre
 * and compare green channels for brightness.
 */
#include "renderer/mesh.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "renderer/gfx.h"
#include "renderer/json_reader.h"
#include "renderer/shapes.h"

namespace tovik::renderer {
namespace {

// Only a document that JsonText::check accepts reaches read_mesh_item; malformed JSON is reported
// as a test failure, so a false result here comes from the mesh reader.
bool read(const std::string& json, MeshItem& out) {
  const JsonText text(json.data(), static_cast<std::uint32_t>(json.size()));
  JsonValue root;
  if (text.check(root) != JsonCheck::Ok) {
    ADD_FAILURE() << "not JSON: " << json;
    return false;
  }
  return read_mesh_item(text, root, out);
}

// Expects the item to be accepted. On refusal the failure is recorded and a default MeshItem is
// returned, so later checks still run.
MeshItem read_mesh_ok(const std::string& json) {
  MeshItem m;
  EXPECT_TRUE(read(json, m)) << json;
  return m;
}

// Wraps the members in an object whose first member is "t":"mesh".
std::string item(const std::string& members) { return R"({"t":"mesh",)" + members + "}"; }

// A short-form vertex list of n vertices.
std::string vertices(int n) {
  // Vertex i is [±0.5, 0, (i % 3) - 1], with x alternating from -0.5, so every coordinate stays in
  // range and only the count varies; vertices(2) gives [[-0.5,0,-1],[0.5,0,0]].
  std::string s = "[";
  for (int i = 0; i < n; ++i) {
    s += (i ? "," : "") + std::string("[") + (i % 2 ? "0.5" : "-0.5") + ",0," + std::to_string(i % 3 - 1) + "]";
  }
  return s + "]";
}

// A JSON array of n copies of entry, used for the list-length limits.
std::string repeated(const std::string& entry, int n) {
  std::string s = "[";
  for (int i = 0; i < n; ++i) s += (i ? "," : "") + entry;
  return s + "]";
}

// Three vertices in the z = 0 plane, for cases that need only valid indexes 0 to 2.
constexpr const char* kTriangle = R"("v":[[-0.5,-0.5,0],[0.5,-0.5,0],[0,0.5,0]])";

struct ReadCase {
  const char* what;
  std::string json;
  bool ok;
};

// Names a failing case by its label rather than by its JSON.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.what; }

class ReadTable : public ::testing::TestWithParam<ReadCase> {};

// Filling out with 0xA5 bytes and comparing the whole object afterwards reveals any write a
// refused read made, even to a single field.
TEST_P(ReadTable, AcceptsOrRefusesLeavingTheItemAloneOnRefusal) {
  MeshItem out;
  std::memset(static_cast<void*>(&out), 0xA5, sizeof out);
  MeshItem before;
  std::memcpy(static_cast<void*>(&before), &out, sizeof out);
  EXPECT_EQ(read(GetParam().json, out), GetParam().ok) << GetParam().json;
  if (!GetParam().ok) {
    EXPECT_EQ(std::memcmp(&out, &before, sizeof out), 0);
  }
}

// The short form takes v with f for triangles and e for edges. At least one list must be present,
// each non-empty with at most 128 entries, plus 2 to 64 vertices of exactly three numbers within
// ±1. Indexes must be whole (1.0 counts), distinct within an entry and below the vertex count. The
// long form, with vertices and faces, wins once vertices is present, even as null. Flat shading
// needs triangles. Light must be three numbers within ±1 that do not all round to zero. Speed runs
// 0 to 360, and names match case exactly.
INSTANTIATE_TEST_SUITE_P(
    Mesh, ReadTable,
    ::testing::Values(
        ReadCase{"cube flat", item(R"("mesh":"cube","shading":"flat")"), true},
        ReadCase{"icosphere flat", item(R"("mesh":"icosphere","shading":"flat")"), true},
        ReadCase{"tovik flat", item(R"("mesh":"tovik","shading":"flat")"), true},
        ReadCase{"unknown shape", item(R"("mesh":"sphere")"), false},
        ReadCase{"shape name case", item(R"("mesh":"Cube")"), false},
        ReadCase{"mesh null", item(R"("mesh":null)"), false},
        ReadCase{"mesh missing", item(R"("shading":"wire")"), false},
        ReadCase{"mesh number", item(R"("mesh":1)"), false},
        ReadCase{"mesh array", item(R"("mesh":[[0,0,0],[1,1,1]])"), false},
        ReadCase{"item not an object", "[1]", false},
        ReadCase{"unknown members skipped", item(R"("label":"x","live":{"hz":99},"mesh":"cube")"), true},
        ReadCase{"edges only flat", item(R"("mesh":{"v":[[0,0,0],[1,0,0]],"e":[[0,1]]},"shading":"flat")"),
                 false},
        ReadCase{"edges only wire", item(R"("mesh":{"v":[[0,0,0],[1,0,0]],"e":[[0,1]]},"shading":"wire")"),
                 true},
        ReadCase{"one vertex", item(R"("mesh":{"v":)" + vertices(1) + R"(,"e":[[0,0]]})"), false},
        ReadCase{"two vertices", item(R"("mesh":{"v":)" + vertices(2) + R"(,"e":[[0,1]]})"), true},
        ReadCase{"64 vertices", item(R"("mesh":{"v":)" + vertices(64) + R"(,"e":[[0,63]]})"), true},
        ReadCase{"65 vertices", item(R"("mesh":{"v":)" + vertices(65) + R"(,"e":[[0,1]]})"), false},
        ReadCase{"coordinate 1.5", item(R"("mesh":{"v":[[0,0,1.5],[1,0,0]],"e":[[0,1]]})"), false},
        ReadCase{"coordinate just over 1", item(R"("mesh":{"v":[[0,0,1.0000000001],[1,0,0]],"e":[[0,1]]})"),
                 false},
        ReadCase{"coordinates -1 and 1", item(R"("mesh":{"v":[[-1,-1,-1],[1,1,1]],"e":[[0,1]]})"), true},
        ReadCase{"vertex of two numbers", item(R"("mesh":{"v":[[0,0],[1,0,0]],"e":[[0,1]]})"), false},
        ReadCase{"vertex of four numbers", item(R"("mesh":{"v":[[0,0,0,0],[1,0,0]],"e":[[0,1]]})"), false},
        ReadCase{"coordinate as text", item(R"("mesh":{"v":[[0,0,"1"],[1,0,0]],"e":[[0,1]]})"), false},
        ReadCase{"repeated index", item(std::string(R"("mesh":{)") + kTriangle + R"(,"f":[[0,1,1]]})"), false},
        ReadCase{"index equal to count", item(std::string(R"("mesh":{)") + kTriangle + R"(,"f":[[0,1,3]]})"),
                 false},
        ReadCase{"index 1.0", item(std::string(R"("mesh":{)") + kTriangle + R"(,"f":[[0,1.0,2]]})"), true},
        ReadCase{"index -1", item(std::string(R"("mesh":{)") + kTriangle + R"(,"f":[[0,1,-1]]})"), false},
        ReadCase{"index 1.5", item(std::string(R"("mesh":{)") + kTriangle + R"(,"f":[[0,1.5,2]]})"), false},
        ReadCase{"triangle of two", item(std::string(R"("mesh":{)") + kTriangle + R"(,"f":[[0,1]]})"), false},
        ReadCase{"edge of three", item(std::string(R"("mesh":{)") + kTriangle + R"(,"e":[[0,1,2]]})"), false},
        ReadCase{"empty triangle list",
                 item(std::string(R"("mesh":{)") + kTriangle + R"(,"f":[],"e":[[0,1]]})"), false},
        ReadCase{"empty edge list", item(std::string(R"("mesh":{)") + kTriangle + R"(,"f":[[0,1,2]],"e":[]})"),
                 false},
        ReadCase{"129 triangles",
                 item(std::string(R"("mesh":{)") + kTriangle + R"(,"f":)" + repeated("[0,1,2]", 129) + "}"),
                 false},
        ReadCase{"129 edges",
                 item(std::string(R"("mesh":{)") + kTriangle + R"(,"e":)" + repeated("[0,1]", 129) + "}"), false},
        ReadCase{"128 triangles and 128 edges",
                 item(std::string(R"("mesh":{)") + kTriangle + R"(,"f":)" + repeated("[0,1,2]", 128) +
                      R"(,"e":)" + repeated("[1,2]", 128) + "}"),
                 true},
        ReadCase{"neither triangles nor edges", item(std::string(R"("mesh":{)") + kTriangle + "}"), false},
        ReadCase{"triangles null", item(std::string(R"("mesh":{)") + kTriangle + R"(,"f":null,"e":[[0,1]]})"),
                 false},
        ReadCase{"vertices null", item(R"("mesh":{"v":null,"e":[[0,1]]})"), false},
        ReadCase{"long form four indexes", item(R"("mesh":{"vertices":[[0,0,0],[1,0,0],[0,1,0],[0,0,1]],)"
                                                R"("faces":[[0,1,2,3]]})"),
                 false},
        ReadCase{"long form one index", item(R"("mesh":{"vertices":[[0,0,0],[1,0,0]],"faces":[[0]]})"), false},
        ReadCase{"long form without faces", item(R"("mesh":{"vertices":[[0,0,0],[1,0,0]]})"), false},
        ReadCase{"long form faces null", item(R"("mesh":{"vertices":[[0,0,0],[1,0,0]],"faces":null})"), false},
        ReadCase{"long form ignores v", item(R"("mesh":{"v":"junk","vertices":[[0,0,0],[1,0,0]],)"
                                             R"("faces":[[0,1]]})"),
                 true},
        ReadCase{"vertices null decides long form",
                 item(R"("mesh":{"vertices":null,"v":[[0,0,0],[1,0,0]],"e":[[0,1]]})"), false},
        ReadCase{"long form 129 triangles",
                 item(std::string(R"("mesh":{"vertices":[[0,0,0],[1,0,0],[0,1,0]],"faces":)") +
                      repeated("[0,1,2]", 129) + "}"),
                 false},
        ReadCase{"light all zero", item(R"("mesh":"cube","light":[0,0,0])"), false},
        ReadCase{"light rounding to zero", item(R"("mesh":"cube","light":[0,0.003,0])"), false},
        ReadCase{"light 0.004", item(R"("mesh":"cube","light":[0,0.004,0])"), true},
        ReadCase{"light -0.004", item(R"("mesh":"cube","light":[0,-0.004,0])"), true},
        ReadCase{"light over 1", item(R"("mesh":"cube","light":[0,1.01,0])"), false},
        ReadCase{"light of two", item(R"("mesh":"cube","light":[0,1])"), false},
        ReadCase{"light of four", item(R"("mesh":"cube","light":[0,1,0,0])"), false},
        ReadCase{"light null is absent", item(R"("mesh":"cube","light":null)"), true},
        ReadCase{"fx spin", item(R"("mesh":"cube","fx":"spin")"), true},
        ReadCase{"fx tumble", item(R"("mesh":"cube","fx":"tumble")"), true},
        ReadCase{"fx orbit", item(R"("mesh":"cube","fx":"orbit")"), false},
        ReadCase{"speed 360", item(R"("mesh":"cube","speed":360)"), true},
        ReadCase{"speed 360.5", item(R"("mesh":"cube","speed":360.5)"), false},
        ReadCase{"speed 0", item(R"("mesh":"cube","speed":0)"), true},
        ReadCase{"speed -1", item(R"("mesh":"cube","speed":-1)"), false},
        ReadCase{"speed as text", item(R"("mesh":"cube","speed":"90")"), false},
        ReadCase{"shading in capitals", item(R"("mesh":"cube","shading":"WIRE")"), false},
        ReadCase{"shading null is absent", item(R"("mesh":"cube","shading":null)"), true},
        ReadCase{"color blue", item(R"("mesh":"cube","color":"blue")"), true},
        ReadCase{"color in capitals", item(R"("mesh":"cube","color":"Blue")"), false},
        ReadCase{"color unknown", item(R"("mesh":"cube","color":"purple")"), false}),
    [](const ::testing::TestParamInfo<ReadCase>& param) {
      // gtest test names may hold only letters, digits and underscores, so every other character
      // becomes '_'. "light -0.004" becomes light__0_004, which stays distinct from light_0_004.
      std::string name;
      for (const char c : std::string(param.param.what)) {
        name += (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ? c : '_';
      }
      return name;
    });

// In the long form, 3-index entries become faces and 2-index entries become edges, each list
// keeping the input order.
TEST(MeshRead, LongFormSplitsTrianglesAndEdgesInTheirOrder) {
  const MeshItem m = read_mesh_ok(item(R"("mesh":{"vertices":[[0,0,0],[1,0,0],[0,1,0],[0,0,1]],)"
                                  R"("faces":[[3,2],[0,1,2],[1,3],[2,3,0],[0,1]]}, "shading":"flat")"));
  ASSERT_EQ(m.face_count, 2);
  ASSERT_EQ(m.edge_count, 3);
  const std::uint8_t faces[2][3] = {{0, 1, 2}, {2, 3, 0}};
  const std::uint8_t edges[3][2] = {{3, 2}, {1, 3}, {0, 1}};
  for (int f = 0; f < 2; ++f) {
    for (int k = 0; k < 3; ++k) EXPECT_EQ(m.faces[f][k], faces[f][k]) << f;
  }
  for (int e = 0; e < 3; ++e) {
    for (int k = 0; k < 2; ++k) EXPECT_EQ(m.edges[e][k], edges[e][k]) << e;
  }
  EXPECT_TRUE(m.flat);
}

struct UnitsCase {
  const char* coordinate;
  std::int16_t units;
};

class VertexUnits : public ::testing::TestWithParam<UnitsCase> {};

// The coordinate goes in as vertex 1's x, while vertex 0 at the origin and edge [0,1] keep the
// item valid.
TEST_P(VertexUnits, StoresTheNearestFixedPointValue) {
  const MeshItem m = read_mesh_ok(item(std::string(R"("mesh":{"v":[[0,0,0],[)") + GetParam().coordinate +
                                  R"(,0,0]],"e":[[0,1]]})"));
  EXPECT_EQ(m.vertices[1][0], GetParam().units) << GetParam().coordinate;
}

// Values scale by 4096 and round to nearest. 0.1 gives 409.6, stored as 410, and -0.1 mirrors to
// -410. 1e-1 reads the same as 0.1, and 0.00001 gives 0.04, stored as 0.
INSTANTIATE_TEST_SUITE_P(Mesh, VertexUnits,
                         ::testing::Values(UnitsCase{"1", 4096}, UnitsCase{"-1.0", -4096}, UnitsCase{"0.5", 2048},
                                           UnitsCase{"-0.25", -1024}, UnitsCase{"0.1", 410},
                                           UnitsCase{"-0.1", -410}, UnitsCase{"1e-1", 410},
                                           UnitsCase{"0.00001", 0}));

struct LightCase {
  const char* component;
  std::int16_t step;
};

class LightSteps : public ::testing::TestWithParam<LightCase> {};

TEST_P(LightSteps, RoundsHalfUpToOne127th) {
  // The x component of 0.5 keeps the light nonzero whatever y value is tested.
  const MeshItem m = read_mesh_ok(item(std::string(R"("mesh":"cube","light":[0.5,)") + GetParam().component + ",0]"));
  EXPECT_TRUE(m.has_light);
  EXPECT_EQ(m.light[1], GetParam().step) << GetParam().component;
}

INSTANTIATE_TEST_SUITE_P(Mesh, LightSteps,
                         ::testing::Values(LightCase{"0.004", 1}, LightCase{"-0.004", -1}, LightCase{"0.003", 0},
                                           LightCase{"-0.003", 0}, LightCase{"1", 127}, LightCase{"-1", -127},
                                           LightCase{"0.5", 64}, LightCase{"-0.5", -63}));

// Speed is kept in thousandths, so 12.345 becomes 12345, and colour names map to fixed values
// compared through from_hex. An item with none of these members has no effect, colour, light or
// flat shading.
TEST(MeshRead, KeepsSpeedColourAndEffect) {
  const MeshItem m = read_mesh_ok(item(R"("mesh":"icosphere","fx":"tumble","speed":12.345,"color":"blue")"));
  EXPECT_EQ(m.fx, MeshFx::Tumble);
  EXPECT_EQ(m.speed_milli, 12345u);
  EXPECT_TRUE(m.has_color);
  EXPECT_EQ(m.color, gfx::from_hex(0x60A5FA));
  const MeshItem plain = read_mesh_ok(item(R"("mesh":"icosphere")"));
  EXPECT_EQ(plain.fx, MeshFx::None);
  EXPECT_FALSE(plain.has_color);
  EXPECT_FALSE(plain.has_light);
  EXPECT_FALSE(plain.flat);
}

// A repeated key keeps its last value. The unknown "sphere" given first does not get the item
// refused, and "green" replaces "red".
TEST(MeshRead, RepeatedMemberKeepsItsLastValue) {
  const MeshItem m = read_mesh_ok(item(R"("mesh":"sphere","mesh":"cube","color":"red","color":"green")"));
  EXPECT_EQ(m.color, gfx::from_hex(0x4ADE80));
}

// The built-in shapes: inside the unit sphere, closed and wound outwards, so they can be drawn
// flat and culled.
class Shapes : public ::testing::TestWithParam<const char*> {};

// Each built-in shape must be solid, wound outward and have edges. Every vertex must lie within
// 4097 units of the origin, one unit of rounding past the unit sphere, computed in 64 bits.
TEST_P(Shapes, AreClosedOutwardAndInsideTheUnitSphere) {
  const MeshItem m = read_mesh_ok(item(std::string(R"("mesh":")") + GetParam() + R"(","shading":"flat")"));
  EXPECT_TRUE(m.solid);
  EXPECT_FALSE(m.inward);
  EXPECT_GT(m.edge_count, 0);
  for (int i = 0; i < m.vertex_count; ++i) {
    const std::int64_t r2 = std::int64_t{m.vertices[i][0]} * m.vertices[i][0] +
                            std::int64_t{m.vertices[i][1]} * m.vertices[i][1] +
                            std::int64_t{m.vertices[i][2]} * m.vertices[i][2];
    EXPECT_LE(r2, 4097LL * 4097) << GetParam() << " vertex " << i;
  }
  // Every edge joins two corners of one triangle.
  for (int e = 0; e < m.edge_count; ++e) {
    bool found = false;
    for (int f = 0; f < m.face_count && !found; ++f) {
      int hits = 0;
      // hits counts face corners equal to either end of the edge; with a triangle's three corners
      // distinct, 2 means both ends are corners of that face.
      for (int k = 0; k < 3; ++k) hits += m.faces[f][k] == m.edges[e][0] || m.faces[f][k] == m.edges[e][1];
      found = hits == 2;
    }
    EXPECT_TRUE(found) << GetParam() << " edge " << e;
  }
}

INSTANTIATE_TEST_SUITE_P(Mesh, Shapes, ::testing::Values("cube", "icosphere", "tovik"));

// The cube has 8 vertices, 12 triangles and 12 edges, and the icosahedron has 12, 20 and 30. The
// icosahedron's vertices must lie on the unit sphere, with r2 within 2·4096·2 of 4096², about 2
// units of radius.
TEST(MeshShapes, CubeAndIcosahedronHaveTheirParts) {
  MeshItem cube, ico;
  ASSERT_TRUE(load_shape("cube", cube));
  ASSERT_TRUE(load_shape("icosphere", ico));
  EXPECT_EQ(cube.vertex_count, 8);
  EXPECT_EQ(cube.face_count, 12);
  EXPECT_EQ(cube.edge_count, 12);
  EXPECT_EQ(ico.vertex_count, 12);
  EXPECT_EQ(ico.face_count, 20);
  EXPECT_EQ(ico.edge_count, 30);
  for (int i = 0; i < ico.vertex_count; ++i) {
    const std::int64_t r2 = std::int64_t{ico.vertices[i][0]} * ico.vertices[i][0] +
                            std::int64_t{ico.vertices[i][1]} * ico.vertices[i][1] +
                            std::int64_t{ico.vertices[i][2]} * ico.vertices[i][2];
    EXPECT_NEAR(static_cast<double>(r2), 4096.0 * 4096.0, 2.0 * 4096 * 2) << "vertex " << i;
  }
  MeshItem other;
  // An unknown shape name returns false.
  EXPECT_FALSE(load_shape("pyramid", other));
}

// A cube model of half side 0.5 from the built-in cube's triangles, wound either way.
std::string cube_model(bool reversed) {
  // Vertices come from the built-in cube, keeping only each coordinate's sign, which becomes ±0.5.
  MeshItem cube;
  load_shape("cube", cube);
  std::string v = "[", f = "[";
  for (int i = 0; i < cube.vertex_count; ++i) {
    v += i ? "," : "";
    v += "[";
    for (int k = 0; k < 3; ++k) v += std::string(k ? "," : "") + (cube.vertices[i][k] > 0 ? "0.5" : "-0.5");
    v += "]";
  }
  for (int i = 0; i < cube.face_count; ++i) {
    // reversed swaps each triangle's second and third corners, flipping its winding while covering
    // the same surface.
    const int a = cube.faces[i][0], b = cube.faces[i][reversed ? 2 : 1], c = cube.faces[i][reversed ? 1 : 2];
    f += (i ? ",[" : "[") + std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(c) + "]";
  }
  // The result is a short-form object with v and f, ready to follow "mesh":.
  return R"({"v":)" + v + R"(],"f":)" + f + "]}";
}

TEST(MeshRead, FindsTheWindingOfAClosedModel) {
  const MeshItem outward = read_mesh_ok(item(R"("mesh":)" + cube_model(false)));
  // A closed model is solid whichever way it is wound, with inward set when its triangles face in;
  // a lone triangle is open and so not solid.
  EXPECT_TRUE(outward.solid);
  EXPECT_FALSE(outward.inward);
  const MeshItem inward = read_mesh_ok(item(R"("mesh":)" + cube_model(true)));
  EXPECT_TRUE(inward.solid);
  EXPECT_TRUE(inward.inward);
  const MeshItem open = read_mesh_ok(item(std::string(R"("mesh":{)") + kTriangle + R"(,"f":[[0,1,2]]})"));
  EXPECT_FALSE(open.solid);
}

// Drawing.

constexpr int kCentre = 120;

// A blank gfx::kSize square screen with row-major pixel lookup.
struct MeshScreen {
  std::vector<std::uint16_t> px = std::vector<std::uint16_t>(gfx::kSize * gfx::kSize, gfx::kBlank);
  std::uint16_t at(int x, int y) const { return px[static_cast<std::size_t>(y * gfx::kSize + x)]; }
};

// Reads json, which must be accepted, and draws it at the given size centred on (120, 120), turned
// by tx and ty.
MeshScreen draw(const std::string& json, std::int32_t tx, std::int32_t ty, int size) {
  MeshScreen s;
  const MeshItem m = read_mesh_ok(json);
  draw_mesh(m, tx, ty, kCentre, kCentre, size, s.px.data());
  return s;
}

// The 6-bit green channel of an RGB565 colour, used as brightness because the lit tests draw
// white.
int green(std::uint16_t c) { return (c >> 5) & 0x3F; }

// Face-on at size 100, the flat cube must fill the centre. It must leave blank the screen corners
// and the corners of the 100-pixel square around the centre.
TEST(MeshDraw, FlatCubeFaceOnCoversTheCentreAndLeavesTheCornersBlank) {
  const int size = 100;
  const MeshScreen s = draw(item(R"("mesh":"cube","shading":"flat")"), 0, 0, size);
  EXPECT_NE(s.at(kCentre, kCentre), gfx::kBlank);
  const int h = size / 2;
  const int corners[][2] = {{0, 0},
                            {239, 0},
                            {0, 239},
                            {239, 239},
                            {kCentre - h, kCentre - h},
                            {kCentre + h, kCentre - h},
                            {kCentre - h, kCentre + h},
                            {kCentre + h, kCentre + h}};
  for (const auto& c : corners) EXPECT_EQ(s.at(c[0], c[1]), gfx::kBlank) << c[0] << "," << c[1];
}

// A face-on wire cube leaves its centre blank. A wire in kMeshDefaultColor lies within size/2
// straight up and straight left, more than size/8 up. Two pixels past size/2 to the left is blank.
TEST(MeshDraw, WireCubeFaceOnDrawsEdgesOnly) {
  const int size = 100;
  const MeshScreen s = draw(item(R"("mesh":"cube","shading":"wire")"), 0, 0, size);
  EXPECT_EQ(s.at(kCentre, kCentre), gfx::kBlank);
  // Straight up and straight left from the centre a wire is met inside the square, in the
  // default colour, with blank between it and the centre.
  int up = 0, left = 0;
  while (up < size / 2 && s.at(kCentre, kCentre - up) == gfx::kBlank) ++up;
  while (left < size / 2 && s.at(kCentre - left, kCentre) == gfx::kBlank) ++left;
  ASSERT_LT(up, size / 2);
  ASSERT_LT(left, size / 2);
  EXPECT_GT(up, size / 8);
  EXPECT_EQ(s.at(kCentre, kCentre - up), kMeshDefaultColor);
  EXPECT_EQ(s.at(kCentre - left, kCentre), kMeshDefaultColor);
  EXPECT_EQ(s.at(kCentre - size / 2 - 2, kCentre), gfx::kBlank);
}

// Thickness of the first wire met going up from the centre.
int wire_thickness(const MeshScreen& s) {
  // Walks up from the centre to the first ink, then counts consecutive inked pixels further up.
  int y = kCentre;
  while (y > 0 && s.at(kCentre, y) == gfx::kBlank) --y;
  int thick = 0;
  while (y - thick > 0 && s.at(kCentre, y - thick) != gfx::kBlank) ++thick;
  return thick;
}

// At size 100 the wire is one pixel thick, and at 160 it is at least two.
TEST(MeshDraw, WiresThickenOnLargeMeshes) {
  EXPECT_EQ(wire_thickness(draw(item(R"("mesh":"cube")"), 0, 0, 100)), 1);
  EXPECT_GE(wire_thickness(draw(item(R"("mesh":"cube")"), 0, 0, 160)), 2);
}

TEST(MeshDraw, WireModelWithoutEdgesDrawsTriangleSides) {
  // With no edges, a wire model outlines its triangles. Going down from the centre meets the
  // bottom side, drawn in the colour named red.
  const MeshScreen s = draw(item(std::string(R"("mesh":{)") + kTriangle + R"(,"f":[[0,1,2]]},"color":"red")"), 0, 0,
                        200);
  EXPECT_EQ(s.at(kCentre, kCentre), gfx::kBlank);
  int down = 0;
  while (down < 100 && s.at(kCentre, kCentre + down) == gfx::kBlank) ++down;
  ASSERT_LT(down, 100);
  EXPECT_EQ(s.at(kCentre, kCentre + down), gfx::from_hex(0xEF4444));
}

// A cube turned by 1/16 turn shows two faces: tipped forwards (about x) its top above the
// centre and its front below; turned about y its left face left of the centre and its front right.
struct Spot {
  // Pixel offset from the screen centre.
  int dx, dy;
};
// At size 100 these offsets land on the two visible faces: 26 pixels above or left of the centre,
// or 10 below or right.
constexpr Spot kTop{0, -26}, kBelow{0, 10}, kLeft{-26, 0}, kRight{10, 0};

// A light given as JSON, the cube's turns, and the spots that must come out brighter and dimmer.
struct LitCase {
  const char* light;  // "" for the default light
  std::int32_t turn_x, turn_y;
  Spot brighter, dimmer;
};

class LitFaces : public ::testing::TestWithParam<LitCase> {};

TEST_P(LitFaces, FacesTowardsTheLightAreBrighter) {
  const LitCase& c = GetParam();
  // An empty light string adds no light member, so the default light applies.
  const std::string light = *c.light ? std::string(R"(,"light":)") + c.light : "";
  const MeshScreen s = draw(item(R"("mesh":"cube","shading":"flat","color":"white")" + light), c.turn_x, c.turn_y, 100);
  const std::uint16_t bright = s.at(kCentre + c.brighter.dx, kCentre + c.brighter.dy);
  const std::uint16_t dim = s.at(kCentre + c.dimmer.dx, kCentre + c.dimmer.dy);
  ASSERT_NE(bright, gfx::kBlank);
  ASSERT_NE(dim, gfx::kBlank);
  // Green stands for brightness because the cube is white.
  EXPECT_GT(green(bright), green(dim)) << c.light;
}

// A turn of 64 is 1/16 of 1024. Light from above, [0,1,0], favours the top face. Light from the
// viewer, [0,0,1], favours the front face below the centre, which faces it more squarely than the
// top.
INSTANTIATE_TEST_SUITE_P(Mesh, LitFaces,
                         ::testing::Values(LitCase{"[0,1,0]", 64, 0, kTop, kBelow},
                                           LitCase{"[0,-1,0]", 64, 0, kBelow, kTop},
                                           LitCase{"[0,0,1]", 64, 0, kBelow, kTop},
                                           LitCase{"[0,1,0.2]", 64, 0, kTop, kBelow},
                                           LitCase{"[-1,0,0]", 0, 64, kLeft, kRight},
                                           LitCase{"[1,0,0.1]", 0, 64, kRight, kLeft},
                                           // From the upper left, in front.
                                           LitCase{"", 64, 0, kTop, kBelow},
                                           LitCase{"", 0, 64, kLeft, kRight}));

// A light pointing at the viewer draws a face-on white cube at exactly its colour. A light
// pointing away leaves between a fifth and a half of that green, the ambient floor.
TEST(MeshDraw, FullLightShowsTheColourAndNoLightKeepsAnAmbientFloor) {
  const std::string cube = R"("mesh":"cube","shading":"flat","color":"white","light":)";
  const std::uint16_t lit = draw(item(cube + "[0,0,1]"), 0, 0, 100).at(kCentre, kCentre);
  const std::uint16_t dark = draw(item(cube + "[0,0,-1]"), 0, 0, 100).at(kCentre, kCentre);
  EXPECT_EQ(lit, gfx::from_hex(0xEEEEEE));
  EXPECT_LT(green(dark), green(lit) / 2);
  EXPECT_GT(green(dark), green(lit) / 5);
}

// A solid wound either way shows its near face: 25 px right of the centre lies on the near face
// (27 px half side) but on a side face (turned from the light) if the far faces were drawn.
TEST(MeshDraw, SolidModelShowsItsNearFaceWhicheverWayItIsWound) {
  // Both windings must show the same lit near face, both at the centre and 25 pixels to the right.
  for (const bool reversed : {false, true}) {
    const MeshScreen s = draw(item(R"("mesh":)" + cube_model(reversed) +
                               R"(,"shading":"flat","color":"white","light":[0,0,1])"),
                          0, 0, 100);
    EXPECT_EQ(s.at(kCentre, kCentre), gfx::from_hex(0xEEEEEE)) << reversed;
    EXPECT_EQ(s.at(kCentre + 25, kCentre), gfx::from_hex(0xEEEEEE)) << reversed;
  }
}

// An open triangle is lit the same whichever way it is wound, and stays drawn when a half turn of
// 512 shows its back.
TEST(MeshDraw, OpenModelShowsBothSidesLitTheSame) {
  const std::string lit = R"(,"shading":"flat","color":"green","light":[0,0,1])";
  const MeshScreen front = draw(item(std::string(R"("mesh":{)") + kTriangle + R"(,"f":[[0,1,2]]})" + lit), 0, 0, 200);
  const MeshScreen back = draw(item(std::string(R"("mesh":{)") + kTriangle + R"(,"f":[[0,2,1]]})" + lit), 0, 0, 200);
  EXPECT_EQ(front.at(kCentre, kCentre), gfx::from_hex(0x4ADE80));
  EXPECT_EQ(back.at(kCentre, kCentre), gfx::from_hex(0x4ADE80));
  // Turned half a turn, the triangle's other side faces the viewer and is drawn all the same.
  const MeshScreen turned = draw(item(std::string(R"("mesh":{)") + kTriangle + R"(,"f":[[0,1,2]]})" + lit), 0, 512, 200);
  EXPECT_EQ(turned.at(kCentre, kCentre), gfx::from_hex(0x4ADE80));
}

TEST(MeshDraw, NearerFacesPaintOverFartherOnes) {
  // An open model of two triangles over the centre: one facing the viewer at z 0.5, one tipped
  // (so lit differently) behind it; listed in either order.
  const std::string v = R"("v":[[-0.5,-0.5,0.5],[0.5,-0.5,0.5],[0,0.5,0.5],)"
                        R"([-0.5,-0.5,-0.9],[0.5,-0.5,-0.9],[0,0.5,-0.1]])";
  const std::string look = R"(,"shading":"flat","light":[0,0,1])";
  // Draws the two-triangle model with the given faces and turn about y, then returns the colour at
  // the centre.
  const auto centre = [&](const std::string& faces, std::int32_t ty) {
    return draw(item(R"("mesh":{)" + v + R"(,"f":)" + faces + "}" + look), 0, ty, 200).at(kCentre, kCentre);
  };
  const std::uint16_t upright = centre("[[0,1,2]]", 0);
  const std::uint16_t tipped = centre("[[3,4,5]]", 0);
  // The two triangles must colour the centre differently on their own, or the order check below
  // could not tell which one is on top.
  ASSERT_NE(upright, tipped);
  // Half a turn about y puts the tipped triangle in front.
  const std::uint16_t upright_turned = centre("[[0,1,2]]", 512);
  const std::uint16_t tipped_turned = centre("[[3,4,5]]", 512);
  ASSERT_NE(upright_turned, tipped_turned);
  // Whatever order the faces are listed in, the centre shows the upright triangle at turn 0. After
  // a half turn it shows the tipped triangle, which is then nearer.
  for (const char* faces : {"[[0,1,2],[3,4,5]]", "[[3,4,5],[0,1,2]]"}) {
    EXPECT_EQ(centre(faces, 0), upright) << faces;
    EXPECT_EQ(centre(faces, 512), tipped_turned) << faces;
  }
}

// The tovik shape must cover the centre and leave the screen corner blank.
TEST(MeshDraw, TovikShowsAtTheCentre) {
  const MeshScreen s = draw(item(R"("mesh":"tovik","shading":"flat")"), 0, 0, 200);
  EXPECT_NE(s.at(kCentre, kCentre), gfx::kBlank);
  EXPECT_EQ(s.at(0, 0), gfx::kBlank);
}

// Members appended to a cube item, the clock in milliseconds, and the expected turns about x and
// y.
struct TurnCase {
  const char* members;
  std::uint32_t ms;
  std::int32_t turn_x;
  std::int32_t turn_y;
};

class EffectTurns : public ::testing::TestWithParam<TurnCase> {};

TEST_P(EffectTurns, TurnAtTheItemsSpeed) {
  const MeshItem m = read_mesh_ok(item(std::string(R"("mesh":"cube")") + GetParam().members));
  // Both outputs start at -1, so any output mesh_effect_turns fails to write shows up.
  std::int32_t tx = -1, ty = -1;
  mesh_effect_turns(m, GetParam().ms, tx, ty);
  EXPECT_EQ(tx, GetParam().turn_x) << GetParam().members << " at " << GetParam().ms;
  EXPECT_EQ(ty, GetParam().turn_y) << GetParam().members << " at " << GetParam().ms;
}

// Speed is degrees a second and 1024 is a full turn. Spin at 90 for 1000 ms gives 90°, which is
// 256 about y, and tumble also turns x at half that, 128; without fx both stay 0. At 360 for 2250
// ms, 810° wraps to 90°, or 256. At 4000001001 ms, whole seconds at 360 are whole turns, leaving 1
// ms, 0.36° → 1. Tumble's x, at half speed, makes an odd count of half turns, 512, plus 0.512 →
// 512.
INSTANTIATE_TEST_SUITE_P(
    Mesh, EffectTurns,
    ::testing::Values(TurnCase{R"(,"fx":"spin","speed":90)", 1000, 0, 256},
                      TurnCase{R"(,"fx":"tumble","speed":90)", 1000, 128, 256},
                      TurnCase{R"(,"speed":90)", 1000, 0, 0},
                      // 60 degrees a second when the speed is absent or 0.
                      TurnCase{R"(,"fx":"spin")", 1500, 0, 256},
                      TurnCase{R"(,"fx":"spin","speed":0)", 1500, 0, 256},
                      TurnCase{R"(,"fx":"spin","speed":360)", 2250, 0, 256},
                      // Far along the clock, where ms × speed overflows 32 bits: an odd number
                      // of whole seconds plus 1 ms.
                      TurnCase{R"(,"fx":"spin","speed":360)", 4000001001u, 0, 1},
                      TurnCase{R"(,"fx":"tumble","speed":360)", 4000001001u, 512, 1}));

}  // namespace
}  // namespace tovik::renderer
