/*
    Vertex normals for smooth shading, the way Maya shades polygons: soft
    edges share the normal of the faces around a vertex, hard edges split it.
*/
#ifndef MAYAPREVIEW_MESHNORMALS_H
#define MAYAPREVIEW_MESHNORMALS_H

#include "mayapreview/scene/mayascene.h"
#include "mayapreview/evaluate/polyprimitives.h"

namespace MayaPreview
{

// Gives every vertex the area-weighted mean of the normals of the triangles
// using it: the primitives share a vertex exactly where Maya's edge is soft.
void computeSharedVertexNormals(Geometry *geometry);

// Re-indexes a mesh built from inline data so that face corners meeting
// across soft edges share a vertex and those across hard edges do not, then
// computes the normals. A mesh without soft edges stays flat.
void applyEdgeSmoothing(const MeshData &mesh, Geometry *geometry);

// polySoftEdge: faces meeting at a vertex within `angle` (radians) of each
// other share their normal there, sharper ones do not. Vertices are told
// apart by position, so what the builder split is joined again.
void softenByAngle(Geometry *geometry, double angle);

} // namespace MayaPreview

#endif
