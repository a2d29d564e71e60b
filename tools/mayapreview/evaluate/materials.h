/*
    What surface shaders make of their colour: the attribute it is set
    by, the weight light finds it with, and the light shaders give off
    themselves.
*/
#ifndef MAYAPREVIEW_MATERIALS_H
#define MAYAPREVIEW_MATERIALS_H

#include "mayapreview/raster/surfacetexture.h"
#include "mayapreview/scene/mayascene.h"

#include <string>

namespace MayaPreview
{

// Incandescence of the lambert family, emission times emission colour of
// standardSurface and openPBRSurface, emissive colour of usdPreviewSurface;
// black for everything else.
void shaderEmission(const SceneNode &shader, double *r, double *g, double *b);

// The lambert family: Maya's lambert and the shaders derived from it.
bool isLambertFamily(const std::string &type);

// The attribute holding a shader's surface colour, which a texture's
// outColor plugs into: "bc" (base colour) of standardSurface and
// openPBRSurface, "dc" (diffuse colour) of usdPreviewSurface, "oc" of
// surfaceShader, "c" of the lambert family and anything else.
const char *shaderColorAttribute(const SceneNode &shader);

// What the surface colour is weighted by before light: the lambert
// family's diffuse (.dc, 0.8 unless set), the base weight of
// standardSurface (1) and aiStandardSurface (0.8); 1 for the rest.
double shaderColorWeight(const SceneNode &shader);

// The highlight of phong (cosine power .cp, 20 unless set) and blinn
// (eccentricity .ec, 0.3), of their specular colour (.sc, 0.5); none for
// other shaders.
Highlight shaderHighlight(const SceneNode &shader);

// How a file node colours a surface, the picture still to be read: its
// colour gain and offset and its default colour (where the placement
// leaves the picture), each times weight (the shader's colour weight),
// placed by the place2dTexture feeding its UVs (null: by the file node's
// own placement attributes).
// Angles are in the file's unit, angleScale radians each.
SurfaceTexture fileTexture(const SceneNode &file, const SceneNode *placement, double angleScale, double weight);

} // namespace MayaPreview

#endif
