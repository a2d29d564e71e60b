/*
    The shape nodes geometry ends in: what each holds of its own (a mesh's
    polygons, a curve's or surface's control vertices), the plug its
    history comes in through, and what the shape adds on top of it.
*/
#ifndef MAYAPREVIEW_SHAPES_H
#define MAYAPREVIEW_SHAPES_H

#include "mayapreview/geometry/operation.h"

#include <string>

namespace MayaPreview
{

// The plug a shape's history feeds ("i" for a mesh, "cr" for curves and
// surfaces); null for a type that is no shape.
const char *shapeInputPlug(const std::string &type);

// An upper bound of the bytes shapeValue builds from the node's own data.
uint64_t shapeDataBytes(const SceneNode &shape);

// The geometry a shape puts out: its history's result with the shape's
// own tweaks on it when input is given, else what it stores itself, built
// on up to threads threads.
ShapeValue shapeValue(const SceneNode &shape, const ShapeValue *input, int threads = 1);

// The level Maya's renderer smooths a mesh shape at: a shape showing its
// smooth mesh preview (.dsm 1 or 2) renders smoothed, at the preview's
// level (.lev, 2 unless set) while .uspr is on, as it is unless set, else
// at .rsl (2 unless set). 0 where the shape renders as it is.
int renderSmoothLevel(const SceneNode &shape);

// The highest level up to level whose result stays within maxBytes
// (smoothedMeshBytes); 0 when even one level does not.
int smoothLevelWithin(const PolyMesh &mesh, int level, uint64_t maxBytes);

// What a shape renders when its level is above 0: its mesh smoothed there,
// with the shape's own settings (.khe hard edges kept as creases, .suv
// UVs smoothed). False with a reason where OpenSubdiv refuses the mesh.
bool smoothPreview(const SceneNode &shape, const PolyMesh &mesh, int level, PolyMesh *out, std::string *why);

} // namespace MayaPreview

#endif
