#include "mayapreview/raster/surfacetexture.h"

#include "mayapreview/raster/colornetwork.h"

#include <algorithm>
#include <cmath>

namespace MayaPreview
{

namespace
{

// A coordinate of the placed UV as a position within one repeat of the
// picture, 0..1; false where wrapping is off and it lies outside.
bool withinPicture(double t, bool wrap, bool mirror, double *within)
{
    if (!std::isfinite(t))
        return false;
    if (!wrap) {
        if (t < 0.0 || t > 1.0)
            return false;
        *within = t;
        return true;
    }
    const double tile = std::floor(t);
    double f = t - tile;
    // Mirroring flips every other repeat, so that neighbours meet edge to
    // edge.
    if (mirror && std::fmod(std::fabs(tile), 2.0) == 1.0)
        f = 1.0 - f;
    *within = f;
    return true;
}

// The IEC 61966-2-1 decoding of an sRGB value.
inline float srgbToLinear(float c)
{
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

// Texel index of an offset from texel 0, wrapped round the picture.
inline int wrapIndex(long long i, int size)
{
    const long long m = i % size;
    return int(m < 0 ? m + size : m);
}

// The mean of the up to four texels of the level above each texel covers.
TextureLevel halved(const TextureLevel &above)
{
    TextureLevel level;
    level.width = (above.width + 1) / 2;
    level.height = (above.height + 1) / 2;
    level.rgb.resize(size_t(level.width) * size_t(level.height) * 3);
    for (int y = 0; y < level.height; ++y) {
        const int y0 = y * 2, y1 = std::min(y0 + 1, above.height - 1);
        for (int x = 0; x < level.width; ++x) {
            const int x0 = x * 2, x1 = std::min(x0 + 1, above.width - 1);
            const float *t[4] = {&above.rgb[(size_t(y0) * size_t(above.width) + size_t(x0)) * 3],
                                 &above.rgb[(size_t(y0) * size_t(above.width) + size_t(x1)) * 3],
                                 &above.rgb[(size_t(y1) * size_t(above.width) + size_t(x0)) * 3],
                                 &above.rgb[(size_t(y1) * size_t(above.width) + size_t(x1)) * 3]};
            float *out = &level.rgb[(size_t(y) * size_t(level.width) + size_t(x)) * 3];
            for (int k = 0; k < 3; ++k)
                out[k] = (t[0][k] + t[1][k] + t[2][k] + t[3][k]) * 0.25f;
        }
    }
    return level;
}

// The level of a picture whose texels are about footprint wide in UV.
const TextureLevel *levelFor(const TextureImage &image, double footprint)
{
    const double texels = footprint * std::max(image.width, image.height);
    if (!(texels > 2.0) || image.smaller.empty())
        return &image;
    const size_t level = size_t(std::min<double>(std::floor(std::log2(texels)), double(image.smaller.size())));
    return level == 0 ? static_cast<const TextureLevel *>(&image) : &image.smaller[level - 1];
}

} // namespace

void buildSmallerLevels(TextureImage *image)
{
    image->smaller.clear();
    if (!image->isValid())
        return;
    const TextureLevel *above = image;
    while (above->width > 1 || above->height > 1) {
        image->smaller.push_back(halved(*above));
        above = &image->smaller.back();
    }
}

bool placedUV(const UVPlacement &p, double u, double v, double *sOut, double *tOut)
{
    const auto turn = [](double angle, double *a, double *b) {
        const double c = std::cos(angle), n = std::sin(angle);
        const double da = *a - 0.5, db = *b - 0.5;
        *a = 0.5 + c * da - n * db;
        *b = 0.5 + n * da + c * db;
    };
    double fu = u, fv = v;
    // noiseUV shifts each UV by up to its amount, smoothly over the
    // surface (a lattice cell each 1/16 of UV space).
    if (p.noiseU != 0.0 || p.noiseV != 0.0) {
        const float nu = float(std::fmod(u * 16.0, 4096.0)), nv = float(std::fmod(v * 16.0, 4096.0));
        fu += p.noiseU * std::clamp(gradientNoise(nu, nv, 0.25f), -1.0f, 1.0f);
        fv += p.noiseV * std::clamp(gradientNoise(nu, nv, 0.75f), -1.0f, 1.0f);
    }
    // The frame, the region of the surface the texture covers: turned, moved
    // and sized; wrapped, it comes again every UV unit of the surface.
    const double cu = std::max(p.coverageU, 1e-6), cv = std::max(p.coverageV, 1e-6);
    const bool framed = cu < 1.0 || cv < 1.0 || p.frameU != 0.0 || p.frameV != 0.0 || p.rotateFrame != 0.0;
    if (framed) {
        if (p.rotateFrame != 0.0)
            turn(p.rotateFrame, &fu, &fv);
        fu = (fu - p.frameU) / cu;
        fv = (fv - p.frameV) / cv;
        if (p.wrapU)
            fu -= std::floor(fu * cu) / cu;
        if (p.wrapV)
            fv -= std::floor(fv * cv) / cv;
        if (!(fu >= 0.0 && fu <= 1.0 && fv >= 0.0 && fv <= 1.0))
            return false;
    }
    // Repeated from the origin, offset, then turned about the middle of
    // the first repeat: place2dTexture's order, as Maya's USD exporter
    // turns it into a UsdTransform2d.
    double s = fu * p.repeatU + p.offsetU, t = fv * p.repeatV + p.offsetV;
    if (p.stagger && std::isfinite(t) && std::fmod(std::fabs(std::floor(t)), 2.0) == 1.0)
        s += 0.5;
    if (p.rotate != 0.0)
        turn(p.rotate, &s, &t);
    *sOut = s;
    *tOut = t;
    return std::isfinite(s) && std::isfinite(t);
}

bool withinRepeat(double t, bool wrap, bool mirror, double *within)
{
    return withinPicture(t, wrap, mirror, within);
}

double placedFootprint(const UVPlacement &p, double footprint)
{
    const double cu = std::max(p.coverageU, 1e-6), cv = std::max(p.coverageV, 1e-6);
    return footprint * std::max(std::fabs(p.repeatU) / cu, std::fabs(p.repeatV) / cv);
}

void SurfaceTexture::colorAt(float u, float v, float footprint, float *rgb) const
{
    if (network) {
        network->colorAt(u, v, footprint, rgb);
        return;
    }
    if (!pictureAt(u, v, footprint, rgb)) {
        rgb[0] = float(outside.r);
        rgb[1] = float(outside.g);
        rgb[2] = float(outside.b);
    }
}

bool SurfaceTexture::pictureAt(float u, float v, float footprintIn, float *rgb) const
{
    const TextureImage *tile = image.get();
    const UVPlacement &p = placement;
    bool tiled = false;
    double s = 0.0, t = 0.0;
    if (!placedUV(p, u, v, &s, &t))
        return false;
    if (tiles.size() == UdimTiles) {
        // Each tile takes its own square of UV space, none repeats.
        tiled = true;
        tile = nullptr;
        if (s >= 0.0 && s < 10.0 && t >= 0.0 && t < 10.0) {
            const int column = int(s), row = int(t);
            tile = tiles[size_t(row * 10 + column)].get();
            s -= column;
            t -= row;
        }
    }
    // A pixel spans the more UV of the picture the more it repeats.
    const double footprint = placedFootprint(p, double(footprintIn));
    const TextureLevel *picture = tile && tile->isValid() ? levelFor(*tile, footprint) : nullptr;
    double fs = 0.0, ft = 0.0;
    if (!picture || !picture->isValid() || !withinPicture(s, p.wrapU && !tiled, p.mirrorU && !tiled, &fs)
        || !withinPicture(t, p.wrapV && !tiled, p.mirrorV && !tiled, &ft))
        return false;
    const int w = picture->width, h = picture->height;
    // UV (0, 0) is the picture's lower left corner; texel centres sit at
    // half steps.
    const double x = fs * w - 0.5, y = (1.0 - ft) * h - 0.5;
    const double x0 = std::floor(x), y0 = std::floor(y);
    const float ax = float(x - x0), ay = float(y - y0);
    // Repeats blend into their neighbours across the edge; a picture shown
    // once or mirrored stops at its own edge texels.
    const auto texel = [](double i, int size, bool wraps) {
        return wraps ? wrapIndex((long long)i, size) : int(std::clamp(i, 0.0, double(size - 1)));
    };
    const bool wrapsU = p.wrapU && !p.mirrorU && !tiled, wrapsV = p.wrapV && !p.mirrorV && !tiled;
    const int xa = texel(x0, w, wrapsU), xb = texel(x0 + 1, w, wrapsU);
    const int ya = texel(y0, h, wrapsV), yb = texel(y0 + 1, h, wrapsV);
    const float *data = picture->rgb.data();
    const float *t00 = data + (size_t(ya) * size_t(w) + size_t(xa)) * 3;
    const float *t10 = data + (size_t(ya) * size_t(w) + size_t(xb)) * 3;
    const float *t01 = data + (size_t(yb) * size_t(w) + size_t(xa)) * 3;
    const float *t11 = data + (size_t(yb) * size_t(w) + size_t(xb)) * 3;
    const double g[3] = {gain.r, gain.g, gain.b}, o[3] = {offset.r, offset.g, offset.b};
    // Decoded texel by texel, so that blends between them stay linear.
    const auto texelValue = [this](const float *texel, int k) {
        if (decodeSRGB)
            return srgbToLinear(texel[k]);
        return decodeGamma != 1.0f ? std::pow(std::max(texel[k], 0.0f), decodeGamma) : texel[k];
    };
    for (int k = 0; k < 3; ++k) {
        const float a00 = texelValue(t00, k), a10 = texelValue(t10, k);
        const float a01 = texelValue(t01, k), a11 = texelValue(t11, k);
        const float top = a00 + (a10 - a00) * ax;
        const float bottom = a01 + (a11 - a01) * ax;
        float c = (top + (bottom - top) * ay) * exposure;
        // Maya's colour balance: inverted, then gain and offset.
        if (invert)
            c = 1.0f - c;
        rgb[k] = float(c * g[k] + o[k]);
    }
    return true;
}

} // namespace MayaPreview
