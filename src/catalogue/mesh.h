// The mesh item of a card (a built-in shape or a small inline model) and the table of widget
// effects. Failures give the item's position text.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"

namespace tovik {

// A shape name ("cube", "icosphere", "tovik"), or a model as {"v", "f"?, "e"?}. A model with the
// key "vertices" (even null) is read in the long form, whose "faces" mix triangles and edges.
// Inside the model null is a value like any other and fails.
std::expected<Json, std::string> normalize_mesh_model(const Json* value, std::string_view position);

// Triangles (arity 3) or edges (arity 2): absent stays absent; otherwise 1 to 128 entries of
// distinct vertex indices below vertex_count, returned unchanged.
std::expected<std::optional<Json>, std::string> mesh_index_list(const Json* value, std::size_t arity,
                                                                std::size_t vertex_count,
                                                                std::string_view position);

// Adds "shading", "fx", "speed" and "light" of the item to the written item.
std::expected<void, std::string> mesh_item_options(const Json& item, std::string_view position,
                                                   bool has_triangles, Json& written);

// Whether a widget kind may carry the effect (exact, case-sensitive).
bool effect_allowed(std::string_view effect, std::string_view kind);

}  // namespace tovik
