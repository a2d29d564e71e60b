/*
 * Converts a scene's lights to view-space floats once, so shading a point needs only the header's
 * arithmetic; a changed camera needs another setup.
 */
#include "mayapreview/raster/lighting.h"

#include <algorithm>
#include <cmath>

namespace MayaPreview
{

void Lighting::setup(const std::vector<SceneLight> &lights, const Mat4 &worldToView, bool defaultLight)
{
    m_lights.clear();
    m_positional = false;
    if (lights.empty() && defaultLight) {
        ViewLight l{};
        l.kind = SceneLight::Kind::Directional;
        l.r = l.g = l.b = 1.0f;
        // The camera looks down -Z, so surfaces are lit from the eye's side.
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
        // Either sign of penumbra keeps inner at most outer: a half angle of 0.35 with penumbra
        // -0.1 gives 0.25 and 0.35. With no penumbra both cosines match, and arriving() never
        // reaches its division by their difference.
        const double inner = std::clamp(std::min(half, half + s.penumbra), 0.0, Pi);
        const double outer = std::clamp(std::max(half, half + s.penumbra), 0.0, Pi);
        l.cosInner = float(std::cos(inner));
        l.cosOuter = float(std::cos(outer));
        l.dropoff = float(std::max(0.0, s.dropoff));
        l.ambientShade = float(std::clamp(s.ambientShade, 0.0, 1.0));
        // One NaN or infinity spoils the sum, so a single test drops the light before it can spoil
        // every shaded colour.
        if (!std::isfinite(l.r + l.g + l.b + l.px + l.py + l.pz + l.dx + l.dy + l.dz))
            continue;
        m_lights.push_back(l);
        if (l.kind != SceneLight::Kind::Directional)
            m_positional = true;
    }
}

} // namespace MayaPreview
