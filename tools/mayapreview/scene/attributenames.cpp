/*
 * Turns the attribute names, plugs and index ranges of Maya scene files into one short spelling,
 * so a value is found under the same key whether the file wrote "translateX" or "tx". Each listed
 * node type has a table of its own names and a flag for DAG nodes. A lookup tries that table, then
 * the DAG names if the flag is set, then names shared by many types, and hands back an unknown
 * name unchanged. Paths, plugs and relationship members all go through it. A plug takes its node's
 * type from the scene, so a node not yet there is looked up without one.
 */
#include "mayapreview/scene/attributenames.h"

#include <cstdlib>
#include <initializer_list>
#include <unordered_map>
#include <utility>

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
    // Built on the first call and kept until the program ends, so references and pointers into it
    // stay good; the other tables work the same way. A compound and its channels need an entry
    // each, because the lookup is by whole name: "translate" alone would leave "translateX"
    // unshortened.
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

// Tried before the DAG names for a mesh, which still finds "visibility" there. The one-letter keys
// mean something only together with the node type: "i" is inMesh here but invert on a file
// texture.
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

// "orthographic" takes "o", which on a mesh is outMesh; this is why short names are kept by type
// and not in one large table.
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

// Only what lights add. A light's "color" is not here: it passes this table and the DAG names and
// becomes "c" in the shared ones.
const NameTable &lightNames()
{
    static const NameTable names = {
        {"intensity", "in"}, {"decayRate", "de"}, {"coneAngle", "ca"}, {"penumbraAngle", "pa"},
        {"dropoff", "dro"}, {"ambientShade", "as"}, {"emitDiffuse", "edi"},
    };
    return names;
}

// Serves the time-driven curve types (TL, TA, TU, TT) and their U counterparts. Each short name
// here is also in the list in maxValueNumbers, which is what lets a curve hold more than 64
// numbers in one value; a key array added here needs an entry there too.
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

// Just the matrix has a name of its own; "inputGeometry" is found as "ig" among the shared names.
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
    static const NameTable names = {{"emissiveColor", "ec"}, {"metallic", "mtl"}, {"opacity", "opc"},
                                    {"roughness", "rgh"},     {"specularColor", "spc"},
                                    {"useSpecularWorkflow", "usw"}};
    return names;
}

// "renderable" is "rndr" on a render layer and "rnd" on a camera, so the two cannot share a table.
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

// "inputComponents" is "ics" here, as on the UV steps, but "ic" on groupParts.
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
                                    {"cosinePower", "cp"}, {"specularRollOff", "sro"}, {"transparency", "it"},
                                    {"ambientColor", "ambc"}};
    return names;
}

// Each of the two names its roughness differently.
const NameTable &phongENames()
{
    static const NameTable names = [] {
        // Starts from a copy, so the lambert table itself stays unchanged. insert keeps an entry
        // that is already there, so it can only add names; replacing a lambert name would need an
        // assignment, as in colorUtilityNamesWith.
        NameTable n = lambertNames();
        n.insert({{"roughness", "rn"}, {"highlightSize", "hls"}, {"whiteness", "wn"}});
        return n;
    }();
    return names;
}

const NameTable &anisotropicNames()
{
    static const NameTable names = [] {
        NameTable n = lambertNames();
        n.insert({{"roughness", "roug"}, {"spreadX", "sprx"}, {"spreadY", "spry"}, {"angle", "angl"}});
        return n;
    }();
    return names;
}

// Holds only what the shared names lack: "base", "baseColor", "emission" and "emissionColor" come
// from there as "b", "bc", "e" and "ec". The type is marked as outside the DAG, so "m" can stand
// for metalness without meeting the DAG's "matrix".
const NameTable &standardSurfaceNames()
{
    static const NameTable names = {{"metalness", "m"},         {"specular", "s"},   {"specularColor", "sc"},
                                    {"specularRoughness", "sr"}, {"specularIOR", "sior"}, {"opacity", "o"}};
    return names;
}

// The keys match standardSurface's where the two correspond: baseWeight gives "b" as base does,
// baseMetalness "m" as metalness, specularWeight "s" as specular. Code that reads those keys can
// therefore treat both shaders alike; only "el" has no counterpart there.
const NameTable &openPBRSurfaceNames()
{
    static const NameTable names = {{"baseWeight", "b"},         {"baseMetalness", "m"},      {"specularWeight", "s"},
                                    {"specularColor", "sc"},     {"specularRoughness", "sr"}, {"specularIOR", "sior"},
                                    {"emissionLuminance", "el"}};
    return names;
}

