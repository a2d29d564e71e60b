/*
    Vertex normals for smooth shading, the way Maya shades polygons: soft
    edges share the normal of the faces around a vertex, hard edges split it.
*/
#ifndef MAYAPREVIEW_MESHNORMALS_H
#define MAYAPREVIEW_MESHNORMALS_H

#include "mayapreview/raster/drawlist.h"

namespace MayaPreview
{

// Gives every vertex the area-weighted mean of the normals of the triangles
// using it: the primitives share a vertex exactly where Maya's edge is soft.
void computeSharedVertexNormals(Geometry *geometry);

} // namespace MayaPreview

#endif
