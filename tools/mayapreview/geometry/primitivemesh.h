/*
    Maya's polygon primitives (polyCube, polySphere, ...) built from their
    node attributes, with Maya's node defaults where an attribute is absent
    and Maya's numbering of vertices, edges, faces and UVs, so that later
    modelling steps addressing "f[3]" or "e[12]" land where they do in
    Maya.
*/
#ifndef MAYAPREVIEW_PRIMITIVEMESH_H
#define MAYAPREVIEW_PRIMITIVEMESH_H

#include "mayapreview/geometry/polymesh.h"
#include "mayapreview/scene/mayascene.h"

#include <cstdint>
#include <string>

namespace MayaPreview
{

bool isPolyPrimitive(const std::string &type);

// An upper bound of the bytes buildPolyPrimitive's mesh holds while it is
// built, known before anything is allocated; 0 for another node type.
uint64_t polyPrimitiveBytes(const SceneNode &node);

// The primitive for a polyCube, polySphere, ... node; false for any other
// type. angleScale converts the file's angle values to radians.
bool buildPolyPrimitive(const SceneNode &node, double angleScale, PolyMesh *out);

} // namespace MayaPreview

#endif
