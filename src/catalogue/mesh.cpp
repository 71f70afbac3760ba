/*
 * Checks the mesh item of a card and writes it in one short form. normalize_mesh_model keeps a
 * built-in shape name as given, or reads a model in the long form ("vertices", "faces") or the
 * short form ("v", "f", "e"). It checks the vertices first, then the triangle and edge lists
 * against their count, and writes only "v", "f" and "e". mesh_item_options then checks and copies
 * the display options. Every failure carries just the caller's position text.
 */
#include "catalogue/mesh.h"

#include <array>
#include <cmath>
#include <cstdint>

#include "catalogue/card.h"

namespace tovik {
namespace {

// A model holds 2 to 64 vertices and 1 to 128 entries in each index list.
constexpr std::size_t kMinVertices = 2;
constexpr std::size_t kMaxVertices = 64;
constexpr std::size_t kMaxIndexEntries = 128;
constexpr double kMaxSpeed = 360.0;
// Light components are scaled by this and rounded; a light whose every component rounds to 0 is
// refused.
constexpr double kLightSteps = 127.0;

constexpr std::array<std::string_view, 3> kShapes = {"cube", "icosphere", "tovik"};

// Unused places in kinds are empty views, which effect_allowed skips.
struct EffectRow {
    std::string_view effect;
    std::array<std::string_view, 5> kinds;
};

// Which widget kinds may carry each effect; a mesh has its own two ("spin", "tumble").
constexpr std::array<EffectRow, 8> kEffects{{
    {"sweep", {"ring", "bar"}},
    {"count", {"big"}},
    {"slide", {"spark"}},
    {"orbit", {"ring"}},
    {"ticker", {"text"}},
    {"pulse", {"big", "ring", "bar", "text", "spark"}},
    {"blink", {"big", "ring", "bar", "text", "spark"}},
    {"rain", {"big", "ring", "bar", "text", "spark"}},
}};

std::string_view text_of(const Json& value) { return value.get_ref<const std::string&>(); }

// A number with |x| <= 1; NaN fails the comparison.
bool is_unit_number(const Json& value) { return value.is_number() && std::fabs(value.get<double>()) <= 1.0; }

bool is_unit_triple(const Json& value) {
    return value.is_array() && value.size() == 3 && is_unit_number(value[0]) && is_unit_number(value[1]) &&
           is_unit_number(value[2]);
}

// A member of the model: null is a value here, so only a missing key is absent.
const Json* model_member(const Json& model, std::string_view key) {
    const auto it = model.find(key);
    return it == model.end() ? nullptr : &*it;
}

// A null pointer, meaning the model has no vertex member, fails like a bad list.
bool is_vertex_list(const Json* vertices) {
    if (!vertices || !vertices->is_array() || vertices->size() < kMinVertices || vertices->size() > kMaxVertices) {
        return false;
    }
    for (const Json& vertex : *vertices) {
        if (!is_unit_triple(vertex)) return false;
    }
    return true;
}

// Example with vertex_count 3: [0, 2] passes as an edge, but [0, 3] fails the range, [1.5, 0] is
// not integral, and [2, 0, 2] repeats an index. Arity is at most 3, the size of seen.
bool is_index_entry(const Json& entry, std::size_t arity, std::size_t vertex_count) {
    if (!entry.is_array() || entry.size() != arity) return false;
    std::array<std::uint64_t, 3> seen{};
    for (std::size_t i = 0; i < arity; ++i) {
        const Json& index = entry[i];
        if (!index.is_number()) return false;
        const double x = index.get<double>();
        if (!std::isfinite(x) || std::floor(x) != x || x < 0.0 || x >= static_cast<double>(vertex_count)) {
            return false;
        }
        seen[i] = static_cast<std::uint64_t>(x);
        for (std::size_t j = 0; j < i; ++j) {
            if (seen[j] == seen[i]) return false;
        }
    }
    return true;
}

}  // namespace

std::expected<std::optional<Json>, std::string> mesh_index_list(const Json* value, std::size_t arity,
                                                                std::size_t vertex_count,
                                                                std::string_view position) {
    // Absent gives a success holding no list; a JSON null is present and fails below.
    if (!value) return std::optional<Json>();
    if (!value->is_array() || value->empty() || value->size() > kMaxIndexEntries) {
        return std::unexpected(std::string(position));
    }
    for (const Json& entry : *value) {
        if (!is_index_entry(entry, arity, vertex_count)) return std::unexpected(std::string(position));
    }
    return std::optional<Json>(*value);
}

std::expected<Json, std::string> normalize_mesh_model(const Json* value, std::string_view position) {
    const auto fail = [&] { return std::unexpected(std::string(position)); };
    if (value && value->is_string()) {
        for (std::string_view shape : kShapes) {
            if (text_of(*value) == shape) return *value;
        }
        return fail();
    }
    if (!value || !value->is_object()) return fail();

    const Json* vertices = nullptr;
    const Json* triangles = nullptr;
    const Json* edges = nullptr;
    // The long form's faces, split by their size; an empty side stays absent.
    Json face_triangles = Json::array();
    Json face_edges = Json::array();
    // The key alone picks the long form: "vertices": null lands here and fails in is_vertex_list.
    if (const Json* long_vertices = model_member(*value, "vertices")) {
        vertices = long_vertices;
        const Json* faces = model_member(*value, "faces");
        // A missing, non-array or empty "faces" adds nothing, and the model then fails for having
        // neither triangles nor edges; face contents are judged by mesh_index_list.
        if (faces && faces->is_array()) {
            for (const Json& face : *faces) {
                if (!face.is_array() || face.size() < 2 || face.size() > 3) return fail();
                (face.size() == 3 ? face_triangles : face_edges).push_back(face);
            }
        }
        if (!face_triangles.empty()) triangles = &face_triangles;
        if (!face_edges.empty()) edges = &face_edges;
    } else {
        vertices = model_member(*value, "v");
        triangles = model_member(*value, "f");
        edges = model_member(*value, "e");
    }

    // Vertices come first because their count bounds every index checked next.
    if (!is_vertex_list(vertices)) return fail();
    auto f = mesh_index_list(triangles, 3, vertices->size(), position);
    if (!f) return std::unexpected(std::move(f).error());
    auto e = mesh_index_list(edges, 2, vertices->size(), position);
    if (!e) return std::unexpected(std::move(e).error());
    // Example: {"vertices": [[0,0,0],[1,0,0],[0,1,0]], "faces": [[0,1,2],[0,1]]} is written as
    // {"v": [...], "f": [[0,1,2]], "e": [[0,1]]}; other model members are dropped.
    if (!*f && !*e) return fail();

    Json model = Json::object();
    model["v"] = *vertices;
    if (*f) model["f"] = std::move(**f);
    if (*e) model["e"] = std::move(**e);
    return model;
}

std::expected<void, std::string> mesh_item_options(const Json& item, std::string_view position,
                                                   bool has_triangles, Json& written) {
    const auto fail = [&] { return std::unexpected(std::string(position)); };
    // Each option may be missing; one that is present but bad refuses the item, and a good one is
    // copied as given.
    if (const Json* shading = card_member(item, "shading")) {
        if (!shading->is_string()) return fail();
        const std::string_view name = text_of(*shading);
        // "wire" always passes; "flat" passes only with triangles.
        if (name != "wire" && !(name == "flat" && has_triangles)) return fail();
        written["shading"] = *shading;
    }
    if (const Json* fx = card_member(item, "fx")) {
        if (!fx->is_string() || (text_of(*fx) != "spin" && text_of(*fx) != "tumble")) return fail();
        written["fx"] = *fx;
    }
    if (const Json* speed = card_member(item, "speed")) {
        if (!speed->is_number()) return fail();
        const double x = speed->get<double>();
        // The negated test also refuses NaN.
        if (!(x >= 0.0 && x <= kMaxSpeed)) return fail();
        written["speed"] = *speed;
    }
    if (const Json* light = card_member(item, "light")) {
        if (!is_unit_triple(*light)) return fail();
        // Judged on the steps the gadget draws with, written as given.
        bool lit = false;
        for (const Json& component : *light) {
            // Example: 0.003 gives floor(0.381 + 0.5) = 0, unlit; 0.004 gives floor(1.008) = 1,
            // lit; -0.004 gives floor(-0.008) = -1, also lit.
            if (std::floor(component.get<double>() * kLightSteps + 0.5) != 0.0) lit = true;
        }
        if (!lit) return fail();
        written["light"] = *light;
    }
    return {};
}

// The first row naming the effect decides; an effect not in the table, such as the mesh's "spin",
// is refused.
bool effect_allowed(std::string_view effect, std::string_view kind) {
    for (const EffectRow& row : kEffects) {
        if (row.effect != effect) continue;
        for (std::string_view allowed : row.kinds) {
            if (!allowed.empty() && allowed == kind) return true;
        }
        return false;
    }
    return false;
}

}  // namespace tovik
