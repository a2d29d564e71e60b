// polyCBoolOp and polyBoolOp: the volumes of their inputs (.ip[k], placed
// in world space by .im[k]) combined by .op: 1 union, 2 difference (the
// first less the others), 3 intersection. The result is in world space,
// as the shape Maya makes for a boolean sits at the origin.
#include "mayapreview/geometry/operationfamilies.h"

#include "mayapreview/geometry/booleanmesh.h"
#include "mayapreview/geometry/meshedit.h"
#include "mayapreview/scene/nodevalues.h"

#include <algorithm>
#include <array>
#include <numeric>

namespace MayaPreview
{

namespace
{

// The corefinement's work grows with the triangles and with the pairs of
// them whose boxes meet; beyond these a boolean is drawn as its input.
const uint64_t MaxTriangles = 60000;
const uint64_t MaxSweepSteps = 8000000;
const uint64_t MaxMeetingPairs = 2000000;
// Bytes per result triangle, generously: its share of points, edges,
// corners and edge flags.
const uint64_t BytesPerTriangle = 96;

uint64_t trianglesOf(const PolyMesh &m)
{
    uint64_t n = 0;
    for (size_t f = 0; f < m.faceCount(); ++f)
        n += m.faceSize(f) >= 3 ? m.faceSize(f) - 2 : 0;
    return n;
}

// Pairs of faces, of any inputs, whose boxes meet, counted by a sweep
// along x that stops once it has taken maxSteps steps; false then.
bool countMeetingFaces(const std::vector<const PolyMesh *> &meshes, const std::vector<Mat4> &matrices,
                       uint64_t maxSteps, uint64_t *pairs)
{
    std::vector<std::array<double, 6>> boxes;
    for (size_t i = 0; i < meshes.size(); ++i) {
        const PolyMesh &m = *meshes[i];
        for (size_t f = 0; f < m.faceCount(); ++f) {
            std::array<double, 6> b{1e300, 1e300, 1e300, -1e300, -1e300, -1e300};
            for (uint32_t c = m.faceBegin(f); c < m.faceEnd(f); ++c) {
                const Vec3 p = matrices[i].mapPoint(m.point(m.faceVertices[c]));
                b = {std::min(b[0], p.x), std::min(b[1], p.y), std::min(b[2], p.z),
                     std::max(b[3], p.x), std::max(b[4], p.y), std::max(b[5], p.z)};
            }
            boxes.push_back(b);
        }
    }
    std::vector<uint32_t> order(boxes.size());
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return boxes[a][0] < boxes[b][0]; });
    uint64_t steps = 0;
    *pairs = 0;
    for (size_t i = 0; i < order.size(); ++i) {
        const std::array<double, 6> &a = boxes[order[i]];
        for (size_t j = i + 1; j < order.size() && boxes[order[j]][0] <= a[3]; ++j) {
            if (++steps > maxSteps)
                return false;
            const std::array<double, 6> &b = boxes[order[j]];
            if (b[1] <= a[4] && a[1] <= b[4] && b[2] <= a[5] && a[2] <= b[5])
                ++*pairs;
        }
    }
    return true;
}

std::vector<const PolyMesh *> inputMeshes(const OperationInput &in)
{
    std::vector<const PolyMesh *> meshes;
    for (const ShapeValue &v : in.inputs) {
        if (v.mesh)
            meshes.push_back(v.mesh.get());
    }
    return meshes;
}

std::vector<Mat4> inputPlacements(const OperationInput &in)
{
    std::vector<Mat4> matrices;
    for (size_t i = 0; i < in.inputs.size(); ++i) {
        if (in.inputs[i].mesh)
            matrices.push_back(i < in.inputMatrices.size() ? in.inputMatrices[i] : Mat4());
    }
    return matrices;
}

// Why a boolean is not worked out, before anything is built; empty when
// it can be. *pairs receives the meeting faces.
std::string refusal(const OperationInput &in, uint64_t *pairs)
{
    *pairs = 0;
    if (!booleansAvailable())
        return "booleans are not built in (CGAL)";
    const int op = int(scalar(in.node, "op", 1.0));
    if (op < 1 || op > 3)
        return "boolean operation " + std::to_string(op) + " is not evaluated";
    const std::vector<const PolyMesh *> meshes = inputMeshes(in);
    if (meshes.size() < 2)
        return "fewer than two input meshes";
    uint64_t triangles = 0;
    for (const PolyMesh *m : meshes)
        triangles += trianglesOf(*m);
    if (triangles > MaxTriangles)
        return "more than " + std::to_string(MaxTriangles) + " triangles";
    if (!countMeetingFaces(meshes, inputPlacements(in), MaxSweepSteps, pairs) || *pairs > MaxMeetingPairs)
        return "too many faces meet";
    return std::string();
}

// Every cut through a pair of meeting faces adds a few triangles.
uint64_t sizeOfBoolean(const OperationInput &in)
{
    uint64_t pairs = 0;
    if (!refusal(in, &pairs).empty())
        return 0;
    uint64_t triangles = 0;
    for (const PolyMesh *m : inputMeshes(in))
        triangles += trianglesOf(*m);
    return (triangles + 6 * pairs) * BytesPerTriangle;
}

bool applyBoolean(const OperationInput &in, ShapeValue *out, std::string *why)
{
    uint64_t pairs = 0;
    *why = refusal(in, &pairs);
    if (!why->empty())
        return false;
    const std::vector<const PolyMesh *> meshes = inputMeshes(in);
    const std::vector<Mat4> matrices = inputPlacements(in);
    std::vector<PolyMesh> placed;
    for (size_t i = 0; i < meshes.size(); ++i) {
        placed.push_back(*meshes[i]);
        transformMesh(&placed.back(), matrices[i]);
    }
    auto mesh = std::make_shared<PolyMesh>();
    const auto operation = BooleanOperation(int(scalar(in.node, "op", 1.0)));
    if (!combineVolumes(placed, operation, mesh.get(), why))
        return false;
    out->mesh = mesh;
    return true;
}

} // namespace

#ifndef MAYAPREVIEW_HAVE_CGAL
bool booleansAvailable()
{
    return false;
}

bool combineVolumes(const std::vector<PolyMesh> &, BooleanOperation, PolyMesh *, std::string *why)
{
    *why = "booleans are not built in (CGAL)";
    return false;
}
#endif

void addBooleanOperations(std::vector<Operation> &table)
{
    for (const char *type : {"polyCBoolOp", "polyBoolOp"})
        table.push_back({type, "ip[]", "im[]", applyBoolean, sizeOfBoolean});
}

} // namespace MayaPreview
