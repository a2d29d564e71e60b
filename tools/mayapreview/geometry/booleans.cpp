// polyCBoolOp and polyBoolOp: the volumes of their inputs (.ip[k], placed
// in world space by .im[k]) combined by .op: 1 union, 2 difference (the
// first less the others), 3 intersection. The result is in world space,
// as the shape Maya makes for a boolean sits at the origin.
#include "mayapreview/geometry/operationfamilies.h"

#include "mayapreview/geometry/booleanmesh.h"
#include "mayapreview/geometry/meshedit.h"
#include "mayapreview/math/numericcast.h"
#include "mayapreview/scene/nodevalues.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>

namespace MayaPreview
{

namespace
{

// The corefinement's work grows with the triangles and with the pairs of
// them whose boxes meet; beyond these a boolean is drawn as its input.
const uint64_t MaxTriangles = 60000;
const uint64_t MaxCellsTaken = 2000000;
const uint64_t MaxComparisons = 8000000;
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

// .op as a whole number; anything out of Maya's range reads as 0, which
// names no operation.
int operationOf(const OperationInput &in)
{
    return intInRange(scalar(in.node, "op", 1.0), 0, 1 << 20, 0);
}

using Box = std::array<double, 6>; // min x y z, max x y z

std::vector<Box> faceBoxes(const std::vector<const PolyMesh *> &meshes, const std::vector<Mat4> &matrices)
{
    std::vector<Box> boxes;
    for (size_t i = 0; i < meshes.size(); ++i) {
        const PolyMesh &m = *meshes[i];
        for (size_t f = 0; f < m.faceCount(); ++f) {
            Box b{1e300, 1e300, 1e300, -1e300, -1e300, -1e300};
            for (uint32_t c = m.faceBegin(f); c < m.faceEnd(f); ++c) {
                const Vec3 p = matrices[i].mapPoint(m.point(m.faceVertices[c]));
                b = {std::min(b[0], p.x), std::min(b[1], p.y), std::min(b[2], p.z),
                     std::max(b[3], p.x), std::max(b[4], p.y), std::max(b[5], p.z)};
            }
            boxes.push_back(b);
        }
    }
    return boxes;
}

bool finiteBox(const Box &b)
{
    return std::all_of(b.begin(), b.end(), [](double v) { return std::isfinite(v); });
}

// Pairs of faces, of any inputs, whose boxes meet: the boxes are sorted
// into the cells of a grid about as fine as a face, and the boxes sharing
// a cell compared. False once the cells taken or the comparisons made
// pass their limits, whatever the faces are like.
bool countMeetingFaces(const std::vector<const PolyMesh *> &meshes, const std::vector<Mat4> &matrices,
                       uint64_t *pairs)
{
    *pairs = 0;
    const std::vector<Box> boxes = faceBoxes(meshes, matrices);
    if (boxes.empty())
        return true;
    Box all{1e300, 1e300, 1e300, -1e300, -1e300, -1e300};
    double extents = 0.0;
    for (const Box &b : boxes) {
        if (!finiteBox(b))
            return false;
        for (int a = 0; a < 3; ++a) {
            all[size_t(a)] = std::min(all[size_t(a)], b[size_t(a)]);
            all[size_t(a) + 3] = std::max(all[size_t(a) + 3], b[size_t(a) + 3]);
        }
        extents += std::max({b[3] - b[0], b[4] - b[1], b[5] - b[2]});
    }
    // Cells the size of an average face, but no more than 2^20 a side.
    const double span = std::max({all[3] - all[0], all[4] - all[1], all[5] - all[2], 1e-300});
    const double cell = std::max(extents / double(boxes.size()), span / double(1 << 20));
    const auto cellOf = [&](double v, int axis) { return uint64_t((v - all[size_t(axis)]) / cell); };
    std::vector<std::pair<uint64_t, uint32_t>> taken; // (cell, box)
    uint64_t cells = 0;
    for (uint32_t i = 0; i < boxes.size(); ++i) {
        const Box &b = boxes[i];
        const uint64_t x0 = cellOf(b[0], 0), x1 = cellOf(b[3], 0), y0 = cellOf(b[1], 1), y1 = cellOf(b[4], 1);
        const uint64_t z0 = cellOf(b[2], 2), z1 = cellOf(b[5], 2);
        cells += (x1 - x0 + 1) * (y1 - y0 + 1) * (z1 - z0 + 1);
        if (cells > MaxCellsTaken)
            return false;
        for (uint64_t x = x0; x <= x1; ++x)
            for (uint64_t y = y0; y <= y1; ++y)
                for (uint64_t z = z0; z <= z1; ++z)
                    taken.emplace_back(x << 42 | y << 21 | z, i);
    }
    std::sort(taken.begin(), taken.end());
    uint64_t comparisons = 0;
    for (size_t first = 0; first < taken.size();) {
        size_t last = first;
        while (last < taken.size() && taken[last].first == taken[first].first)
            ++last;
        for (size_t i = first; i < last; ++i) {
            const Box &a = boxes[taken[i].second];
            for (size_t j = i + 1; j < last; ++j) {
                if (++comparisons > MaxComparisons)
                    return false;
                const Box &b = boxes[taken[j].second];
                if (!(b[0] <= a[3] && a[0] <= b[3] && b[1] <= a[4] && a[1] <= b[4] && b[2] <= a[5] && a[2] <= b[5]))
                    continue;
                // Counted in the one cell holding the corner where both begin.
                const uint64_t key = cellOf(std::max(a[0], b[0]), 0) << 42 | cellOf(std::max(a[1], b[1]), 1) << 21
                    | cellOf(std::max(a[2], b[2]), 2);
                if (key == taken[i].first)
                    ++*pairs;
            }
        }
        first = last;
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
    const int op = operationOf(in);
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
    if (!countMeetingFaces(meshes, inputPlacements(in), pairs) || *pairs > MaxMeetingPairs)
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
    const auto operation = BooleanOperation(operationOf(in));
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
