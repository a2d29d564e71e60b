#include "mayapreview/evaluate/materials.h"

#include "mayapreview/scene/nodevalues.h"

#include <algorithm>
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

namespace
{

// A float2 attribute ("re" 2 numbers) or its children ("reu", "rev").
void pairOf(const SceneNode &node, const char *key, const char *first, const char *second, double fallbackU,
            double fallbackV, double *u, double *v)
{
    *u = fallbackU;
    *v = fallbackV;
    const AttributeValue *value = node.attribute(key);
    if (value && !value->isText && value->numbers.size() >= 2) {
        if (std::isfinite(value->numbers[0]))
            *u = value->numbers[0];
        if (std::isfinite(value->numbers[1]))
            *v = value->numbers[1];
    }
    *u = scalar(node, first, *u);
    *v = scalar(node, second, *v);
}

Color weighted(const double *c, double weight)
{
    return Color{c[0] * weight, c[1] * weight, c[2] * weight};
}

} // namespace

Highlight shaderHighlight(const SceneNode &shader)
{
    Highlight h;
    const std::string &type = typeOf(shader);
    if (type == "phong") {
        h.model = Highlight::Phong;
        // Powers beyond Maya's slider's reach only sharpen the highlight
        // into nothing.
        h.exponent = float(std::clamp(scalar(shader, "cp", 20.0), 2.0, 1000.0));
    } else if (type == "blinn") {
        h.model = Highlight::Blinn;
        h.exponent = float(std::clamp(scalar(shader, "ec", 0.3), 0.001, 0.999));
    } else {
        return h;
    }
    double c[3];
    colorOf(shader, "sc", 0.5, c);
    h.color = Color{c[0], c[1], c[2]};
    return h;
}

SurfaceTexture fileTexture(const SceneNode &file, const SceneNode *placement, double angleScale, double weight)
{
    SurfaceTexture t;
    double c[3];
    colorOf(file, "cg", 1.0, c);
    t.gain = weighted(c, weight);
    colorOf(file, "co", 0.0, c);
    t.offset = weighted(c, weight);
    colorOf(file, "dc", 0.5, c);
    t.outside = weighted(c, weight);
    // Without a place2dTexture the file node's own copies of its
    // attributes stand, rotateUV named "ro" there.
    const SceneNode &p = placement ? *placement : file;
    UVPlacement &uv = t.placement;
    pairOf(p, "re", "reu", "rev", 1.0, 1.0, &uv.repeatU, &uv.repeatV);
    pairOf(p, "of", "ofu", "ofv", 0.0, 0.0, &uv.offsetU, &uv.offsetV);
    uv.rotate = scalar(p, placement ? "r" : "ro", 0.0) * angleScale;
    uv.wrapU = scalar(p, "wu", 1.0) != 0.0;
    uv.wrapV = scalar(p, "wv", 1.0) != 0.0;
    uv.mirrorU = scalar(p, "mu", 0.0) != 0.0;
    uv.mirrorV = scalar(p, "mv", 0.0) != 0.0;
    return t;
}

} // namespace MayaPreview
