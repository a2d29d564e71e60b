/*
    The last step of every mesh: its polygons as the rasteriser's
    triangles, shaded as Maya shades them. Corners meeting across a soft
    edge share a normal, hard edges split it, locked normals stand as
    stored.
*/
#ifndef MAYAPREVIEW_MESHTRIANGLES_H
#define MAYAPREVIEW_MESHTRIANGLES_H

#include "mayapreview/geometry/polymesh.h"
#include "mayapreview/raster/drawlist.h"

#include <cstdint>
#include <memory>

namespace MayaPreview
{

// The triangles a mesh makes: n - 2 per face of n corners.
uint64_t triangleCount(const PolyMesh &mesh);
// An upper bound of the bytes trianglesOf gives, known before it runs.
uint64_t triangleBytes(const PolyMesh &mesh, int colorSet = -1);

// Faces are cut into triangles in their own plane, so that a concave
// polygon keeps its outline; every triangle keeps its face number. The
// same triangles on any number of threads; null when memory ran out on
// one of them. With colorSet, an index into mesh.colorSets, the vertices
// take its colours.
std::shared_ptr<Geometry> trianglesOf(const PolyMesh &mesh, int threads = 1, int colorSet = -1);

} // namespace MayaPreview

#endif
