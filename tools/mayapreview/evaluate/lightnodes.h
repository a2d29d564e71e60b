/*
    Maya's light shapes read as the renderer's lights.
*/
#ifndef MAYAPREVIEW_LIGHTNODES_H
#define MAYAPREVIEW_LIGHTNODES_H

#include "mayapreview/scene/mayascene.h"
#include "mayapreview/raster/scenelights.h"

namespace MayaPreview
{

bool isLightShape(const std::string &type);

// The light a shape under a transform of the given world matrix gives;
// false for a light that adds nothing.
bool lightFromShape(const SceneNode &shape, const Mat4 &world, double angleScale, SceneLight *light);

} // namespace MayaPreview

#endif
