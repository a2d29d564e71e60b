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
// standardSurface and aiStandardSurface, emission luminance (in nits, a
// thousand of them the picture's white) times colour of openPBRSurface,
// emissive colour of usdPreviewSurface, glow gain times glow colour of
// PxrSurface, emit colour of PxrDisney; black for everything else.
void shaderEmission(const SceneNode &shader, double *r, double *g, double *b);

// The light a shader takes wherever it is, whatever the lights do, in units
// of the light its colour weight is reckoned for: the lambert family's
// ambient colour (.ambc) over its diffuse weight; black for the rest.
Color shaderAmbient(const SceneNode &shader);

// The share of what is behind that shows through, per channel: the lambert
// family's transparency (.it), one less the opacity of standardSurface
// (.o), aiStandardSurface (opacity) and usdPreviewSurface (.opc), the
// outTransparency (.ot) of surfaceShader; black (opaque) for the rest.
Color shaderTransparency(const SceneNode &shader);

// Maya's MaterialX surface node, holding the text of a MaterialX document
// (.doc) and the path of the element it shades with (.ele).
bool isMaterialXSurface(const SceneNode &shader);

// The base colour times base weight of the standard_surface or
// open_pbr_surface element of a MaterialX node's document, read from its
// text; the MaterialX defaults (0.8 grey, weight 1) where the document
// does not say.
Color materialXColor(const SceneNode &shader);

// The lambert family: Maya's lambert and the shaders derived from it.
bool isLambertFamily(const std::string &type);

// The attribute holding a shader's surface colour, which a texture's
// outColor plugs into: "bc" (base colour) of standardSurface and
// openPBRSurface, "dc" (diffuse colour) of usdPreviewSurface, "oc" of
// surfaceShader, "c" of the lambert family and anything else.
const char *shaderColorAttribute(const SceneNode &shader);

// The surface colour as set, or the shader's default where it is not:
// 0.8 grey for standardSurface and openPBRSurface, white for
// aiStandardSurface, 0.18 for usdPreviewSurface and PxrSurface, (0.2, 0.5,
// 0.8) for PxrDisney, black for surfaceShader, 0.5 for the lambert family and
// anything else; a MaterialX node's from its document. aiStandardSurface's
// is mixed with its subsurface colour (white unless set) by its subsurface
// weight.
Color shaderBaseColor(const SceneNode &shader);

// What the surface colour is weighted by before light: the lambert
// family's diffuse (.dc, 0.8 unless set), the base weight of
// standardSurface (1), openPBRSurface (1) and aiStandardSurface (0.8), less
// their metalness; one less the metallic of usdPreviewSurface and
// PxrDisney; PxrSurface's diffuse gain; 1 for the rest. aiStandardSurface
// adds its subsurface weight to the base weight the subsurface leaves.
double shaderColorWeight(const SceneNode &shader);

// The highlight of phong (cosine power .cp, 20 unless set) and blinn
// (eccentricity .ec, 0.3), of their specular colour (.sc, 0.5); of phongE,
// anisotropic, standardSurface, aiStandardSurface, openPBRSurface,
// usdPreviewSurface, PxrSurface and PxrDisney from their roughness; none
// for other shaders.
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
