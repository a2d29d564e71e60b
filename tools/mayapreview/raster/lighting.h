/*
    Lambert lighting of points on a surface by a scene's lights, worked out
    in the camera's space. Both sides of a surface are lit, as Maya renders
    surfaces double-sided by default.
*/
#ifndef MAYAPREVIEW_LIGHTING_H
#define MAYAPREVIEW_LIGHTING_H

#include "mayapreview/math/previewmath.h"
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
    // intensity 1 shining along the camera's view.
    void setup(const std::vector<SceneLight> &lights, const Mat4 &worldToView);

    // The light arriving at view-space point p on a surface of unit normal n,
    // for the side n points to (front) and for the other side (back).
    void shade(const float *p, const float *n, float *front, float *back) const;
    // The front side only.
    void shadeFront(const float *p, const float *n, float *front) const;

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

template<bool BothSides>
inline void Lighting::accumulate(const float *p, const float *n, float *front, float *back) const
{
    float fr = 0.0f, fg = 0.0f, fb = 0.0f, br = 0.0f, bg = 0.0f, bb = 0.0f;
    for (const ViewLight &l : m_lights) {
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
                continue;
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
                    continue;
                if (c < l.cosInner)
                    scale *= (c - l.cosOuter) / (l.cosInner - l.cosOuter);
                if (l.dropoff > 0.0f)
                    scale *= std::pow(std::max(c, 0.0f), l.dropoff);
            }
        }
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