// Arnold's surface names its attributes alike, long and short; its
// colours are keyed as standardSurface's are.
const NameTable &aiStandardSurfaceNames()
{
    static const NameTable names = {{"base_color", "bc"}, {"emission_color", "ec"}};
    return names;
}

// Two pairs of long names lead to the same two keys, so a reader asks for "doc" and "ele"
// whichever spelling the node has.
const NameTable &materialXNames()
{
    static const NameTable names = {{"document", "doc"}, {"element", "ele"}, {"documentFilePath", "doc"},
                                    {"elementPath", "ele"}};
    return names;
}

const NameTable &fileTextureNames()
{
    static const NameTable names = {{"fileTextureName", "ftn"}, {"colorGain", "cg"}, {"colorOffset", "co"},
                                    {"defaultColor", "dc"},     {"uvCoord", "uv"},   {"repeatUV", "re"},
                                    {"offset", "of"},           {"rotateUV", "ro"},  {"wrapU", "wu"},
                                    {"wrapV", "wv"},            {"mirrorU", "mu"},   {"mirrorV", "mv"},
                                    {"uvTilingMode", "uvt"},    {"exposure", "exp"}, {"invert", "i"},
                                    {"alphaGain", "ag"},        {"alphaOffset", "ao"}, {"alphaIsLuminance", "ail"},
                                    {"useFrameExtension", "ufe"}, {"frameExtension", "fe"}, {"frameOffset", "fo"},
                                    {"colorSpace", "cs"},       {"colorManagementEnabled", "cme"},
                                    {"coverage", "c"},          {"translateFrame", "tf"}, {"rotateFrame", "rf"},
                                    {"stagger", "s"},           {"outAlpha", "oa"}};
    return names;
}

// Much of this repeats the file texture's names with the same keys, but not all of it: "rotateUV"
// is "r" here and "ro" on the file node.
const NameTable &place2dTextureNames()
{
    static const NameTable names = {{"repeatUV", "re"}, {"offset", "of"}, {"rotateUV", "r"},  {"wrapU", "wu"},
                                    {"wrapV", "wv"},    {"mirrorU", "mu"}, {"mirrorV", "mv"}, {"outUV", "o"},
                                    {"coverage", "c"},  {"coverageU", "cu"}, {"coverageV", "cv"},
                                    {"translateFrame", "tf"}, {"translateFrameU", "tfu"}, {"translateFrameV", "tfv"},
                                    {"rotateFrame", "rf"}, {"stagger", "s"}, {"noiseUV", "n"}, {"noiseUVU", "nu"},
                                    {"noiseUVV", "nv"}, {"repeatU", "reu"}, {"repeatV", "rev"}, {"offsetU", "ofu"},
                                    {"offsetV", "ofv"}};
    return names;
}

// The colour balance every 2D texture has, with each texture's own.
#define MAYAPREVIEW_TEXTURE2D_NAMES                                                                                \
    {"colorGain", "cg"}, {"colorOffset", "co"}, {"defaultColor", "dc"}, {"alphaGain", "ag"},                        \
        {"alphaOffset", "ao"}, {"invert", "i"}, {"alphaIsLuminance", "ail"}, {"uvCoord", "uv"}, {"outAlpha", "oa"}, \
        {"outColorR", "ocr"}, {"outColorG", "ocg"}, {"outColorB", "ocb"}

const NameTable &checkerNames()
{
    // The macro ends without a comma, so the one after it belongs to this list. The channels are
    // listed beside their colours so that a plug on a single channel is shortened in full:
    // "color1.color1R" becomes "c1.c1r".
    static const NameTable names = {MAYAPREVIEW_TEXTURE2D_NAMES, {"color1", "c1"}, {"color1R", "c1r"},
                                    {"color1G", "c1g"}, {"color1B", "c1b"}, {"color2", "c2"}, {"color2R", "c2r"},
                                    {"color2G", "c2g"}, {"color2B", "c2b"}, {"contrast", "c"}};
    return names;
}

const NameTable &gridNames()
{
    static const NameTable names = {MAYAPREVIEW_TEXTURE2D_NAMES, {"lineColor", "lc"}, {"lineColorR", "lcr"},
                                    {"lineColorG", "lcg"}, {"lineColorB", "lcb"}, {"fillerColor", "fc"},
                                    {"fillerColorR", "fcr"}, {"fillerColorG", "fcg"}, {"fillerColorB", "fcb"},
                                    {"contrast", "c"}, {"uWidth", "uw"}, {"vWidth", "vw"}};
    return names;
}

