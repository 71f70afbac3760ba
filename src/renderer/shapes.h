// The built-in mesh shapes, closed surfaces wound counter-clockwise seen from outside (x right,
// y up, z towards the viewer) and held inside the unit sphere, so that a turning shape always
// fits the square it is drawn in.
#pragma once

#include <string_view>

#include "renderer/mesh.h"

namespace tovik::renderer {

// Fills the vertices, triangles and edges of the shape named name ("cube", "icosphere" or
// "tovik"); false for any other name, with out unchanged.
bool load_shape(std::string_view name, MeshItem& out);

}  // namespace tovik::renderer
