/*
    Maya's polygon primitives, built from their node attributes with the
    node defaults Maya uses when an attribute is absent from the file.
*/
#ifndef MAYAPREVIEW_POLYPRIMITIVES_H
#define MAYAPREVIEW_POLYPRIMITIVES_H

#include "mayascene.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace MayaPreview
{

// Positions (three floats per vertex) and triangles (three indices each).
struct Geometry {
    std::vector<float> positions;
    std::vector<uint32_t> triangles;
};

bool isPolyPrimitive(const std::string &type);

// Builds the primitive for a polyCube, polySphere, ... node; null for any
// other type. angleScale converts the file's angle values to radians.
std::shared_ptr<Geometry> buildPolyPrimitive(const SceneNode &node, double angleScale);

// The size of what the two builders make, known before building; for an
// inline mesh, triangles is an upper bound.
struct GeometrySize {
    uint64_t vertices = 0;
    uint64_t triangles = 0;
    uint64_t bytes() const { return (vertices * 3) * sizeof(float) + (triangles * 3) * sizeof(uint32_t); }
};
GeometrySize polyPrimitiveSize(const SceneNode &node);
GeometrySize inlineMeshSize(const MeshData &mesh);

// Turns inline mesh data (points, tweaks, edges, polyFaces) into triangles;
// faces naming edges or points that do not exist are left out.
std::shared_ptr<Geometry> buildInlineMesh(const MeshData &mesh);

} // namespace MayaPreview

#endif