// "color" here is the colour of one ramp entry, "ec", and hides the shared "c" because a type's
// own table is tried first. "colorEntryList[0].color" becomes "cel[0].ec", and its "position" is
// "cel[0].ep".
const NameTable &rampNames()
{
    static const NameTable names = {MAYAPREVIEW_TEXTURE2D_NAMES, {"type", "t"}, {"interpolation", "in"},
                                    {"colorEntryList", "cel"}, {"position", "ep"}, {"color", "ec"},
                                    {"colorR", "ecr"}, {"colorG", "ecg"}, {"colorB", "ecb"}, {"uWave", "uw"},
                                    {"vWave", "vw"}, {"noise", "n"}, {"noiseFreq", "nf"}};
    return names;
}

const NameTable &noiseNames()
{
    static const NameTable names = {MAYAPREVIEW_TEXTURE2D_NAMES, {"threshold", "th"}, {"amplitude", "a"},
                                    {"ratio", "ra"}, {"frequencyRatio", "fr"}, {"depthMax", "dm"},
                                    {"inflection", "in"}, {"time", "ti"}, {"frequency", "fq"},
                                    {"noiseType", "nty"}};
    return names;
}

#undef MAYAPREVIEW_TEXTURE2D_NAMES

// Does not take the macro's names: there "colorGain" has the key "cg", which here is the green
// channel of a layer's colour. "inputs[2].colorG" becomes "cs[2].cg".
const NameTable &layeredTextureNames()
{
    static const NameTable names = {{"inputs", "cs"}, {"color", "c"}, {"colorR", "cr"}, {"colorG", "cg"},
                                    {"colorB", "cb"}, {"alpha", "a"}, {"blendMode", "bm"}, {"isVisible", "iv"},
                                    {"alphaIsLuminance", "ail"}, {"outAlpha", "oa"}};
    return names;
}

// "color" is "cl" here, not the shared "c". Each curve is an array whose entries carry the
// channel's name, so "red[0].red_Position" becomes "r[0].rp".
const NameTable &remapColorNames()
{
    static const NameTable names = {
        {"color", "cl"}, {"colorR", "cr"}, {"colorG", "cg"}, {"colorB", "cb"}, {"inputMin", "imn"},
        {"inputMax", "imx"}, {"outputMin", "omn"}, {"outputMax", "omx"}, {"red", "r"}, {"red_Position", "rp"},
        {"red_FloatValue", "rfv"}, {"red_Interp", "ri"}, {"green", "g"}, {"green_Position", "gp"},
        {"green_FloatValue", "gfv"}, {"green_Interp", "gi"}, {"blue", "b"}, {"blue_Position", "bp"},
        {"blue_FloatValue", "bfv"}, {"blue_Interp", "bi"}};
    return names;
}

// The colour utilities: each input and output with its channels.
const NameTable &colorUtilityNames()
{
    static const NameTable names = {
        {"color1", "c1"}, {"color1R", "c1r"}, {"color1G", "c1g"}, {"color1B", "c1b"}, {"color2", "c2"},
        {"color2R", "c2r"}, {"color2G", "c2g"}, {"color2B", "c2b"}, {"blender", "b"},
        {"input1", "i1"}, {"input1X", "i1x"}, {"input1Y", "i1y"}, {"input1Z", "i1z"}, {"input2", "i2"},
        {"input2X", "i2x"}, {"input2Y", "i2y"}, {"input2Z", "i2z"}, {"operation", "op"},
        {"input", "i"}, {"inputX", "ix"}, {"inputY", "iy"}, {"inputZ", "iz"},
        {"outputX", "ox"}, {"outputY", "oy"}, {"outputZ", "oz"},
        {"value", "v"}, {"valueX", "vx"}, {"valueY", "vy"}, {"valueZ", "vz"}, {"valueR", "vr"}, {"valueG", "vg"},
        {"valueB", "vb"}, {"gamma", "g"}, {"gammaX", "gx"}, {"gammaY", "gy"}, {"gammaZ", "gz"},
        {"outValue", "ov"}, {"outValueX", "ovx"}, {"outValueY", "ovy"}, {"outValueZ", "ovz"},
        {"min", "mn"}, {"minR", "mnr"}, {"minG", "mng"}, {"minB", "mnb"}, {"max", "mx"}, {"maxR", "mxr"},
        {"maxG", "mxg"}, {"maxB", "mxb"}, {"inputR", "ipr"}, {"inputG", "ipg"}, {"inputB", "ipb"},
        {"outputR", "opr"}, {"outputG", "opg"}, {"outputB", "opb"},
        {"input3D", "i3"}, {"input3Dx", "i3x"}, {"input3Dy", "i3y"}, {"input3Dz", "i3z"}, {"output3D", "o3"},
        {"output3Dx", "o3x"}, {"output3Dy", "o3y"}, {"output3Dz", "o3z"}, {"input1D", "i1"}, {"output1D", "o1"}};
    return names;
}

