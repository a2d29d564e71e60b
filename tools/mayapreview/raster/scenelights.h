/*
    The lights of a scene as the renderer uses them, in world space.
*/
#ifndef MAYAPREVIEW_SCENELIGHTS_H
#define MAYAPREVIEW_SCENELIGHTS_H

#include "mayapreview/math/previewmath.h"

namespace MayaPreview
{

struct SceneLight {
    enum class Kind { Ambient, Directional, Point, Spot };
    Kind kind = Kind::Directional;
    Vec3 color{1.0, 1.0, 1.0};    // colour times intensity
    Vec3 position;                // point, spot and ambient lights
    Vec3 direction{0.0, 0.0, -1.0}; // directional and spot: the way the light travels
    int decay = 0;                // 0 none, 1 linear, 2 quadratic, 3 cubic
    double coneAngle = 0.6981317; // spot: full angle in radians
    double penumbra = 0.0;        // spot: radians added to (or taken from) the cone's edge
    double dropoff = 0.0;         // spot: exponent of the cosine falloff towards the edge
    double ambientShade = 0.0;    // ambient: the share lit from the light's position
};

} // namespace MayaPreview

#endif
