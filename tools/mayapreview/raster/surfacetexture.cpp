#include "mayapreview/raster/surfacetexture.h"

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

// Texel index of an offset from texel 0, wrapped round the picture.
inline int wrapIndex(long long i, int size)
{
    const long long m = i % size;
    return int(m < 0 ? m + size : m);
}

} // namespace

void SurfaceTexture::colorAt(float u, float v, float *rgb) const
{
    const TextureImage *picture = image.get();
    const UVPlacement &p = placement;
    bool tiled = false;
    // Repeated from the origin, offset, then turned about the middle of
    // the first repeat: place2dTexture's order, as Maya's USD exporter
    // turns it into a UsdTransform2d.
    double s = double(u) * p.repeatU + p.offsetU, t = double(v) * p.repeatV + p.offsetV;
    if (p.rotate != 0.0) {
        const double c = std::cos(p.rotate), n = std::sin(p.rotate);
        const double ds = s - 0.5, dt = t - 0.5;
        s = 0.5 + c * ds - n * dt;
        t = 0.5 + n * ds + c * dt;
    }
    if (tiles.size() == UdimTiles) {
        // Each tile takes its own square of UV space, none repeats.
        tiled = true;
        picture = nullptr;
        if (std::isfinite(s) && std::isfinite(t) && s >= 0.0 && s < 10.0 && t >= 0.0 && t < 10.0) {
            const int column = int(s), row = int(t);
            picture = tiles[size_t(row * 10 + column)].get();
            s -= column;
            t -= row;
        }
    }
    double fs = 0.0, ft = 0.0;
    if (!picture || !picture->isValid() || !withinPicture(s, p.wrapU && !tiled, p.mirrorU && !tiled, &fs)
        || !withinPicture(t, p.wrapV && !tiled, p.mirrorV && !tiled, &ft)) {
        rgb[0] = float(outside.r);
        rgb[1] = float(outside.g);
        rgb[2] = float(outside.b);
        return;
    }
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
    for (int k = 0; k < 3; ++k) {
        const float top = t00[k] + (t10[k] - t00[k]) * ax;
        const float bottom = t01[k] + (t11[k] - t01[k]) * ax;
        rgb[k] = float((top + (bottom - top) * ay) * g[k] + o[k]);
    }
}

} // namespace MayaPreview
