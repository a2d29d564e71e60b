#include "attributenames.h"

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
    };
    return names;
}

const NameTable &meshNames()
{
    static const NameTable names = {
        {"vrts", "vt"}, {"vertices", "vt"}, {"pnts", "pt"}, {"edge", "ed"}, {"face", "fc"},
        {"inMesh", "i"}, {"outMesh", "o"},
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
    };
    return names;
}

// Attributes the renderer reads from nodes of many types: the geometry
// plugs of history nodes, shading, and the resolution node.
const NameTable &sharedNames()
{
    static const NameTable names = {
        {"inputPolymesh", "ip"}, {"inputGeometry", "ig"}, {"output", "out"},
        {"color", "c"}, {"colorR", "cr"}, {"colorG", "cg"}, {"colorB", "cb"}, {"baseColor", "bc"},
        {"base", "b"}, {"outColor", "oc"}, {"surfaceShader", "ss"}, {"dagSetMembers", "dsm"},
        {"diffuseColor", "dc"},
        {"width", "w"}, {"height", "h"}, {"pixelAspect", "pa"},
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
        for (const NameTable *table : {&meshNames(), &cameraNames(), &polyPrimitiveNames()}) {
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

} // namespace MayaPreview
