/*
    Maya's polygon primitives, built from their node attributes with the
    node defaults Maya uses when an attribute is absent from the file.
*/
#ifndef MAYAPREVIEW_POLYPRIMITIVES_H
#define MAYAPREVIEW_POLYPRIMITIVES_H

#include "mayapreview/raster/drawlist.h"
#include "mayapreview/scene/mayascene.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace MayaPreview
{

bool isPolyPrimitive(const std::string &type);

// Builds the primitive for a polyCube, polySphere, ... node; null for any
// other type. angleScale converts the file's angle values to radians.
std::shared_ptr<Geometry> buildPolyPrimitive(const SceneNode &node, double angleScale);

// Turns geometry built around +Y onto the node's axis (.ax) and gives it
// normals, as every primitive is finished.
void finishPrimitive(const SceneNode &node, Geometry *geometry);

// Moves every position by m; normals are left as they are.
void transformPositions(Geometry *geometry, const Mat4 &m);

// The size of what the builders make, known before building; for the
// further primitives, an upper bound. Smooth normals take as
// much again as the positions, and every triangle keeps its face number.
struct GeometrySize {
    uint64_t vertices = 0;
    uint64_t triangles = 0;
    uint64_t bytes() const
    {
        return (vertices * 3) * sizeof(float) * 2 + (triangles * 3) * sizeof(uint32_t) + triangles * sizeof(uint32_t);
    }
};
GeometrySize polyPrimitiveSize(const SceneNode &node);

} // namespace MayaPreview

#endif
