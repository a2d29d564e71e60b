#include "mayapreview/evaluate/materials.h"

#include "mayapreview/scene/nodevalues.h"

#include <cmath>

namespace MayaPreview
{

namespace
{

// A colour attribute with its components (key + "r", "g", "b") over it.
void colorOf(const SceneNode &node, const char *key, double fallback, double *c)
{
    c[0] = c[1] = c[2] = fallback;
    const AttributeValue *v = node.attribute(key);
    if (v && !v->isText && v->numbers.size() >= 3) {
        for (int i = 0; i < 3; ++i) {
            if (std::isfinite(v->numbers[size_t(i)]))
                c[i] = v->numbers[size_t(i)];
        }
    }
    const std::string k(key);
    c[0] = scalar(node, (k + "r").c_str(), c[0]);
    c[1] = scalar(node, (k + "g").c_str(), c[1]);
    c[2] = scalar(node, (k + "b").c_str(), c[2]);
}

// lambert1, Maya's default shader, is a lambert even where a file names
// it ("select -ne :lambert1") without creating it.
const std::string &typeOf(const SceneNode &shader)
{
    static const std::string lambert = "lambert";
    return shader.type.empty() && shader.name == "lambert1" ? lambert : shader.type;
}

} // namespace

void shaderEmission(const SceneNode &shader, double *r, double *g, double *b)
{
    double c[3] = {0.0, 0.0, 0.0};
    const std::string &type = typeOf(shader);
    if (type == "standardSurface" || type == "openPBRSurface" || type == "aiStandardSurface") {
        const double weight = scalar(shader, "e", 0.0);
        colorOf(shader, "ec", 1.0, c);
        for (double &v : c)
            v *= weight;
    } else if (type == "usdPreviewSurface" || type == "pxrUsdPreviewSurface") {
        colorOf(shader, "ec", 0.0, c);
    } else if (isLambertFamily(type)) {
        colorOf(shader, "ic", 0.0, c);
    }
    *r = c[0];
    *g = c[1];
    *b = c[2];
}

bool isLambertFamily(const std::string &type)
{
    return type == "lambert" || type == "blinn" || type == "phong" || type == "phongE" || type == "anisotropic";
}

const char *shaderColorAttribute(const SceneNode &shader)
{
    const std::string &type = typeOf(shader);
    if (type == "standardSurface" || type == "aiStandardSurface" || type == "openPBRSurface")
        return "bc";
    if (type == "usdPreviewSurface" || type == "pxrUsdPreviewSurface")
        return "dc";
    if (type == "surfaceShader")
        return "oc";
    return "c";
}

double shaderColorWeight(const SceneNode &shader)
{
    const std::string &type = typeOf(shader);
    if (type == "standardSurface" || type == "aiStandardSurface" || type == "openPBRSurface")
        return scalar(shader, "b", type == "aiStandardSurface" ? 0.8 : 1.0);
    if (isLambertFamily(type))
        return scalar(shader, "dc", 0.8);
    return 1.0;
}

} // namespace MayaPreview
