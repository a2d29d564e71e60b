/*
    A mesh node's own polygon data (what Maya saves for a mesh without
    history, and for the original shape a history chain starts from) as a
    mesh the operations take.
*/
#ifndef MAYAPREVIEW_INLINEMESH_H
#define MAYAPREVIEW_INLINEMESH_H

#include "mayapreview/geometry/polymesh.h"
#include "mayapreview/scene/mayascene.h"

#include <cstdint>

namespace MayaPreview
{

// An upper bound of the bytes polyMeshFromInline gives.
uint64_t inlineMeshBytes(const MeshData &data);

// The stored vertices with the shape's tweaks (.pt) on them, its edges in
// their stored order and its faces; a face naming an edge or vertex that
// does not exist is left out, and so are the numbers after it. The same
// mesh on any number of threads.
PolyMesh polyMeshFromInline(const MeshData &data, int threads = 1);
// The same mesh, taking over what it can of data and leaving data empty:
// its arrays are given back as soon as the mesh is built, not when the
// scene goes.
PolyMesh polyMeshFromInline(MeshData &&data, int threads = 1);

// Adds a shape's tweaks (.pt, three per vertex) to a mesh's vertices.
void applyTweaks(const std::vector<float> &tweaks, PolyMesh *mesh);

} // namespace MayaPreview

#endif
