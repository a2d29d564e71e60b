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

// Where the picture lies in UV space: place2dTexture's frame (coverage,
// translateFrame, rotateFrame) and within it repeatUV, offset, rotateUV,
// stagger, wrapU/V and mirrorU/V.
struct UVPlacement {
    double coverageU = 1.0, coverageV = 1.0;
    double frameU = 0.0, frameV = 0.0; // translateFrame
    double rotateFrame = 0.0;          // radians, about UV (0.5, 0.5), before the frame is placed
    double repeatU = 1.0, repeatV = 1.0;
    double offsetU = 0.0, offsetV = 0.0;
    double rotate = 0.0; // radians, counter-clockwise about UV (0.5, 0.5), after repeat and offset
    bool wrapU = true, wrapV = true;
    bool mirrorU = false, mirrorV = false;
    bool stagger = false; // every other row of repeats shifted half a repeat in U
    double noiseU = 0.0, noiseV = 0.0; // noiseUV: how far UVs are shifted at random, before all else
};

// A surface UV placed: the position in the picture's repeats (whole
// numbers between repeats, before mirroring); false where it falls outside
// the frame (coverage without wrap) and the texture's default colour shows.
bool placedUV(const UVPlacement &p, double u, double v, double *s, double *t);

// A placed coordinate as a position within one repeat, 0..1, mirrored on
// every other repeat; false where wrapping is off and it lies outside.
bool withinRepeat(double t, bool wrap, bool mirror, double *within);

// How much wider a pixel's UV footprint is in repeats.
double placedFootprint(const UVPlacement &p, double footprint);

struct ColorNetwork;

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
    // The file node's exposure (2 to the power of .exp), invert (.i), and
    // whether its texels are sRGB-encoded and decoded to linear first (a
    // colour-managed scene's sRGB file), or encoded by a plain gamma
    // (decodeGamma, 1 for none).
    float exposure = 1.0f;
    bool invert = false;
    bool decodeSRGB = false;
    float decodeGamma = 1.0f;
    // Where set, a network of textures and utilities colours the surface
    // (this texture's picture, if any, one of its nodes).
    std::shared_ptr<const ColorNetwork> network;

    // Whether a picture is in: without one the surface keeps its colour.
    bool hasPicture() const
    {
        return network || (image && image->isValid())
            || std::any_of(tiles.begin(), tiles.end(), [](const auto &t) { return t && t->isValid(); });
    }
    // Bilinear between the four nearest texels of the mipmap level whose
    // texels are about footprint wide in UV (the UV span of a pixel);
    // three channels into rgb.
    void colorAt(float u, float v, float footprint, float *rgb) const;
    // The same for the picture alone; false where the placement leaves it.
    bool pictureAt(float u, float v, float footprint, float *rgb) const;
};

} // namespace MayaPreview

#endif
