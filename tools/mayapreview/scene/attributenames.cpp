#include "mayapreview/scene/attributenames.h"

#include <cstdlib>
#include <unordered_map>

namespace MayaPreview
{

namespace
{

// Long name to short name. Within one table no two attributes share a short
// name; two long names for one attribute (vrts and vertices) may.
using NameTable = std::unordered_map<std::string, std::string>;

// Every node in the DAG: transforms, shapes, and nodes of types the
// renderer does not know, which may be either.
const NameTable &dagNodeNames()
{
    static const NameTable names = {
        {"visibility", "v"}, {"intermediateObject", "io"},
        {"instObjGroups", "iog"}, {"objectGroups", "og"},
        {"translate", "t"}, {"translateX", "tx"}, {"translateY", "ty"}, {"translateZ", "tz"},
        {"rotate", "r"}, {"rotateX", "rx"}, {"rotateY", "ry"}, {"rotateZ", "rz"},
        {"scale", "s"}, {"scaleX", "sx"}, {"scaleY", "sy"}, {"scaleZ", "sz"},
        {"shear", "sh"}, {"shearXY", "shxy"}, {"shearXZ", "shxz"}, {"shearYZ", "shyz"},
        {"rotateOrder", "ro"}, {"rotateAxis", "ra"}, {"rotateAxisX", "rax"}, {"rotateAxisY", "ray"},
        {"rotateAxisZ", "raz"}, {"rotatePivot", "rp"}, {"rotatePivotX", "rpx"}, {"rotatePivotY", "rpy"},
        {"rotatePivotZ", "rpz"}, {"scalePivot", "sp"}, {"scalePivotX", "spx"}, {"scalePivotY", "spy"},
        {"scalePivotZ", "spz"}, {"rotatePivotTranslate", "rpt"}, {"rotatePivotTranslateX", "rptx"},
        {"rotatePivotTranslateY", "rpty"}, {"rotatePivotTranslateZ", "rptz"},
        {"scalePivotTranslate", "spt"}, {"scalePivotTranslateX", "sptx"},
        {"scalePivotTranslateY", "spty"}, {"scalePivotTranslateZ", "sptz"},
        {"objectGroupId", "gid"}, {"objectGrpCompList", "gcl"}, {"objectGrpColor", "gco"},
        {"offsetParentMatrix", "opm"}, {"worldMatrix", "wm"}, {"matrix", "m"}, {"parentMatrix", "pm"},
        {"worldInverseMatrix", "wim"}, {"inheritsTransform", "it"}, {"lodVisibility", "lodv"},
        {"overrideEnabled", "ove"}, {"overrideVisibility", "ovv"}, {"drawOverride", "do"},
        {"primaryVisibility", "vis"},
    };
    return names;
}

const NameTable &meshNames()
{
    static const NameTable names = {
        {"vrts", "vt"}, {"vertices", "vt"}, {"pnts", "pt"}, {"edge", "ed"}, {"face", "fc"},
        {"inMesh", "i"}, {"outMesh", "o"}, {"normals", "n"},
        {"creaseData", "cd"}, {"creaseVertexData", "cvd"}, {"displaySmoothMesh", "dsm"},
        {"smoothLevel", "lev"}, {"useSmoothPreviewForRender", "uspr"}, {"renderSmoothLevel", "rsl"},
    };
    return names;
}

const NameTable &cameraNames()
{
    static const NameTable names = {
        {"focalLength", "fl"}, {"cameraAperture", "cap"}, {"horizontalFilmAperture", "hfa"},
        {"verticalFilmAperture", "vfa"}, {"filmFit", "ff"}, {"orthographic", "o"},
        {"orthographicWidth", "ow"}, {"nearClipPlane", "ncp"}, {"farClipPlane", "fcp"},
        {"renderable", "rnd"},
    };
    return names;
}

// polyCube, polySphere and the other primitives; not DAG nodes.
const NameTable &polyPrimitiveNames()
{
    static const NameTable names = {
        {"width", "w"}, {"height", "h"}, {"depth", "d"}, {"radius", "r"},
        {"subdivisionsWidth", "sw"}, {"subdivisionsHeight", "sh"}, {"subdivisionsDepth", "sd"},
        {"subdivisionsX", "sx"}, {"subdivisionsY", "sy"}, {"subdivisionsZ", "sz"},
        {"subdivisionsAxis", "sa"}, {"subdivisionsCaps", "sc"}, {"sectionRadius", "sr"},
        {"twist", "tw"}, {"axis", "ax"}, {"axisX", "axx"}, {"axisY", "axy"}, {"axisZ", "axz"},
        {"heightBaseline", "hb"}, {"createUVs", "cuv"},
        {"numberOfSides", "ns"}, {"length", "l"}, {"thickness", "t"}, {"primitive", "prim"},
        {"coils", "c"}, {"subdivisionsCoil", "sco"},
    };
    return names;
}

const NameTable &lightNames()
{
    static const NameTable names = {
        {"intensity", "in"}, {"decayRate", "de"}, {"coneAngle", "ca"}, {"penumbraAngle", "pa"},
        {"dropoff", "dro"}, {"ambientShade", "as"}, {"emitDiffuse", "edi"},
    };
    return names;
}

const NameTable &animCurveNames()
{
    static const NameTable names = {
        {"keyTimeValue", "ktv"}, {"keyTanInType", "kit"}, {"keyTanOutType", "kot"}, {"keyTanInX", "kix"},
        {"keyTanInY", "kiy"}, {"keyTanOutX", "kox"}, {"keyTanOutY", "koy"},
    };
    return names;
}

// groupParts: the faces a shading group takes, and the group they go to.
const NameTable &groupPartsNames()
{
    static const NameTable names = {{"inputComponents", "ic"}, {"groupId", "gi"}};
    return names;
}

const NameTable &transformGeometryNames()
{
    static const NameTable names = {{"transform", "txf"}};
    return names;
}

const NameTable &renderGlobalsNames()
{
    static const NameTable names = {{"startFrame", "fs"}};
    return names;
}

const NameTable &unitConversionNames()
{
    static const NameTable names = {{"conversionFactor", "cf"}};
    return names;
}

// Maya's USD preview shader, under either of its type names.
const NameTable &usdPreviewSurfaceNames()
{
    static const NameTable names = {{"emissiveColor", "ec"}};
    return names;
}

const NameTable &renderLayerNames()
{
    static const NameTable names = {{"renderable", "rndr"}, {"adjustments", "adj"}, {"plug", "plg"},
                                    {"value", "val"},       {"identification", "rlid"}, {"global", "g"}};
    return names;
}

const NameTable &renderLayerManagerNames()
{
    static const NameTable names = {{"renderLayerId", "rlmi"}};
    return names;
}

const NameTable &polySmoothFaceNames()
{
    static const NameTable names = {
        {"inputComponents", "ics"}, {"method", "mth"}, {"subdivisionType", "sdt"}, {"divisions", "dv"},
        {"continuity", "c"}, {"smoothUVs", "suv"}, {"keepBorder", "kb"}, {"keepHardEdge", "khe"},
        {"boundaryRule", "bnr"}, {"propagateEdgeHardness", "peh"}, {"osdVertBoundary", "ovb"},
        {"osdSmoothTriangles", "ost"}, {"osdCreaseMethod", "ocr"},
    };
    return names;
}

// The lambert family's own: diffuse shares "dc" with usdPreviewSurface's
// diffuseColor, eccentricity "ec" with standardSurface's emissionColor.
const NameTable &lambertNames()
{
    static const NameTable names = {{"diffuse", "dc"},      {"specularColor", "sc"},    {"eccentricity", "ec"},
                                    {"cosinePower", "cp"}, {"specularRollOff", "sro"}};
    return names;
}

const NameTable &fileTextureNames()
{
    static const NameTable names = {{"fileTextureName", "ftn"}, {"colorGain", "cg"}, {"colorOffset", "co"},
                                    {"defaultColor", "dc"},     {"uvCoord", "uv"},   {"repeatUV", "re"},
                                    {"offset", "of"},           {"rotateUV", "ro"},  {"wrapU", "wu"},
                                    {"wrapV", "wv"},            {"mirrorU", "mu"},   {"mirrorV", "mv"},
                                    {"uvTilingMode", "uvt"}};
    return names;
}

const NameTable &place2dTextureNames()
{
    static const NameTable names = {{"repeatUV", "re"}, {"offset", "of"}, {"rotateUV", "r"},  {"wrapU", "wu"},
                                    {"wrapV", "wv"},    {"mirrorU", "mu"}, {"mirrorV", "mv"}, {"outUV", "o"}};
    return names;
}

const NameTable &polySoftEdgeNames()
{
    static const NameTable names = {{"angle", "a"}};
    return names;
}

// Attributes the renderer reads from nodes of many types: the geometry
// plugs of history nodes, shading, and the resolution node.
// The deformers whose offsets and targets are read: tweak, blendShape.
const NameTable &deformerNames()
{
    static const NameTable names = {
        {"input", "ip"}, {"outputGeometry", "og"}, {"envelope", "en"},
        {"vlist", "vl"}, {"vertex", "vt"}, {"plist", "pl"}, {"controlPoints", "cp"}, {"relativeTweak", "rtw"},
        {"weight", "w"}, {"inputTarget", "it"}, {"inputTargetGroup", "itg"}, {"inputTargetItem", "iti"},
        {"inputGeomTarget", "igt"}, {"inputPointsTarget", "ipt"}, {"inputComponentsTarget", "ict"},
        {"baseWeights", "bw"}, {"targetWeights", "tw"},
    };
    return names;
}

const NameTable &sharedNames()
{
    static const NameTable names = {
        {"inputPolymesh", "ip"}, {"inputGeometry", "ig"}, {"output", "out"},
        {"color", "c"}, {"colorR", "cr"}, {"colorG", "cg"}, {"colorB", "cb"}, {"baseColor", "bc"},
        {"base", "b"}, {"outColor", "oc"}, {"surfaceShader", "ss"}, {"dagSetMembers", "dsm"},
        {"diffuseColor", "dc"}, {"drawInfo", "di"},
        {"incandescence", "ic"}, {"incandescenceR", "icr"}, {"incandescenceG", "icg"}, {"incandescenceB", "icb"},
        {"emission", "e"}, {"emissionColor", "ec"},
        {"width", "w"}, {"height", "h"}, {"pixelAspect", "pa"},
    };
    return names;
}

// The UV steps' attributes; files written with long names use these.
const NameTable &uvStepNames()
{
    static const NameTable names = {
        {"inputComponents", "ics"},
        {"inputMatrix", "ix"},
        {"worldSpace", "ws"},
        {"uvSetName", "uvs"},
        {"projectionCenter", "pc"},
        {"rotate", "ro"},
        {"projectionScale", "ps"},
        {"projectionWidth", "pw"},
        {"projectionHeight", "ph"},
        {"projectionHorizontalSweep", "phs"},
        {"projectionVerticalSweep", "pvs"},
        {"imageCenter", "ic"},
        {"imageScale", "is"},
        {"rotationAngle", "ra"},
        {"seamCorrect", "sc"},
        {"translate", "t"},
        {"scale", "s"},
        {"percentageSpace", "ps"},
        {"pivot", "pvt"},
        {"flipType", "ft"},
        {"local", "l"},
        {"usePivot", "up"},
        {"pivotU", "pu"},
        {"pivotV", "pv"},
        {"normalizeType", "nt"},
        {"preserveAspectRatio", "pa"},
        {"normalizeDirection", "nd"},
        {"distance", "d"},
        {"uvTweak", "uvtk"},
    };
    return names;
}

struct TypeNames {
    const NameTable *own;
    bool inDag;
};

TypeNames namesOfType(const std::string &type)
{
    static const std::unordered_map<std::string, TypeNames> types = {
        {"mesh", {&meshNames(), true}},
        {"camera", {&cameraNames(), true}},
        {"polyCube", {&polyPrimitiveNames(), false}},
        {"polySphere", {&polyPrimitiveNames(), false}},
        {"polyCylinder", {&polyPrimitiveNames(), false}},
        {"polyCone", {&polyPrimitiveNames(), false}},
        {"polyPlane", {&polyPrimitiveNames(), false}},
        {"polyTorus", {&polyPrimitiveNames(), false}},
        {"polyPyramid", {&polyPrimitiveNames(), false}},
        {"polyPrism", {&polyPrimitiveNames(), false}},
        {"polyPipe", {&polyPrimitiveNames(), false}},
        {"polyDisc", {&polyPrimitiveNames(), false}},
        {"polyPlatonic", {&polyPrimitiveNames(), false}},
        {"polyHelix", {&polyPrimitiveNames(), false}},
        {"ambientLight", {&lightNames(), true}},
        {"directionalLight", {&lightNames(), true}},
        {"pointLight", {&lightNames(), true}},
        {"spotLight", {&lightNames(), true}},
        {"areaLight", {&lightNames(), true}},
        {"volumeLight", {&lightNames(), true}},
        {"animCurveTL", {&animCurveNames(), false}},
        {"animCurveTA", {&animCurveNames(), false}},
        {"animCurveTU", {&animCurveNames(), false}},
        {"animCurveTT", {&animCurveNames(), false}},
        {"animCurveUL", {&animCurveNames(), false}},
        {"animCurveUA", {&animCurveNames(), false}},
        {"animCurveUU", {&animCurveNames(), false}},
        {"animCurveUT", {&animCurveNames(), false}},
        {"groupParts", {&groupPartsNames(), false}},
        {"transformGeometry", {&transformGeometryNames(), false}},
        {"renderGlobals", {&renderGlobalsNames(), false}},
        {"unitConversion", {&unitConversionNames(), false}},
        {"polySoftEdge", {&polySoftEdgeNames(), false}},
        {"renderLayer", {&renderLayerNames(), false}},
        {"renderLayerManager", {&renderLayerManagerNames(), false}},
        {"polySmoothFace", {&polySmoothFaceNames(), false}},
        {"tweak", {&deformerNames(), false}},
        {"blendShape", {&deformerNames(), false}},
        {"usdPreviewSurface", {&usdPreviewSurfaceNames(), false}},
        {"lambert", {&lambertNames(), false}},
        {"blinn", {&lambertNames(), false}},
        {"phong", {&lambertNames(), false}},
        {"phongE", {&lambertNames(), false}},
        {"anisotropic", {&lambertNames(), false}},
        {"file", {&fileTextureNames(), false}},
        {"place2dTexture", {&place2dTextureNames(), false}},
        {"pxrUsdPreviewSurface", {&usdPreviewSurfaceNames(), false}},
        {"polyPlanarProj", {&uvStepNames(), false}},
        {"polyCylProj", {&uvStepNames(), false}},
        {"polySphProj", {&uvStepNames(), false}},
        {"polyProjection", {&uvStepNames(), false}},
        {"polyProj", {&uvStepNames(), false}},
        {"polyAutoProj", {&uvStepNames(), false}},
        {"polyMapCut", {&uvStepNames(), false}},
        {"polyMapSew", {&uvStepNames(), false}},
        {"polyMergeUV", {&uvStepNames(), false}},
        {"polyMapDel", {&uvStepNames(), false}},
        {"polyMoveUV", {&uvStepNames(), false}},
        {"polyFlipUV", {&uvStepNames(), false}},
        {"polyNormalizeUV", {&uvStepNames(), false}},
        {"polyTweakUV", {&uvStepNames(), false}},
    };
    const auto it = types.find(type);
    return it == types.end() ? TypeNames{nullptr, true} : it->second;
}

const std::string *find(const NameTable &table, const std::string &name)
{
    const auto it = table.find(name);
    return it == table.end() ? nullptr : &it->second;
}

} // namespace

std::string shortAttributeName(const std::string &nodeType, const std::string &name)
{
    if (nodeType.empty()) {
        // A node the file connects to without creating it may be of any
        // type; no long name has two different short names across types.
        for (const NameTable *table : {&meshNames(), &cameraNames(), &polyPrimitiveNames(), &lightNames(),
                                       &animCurveNames(), &groupPartsNames(), &transformGeometryNames(),
                                       &renderGlobalsNames(), &unitConversionNames(), &polySoftEdgeNames(),
                                       &polySmoothFaceNames(), &usdPreviewSurfaceNames(), &deformerNames()}) {
            if (const std::string *s = find(*table, name))
                return *s;
        }
    }
    const TypeNames names = namesOfType(nodeType);
    if (names.own) {
        if (const std::string *s = find(*names.own, name))
            return *s;
    }
    if (names.inDag) {
        if (const std::string *s = find(dagNodeNames(), name))
            return *s;
    }
    if (const std::string *s = find(sharedNames(), name))
        return *s;
    return name;
}

std::string normalizeAttributePath(const std::string &nodeType, const std::string &path)
{
    std::string out;
    size_t start = 0;
    while (start <= path.size()) {
        size_t dot = path.find('.', start);
        if (dot == std::string::npos)
            dot = path.size();
        std::string part = path.substr(start, dot - start);
        std::string index;
        const size_t bracket = part.find('[');
        if (bracket != std::string::npos) {
            index = part.substr(bracket);
            part.erase(bracket);
        }
        if (!out.empty())
            out += '.';
        out += shortAttributeName(nodeType, part) + index;
        start = dot + 1;
    }
    return out;
}

std::string nodeNameOf(std::string_view name)
{
    if (!name.empty() && name[0] == ':')
        name.remove_prefix(1);
    return std::string(name);
}

bool splitPlug(const MayaScene &scene, std::string_view plug, std::string *node, std::string *attribute)
{
    const size_t dot = plug.find('.');
    if (dot == std::string_view::npos || dot == 0)
        return false;
    *node = nodeNameOf(plug.substr(0, dot));
    const int index = scene.findNode(*node);
    const std::string type = index >= 0 ? scene.nodes[size_t(index)].type : std::string();
    *attribute = normalizeAttributePath(type, std::string(plug.substr(dot + 1)));
    return !node->empty();
}

namespace
{

bool isDigits(const std::string &s)
{
    return !s.empty() && s.size() <= 10 && s.find_first_not_of("0123456789") == std::string::npos;
}

} // namespace

bool elementValueKey(const std::string &nodeType, const std::string &path, std::string *key, std::string *leaf)
{
    if (path.empty() || path.find('*') != std::string::npos)
        return false;
    const size_t colon = path.find(':');
    if (colon != std::string::npos) {
        // Only "...name[a:b]" at the very end.
        const size_t open = path.rfind('[');
        if (open == std::string::npos || colon < open || path.back() != ']'
            || path.find(':', colon + 1) != std::string::npos)
            return false;
        const std::string first = path.substr(open + 1, colon - open - 1);
        const std::string last = path.substr(colon + 1, path.size() - colon - 2);
        if (!isDigits(first) || !isDigits(last) || std::strtoull(last.c_str(), nullptr, 10) < std::strtoull(first.c_str(), nullptr, 10))
            return false;
        *key = normalizeAttributePath(nodeType, path.substr(0, open + 1) + first + ']');
    } else {
        *key = normalizeAttributePath(nodeType, path);
    }
    const size_t dot = key->rfind('.');
    *leaf = key->substr(dot == std::string::npos ? 0 : dot + 1);
    const size_t bracket = leaf->find('[');
    if (bracket != std::string::npos)
        leaf->erase(bracket);
    return !leaf->empty();
}

size_t maxValueNumbers(const std::string &name)
{
    // "v" is also polyCreateFace's point list and "e", "d" polySplit's
    // edges and places (single values are not affected by the wider limit).
    static const char *const longArrays[] = {"ktv", "kit", "kot", "kix", "kiy", "kox", "koy", "tk",  "uvtk",
                                             "pt",  "cp",  "v",   "e",   "d",   "vt",  "ipt", "bw", "tw"};
    for (const char *n : longArrays) {
        if (name == n)
            return size_t(1) << 22;
    }
    return 64;
}

} // namespace MayaPreview
