/*
    Polygon booleans (polyCBoolOp, polyBoolOp) worked out on closed meshes
    in world space: union, difference and intersection of their volumes.
*/
#ifndef MAYAPREVIEW_BOOLEANMESH_H
#define MAYAPREVIEW_BOOLEANMESH_H

#include "mayapreview/geometry/polymesh.h"

#include <string>
#include <vector>

namespace MayaPreview
{

enum class BooleanOperation { Union = 1, Difference = 2, Intersection = 3 };

// Whether this build can work booleans out (it needs CGAL).
bool booleansAvailable();

// The first mesh combined with each of the others in turn. Every mesh must
// bound a volume: closed, consistently oriented, not crossing itself; false
// with a one-line reason otherwise. The result is made of triangles,
// numbered as the corefinement leaves them, not as Maya numbers its
// result; edges between faces meeting at less than 30 degrees are soft.
bool combineVolumes(const std::vector<PolyMesh> &meshes, BooleanOperation operation, PolyMesh *out,
                    std::string *why);

} // namespace MayaPreview

#endif