// The utilities' tables: the shared one with the outputs and inputs whose
// short name differs between them.
NameTable colorUtilityNamesWith(std::initializer_list<std::pair<const std::string, std::string>> own)
{
    // A copy, since each utility type changes it differently. Assigning through [] both adds a
    // name the shared table lacks and replaces one it has; insert would keep the old short name.
    NameTable names = colorUtilityNames();
    for (const auto &entry : own)
        names[entry.first] = entry.second;
    return names;
}

// Without its own entry, "output" would fall through to the shared names and become "out".
const NameTable &blendColorsNames()
{
    static const NameTable names = colorUtilityNamesWith({{"output", "op"}});
    return names;
}

// "input" replaces the common table's "i" with "ip", which agrees with the channel keys "ipr",
// "ipg" and "ipb" already in that table.
const NameTable &clampNames()
{
    static const NameTable names = colorUtilityNamesWith({{"input", "ip"}, {"output", "op"}});
    return names;
}

// For multiplyDivide, reverse, gammaCorrect, luminance and plusMinusAverage, whose "output" is
// "o"; they keep the common "input" as "i".
const NameTable &plainUtilityNames()
{
    static const NameTable names = colorUtilityNamesWith({{"output", "o"}});
    return names;
}

// Gives the same key, "cme", as "colorManagementEnabled" on a file texture, though the long names
// differ.
const NameTable &colorManagementNames()
{
    static const NameTable names = {{"cmEnabled", "cme"}};
    return names;
}

// "angle" is "a" here and "angl" on an anisotropic shader.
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
    // Targets lie several levels deep, and each level is shortened by itself:
    // "inputTarget[0].inputTargetGroup[1].inputTargetItem[6000].inputPointsTarget" becomes
    // "it[0].itg[1].iti[6000].ipt". "inputGeometry" is missing because the shared names have it,
    // so "input[0].inputGeometry" gives "ip[0].ig".
    static const NameTable names = {
        {"input", "ip"}, {"outputGeometry", "og"}, {"envelope", "en"},
        {"vlist", "vl"}, {"vertex", "vt"}, {"plist", "pl"}, {"controlPoints", "cp"}, {"relativeTweak", "rtw"},
        {"weight", "w"}, {"inputTarget", "it"}, {"inputTargetGroup", "itg"}, {"inputTargetItem", "iti"},
        {"inputGeomTarget", "igt"}, {"inputPointsTarget", "ipt"}, {"inputComponentsTarget", "ict"},
        {"baseWeights", "bw"}, {"targetWeights", "tw"},
    };
    return names;
}

// The last table tried, for known and unknown types alike. An entry here takes effect on each type
// whose own table, and the DAG names where they apply, lack that long name; a type that shortens
// it differently must list it itself, as ramp does with "color".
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
    // "rotate" is "ro" here while a transform's is "r". These types are marked as outside the DAG,
    // so a name missing here goes straight to the shared names and never picks up a transform's.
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

// What a node type adds to the lookup. own points to one of the static tables, or is null when the
// type has none; inDag says whether the DAG names are tried after it.
struct TypeNames {
    const NameTable *own;
    bool inDag;
};

