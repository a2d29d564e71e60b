#include "mayapreview/evaluate/materials.h"

#include "mayapreview/scene/nodevalues.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace MayaPreview
{

namespace
{

// A colour attribute with its components (key + "r", "g", "b") over it.
void colorOf(const SceneNode &node, const char *key, const Color &fallback, double *c)
{
    const std::string k(key);
    const std::string r = k + "r", g = k + "g", b = k + "b";
    const char *const components[3] = {r.c_str(), g.c_str(), b.c_str()};
    const Vec3 v = triple(node, k, Vec3{fallback.r, fallback.g, fallback.b}, components);
    c[0] = v.x;
    c[1] = v.y;
    c[2] = v.z;
}

void colorOf(const SceneNode &node, const char *key, double fallback, double *c)
{
    colorOf(node, key, Color{fallback, fallback, fallback}, c);
}

// Maya's default shaders, lambert1 and (in newer sessions) standardSurface1,
// are of their kind even where a file names them ("select -ne :lambert1",
// a connection into ":standardSurface1.bc") without creating them.
const std::string &typeOf(const SceneNode &shader)
{
    static const std::string lambert = "lambert", standard = "standardSurface";
    if (!shader.type.empty())
        return shader.type;
    return shader.name == "lambert1" ? lambert : shader.name == "standardSurface1" ? standard : shader.type;
}

bool isStandardOrOpenPBR(const std::string &type)
{
    return type == "standardSurface" || type == "openPBRSurface";
}

bool isUsdPreviewSurface(const std::string &type)
{
    return type == "usdPreviewSurface" || type == "pxrUsdPreviewSurface";
}

// aiStandardSurface's own attribute names are its long names; its base
// colour and emission colour are keyed "bc" and "ec" as standardSurface's.
const char *metalnessKey(const std::string &type)
{
    return type == "aiStandardSurface" ? "metalness" : "m";
}

double metalnessOf(const SceneNode &shader, const std::string &type)
{
    return std::clamp(scalar(shader, metalnessKey(type), 0.0), 0.0, 1.0);
}

// The lambert family's diffuse weight is kept from quite reaching zero, so
// that its ambient light, carried over the weight, still shows.
const double LeastDiffuse = 1e-6;

// The reflectance straight on of a dielectric of refractive index ior,
// from Fresnel's equations: ((ior - 1) / (ior + 1))^2.
double facingReflectance(double ior)
{
    if (!(ior > 0.0))
        return 0.0;
    const double q = (ior - 1.0) / (ior + 1.0);
    return q * q;
}

// The power of Blinn-Phong's cosine that spreads a highlight as a
// microfacet surface of roughness r: 2 / r^2 - 2 (Walter et al., the
// Beckmann slope r), within what the lobe can be drawn with.
float roughnessPower(double r)
{
    r = std::clamp(std::isfinite(r) ? r : 0.5, 0.02, 1.0);
    return float(std::clamp(2.0 / (r * r) - 2.0, 1.0, 4000.0));
}

} // namespace

void shaderEmission(const SceneNode &shader, double *r, double *g, double *b)
{
    double c[3] = {0.0, 0.0, 0.0};
    const std::string &type = typeOf(shader);
    if (type == "standardSurface" || type == "aiStandardSurface") {
        const double weight = scalar(shader, "e", 0.0);
        colorOf(shader, "ec", 1.0, c);
        for (double &v : c)
            v *= weight;
    } else if (type == "openPBRSurface") {
        // Luminance is in nits; OpenPBR takes 1000 of them for the white
        // its emission colour is reckoned against.
        const double luminance = scalar(shader, "el", 0.0) / 1000.0;
        colorOf(shader, "ec", 1.0, c);
        for (double &v : c)
            v *= luminance;
    } else if (isUsdPreviewSurface(type)) {
        colorOf(shader, "ec", 0.0, c);
    } else if (type == "PxrSurface") {
        const double gain = scalar(shader, "glowGain", 0.0);
        colorOf(shader, "glowColor", 1.0, c);
        for (double &v : c)
            v *= gain;
    } else if (type == "PxrDisney") {
        colorOf(shader, "emitColor", 0.0, c);
    } else if (isLambertFamily(type)) {
        colorOf(shader, "ic", 0.0, c);
    }
    *r = c[0];
    *g = c[1];
    *b = c[2];
}

Color shaderAmbient(const SceneNode &shader)
{
    if (!isLambertFamily(typeOf(shader)))
        return Color{0.0, 0.0, 0.0};
    double c[3];
    colorOf(shader, "ambc", 0.0, c);
    const double weight = shaderColorWeight(shader);
    return Color{c[0] / weight, c[1] / weight, c[2] / weight};
}

Color shaderTransparency(const SceneNode &shader)
{
    const std::string &type = typeOf(shader);
    double c[3] = {0.0, 0.0, 0.0};
    if (isLambertFamily(type)) {
        colorOf(shader, "it", 0.0, c);
    } else if (type == "surfaceShader") {
        colorOf(shader, "ot", 0.0, c);
    } else if (type == "standardSurface" || type == "aiStandardSurface") {
        colorOf(shader, type == "standardSurface" ? "o" : "opacity", 1.0, c);
        for (double &v : c)
            v = 1.0 - v;
    } else if (isUsdPreviewSurface(type)) {
        c[0] = c[1] = c[2] = 1.0 - scalar(shader, "opc", 1.0);
    }
    for (double &v : c)
        v = std::clamp(v, 0.0, 1.0);
    return Color{c[0], c[1], c[2]};
}

namespace
{

// The colour set on the shader's base, before anything is mixed into it.
Color ownBaseColor(const SceneNode &shader)
{
    const std::string &type = typeOf(shader);
    if (isMaterialXSurface(shader))
        return materialXColor(shader);
    if (type == "PxrDisney") {
        double c[3];
        colorOf(shader, "bc", Color{0.2, 0.5, 0.8}, c);
        return Color{c[0], c[1], c[2]};
    }
    double fallback = 0.5;
    if (isStandardOrOpenPBR(type))
        fallback = 0.8;
    else if (type == "aiStandardSurface")
        fallback = 1.0;
    else if (isUsdPreviewSurface(type) || type == "PxrSurface")
        fallback = 0.18;
    else if (type == "surfaceShader")
        fallback = 0.0;
    double c[3];
    colorOf(shader, shaderColorAttribute(shader), fallback, c);
    return Color{c[0], c[1], c[2]};
}

// aiStandardSurface's diffuse is its base mixed with its subsurface by the
// subsurface weight; the scattering itself is not drawn, only the colour
// it leaves. Skin is often set as base 0, subsurface 1, and would
// otherwise be drawn black.
double subsurfaceWeight(const SceneNode &shader)
{
    if (typeOf(shader) != "aiStandardSurface")
        return 0.0;
    const double w = scalar(shader, "subsurface", 0.0);
    return std::isfinite(w) ? std::clamp(w, 0.0, 1.0) : 0.0;
}

// The base weight, 0.8 unless set for aiStandardSurface, 1 for the others,
// less the share the subsurface takes.
double baseWeightOf(const SceneNode &shader, const std::string &type)
{
    const double base = scalar(shader, "b", type == "aiStandardSurface" ? 0.8 : 1.0);
    return (1.0 - subsurfaceWeight(shader)) * base;
}

} // namespace

Color shaderBaseColor(const SceneNode &shader)
{
    const Color own = ownBaseColor(shader);
    const double ss = subsurfaceWeight(shader);
    if (ss <= 0.0)
        return own;
    // The mix of base weight x base colour and subsurface weight x
    // subsurface colour, over the sum of those weights: the surface colour
    // that, times shaderColorWeight, gives the mix.
    const double base = std::max(0.0, baseWeightOf(shader, typeOf(shader)));
    const double total = base + ss;
    double sc[3];
    colorOf(shader, "subsurface_color", 1.0, sc);
    return Color{(base * own.r + ss * sc[0]) / total, (base * own.g + ss * sc[1]) / total,
                 (base * own.b + ss * sc[2]) / total};
}

bool isLambertFamily(const std::string &type)
{
    return type == "lambert" || type == "blinn" || type == "phong" || type == "phongE" || type == "anisotropic";
}

const char *shaderColorAttribute(const SceneNode &shader)
{
    const std::string &type = typeOf(shader);
    if (type == "standardSurface" || type == "aiStandardSurface" || type == "openPBRSurface" || type == "PxrDisney")
        return "bc";
    if (isUsdPreviewSurface(type) || type == "PxrSurface")
        return "dc";
    if (type == "surfaceShader")
        return "oc";
    return "c";
}

double shaderColorWeight(const SceneNode &shader)
{
    const std::string &type = typeOf(shader);
    if (isStandardOrOpenPBR(type) || type == "aiStandardSurface") {
        // Metal reflects its base colour as highlight rather than diffusely.
        const double ss = subsurfaceWeight(shader);
        const double base = ss > 0.0 ? std::max(0.0, baseWeightOf(shader, type)) : baseWeightOf(shader, type);
        return (base + ss) * (1.0 - metalnessOf(shader, type));
    }
    if (isUsdPreviewSurface(type))
        return scalar(shader, "usw", 0.0) != 0.0 ? 1.0 : 1.0 - std::clamp(scalar(shader, "mtl", 0.0), 0.0, 1.0);
    if (type == "PxrSurface")
        return scalar(shader, "diffuseGain", 1.0);
    if (type == "PxrDisney")
        return 1.0 - std::clamp(scalar(shader, "metallic", 0.0), 0.0, 1.0);
    if (isLambertFamily(type))
        return std::max(scalar(shader, "dc", 0.8), LeastDiffuse);
    return 1.0;
}

namespace
{


Color weighted(const double *c, double weight)
{
    return Color{c[0] * weight, c[1] * weight, c[2] * weight};
}

} // namespace

namespace
{

// The highlight of a metal-rough surface: reflectance straight on of the
// dielectric of refractive index ior, blended towards the base colour as
// it turns metal, times the specular weight and colour.
Highlight metalRoughHighlight(const SceneNode &shader, const char *weightKey, const char *colorKey,
                              const char *roughnessKey, double roughness, double dielectric, double metalness)
{
    Highlight h;
    h.model = Highlight::HalfwayPower;
    h.exponent = roughnessPower(scalar(shader, roughnessKey, roughness));
    const Color baseColor = ownBaseColor(shader);
    const double base[3] = {baseColor.r, baseColor.g, baseColor.b};
    double tint[3] = {1.0, 1.0, 1.0};
    if (colorKey)
        colorOf(shader, colorKey, 1.0, tint);
    const double weight = weightKey ? scalar(shader, weightKey, 1.0) : 1.0;
    double c[3];
    for (int i = 0; i < 3; ++i)
        c[i] = weight * tint[i] * (dielectric + (base[i] - dielectric) * metalness);
    h.color = Color{c[0], c[1], c[2]};
    return h;
}

} // namespace

Highlight shaderHighlight(const SceneNode &shader)
{
    Highlight h;
    const std::string &type = typeOf(shader);
    if (type == "standardSurface" || type == "openPBRSurface")
        return metalRoughHighlight(shader, "s", "sc", "sr", type == "openPBRSurface" ? 0.3 : 0.2,
                                   facingReflectance(scalar(shader, "sior", 1.5)), metalnessOf(shader, type));
    if (type == "aiStandardSurface")
        return metalRoughHighlight(shader, "specular", "specular_color", "specular_roughness", 0.2,
                                   facingReflectance(scalar(shader, "specular_IOR", 1.5)), metalnessOf(shader, type));
    if (isUsdPreviewSurface(type)) {
        if (scalar(shader, "usw", 0.0) == 0.0)
            return metalRoughHighlight(shader, nullptr, nullptr, "rgh", 0.5, facingReflectance(scalar(shader, "ior", 1.5)),
                                       std::clamp(scalar(shader, "mtl", 0.0), 0.0, 1.0));
        // The specular workflow: the specular colour is the reflectance.
        h.model = Highlight::HalfwayPower;
        h.exponent = roughnessPower(scalar(shader, "rgh", 0.5));
        double c[3];
        colorOf(shader, "spc", 0.0, c);
        h.color = Color{c[0], c[1], c[2]};
        return h;
    }
    if (type == "PxrDisney") {
        // Disney's specular 0.5 is the reflectance 0.04 of common
        // dielectrics: 0.08 x specular.
        return metalRoughHighlight(shader, nullptr, nullptr, "roughness", 0.25,
                                   0.08 * std::max(0.0, scalar(shader, "specular", 0.5)),
                                   std::clamp(scalar(shader, "metallic", 0.0), 0.0, 1.0));
    }
    if (type == "PxrSurface") {
        // The primary specular lobe in its artist mode: the face colour is
        // the reflectance straight on.
        h.model = Highlight::HalfwayPower;
        h.exponent = roughnessPower(scalar(shader, "specularRoughness", 0.2));
        double c[3];
        colorOf(shader, "specularFaceColor", 0.0, c);
        h.color = Color{c[0], c[1], c[2]};
        return h;
    }
    double scale[3] = {1.0, 1.0, 1.0};
    if (type == "phong") {
        h.model = Highlight::Phong;
        // Powers beyond Maya's slider's reach only sharpen the highlight
        // into nothing.
        h.exponent = float(std::clamp(scalar(shader, "cp", 20.0), 2.0, 1000.0));
    } else if (type == "blinn") {
        h.model = Highlight::Blinn;
        h.exponent = float(std::clamp(scalar(shader, "ec", 0.3), 0.001, 0.999));
    } else if (type == "phongE") {
        // Roughness spreads the highlight, highlight size scales it and
        // whiteness tints it.
        h.model = Highlight::HalfwayPower;
        h.exponent = roughnessPower(scalar(shader, "rn", 0.5));
        colorOf(shader, "wn", 1.0, scale);
        const double size = std::max(0.0, scalar(shader, "hls", 0.5));
        for (double &v : scale)
            v *= size;
    } else if (type == "anisotropic") {
        // Drawn without a surface direction to stretch it along: an even
        // highlight as sharp as the mean of its spreads across and along,
        // softened by its roughness.
        h.model = Highlight::HalfwayPower;
        const double spread = std::sqrt(std::max(0.0, scalar(shader, "sprx", 13.0))
                                        * std::max(0.0, scalar(shader, "spry", 3.0)));
        const double roughness = std::max(0.01, scalar(shader, "roug", 0.7));
        h.exponent = float(std::clamp(spread / roughness, 1.0, 4000.0));
    } else {
        return h;
    }
    double c[3];
    colorOf(shader, "sc", 0.5, c);
    h.color = Color{c[0] * scale[0], c[1] * scale[1], c[2] * scale[2]};
    return h;
}

namespace
{

// Documents are read no further than this: a shader's text beyond it is
// taken for damage rather than looks.
const size_t MaxMaterialXBytes = size_t(4) << 20;

struct TextSpan {
    size_t begin = 0, end = 0;
};

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The value of attribute key="..." of the tag text[tag.begin, tag.end);
// false when the tag has none.
bool tagAttribute(const std::string &text, TextSpan tag, const char *key, std::string *value)
{
    // Searched within the tag only: a document of many tags is read in
    // time growing with its length, not its square.
    const std::string pattern = std::string(key) + "=\"";
    const auto first = text.begin() + std::ptrdiff_t(tag.begin), last = text.begin() + std::ptrdiff_t(tag.end);
    for (auto at = std::search(first, last, pattern.begin(), pattern.end()); at != last;
         at = std::search(at + 1, last, pattern.begin(), pattern.end())) {
        if (at == first || !isSpace(*(at - 1)))
            continue;
        const auto from = at + std::ptrdiff_t(pattern.size());
        const auto to = std::find(from, last, '"');
        if (to == last)
            return false;
        value->assign(from, std::min(to, from + 256));
        return true;
    }
    return false;
}

// The next tag named element at or after from: its text from '<' to '>'.
bool nextTag(const std::string &text, size_t from, size_t limit, const std::string &element, TextSpan *tag)
{
    const std::string open = "<" + element;
    while (from < limit) {
        const size_t at = text.find(open, from);
        if (at == std::string::npos || at >= limit)
            return false;
        const size_t after = at + open.size();
        if (after < text.size() && (isSpace(text[after]) || text[after] == '>' || text[after] == '/')) {
            const size_t close = text.find('>', after);
            if (close == std::string::npos || close >= limit)
                return false;
            *tag = TextSpan{at, close + 1};
            return true;
        }
        from = after;
    }
    return false;
}

// Up to count numbers of a value such as "0.8, 0.8, 0.8"; false unless
// all are there and finite.
bool numbersOf(const std::string &value, int count, double *out)
{
    const char *p = value.c_str();
    for (int i = 0; i < count; ++i) {
        while (*p == ',' || isSpace(*p))
            ++p;
        char *end = nullptr;
        const double v = std::strtod(p, &end);
        if (end == p || !std::isfinite(v))
            return false;
        out[i] = v;
        p = end;
    }
    return true;
}

} // namespace

bool isMaterialXSurface(const SceneNode &shader)
{
    return shader.type == "MaterialXSurface" || shader.type == "MaterialXNode";
}

Color materialXColor(const SceneNode &shader)
{
    double color[3] = {0.8, 0.8, 0.8};
    double weight = 1.0;
    const AttributeValue *document = shader.attribute("doc");
    const AttributeValue *element = shader.attribute("ele");
    if (!document || !document->isText)
        return Color{color[0], color[1], color[2]};
    const std::string &text = document->text;
    const size_t limit = std::min(text.size(), MaxMaterialXBytes);
    // The element path names the shader node last: "graph/SR_red".
    std::string wanted;
    if (element && element->isText) {
        const size_t slash = element->text.rfind('/');
        wanted = slash == std::string::npos ? element->text : element->text.substr(slash + 1);
    }
    // The surface shader element the path names; where it names none of
    // them, the first standard_surface, else the first open_pbr_surface.
    TextSpan found;
    std::string kind;
    bool named = false;
    for (const char *candidate : {"standard_surface", "open_pbr_surface"}) {
        TextSpan tag;
        for (size_t from = 0; !named && nextTag(text, from, limit, candidate, &tag); from = tag.end) {
            std::string name;
            named = !wanted.empty() && tagAttribute(text, tag, "name", &name) && name == wanted;
            if (found.end == 0 || named) {
                found = tag;
                kind = candidate;
            }
        }
        if (named)
            break;
    }
    if (found.end == 0)
        return Color{color[0], color[1], color[2]};
    // Its inputs run to its closing tag, unless it closes itself.
    size_t end = limit;
    if (text[found.end - 2] == '/') {
        end = found.end;
    } else {
        const size_t close = text.find("</" + kind, found.end);
        if (close != std::string::npos && close < limit)
            end = close;
    }
    const char *weightName = kind == "standard_surface" ? "base" : "base_weight";
    TextSpan input;
    for (size_t from = found.end; nextTag(text, from, end, "input", &input); from = input.end) {
        std::string name, value;
        if (!tagAttribute(text, input, "name", &name) || !tagAttribute(text, input, "value", &value))
            continue;
        if (name == "base_color") {
            double c[3];
            if (numbersOf(value, 3, c))
                std::copy(c, c + 3, color);
        } else if (name == weightName) {
            double w;
            if (numbersOf(value, 1, &w))
                weight = w;
        }
    }
    return Color{color[0] * weight, color[1] * weight, color[2] * weight};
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
    pairValue(p, "re", "reu", "rev", 1.0, 1.0, &uv.repeatU, &uv.repeatV);
    pairValue(p, "of", "ofu", "ofv", 0.0, 0.0, &uv.offsetU, &uv.offsetV);
    uv.rotate = scalar(p, placement ? "r" : "ro", 0.0) * angleScale;
    uv.wrapU = scalar(p, "wu", 1.0) != 0.0;
    uv.wrapV = scalar(p, "wv", 1.0) != 0.0;
    uv.mirrorU = scalar(p, "mu", 0.0) != 0.0;
    uv.mirrorV = scalar(p, "mv", 0.0) != 0.0;
    return t;
}

} // namespace MayaPreview
