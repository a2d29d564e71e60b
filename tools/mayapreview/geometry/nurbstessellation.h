/*
    NURBS surfaces cut into polygons: by nurbsTessellate's settings, and as
    the renderer cuts a surface shape drawn as it is.
*/
#ifndef MAYAPREVIEW_NURBSTESSELLATION_H
#define MAYAPREVIEW_NURBSTESSELLATION_H

#include "mayapreview/geometry/nurbs.h"
#include "mayapreview/geometry/polymesh.h"
#include "mayapreview/scene/mayascene.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace MayaPreview
{

// How one direction is sampled (nurbsTessellate's uType/vType).
enum class SampleMode {
    PerSurface3D = 1, // number segments over the whole range
    PerSurface = 2,   // the same, in parameter
    PerSpan = 3,      // number segments in each span
    ControlPoints = 4 // one sample per control vertex's place (the CV format)
};

struct TessellationSettings {
    SampleMode modeU = SampleMode::PerSpan;
    SampleMode modeV = SampleMode::PerSpan;
    int numberU = 3;
    int numberV = 3;
    bool triangles = false;
    // Vertices and faces numbered as Maya's general tessellator numbers
    // them (nurbsTessellate's general format) rather than row by row.
    bool mayaOrder = false;
};

// The parameters a direction is sampled at; a closed or periodic
// direction leaves out its last sample, which is its first again.
std::vector<double> sampleParameters(const std::vector<double> &knots, int degree, size_t cvCount, NurbsForm form,
                                     SampleMode mode, int number);

// An upper bound of the bytes the mesh of a tessellation holds.
uint64_t tessellationBytes(const NurbsSurface &s, const TessellationSettings &settings);

// The surface as a grid of quads (or each quad halved), each walking +u
// then +v so that it faces along dS/du x dS/dv; vertices and faces
// u-major (vertex i * (samples in v) + j at (u_i, v_j)), or in Maya's
// order with settings.mayaOrder.
// Null with *why set where the surface or the counts cannot be used.
std::shared_ptr<PolyMesh> tessellate(const NurbsSurface &s, const TessellationSettings &settings, std::string *why);

// The settings of a nurbsTessellate node (.f format, .pt polygon type,
// .ut/.un, .vt/.vn, .pc polygon count).
TessellationSettings tessellateNodeSettings(const SceneNode &n, const NurbsSurface &s);
// The renderer's settings for a surface shape: its explicit tessellation
// (.mu/.nu, .mv/.nv) where set, else a few segments per span.
TessellationSettings renderSettings(const SceneNode &shape);

} // namespace MayaPreview

#endif
