/*
 * Checks the mesh rules of the catalogue card code: the count limits of normalize_mesh_model, the
 * entry rules of mesh_index_list, the member order and light test of mesh_item_options, and the
 * effect_allowed table. Each test builds Json values in place and compares either has_value() or
 * compact written text. A refusal carries back, as its error, the path text that was passed in.
 */
#include "catalogue/mesh.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue/card.h"

namespace tovik {
namespace {

// Builds n vertices at the origin; these tests vary only their count, which is the bound for every
// index.
Json vertices(std::size_t n) { return Json(std::vector<Json>(n, Json::array({0, 0, 0}))); }

// Returns n copies of entry, so a list can be put exactly at its limit or one past it.
Json repeated(const Json& entry, std::size_t n) { return Json(std::vector<Json>(n, entry)); }

// 128 faces and 128 edges together pass, so each list has its own limit of 128 rather than a
// shared total; 129 of either one refuses the model.
TEST(MeshModel, IndexListsAreLimitedEachOnItsOwn) {
    const Json tri = Json::array({0, 1, 2});
    const Json edge = Json::array({0, 1});
    Json both = Json::object({{"v", vertices(3)}, {"f", repeated(tri, 128)}, {"e", repeated(edge, 128)}});
    const auto written = normalize_mesh_model(&both, "items[0]");
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ((*written)["f"].size(), 128u);
    EXPECT_EQ((*written)["e"].size(), 128u);

    Json too_many = Json::object({{"v", vertices(3)}, {"f", repeated(tri, 129)}});
    const auto refused = normalize_mesh_model(&too_many, "items[2]");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "items[2]");
    // A single face keeps the face list valid, so the 129 edges alone cause the refusal.
    Json too_many_edges = Json::object({{"v", vertices(3)}, {"f", Json::array({tri})}, {"e", repeated(edge, 129)}});
    EXPECT_FALSE(normalize_mesh_model(&too_many_edges, "items[0]").has_value());

