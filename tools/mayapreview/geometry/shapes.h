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
// own tweaks on it when input is given, else what it stores itself.
ShapeValue shapeValue(const SceneNode &shape, const ShapeValue *input);

} // namespace MayaPreview

#endif
