/*
    The light surface shaders give off themselves.
*/
#ifndef MAYAPREVIEW_MATERIALS_H
#define MAYAPREVIEW_MATERIALS_H

#include "mayapreview/scene/mayascene.h"

namespace MayaPreview
{

// Incandescence of the lambert family, emission times emission colour of
// standardSurface and openPBRSurface, emissive colour of usdPreviewSurface;
// black for everything else.
void shaderEmission(const SceneNode &shader, double *r, double *g, double *b);

} // namespace MayaPreview

#endif