// Gives the tables for a type by its exact name. A new type that is not in the DAG must be listed
// even if its own table is small, since an unlisted one gets the DAG names.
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
        {"phongE", {&phongENames(), false}},
        {"anisotropic", {&anisotropicNames(), false}},
        {"standardSurface", {&standardSurfaceNames(), false}},
        {"openPBRSurface", {&openPBRSurfaceNames(), false}},
        {"aiStandardSurface", {&aiStandardSurfaceNames(), false}},
        {"MaterialXSurface", {&materialXNames(), false}},
        {"MaterialXNode", {&materialXNames(), false}},
        {"file", {&fileTextureNames(), false}},
        {"place2dTexture", {&place2dTextureNames(), false}},
        {"checker", {&checkerNames(), false}},
        {"grid", {&gridNames(), false}},
        {"ramp", {&rampNames(), false}},
        {"noise", {&noiseNames(), false}},
        {"layeredTexture", {&layeredTextureNames(), false}},
        {"remapColor", {&remapColorNames(), false}},
        {"blendColors", {&blendColorsNames(), false}},
        {"clamp", {&clampNames(), false}},
        {"multiplyDivide", {&plainUtilityNames(), false}},
        {"reverse", {&plainUtilityNames(), false}},
        {"gammaCorrect", {&plainUtilityNames(), false}},
        {"luminance", {&plainUtilityNames(), false}},
        {"plusMinusAverage", {&plainUtilityNames(), false}},
        {"colorManagementGlobals", {&colorManagementNames(), false}},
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
    // Transforms are not listed and get their names this way, as does the empty type of a node
    // that is not in the scene. Types the renderer does not know may be DAG nodes too, so the DAG
    // names are allowed for them.
    return it == types.end() ? TypeNames{nullptr, true} : it->second;
}

// Null when the name is absent; otherwise the pointer leads into the table, so it must not be used
// with a temporary one.
const std::string *find(const NameTable &table, const std::string &name)
{
    const auto it = table.find(name);
    return it == table.end() ? nullptr : &it->second;
}

} // namespace

