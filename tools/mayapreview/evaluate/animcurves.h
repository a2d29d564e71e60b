/*
    Maya's animation curves (animCurveTL, TA, TU, TT and the driven U*
    kinds) evaluated at one input value, with Maya's tangent types and
    constant infinity before the first and after the last key.
*/
#ifndef MAYAPREVIEW_ANIMCURVES_H
#define MAYAPREVIEW_ANIMCURVES_H

#include "mayapreview/scene/mayascene.h"

namespace MayaPreview
{

bool isAnimCurve(const std::string &type);

// The curve's value at `input` (a frame for time curves). False when the
// node holds no keys. framesPerSecond converts fixed tangents, which Maya
// keeps per second, to the frames the keys are placed at.
bool evaluateAnimCurve(const SceneNode &curve, double input, double framesPerSecond, double *value);

} // namespace MayaPreview

#endif
