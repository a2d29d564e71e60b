/*
    Lambert lighting of points on a surface by a scene's lights, worked out
    in the camera's space. Both sides of a surface are lit, as Maya renders
    surfaces double-sided by default.
*/
#ifndef MAYAPREVIEW_LIGHTING_H
#define MAYAPREVIEW_LIGHTING_H

#include "previewmath.h"
#include "scenelights.h"

#include <vector>

namespace MayaPreview
{

class Lighting
{
public:
    // An empty list stands for Maya's default light: a directional light of
    // intensity 1 shining along the camera's view.
    void setup(const std::vector<SceneLight> &lights, const Mat4 &worldToView);

    // The light arriving at view-space point p on a surface of unit normal n,
    // for the side n points to (front) and for the other side (back).
    void shade(const float *p, const float *n, float *front, float *back) const;

private:
    struct ViewLight {
        SceneLight::Kind kind;
        float r, g, b;
        float px, py, pz;   // position
        float dx, dy, dz;   // direction the light travels
        int decay;
        float cosInner, cosOuter, dropoff, ambientShade;
    };
    std::vector<ViewLight> m_lights;
};

} // namespace MayaPreview

#endif
