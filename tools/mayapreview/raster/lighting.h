/*
    Lambert lighting of points on a surface by a scene's lights, and the
    highlights of shiny ones, worked out in the camera's space. Both sides of a surface are lit, as Maya renders
    surfaces double-sided by default.
*/
#ifndef MAYAPREVIEW_LIGHTING_H
#define MAYAPREVIEW_LIGHTING_H

#include "mayapreview/math/previewmath.h"
#include "mayapreview/raster/drawlist.h"
#include "mayapreview/raster/scenelights.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace MayaPreview
{

class Lighting
{
public:
    // An empty list stands for Maya's default light: a directional light of
    // intensity 1 shining along the camera's view; unless defaultLight is
    // false, for what is linked to no light.
    void setup(const std::vector<SceneLight> &lights, const Mat4 &worldToView, bool defaultLight = true);

    // The light arriving at view-space point p on a surface of unit normal n,
    // for the side n points to (front) and for the other side (back).
    void shade(const float *p, const float *n, float *front, float *back) const;
    // The front side only.
    void shadeFront(const float *p, const float *n, float *front) const;
    // The highlight the lights make at p on the side n points to, per
    // unit of specular colour.
    void highlight(const float *p, const float *n, const Highlight &h, bool orthographic, float *out) const;

    // False when only directional and ambient lights without shade shine,
    // so that the point shaded does not matter.
    bool dependsOnPosition() const { return m_positional; }

private:
    struct ViewLight {
        SceneLight::Kind kind;
        float r, g, b;
        float px, py, pz;   // position
        float dx, dy, dz;   // direction the light travels
        int decay;
        float cosInner, cosOuter, dropoff, ambientShade;
    };
    template<bool BothSides>
    void accumulate(const float *p, const float *n, float *front, float *back) const;
    static bool arriving(const ViewLight &l, const float *p, float *direction, float *share);

    std::vector<ViewLight> m_lights;
    bool m_positional = false;
};

// Inline: the rasteriser calls it for every vertex or face.
inline void Lighting::shade(const float *p, const float *n, float *front, float *back) const
{
    accumulate<true>(p, n, front, back);
}

inline void Lighting::shadeFront(const float *p, const float *n, float *front) const
{
    accumulate<false>(p, n, front, nullptr);
}

// The unit direction towards a light from p, and the share of it that
// arrives there (decay, spot cone); false where none does.
inline bool Lighting::arriving(const ViewLight &l, const float *p, float *direction, float *share)
{
    float lx, ly, lz, scale = 1.0f;
    if (l.kind == SceneLight::Kind::Directional) {
        lx = -l.dx;
        ly = -l.dy;
        lz = -l.dz;
    } else {
        lx = l.px - p[0];
        ly = l.py - p[1];
        lz = l.pz - p[2];
        const float distance = std::sqrt(lx * lx + ly * ly + lz * lz);
        if (!(distance > 1e-12f))
            return false;
        const float inv = 1.0f / distance;
        lx *= inv;
        ly *= inv;
        lz *= inv;
        if (l.decay > 0 && l.kind != SceneLight::Kind::Ambient) {
            const float near = 1.0f / std::max(distance, 1e-6f);
            scale = l.decay == 1 ? near : l.decay == 2 ? near * near : near * near * near;
        }
        if (l.kind == SceneLight::Kind::Spot) {
            const float c = -(lx * l.dx + ly * l.dy + lz * l.dz);
            if (c < l.cosOuter)
                return false;
            if (c < l.cosInner)
                scale *= (c - l.cosOuter) / (l.cosInner - l.cosOuter);
            if (l.dropoff > 0.0f)
                scale *= std::pow(std::max(c, 0.0f), l.dropoff);
        }
    }
    direction[0] = lx;
    direction[1] = ly;
    direction[2] = lz;
    *share = scale;
    return true;
}

inline void Lighting::highlight(const float *p, const float *n, const Highlight &h, bool orthographic,
                                float *out) const
{
    out[0] = out[1] = out[2] = 0.0f;
    if (h.model == Highlight::None)
        return;
    // Towards the eye: the view-space origin, or straight back along +Z
    // for orthographic views.
    float v[3] = {0.0f, 0.0f, 1.0f};
    if (!orthographic) {
        const float len = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
        if (!(len > 0.0f))
            return;
        v[0] = -p[0] / len;
        v[1] = -p[1] / len;
        v[2] = -p[2] / len;
    }
    for (const ViewLight &l : m_lights) {
        float d[3], scale;
        if (l.kind == SceneLight::Kind::Ambient || !arriving(l, p, d, &scale))
            continue;
        const float nl = n[0] * d[0] + n[1] * d[1] + n[2] * d[2];
        if (!(nl > 0.0f))
            continue;
        float term = 0.0f;
        if (h.model == Highlight::Phong) {
            // The light mirrored about the normal, seen from the eye.
            const float rv = (2.0f * nl * n[0] - d[0]) * v[0] + (2.0f * nl * n[1] - d[1]) * v[1]
                + (2.0f * nl * n[2] - d[2]) * v[2];
            term = rv > 0.0f ? std::pow(rv, h.exponent) : 0.0f;
        } else {
            float hx = d[0] + v[0], hy = d[1] + v[1], hz = d[2] + v[2];
            const float hl = std::sqrt(hx * hx + hy * hy + hz * hz);
            if (!(hl > 0.0f))
                continue;
            const float nh = std::max(0.0f, (n[0] * hx + n[1] * hy + n[2] * hz) / hl);
            if (h.model == Highlight::HalfwayPower) {
                // Blinn-Phong's lobe about the half vector.
                term = nh > 0.0f ? std::pow(nh, h.exponent) : 0.0f;
            } else {
                // Blinn's distribution of facets about the half vector, of
                // eccentricity e: 1 where the half vector is the normal.
                const float e2 = h.exponent * h.exponent;
                const float q = e2 / (nh * nh * (e2 - 1.0f) + 1.0f);
                term = q * q;
            }
        }
        out[0] += l.r * scale * term;
        out[1] += l.g * scale * term;
        out[2] += l.b * scale * term;
    }
}

template<bool BothSides>
inline void Lighting::accumulate(const float *p, const float *n, float *front, float *back) const
{
    float fr = 0.0f, fg = 0.0f, fb = 0.0f, br = 0.0f, bg = 0.0f, bb = 0.0f;
    for (const ViewLight &l : m_lights) {
        float direction[3], scale;
        if (!arriving(l, p, direction, &scale))
            continue;
        const float lx = direction[0], ly = direction[1], lz = direction[2];
        const float d = n[0] * lx + n[1] * ly + n[2] * lz;
        float f, b;
        if (l.kind == SceneLight::Kind::Ambient) {
            f = (1.0f - l.ambientShade) + l.ambientShade * std::max(d, 0.0f);
            b = (1.0f - l.ambientShade) + l.ambientShade * std::max(-d, 0.0f);
        } else {
            f = std::max(d, 0.0f) * scale;
            b = std::max(-d, 0.0f) * scale;
        }
        fr += l.r * f;
        fg += l.g * f;
        fb += l.b * f;
        if (BothSides) {
            br += l.r * b;
            bg += l.g * b;
            bb += l.b * b;
        }
    }
    front[0] = fr;
    front[1] = fg;
    front[2] = fb;
    if (BothSides) {
        back[0] = br;
        back[1] = bg;
        back[2] = bb;
    }
}

} // namespace MayaPreview

#endif
