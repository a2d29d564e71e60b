#include "mayapreview/evaluate/lightnodes.h"

#include "mayapreview/scene/nodevalues.h"
#include "mayapreview/math/numericcast.h"

#include <cmath>

namespace MayaPreview
{

namespace
{

Vec3 lightColor(const SceneNode &node)
{
    Vec3 c{1.0, 1.0, 1.0};
    // "cl" as Maya writes it; "c" where a long "color" was shortened.
    for (const char *key : {"c", "cl"}) {
        const AttributeValue *v = node.attribute(key);
        if (v && !v->isText && v->numbers.size() >= 3)
            c = {v->numbers[0], v->numbers[1], v->numbers[2]};
    }
    c.x = scalar(node, "cr", c.x);
    c.y = scalar(node, "cg", c.y);
    c.z = scalar(node, "cb", c.z);
    return c;
}

} // namespace

bool isLightShape(const std::string &type)
{
    return type == "ambientLight" || type == "directionalLight" || type == "pointLight" || type == "spotLight"
        || type == "areaLight" || type == "volumeLight";
}

bool lightFromShape(const SceneNode &shape, const Mat4 &world, double angleScale, SceneLight *light)
{
    // A light set to give highlights only adds nothing to lambert shading.
    if (scalar(shape, "edi", 1.0) == 0.0)
        return false;
    SceneLight l;
    const double intensity = scalar(shape, "in", 1.0);
    l.color = lightColor(shape) * intensity;
    l.position = world.mapPoint({0.0, 0.0, 0.0});
    // Lights shine down their local -Z axis.
    l.direction = normalized(world.mapVector({0.0, 0.0, -1.0}));
    l.decay = intInRange(scalar(shape, "de", 0.0), 0, 3, 0);
    const std::string &type = shape.type;
    if (type == "ambientLight") {
        l.kind = SceneLight::Kind::Ambient;
        l.ambientShade = scalar(shape, "as", 0.45);
    } else if (type == "directionalLight") {
        l.kind = SceneLight::Kind::Directional;
    } else if (type == "spotLight") {
        l.kind = SceneLight::Kind::Spot;
        l.coneAngle = scalar(shape, "ca", 40.0) * angleScale;
        l.penumbra = scalar(shape, "pa", 0.0) * angleScale;
        l.dropoff = scalar(shape, "dro", 0.0);
    } else {
        // Point lights; area and volume lights stand as a point at their centre.
        l.kind = SceneLight::Kind::Point;
    }
    if (!(length(l.direction) > 0.0) && (l.kind == SceneLight::Kind::Directional || l.kind == SceneLight::Kind::Spot))
        return false;
    if (!std::isfinite(l.color.x + l.color.y + l.color.z + l.position.x + l.position.y + l.position.z))
        return false;
    *light = l;
    return true;
}

} // namespace MayaPreview
