#include "mayapreview/geometry/nurbstessellation.h"

#include "mayapreview/math/numericcast.h"
#include "mayapreview/scene/nodevalues.h"

#include <algorithm>
#include <cmath>

namespace MayaPreview
{

namespace
{

// Samples per direction and in all; beyond these a file asks for more
// polygons than any preview draws.
const int MaxSegmentsPerSpan = 256;
const size_t MaxSamples = 1 << 16;
const uint64_t MaxVertices = uint64_t(1) << 22;

size_t spanCount(const std::vector<double> &knots, int degree, size_t cvCount)
{
    return spanEnds(knots, degree, cvCount).size() - 1;
}

uint64_t sampleCount(const std::vector<double> &knots, int degree, size_t cvCount, NurbsForm form, SampleMode mode,
                     int number)
{
    const uint64_t segments = mode == SampleMode::ControlPoints ? cvCount - 1
        : mode == SampleMode::PerSpan                           ? spanCount(knots, degree, cvCount) * uint64_t(number)
                                                                : uint64_t(number);
    return form == NurbsForm::Open ? segments + 1 : segments;
}

// The quads of a sampled surface: countU x countV cells, cell (i, j)
// between samples i, i + 1 in u and j, j + 1 in v, a closed direction
// coming back to sample 0.
struct GridCells {
    size_t countU, countV; // cells
    size_t samplesU, samplesV;
    size_t sample(size_t i, size_t j) const { return (i % samplesU) * samplesV + (j % samplesV); }
};

// How Maya's general tessellator numbers what it makes, worked out from
// its output (a lofted surface of 24 x 18 quads exported by Maya, every
// vertex and face in place): the range of cells is halved across its
// longer side (v on a tie), the lower half first; halving numbers the two
// new samples on the cut, for a cut across u the one at v0 first, for a
// cut across v the one at u1 first unless the region lies above an
// earlier cut across v, then the one on the side whose lower corner
// (u0, v0) or (u1, v0) was numbered first (a loft of 39 x 3 quads, its
// region u 0-2, v 1-3, numbers (2, 2) before (0, 2)). Each halving makes the cell
// at the far corner (u1 - 1, v1 - 1) of the upper half at once; a single
// cell is made when it is reached, unless made already. The corners
// (u0, v0), (u0, v1), (u1, v0), (u1, v1) come first.
void mayaGeneralOrder(const GridCells &cells, std::vector<size_t> *order, std::vector<size_t> *faces)
{
    const size_t unnumbered = size_t(-1);
    std::vector<size_t> rank(cells.samplesU * cells.samplesV, unnumbered);
    std::vector<char> made(cells.countU * cells.countV, 0);
    order->reserve(rank.size());
    faces->reserve(made.size());
    const auto number = [&](size_t i, size_t j) {
        const size_t k = cells.sample(i, j);
        if (rank[k] == unnumbered) {
            rank[k] = order->size();
            order->push_back(k);
        }
    };
    const auto make = [&](size_t i, size_t j) {
        const size_t k = i * cells.countV + j;
        if (!made[k]) {
            made[k] = 1;
            faces->push_back(k);
        }
    };
    struct Region {
        size_t u0, u1, v0, v1;
        bool aboveCut;
    };
    number(0, 0);
    number(0, cells.countV);
    number(cells.countU, 0);
    number(cells.countU, cells.countV);
    // Depth first, the lower half ahead of the upper.
    std::vector<Region> stack{{0, cells.countU, 0, cells.countV, false}};
    while (!stack.empty()) {
        const Region r = stack.back();
        stack.pop_back();
        const size_t du = r.u1 - r.u0, dv = r.v1 - r.v0;
        if (du == 1 && dv == 1) {
            make(r.u0, r.v0);
            continue;
        }
        Region lower = r, upper = r;
        if (du > dv || dv == 1) {
            const size_t um = r.u0 + du / 2;
            number(um, r.v0);
            number(um, r.v1);
            lower.u1 = um;
            upper.u0 = um;
        } else {
            const size_t vm = r.v0 + dv / 2;
            if (r.aboveCut && rank[cells.sample(r.u0, r.v0)] < rank[cells.sample(r.u1, r.v0)]) {
                number(r.u0, vm);
                number(r.u1, vm);
            } else {
                number(r.u1, vm);
                number(r.u0, vm);
            }
            lower.v1 = vm;
            upper.v0 = vm;
            upper.aboveCut = true;
        }
        make(upper.u1 - 1, upper.v1 - 1);
        stack.push_back(upper);
        stack.push_back(lower);
    }
}

} // namespace

std::vector<double> sampleParameters(const std::vector<double> &knots, int degree, size_t cvCount, NurbsForm form,
                                     SampleMode mode, int number)
{
    number = std::clamp(number, 1, MaxSegmentsPerSpan);
    std::vector<double> out;
    if (sampleCount(knots, degree, cvCount, form, mode, number) > MaxSamples)
        return out;
    const std::pair<double, double> range = parameterRange(knots, degree, cvCount);
    if (mode == SampleMode::PerSpan) {
        const std::vector<double> ends = spanEnds(knots, degree, cvCount);
        for (size_t s = 0; s + 1 < ends.size(); ++s) {
            for (int k = 0; k < number; ++k)
                out.push_back(ends[s] + (ends[s + 1] - ends[s]) * k / number);
        }
        out.push_back(ends.back());
    } else {
        // The CV format places a sample at each CV's Greville abscissa.
        const size_t segments = mode == SampleMode::ControlPoints ? cvCount - 1 : size_t(number);
        for (size_t k = 0; k <= segments; ++k) {
            double u = range.first + (range.second - range.first) * double(k) / double(segments);
            if (mode == SampleMode::ControlPoints) {
                double sum = 0.0;
                for (int j = 0; j < degree; ++j)
                    sum += knots[std::min(k + size_t(j), knots.size() - 1)];
                u = std::clamp(sum / degree, range.first, range.second);
            }
            out.push_back(u);
        }
    }
    if (form != NurbsForm::Open && out.size() > 1)
        out.pop_back();
    return out;
}

uint64_t tessellationBytes(const NurbsSurface &s, const TessellationSettings &settings)
{
    if (!isUsable(s))
        return 0;
    const uint64_t nu = sampleCount(s.knotsU, s.degreeU, size_t(s.countU), s.formU, settings.modeU,
                                    std::clamp(settings.numberU, 1, MaxSegmentsPerSpan));
    const uint64_t nv = sampleCount(s.knotsV, s.degreeV, size_t(s.countV), s.formV, settings.modeV,
                                    std::clamp(settings.numberV, 1, MaxSegmentsPerSpan));
    // Counts beyond the limits are refused by tessellate before it builds.
    const uint64_t vertices = std::min<uint64_t>(nu, MaxSamples) * std::min<uint64_t>(nv, MaxSamples);
    // Points, and per face (two with triangles) its corners, edges and
    // their lists.
    return vertices * (12 + 8) + vertices * (settings.triangles ? 2 : 1) * 96 + 1024;
}

std::shared_ptr<PolyMesh> tessellate(const NurbsSurface &s, const TessellationSettings &settings, std::string *why)
{
    if (!isUsable(s)) {
        *why = "the surface's sizes do not agree";
        return nullptr;
    }
    const std::vector<double> us = sampleParameters(s.knotsU, s.degreeU, size_t(s.countU), s.formU, settings.modeU,
                                                    settings.numberU);
    const std::vector<double> vs = sampleParameters(s.knotsV, s.degreeV, size_t(s.countV), s.formV, settings.modeV,
                                                    settings.numberV);
    if (us.size() < 2 || vs.size() < 2 || uint64_t(us.size()) * vs.size() > MaxVertices) {
        *why = "too many or too few polygons asked for";
        return nullptr;
    }
    const std::vector<Vec3> grid = surfaceGrid(s, us, vs);
    const bool closedU = s.formU != NurbsForm::Open, closedV = s.formV != NurbsForm::Open;
    const size_t nu = us.size(), nv = vs.size();
    const GridCells cells{closedU ? nu : nu - 1, closedV ? nv : nv - 1, nu, nv};
    std::vector<uint32_t> numbers;
    std::vector<size_t> order;
    std::vector<size_t> faces;
    if (settings.mayaOrder) {
        mayaGeneralOrder(cells, &order, &faces);
    } else {
        for (size_t k = 0; k < grid.size(); ++k)
            order.push_back(k);
        for (size_t k = 0; k < cells.countU * cells.countV; ++k)
            faces.push_back(k);
    }
    numbers.assign(grid.size(), 0);
    PolyMeshBuilder b;
    b.reservePoints(grid.size());
    for (size_t k = 0; k < order.size(); ++k) {
        numbers[order[k]] = uint32_t(k);
        b.addPoint(grid[order[k]]);
    }
    for (size_t cell : faces) {
        const size_t i = cell / cells.countV, j = cell % cells.countV;
        const uint32_t quad[4] = {numbers[cells.sample(i, j)], numbers[cells.sample(i + 1, j)],
                                  numbers[cells.sample(i + 1, j + 1)], numbers[cells.sample(i, j + 1)]};
        if (settings.triangles) {
            const uint32_t first[3] = {quad[0], quad[1], quad[2]}, second[3] = {quad[0], quad[2], quad[3]};
            b.addFace(first, 3);
            b.addFace(second, 3);
        } else {
            b.addFace(quad, 4);
        }
    }
    auto mesh = std::make_shared<PolyMesh>(b.take());
    if (mesh->faceCount() == 0) {
        *why = "no polygons";
        return nullptr;
    }
    return mesh;
}

TessellationSettings tessellateNodeSettings(const SceneNode &n, const NurbsSurface &s)
{
    TessellationSettings t;
    const int format = intInRange(scalar(n, "f", 2.0), 0, 3, 2);
    t.triangles = intInRange(scalar(n, "pt", 0.0), 0, 1, 0) == 0;
    t.mayaOrder = format == 2;
    if (format == 3) {
        t.modeU = t.modeV = SampleMode::ControlPoints;
        return t;
    }
    if (format == 0) {
        // A polygon count spread evenly over the spans.
        const double count = std::clamp(scalar(n, "pc", 200.0), 1.0, 1e7) / (t.triangles ? 2.0 : 1.0);
        const double spans = double(spanCount(s.knotsU, s.degreeU, size_t(s.countU)))
            * double(spanCount(s.knotsV, s.degreeV, size_t(s.countV)));
        const int perSpan = intInRange(std::round(std::sqrt(count / std::max(spans, 1.0))), 1, MaxSegmentsPerSpan, 1);
        t.numberU = t.numberV = perSpan;
        return t;
    }
    // The general format (and the standard fit, whose chord heights are
    // not measured here) by its types and numbers.
    const auto modeOf = [](double v) {
        const int m = intInRange(v, 1, 4, 3);
        return m == 1 ? SampleMode::PerSurface3D : m == 2 ? SampleMode::PerSurface : SampleMode::PerSpan;
    };
    t.modeU = modeOf(scalar(n, "ut", 3.0));
    t.modeV = modeOf(scalar(n, "vt", 3.0));
    t.numberU = intInRange(scalar(n, "un", 3.0), 1, MaxSegmentsPerSpan, 3);
    t.numberV = intInRange(scalar(n, "vn", 3.0), 1, MaxSegmentsPerSpan, 3);
    return t;
}

TessellationSettings renderSettings(const SceneNode &shape)
{
    TessellationSettings t;
    t.triangles = false;
    if (scalar(shape, "uet", 0.0) != 0.0 || shape.attribute("mu") || shape.attribute("nu")) {
        const auto modeOf = [](double v) {
            const int m = intInRange(v, 1, 4, 3);
            return m == 1 ? SampleMode::PerSurface3D : m == 2 ? SampleMode::PerSurface : SampleMode::PerSpan;
        };
        t.modeU = modeOf(scalar(shape, "mu", 3.0));
        t.modeV = modeOf(scalar(shape, "mv", 3.0));
        t.numberU = intInRange(scalar(shape, "nu", 3.0), 1, MaxSegmentsPerSpan, 3);
        t.numberV = intInRange(scalar(shape, "nv", 3.0), 1, MaxSegmentsPerSpan, 3);
        return t;
    }
    // Without explicit settings Maya refines by curvature; a handful of
    // segments per span draws a sphere's or a loft's outline closely.
    t.numberU = t.numberV = 6;
    return t;
}

} // namespace MayaPreview
