/*
 * Translates the numeric type id of a built-in node into the name that Maya ASCII scenes use. The
 * pairs sit in one constant table ordered by id, and the lookup is a binary search over it. A
 * compile-time check guards that order, since a binary search over unsorted rows could miss ids
 * that are present. There is no changeable state, so the lookup needs no setup call.
 */
#include "mayapreview/binary/mayatypeids.h"

#include "mayapreview/binary/iffreader.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

namespace MayaPreview
{

namespace
{

// Both members are plain constants, so the whole table can be constexpr and tableIsSorted() can
// read it while compiling.
struct TypeId {
    uint32_t id;
    const char *name;
};

// Only ids seen in scenes saved by Maya are listed: an id that is guessed
// wrong would draw a node as something it is not. Sorted by id.
constexpr TypeId Table[] = {
    {fourCC("APBL"), "pairBlend"},
    {fourCC("CRCS"), "createColorSet"},
    {fourCC("DCAM"), "camera"},
    {fourCC("DECT"), "deleteComponent"},
    {fourCC("DIRL"), "directionalLight"},
    {fourCC("DMSH"), "mesh"},
    {fourCC("DMTI"), "materialInfo"},
    {fourCC("DPAR"), "parentConstraint"},
    {fourCC("DPLM"), "displayLayerManager"},
    {fourCC("DSPL"), "displayLayer"},
    {fourCC("DUNT"), "unitConversion"},
    {fourCC("FCLH"), "clusterHandle"},
    {fourCC("FCLS"), "cluster"},
    {fourCC("FMPT"), "tweak"},
    {fourCC("FPOS"), "dagPose"},
    {fourCC("FSCL"), "skinCluster"},
    {fourCC("GPID"), "groupId"},
    {fourCC("GRPP"), "groupParts"},
    {fourCC("JOIN"), "joint"},
    {fourCC("NCRC"), "makeNurbCircle"},
    {fourCC("NCRV"), "nurbsCurve"},
    {fourCC("OBST"), "objectSet"},
    {fourCC("PAPP"), "polyAppend"},
    {fourCC("PAVV"), "polyAverageVertex"},
    {fourCC("PBRE"), "polyBridgeEdge"},
    {fourCC("PCHI"), "polyChipOff"},
    {fourCC("PCLO"), "polyCloseBorder"},
    {fourCC("PCOE"), "polyCollapseEdge"},
    {fourCC("PCON"), "polyCone"},
    {fourCC("PCRE"), "polyCreateFace"},
    {fourCC("PCTA"), "animCurveTA"},
    {fourCC("PCTL"), "animCurveTL"},
    {fourCC("PCTU"), "animCurveTU"},
    {fourCC("PCUB"), "polyCube"},
    {fourCC("PCYL"), "polyCylinder"},
    {fourCC("PCYP"), "polyCylProj"},
    {fourCC("PDEE"), "polyDelEdge"},
    {fourCC("PEXE"), "polyExtrudeEdge"},
    {fourCC("PEXF"), "polyExtrudeFace"},
    {fourCC("PMEE"), "polyMergeEdge"},
    {fourCC("PMES"), "polyPlane"},
    {fourCC("PMIR"), "polyMirror"},
    {fourCC("PMOE"), "polyMoveEdge"},
    {fourCC("PMVE"), "polyMergeVert"},
    {fourCC("PNOR"), "polyNormal"},
    {fourCC("PPIP"), "polyPipe"},
    {fourCC("PPLP"), "polyPlanarProj"},
    {fourCC("PPRI"), "polyPrism"},
    {fourCC("PPYR"), "polyPyramid"},
    {fourCC("PSDM"), "poseInterpolatorManager"},
    {fourCC("PSEP"), "polySeparate"},
    {fourCC("PSMF"), "polySmoothFace"},
    {fourCC("PSPH"), "polySphere"},
    {fourCC("PSPL"), "polySplit"},
    {fourCC("PSPP"), "polySphProj"},
    {fourCC("PSPR"), "polySplitRing"},
    {fourCC("PTOR"), "polyTorus"},
    {fourCC("PTRI"), "polyTriangulate"},
    {fourCC("PTUV"), "polyTweakUV"},
    {fourCC("PTWK"), "polyTweak"},
    {fourCC("PUNI"), "polyUnite"},
    {fourCC("RBLN"), "blinn"},
    {fourCC("RLAM"), "lambert"},
    {fourCC("RLLK"), "lightLinker"},
    {fourCC("RNDL"), "renderLayer"},
    {fourCC("RNLM"), "renderLayerManager"},
    {fourCC("RPHO"), "phong"},
    {fourCC("RPL2"), "place2dTexture"},
    {fourCC("RTFT"), "file"},
    {fourCC("SCRP"), "script"},
    {fourCC("SDML"), "shapeEditorManager"},
    {fourCC("SHAD"), "shadingEngine"},
    {fourCC("STDS"), "standardSurface"},
    {fourCC("TGEO"), "transformGeometry"},
    {fourCC("UNKN"), "unknown"},
    {fourCC("XFRM"), "transform"},
};

// Compares neighbouring rows with a strict less-than, so a repeated id fails as well as one out of
// order. A row added in the wrong place therefore stops the build.
constexpr bool tableIsSorted()
{
    for (size_t i = 1; i < std::size(Table); ++i) {
        if (!(Table[i - 1].id < Table[i].id))
            return false;
    }
    return true;
}
static_assert(tableIsSorted(), "the lookup needs the type table sorted by id");

} // namespace

// The result points at a string literal, so it stays valid for the whole run and must not be
// freed. Test it for nullptr before building a std::string from it.
const char *builtInNodeType(uint32_t id)
{
    const auto it = std::lower_bound(std::begin(Table), std::end(Table), id,
                                     [](const TypeId &t, uint32_t v) { return t.id < v; });
    // An id that is not listed still lands somewhere: one between PTWK and PUNI stops at the PUNI
    // row, and one above XFRM stops at the end. The end test comes first because there is no row
    // to read there; the equality test then turns a near miss into nullptr.
    return it != std::end(Table) && it->id == id ? it->name : nullptr;
}

} // namespace MayaPreview
