/*
    The polygon primitives beyond the basic six: polyPyramid, polyPrism,
    polyPipe, polyDisc, polyPlatonic and polyHelix, at Maya's node defaults
    and with the same conventions (built around +Y, turned onto .ax).
*/
#ifndef MAYAPREVIEW_MOREPOLYPRIMITIVES_H
#define MAYAPREVIEW_MOREPOLYPRIMITIVES_H

#include "mayapreview/geometry/polyprimitives.h"

namespace MayaPreview
{

bool isMorePolyPrimitive(const std::string &type);
std::shared_ptr<Geometry> buildMorePolyPrimitive(const SceneNode &node, double angleScale);
GeometrySize morePolyPrimitiveSize(const SceneNode &node);

} // namespace MayaPreview

#endif