// Gives the short name of a single attribute, without index or dots. The order of the lookups is
// the rule for clashes: the type's own name wins over the DAG's, and that over the shared one.
// Names are compared exactly, with case.
std::string shortAttributeName(const std::string &nodeType, const std::string &name)
{
    if (nodeType.empty()) {
        // A node the file connects to without creating it may be of any
        // type; no long name has two different short names across types.
        for (const NameTable *table : {&meshNames(), &cameraNames(), &polyPrimitiveNames(), &lightNames(),
                                       &animCurveNames(), &groupPartsNames(), &transformGeometryNames(),
                                       &renderGlobalsNames(), &unitConversionNames(), &polySoftEdgeNames(),
                                       &polySmoothFaceNames(), &usdPreviewSurfaceNames(), &deformerNames()}) {
            // The first table with the name decides, so their order counts. A name in none of them
            // goes on below, where the empty type has no own table but does get the DAG names:
            // "translateX" ends as "tx". The UV steps' table is not in this list; with it,
            // "rotate" would become "ro" before the DAG's "r" was tried.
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
    // Short names end here as well, since the tables are keyed by long ones: "tx" stays "tx". So
    // do attributes no table knows, such as a user's own.
    return name;
}

// Shortens a path piece by piece and keeps the indices as written: on a mesh,
// "instObjGroups[0].objectGroups[1]" becomes "iog[0].og[1]". All pieces are looked up under the
// same node type. An empty path gives an empty result.
std::string normalizeAttributePath(const std::string &nodeType, const std::string &path)
{
    std::string out;
    size_t start = 0;
    // The test is <= so that the empty piece after a trailing dot is still taken and the dot
    // survives: "a." stays "a.". After the last piece, start is size + 1, which ends the loop.
    while (start <= path.size()) {
        size_t dot = path.find('.', start);
        if (dot == std::string::npos)
            dot = path.size();
        std::string part = path.substr(start, dot - start);
        std::string index;
        // The index has to come off before the lookup, as the tables hold bare names. Everything
        // from the first bracket on is put back untouched, a range such as "[0:7]" included.
        const size_t bracket = part.find('[');
        if (bracket != std::string::npos) {
            index = part.substr(bracket);
            part.erase(bracket);
        }
        // Tests the result and not the piece count, so a path that begins with a dot loses it.
        if (!out.empty())
            out += '.';
        out += shortAttributeName(nodeType, part) + index;
        start = dot + 1;
    }
    return out;
}

// Drops the one leading colon that marks the root namespace, so ":pCube1" and "pCube1" name the
// same node. Colons further in are part of the name: "chair:pCube1" stays as it is. A lone ":"
// gives an empty name.
std::string nodeNameOf(std::string_view name)
{
    if (!name.empty() && name[0] == ':')
        name.remove_prefix(1);
    return std::string(name);
}

// Splits "node.attribute" at the first dot; later dots belong to the attribute path. For a
// transform, ":pCube1.translateX" gives "pCube1" and "tx". Without a dot, or with nothing before
// it, it fails and leaves both outputs alone.
bool splitPlug(const MayaScene &scene, std::string_view plug, std::string *node, std::string *attribute)
{
    const size_t dot = plug.find('.');
    if (dot == std::string_view::npos || dot == 0)
        return false;
    *node = nodeNameOf(plug.substr(0, dot));
    // The type decides how the attribute is shortened. If the scene does not have the node, the
    // type stays empty and shortAttributeName searches the tables of several types instead.
    const int index = scene.findNode(*node);
    const std::string type = index >= 0 ? scene.nodes[size_t(index)].type : std::string();
    *attribute = normalizeAttributePath(type, std::string(plug.substr(dot + 1)));
    // The name can still be empty here, when only the root colon stood before the dot; both
    // outputs have been written by then.
    return !node->empty();
}

// Reads a relationship from its words: the kind, the node it belongs to, then member plugs, of
// which only the node names are kept, in order and with duplicates. Two words are enough and give
// no members. On failure out may be partly filled, so it should be used only after true.
bool relationshipOf(const MayaScene &scene, const std::vector<std::string_view> &words, Relationship *out)
{
    if (words.size() < 2 || words[1].empty())
        return false;
    out->kind = std::string(words[0]);
    out->node = nodeNameOf(words[1]);
    out->members.clear();
    // Members beyond MaxRelationshipPlugs are left out without failing, which bounds the memory
    // one command can take. A word that is not a plug, by contrast, fails the whole relationship.
    for (size_t i = 2; i < words.size() && out->members.size() < MaxRelationshipPlugs; ++i) {
        std::string node, attribute;
        if (!splitPlug(scene, words[i], &node, &attribute))
            return false;
        out->members.push_back(std::move(node));
    }
    return !out->node.empty();
}

namespace
{

// At most ten digits, so the value is below 10^10 and strtoull cannot overflow its 64 bits. Signs,
// spaces and an empty string are refused, which strtoull would accept.
bool isDigits(const std::string &s)
{
    return !s.empty() && s.size() <= 10 && s.find_first_not_of("0123456789") == std::string::npos;
}

} // namespace

// Finds the key a value is stored under and the bare short name of its last attribute. A range is
// keyed by its first element: on a mesh, "pnts[166:167]" gives the key "pt[166]" and the leaf
// "pt". Paths with a wildcard are refused, as they name no single element.
bool elementValueKey(const std::string &nodeType, const std::string &path, std::string *key, std::string *leaf)
{
    if (path.empty() || path.find('*') != std::string::npos)
        return false;
    const size_t colon = path.find(':');
    if (colon != std::string::npos) {
        // Only "...name[a:b]" at the very end.
        const size_t open = path.rfind('[');
        // open is the last bracket, so a colon before it means a range on an inner level, as in
        // "a[0:1].b[2]", which one starting key could not describe. A range followed by more path,
        // "a[0:1].b", fails on the closing bracket. "a[3].b[0:2]" passes and gives "a[3].b[0]".
        if (open == std::string::npos || colon < open || path.back() != ']'
            || path.find(':', colon + 1) != std::string::npos)
            return false;
        const std::string first = path.substr(open + 1, colon - open - 1);
        const std::string last = path.substr(colon + 1, path.size() - colon - 2);
        // A missing bound, "a[:3]", fails as an empty number, and a range that runs backwards is
        // refused; equal bounds are one element and pass.
        if (!isDigits(first) || !isDigits(last) || std::strtoull(last.c_str(), nullptr, 10) < std::strtoull(first.c_str(), nullptr, 10))
            return false;
        *key = normalizeAttributePath(nodeType, path.substr(0, open + 1) + first + ']');
    } else {
        *key = normalizeAttributePath(nodeType, path);
    }
    // Taken from the shortened key, so the leaf is a short name, the form maxValueNumbers expects.
    // A key without a dot is its own leaf.
    const size_t dot = key->rfind('.');
    *leaf = key->substr(dot == std::string::npos ? 0 : dot + 1);
    const size_t bracket = leaf->find('[');
    if (bracket != std::string::npos)
        leaf->erase(bracket);
    // Empty for a path that ends in a dot or consists of an index alone; key and leaf have been
    // written even so.
    return !leaf->empty();
}

// Says how many numbers one value of the attribute may hold: 4194304 for the arrays listed, 64 for
// the rest. It takes the short name without an index, as elementValueKey gives it in leaf; the
// long "keyTimeValue" would get only 64. The node type is not asked, so a short name listed for
// one type gets the wide limit on all.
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