    // The long form's split lists are held to the same limits.
    Json faces = repeated(tri, 128);
    // 128 pairs appended to 128 triangles still pass, so the long form's faces are split by entry
    // length and each part is counted on its own.
    for (int i = 0; i < 128; ++i) faces.push_back(edge);
    Json long_form = Json::object({{"vertices", vertices(3)}, {"faces", faces}});
    EXPECT_TRUE(normalize_mesh_model(&long_form, "items[0]").has_value());
    long_form["faces"].push_back(tri);
    EXPECT_FALSE(normalize_mesh_model(&long_form, "items[0]").has_value());
}

TEST(MeshModel, VertexCountBounds) {
    const std::vector<std::pair<std::size_t, bool>> cases = {{1, false}, {2, true}, {64, true}, {65, false}};
    for (const auto& [count, passes] : cases) {
        Json model = Json::object({{"v", vertices(count)}, {"e", Json::array({Json::array({0, 1})})}});
        // With one vertex, [0,1] would point past the list, so the edge becomes [0,0] and every
        // index stays in range.
        if (count < 2) model["e"] = Json::array({Json::array({0, 0})});
        EXPECT_EQ(normalize_mesh_model(&model, "p").has_value(), passes) << count;
    }
}

// Each list is checked against 3 vertices, so indices run from 0 to 2. 1.0 counts as 1, and
// [2,1,2] fails, so a repeat anywhere in an entry refuses it, first against last included.
TEST(MeshIndexList, Table) {
    struct Case {
        std::string name;
        const char* list;
        std::size_t arity;
        bool passes;
    };
    const std::vector<Case> cases = {
        {"edges", "[[0,1],[1,2]]", 2, true},
        {"triangles", "[[0,1,2],[2,1,0]]", 3, true},
        {"an index as 1.0", "[[0,1.0]]", 2, true},
        {"an index equal to the count", "[[0,3]]", 2, false},
        {"a negative index", "[[-1,1]]", 2, false},
        {"a fractional index", "[[0,1.5]]", 2, false},
        {"a text index", "[[0,\"1\"]]", 2, false},
        {"a repeated index", "[[1,1]]", 2, false},
        {"a triangle repeating its first index last", "[[2,1,2]]", 3, false},
        {"the wrong arity", "[[0,1,2]]", 2, false},
        {"an empty list", "[]", 2, false},
        {"an entry that is not an array", "[1]", 2, false},
        {"null", "null", 2, false},
        {"an object", "{}", 2, false},
    };
    for (const auto& c : cases) {
        const Json list = Json::parse(c.list);
        const auto result = mesh_index_list(&list, c.arity, 3, "items[1]");
        EXPECT_EQ(result.has_value(), c.passes) << c.name;
        if (result) {
            ASSERT_TRUE(result->has_value()) << c.name;
            EXPECT_EQ(compact_json_text(**result), compact_json_text(list)) << c.name;
        } else {
            EXPECT_EQ(result.error(), "items[1]") << c.name;
        }
    }
    // An absent list is not an error: the outer result succeeds and holds an empty optional.
    const auto absent = mesh_index_list(nullptr, 3, 3, "p");
    ASSERT_TRUE(absent.has_value());
    EXPECT_FALSE(absent->has_value());
}

TEST(MeshItemOptions, WrittenInOrderAndJudged) {
    const Json item = Json::parse(R"({"light":[0,0.004,0],"speed":0,"fx":"tumble","shading":"flat","t":"mesh"})");
    Json written = Json::object({{"t", "mesh"}, {"mesh", "cube"}});
    // The options follow written's own members in the order shading, fx, speed, light, whatever
    // their order in the item, and the item's t is not written a second time.
    ASSERT_TRUE(mesh_item_options(item, "p", true, written).has_value());
    EXPECT_EQ(compact_json_text(written),
              R"({"t":"mesh","mesh":"cube","shading":"flat","fx":"tumble","speed":0,"light":[0,0.004,0]})");
    Json no_triangles = Json::object();
    // Passing false as the third argument turns the same item into a refusal that carries its
    // path.
    const auto refused = mesh_item_options(item, "items[3]", false, no_triangles);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "items[3]");
    // A light needs three numbers, each within -1 to 1; [1,-1,1] passes, so the bound applies per
    // component and not to the length. It must also not be near zero: 0.004 on one axis passes and
    // 0.003 fails.
    const std::vector<std::pair<const char*, bool>> lights = {
        {"[0,0,0]", false},     {"[0.003,0,0]", false}, {"[0.004,0,0]", true}, {"[-0.004,0,0]", true},
        {"[-0.003,0,0]", false}, {"[1,-1,1]", true},    {"[1,1]", false},       {"[0,0,1.0001]", false},
        {"[0,0,\"1\"]", false}, {"[0,0,1,0]", false},   {"{}", false},
    };
    for (const auto& [light, passes] : lights) {
        Json with_light = Json::object({{"light", Json::parse(light)}});
        Json out = Json::object();
        EXPECT_EQ(mesh_item_options(with_light, "p", true, out).has_value(), passes) << light;
    }
}

// Every effect is tried on every kind and only the listed pairs may pass. So spin, tumble, Pulse
// and the empty text fail everywhere, and no effect passes on mesh.
TEST(EffectAllowed, ExactlyTheTable) {
    const std::vector<std::string> effects = {"sweep", "count", "slide",  "orbit", "ticker", "pulse",
                                              "blink", "rain",  "spin",   "tumble", "Pulse", ""};
    const std::vector<std::string> kinds = {"big", "ring", "bar", "text", "spark", "row", "mesh"};
    const std::vector<std::pair<std::string, std::string>> allowed = {
        {"sweep", "ring"}, {"sweep", "bar"},  {"count", "big"},   {"slide", "spark"}, {"orbit", "ring"},
        {"ticker", "text"}, {"pulse", "big"}, {"pulse", "ring"},  {"pulse", "bar"},   {"pulse", "text"},
        {"pulse", "spark"}, {"blink", "big"}, {"blink", "ring"},  {"blink", "bar"},   {"blink", "text"},
        {"blink", "spark"}, {"rain", "big"},  {"rain", "ring"},   {"rain", "bar"},    {"rain", "text"},
        {"rain", "spark"},
    };
    for (const auto& effect : effects) {
        for (const auto& kind : kinds) {
            const bool expected = std::find(allowed.begin(), allowed.end(), std::pair(effect, kind)) != allowed.end();
            EXPECT_EQ(effect_allowed(effect, kind), expected) << effect << " on " << kind;
        }
    }
    // An empty kind is refused even for pulse, which five kinds allow.
    EXPECT_FALSE(effect_allowed("pulse", ""));
}

}  // namespace
}  // namespace tovik
