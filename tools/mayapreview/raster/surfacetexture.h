/*
    A picture that colours a surface by its UVs, as a material's colour
    plugged into a file texture does. The picture arrives decoded: nothing
    here reads files.
*/
#ifndef MAYAPREVIEW_SURFACETEXTURE_H
#define MAYAPREVIEW_SURFACETEXTURE_H

#include "mayapreview/raster/drawlist.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace MayaPreview
{

// Texels as three floats each (0..1), the top row first.
struct TextureLevel {
    int width = 0;
    int height = 0;
    std::vector<float> rgb;

    bool isValid() const { return width > 0 && height > 0 && rgb.size() == size_t(width) * size_t(height) * 3; }
};

// A picture and its mipmap: the levels below it, each half the size of
// the one before (rounded up) down to one texel, which a surface seen
// from far enough away takes instead, so that its texels do not alias.
struct TextureImage : TextureLevel {
    std::vector<TextureLevel> smaller;
};

// Fills image->smaller from the picture; the levels take up to a third of
// the picture's bytes more.
void buildSmallerLevels(TextureImage *image);

// Where the picture lies in UV space: place2dTexture's repeatUV, offset,
// rotateUV, wrapU/V and mirrorU/V.
struct UVPlacement {
    double repeatU = 1.0, repeatV = 1.0;
    double offsetU = 0.0, offsetV = 0.0;
    double rotate = 0.0; // radians, counter-clockwise about UV (0.5, 0.5), after repeat and offset
    bool wrapU = true, wrapV = true;
    bool mirrorU = false, mirrorV = false;
};

// The surface colour at a UV: the picture's colour times gain plus
// offset, or outside where the placement leaves the picture (wrap off).
// UDIM tiles: 10 a row in U, tile 1001 + u + 10 v for UVs in [0, 10).
const size_t UdimTiles = 100;

struct SurfaceTexture {
    std::shared_ptr<const TextureImage> image;
    // Where set (UdimTiles of them, null where a tile is missing), the
    // tile a UV falls in colours it, and UVs outside all tiles, or in a
    // missing one, take outside.
    std::vector<std::shared_ptr<const TextureImage>> tiles;
    UVPlacement placement;
    Color gain{1.0, 1.0, 1.0};
    Color offset{0.0, 0.0, 0.0};
    Color outside{0.5, 0.5, 0.5};

    // Whether a picture is in: without one the surface keeps its colour.
    bool hasPicture() const
    {
        return (image && image->isValid())
            || std::any_of(tiles.begin(), tiles.end(), [](const auto &t) { return t && t->isValid(); });
    }
    // Bilinear between the four nearest texels of the mipmap level whose
    // texels are about footprint wide in UV (the UV span of a pixel);
    // three channels into rgb.
    void colorAt(float u, float v, float footprint, float *rgb) const;
};

} // namespace MayaPreview

#endif
