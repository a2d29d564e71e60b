/*
    Catmull-Clark smoothing of a whole mesh through OpenSubdiv, shared by
    polySmoothFace and by the smooth mesh preview of mesh shapes (.dsm).
    The result is numbered as Maya numbers a smoothed mesh, so that later
    steps' component lists land where they do in Maya.
*/
#ifndef MAYAPREVIEW_SMOOTHMESH_H
#define MAYAPREVIEW_SMOOTHMESH_H

#include "mayapreview/geometry/polymesh.h"

#include <cstdint>
#include <string>

namespace MayaPreview
{

// Beyond this many levels each face would make over a million; the
// geometry budget refuses most meshes well before.
const int MaxSmoothLevels = 10;

struct SmoothOptions {
    int levels = 1;
    // 0 subdivides without moving anything (bilinear), 1 is Catmull-Clark;
    // values between blend the two.
    double continuity = 1.0;
    // Boundary edges stay on the border's curve; with corners, vertices of
    // two edges on a border stay where they are as well.
    bool sharpCorners = true;
    bool smoothUVs = true;
    bool keepHardEdges = false;     // hard edges as infinitely sharp creases
    bool propagateHardness = false; // halves of a hard edge stay hard
    bool smoothTriangles = false;   // OpenSubdiv's rule for triangles
    bool chaikinCreases = false;    // semi-sharp creases by Chaikin's rule
};

// An upper bound of the bytes smoothMesh builds for levels levels,
// OpenSubdiv's own tables included; UINT64_MAX when it would not fit.
uint64_t smoothedMeshBytes(const PolyMesh &in, int levels);

// The mesh smoothed; false with a one-line reason when OpenSubdiv refuses
// the topology. Levels are clamped to [0, MaxSmoothLevels]; 0 copies.
bool smoothMesh(const PolyMesh &in, const SmoothOptions &options, PolyMesh *out, std::string *why);

} // namespace MayaPreview

#endif
