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

} // namespace

void shaderEmission(const SceneNode &shader, double *r, double *g, double *b)
{
    double c[3] = {0.0, 0.0, 0.0};
    const std::string &type = shader.type;
    if (type == "standardSurface" || type == "openPBRSurface" || type == "aiStandardSurface") {
        const double weight = scalar(shader, "e", 0.0);
        colorOf(shader, "ec", 1.0, c);
        for (double &v : c)
            v *= weight;
    } else if (type == "usdPreviewSurface" || type == "pxrUsdPreviewSurface") {
        colorOf(shader, "ec", 0.0, c);
    } else if (type == "lambert" || type == "blinn" || type == "phong" || type == "phongE" || type == "anisotropic") {
        colorOf(shader, "ic", 0.0, c);
    }
    *r = c[0];
    *g = c[1];
    *b = c[2];
}

} // namespace MayaPreview
