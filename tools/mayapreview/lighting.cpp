/*
 * Turns scene lights into a compact list in view space and sums their diffuse light at a point.
 * setup() converts, clamps and filters once, so that shade() can run per point on plain floats; it
 * has to be called first, as shade() gives black with an empty list.
 */
#include "lighting.h"

#include <algorithm>
#include <cmath>

namespace MayaPreview
{

void Lighting::setup(const std::vector<SceneLight> &lights, const Mat4 &worldToView)
{
    m_lights.clear();
    // Only an empty input gets the default light, which shines along -z, the view direction. If
    // lights are given but all are dropped below, none replaces them.
    if (lights.empty()) {
        ViewLight l{};
        l.kind = SceneLight::Kind::Directional;
        l.r = l.g = l.b = 1.0f;
        l.dz = -1.0f;
        m_lights.push_back(l);
        return;
    }
    m_lights.reserve(lights.size());
    for (const SceneLight &s : lights) {
        ViewLight l{};
        l.kind = s.kind;
        l.r = float(s.color.x);
        l.g = float(s.color.y);
        l.b = float(s.color.z);
        const Vec3 p = worldToView.mapPoint(s.position);
        const Vec3 d = normalized(worldToView.mapVector(s.direction));
        l.px = float(p.x);
        l.py = float(p.y);
        l.pz = float(p.z);
        l.dx = float(d.x);
        l.dy = float(d.y);
        l.dz = float(d.z);
        l.decay = std::clamp(s.decay, 0, 3);
        const double half = s.coneAngle * 0.5;
        // A positive penumbra widens the cone and a negative one eats into it: a half angle of 20
        // degrees gives 20 to 30 with penumbra 10, and 15 to 20 with -5.
        const double inner = std::clamp(std::min(half, half + s.penumbra), 0.0, 3.14159);
        const double outer = std::clamp(std::max(half, half + s.penumbra), 0.0, 3.14159);
        l.cosInner = float(std::cos(inner));
        l.cosOuter = float(std::cos(outer));
        l.dropoff = float(std::max(0.0, s.dropoff));
        l.ambientShade = float(std::clamp(s.ambientShade, 0.0, 1.0));
        // One inf or nan makes the sum non-finite. Such a light is dropped, since it would spoil
        // the total of every point it reaches.
        if (std::isfinite(l.r + l.g + l.b + l.px + l.py + l.pz + l.dx + l.dy + l.dz))
            m_lights.push_back(l);
    }
}

void Lighting::shade(const float *p, const float *n, float *front, float *back) const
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
            // Decay 2 at distance 2 leaves a quarter of the light.
            if (l.decay > 0 && l.kind != SceneLight::Kind::Ambient)
                scale = 1.0f / std::pow(std::max(distance, 1e-6f), float(l.decay));
            if (l.kind == SceneLight::Kind::Spot) {
                const float c = -(lx * l.dx + ly * l.dy + lz * l.dz);
                if (c < l.cosOuter)
                    continue;
                // With no penumbra both cosines are equal and this branch is never entered, so the
                // division has no zero divisor.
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
        br += l.r * b;
        bg += l.g * b;
        bb += l.b * b;
    }
    front[0] = fr;
    front[1] = fg;
    front[2] = fb;
    back[0] = br;
    back[1] = bg;
    back[2] = bb;
}

} // namespace MayaPreview
