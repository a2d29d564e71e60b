// NURBS history: circles made by makeNurbCircle, surfaces lofted through
// curves, and nurbsTessellate's polygons, which modelling steps go on from.
#include "mayapreview/geometry/operationfamilies.h"

#include "mayapreview/geometry/nurbstessellation.h"
#include "mayapreview/math/numericcast.h"
#include "mayapreview/scene/nodevalues.h"

#include <algorithm>
#include <cmath>

namespace MayaPreview
{

namespace
{

const int MaxCircleSections = 4096;
const size_t MaxLoftCurves = 4096;
const size_t MaxLoftCVs = size_t(1) << 22;

// Position times weight, and the weight, so that interpolating rational
// sections stays exact at every section.
struct Weighted {
    Vec3 p;
    double w;
};

Weighted operator-(const Weighted &a, const Weighted &b) { return {a.p - b.p, a.w - b.w}; }
Weighted operator*(const Weighted &a, double s) { return {a.p * s, a.w * s}; }

// The cubic B-spline basis functions that are not zero at u in span s of
// a textbook knot vector t (NURBS Book A2.2).
void cubicBasis(const std::vector<double> &t, size_t s, double u, double n[4])
{
    double left[4], right[4];
    n[0] = 1.0;
    for (int j = 1; j <= 3; ++j) {
        left[j] = u - t[s + 1 - size_t(j)];
        right[j] = t[s + size_t(j)] - u;
        double saved = 0.0;
        for (int r = 0; r < j; ++r) {
            const double denominator = right[r + 1] + left[j - r];
            const double temp = denominator != 0.0 ? n[r] / denominator : 0.0;
            n[r] = saved + right[r + 1] * temp;
            saved = left[j - r] * temp;
        }
        n[j] = saved;
    }
}

// The CVs of the clamped cubic through points at ascending parameters,
// its second derivative zero at both ends: points.size() + 2 of them, on
// the Maya knots p0 p0 p0 p1 ... p(n-2) p(n-1) p(n-1) p(n-1). Solved as
// the tridiagonal system it is; false where the parameters do not ascend.
bool naturalCubic(const std::vector<double> &params, const std::vector<Weighted> &points, std::vector<Weighted> *cvs)
{
    const size_t n = points.size();
    if (n < 2 || params.size() != n)
        return false;
    for (size_t k = 1; k < n; ++k) {
        if (!(params[k] > params[k - 1]))
            return false;
    }
    std::vector<double> t;
    t.insert(t.end(), 4, params.front());
    t.insert(t.end(), params.begin() + 1, params.end() - 1);
    t.insert(t.end(), 4, params.back());
    // Unknowns Q1 .. Qn (Q0 and Q(n+1) are the end points); row r is
    // a[r] Q(r) + b[r] Q(r+1) + c[r] Q(r+2) = d[r] in unknowns' numbering.
    std::vector<double> a(n, 0.0), b(n, 0.0), c(n, 0.0);
    std::vector<Weighted> d(n, Weighted{{0, 0, 0}, 0});
    const double a0 = params[1] - params[0], b0 = params[std::min<size_t>(2, n - 1)] - params[0];
    // (Q2 - Q1) / b0 = (Q1 - Q0) / a0
    b[0] = 1.0 / a0 + 1.0 / b0;
    c[0] = -1.0 / b0;
    d[0] = points.front() * (1.0 / a0);
    for (size_t k = 1; k + 1 < n; ++k) {
        double basis[4];
        cubicBasis(t, k + 3, params[k], basis);
        // Nonzero at the knot: N(k), N(k+1), N(k+2), unknowns k-1, k, k+1.
        a[k] = basis[0];
        b[k] = basis[1];
        c[k] = basis[2];
        d[k] = points[k];
    }
    const double a1 = params[n - 1] - params[n - 2], b1 = params[n - 1] - params[n >= 3 ? n - 3 : 0];
    // (Q(n+1) - Qn) / a1 = (Qn - Q(n-1)) / b1
    a[n - 1] = -1.0 / b1;
    b[n - 1] = 1.0 / a1 + 1.0 / b1;
    d[n - 1] = points.back() * (1.0 / a1);
    // Thomas's algorithm.
    for (size_t r = 1; r < n; ++r) {
        if (b[r - 1] == 0.0 || !std::isfinite(b[r - 1]))
            return false;
        const double m = a[r] / b[r - 1];
        b[r] -= m * c[r - 1];
        d[r] = d[r] - d[r - 1] * m;
    }
    std::vector<Weighted> q(n);
    if (b[n - 1] == 0.0 || !std::isfinite(b[n - 1]))
        return false;
    q[n - 1] = d[n - 1] * (1.0 / b[n - 1]);
    for (size_t r = n - 1; r-- > 0;)
        q[r] = (d[r] - q[r + 1] * c[r]) * (1.0 / b[r]);
    cvs->clear();
    cvs->push_back(points.front());
    cvs->insert(cvs->end(), q.begin(), q.end());
    cvs->push_back(points.back());
    return true;
}

// The first axis of the plane across a normal: x turned from z onto the
// normal, about z x normal (a normal of -z keeps x).
Vec3 firstAxis(const Vec3 &normal)
{
    const Vec3 z{0, 0, 1}, x{1, 0, 0};
    const Vec3 k = cross(z, normal);
    const double sinA = length(k), cosA = dot(z, normal);
    if (!(sinA > 1e-12))
        return x;
    const Vec3 u = k * (1.0 / sinA);
    return x * cosA + cross(u, x) * sinA + u * (dot(u, x) * (1.0 - cosA));
}

// Maya's circle: CVs counter-clockwise about the normal, the frame's first
// axis the x axis turned the shortest way from z onto the normal; the
// cubic's CVs lie at 6r / (4 + 2 cos(2 pi / sections)) so that the curve
// passes through radius r at its knots, with u = 0 a quarter turn on.
// Checked against a circle Maya stored with normal y (CV 1 on -z).
bool applyMakeNurbCircle(const OperationInput &in, ShapeValue *out, std::string *why)
{
    const SceneNode &n = in.node;
    Vec3 normal = triple(n, "nr", {0, 0, 1});
    const double r = scalar(n, "r", 1.0);
    const int degree = intInRange(scalar(n, "d", 3.0), 1, 7, 3) == 1 ? 1 : 3;
    const int sections = intInRange(scalar(n, "s", 8.0), 1, MaxCircleSections, -1);
    const double sweep = scalar(n, "sw", 2.0 * Pi / in.angleScale) * in.angleScale;
    const Vec3 centre = triple(n, "c", {0, 0, 0});
    if (!(length(normal) > 1e-12) || !std::isfinite(length(normal)) || !std::isfinite(r) || sections < 1
        || !std::isfinite(sweep) || !std::isfinite(length(centre)) || sweep == 0.0) {
        *why = "normal, radius, sections or sweep unusable";
        return false;
    }
    normal = normalized(normal);
    const Vec3 axisX = firstAxis(normal), axisY = cross(normal, axisX);
    const auto at = [&](double angle, double radius) {
        return centre + axisX * (std::cos(angle) * radius) + axisY * (std::sin(angle) * radius);
    };
    auto curve = std::make_shared<NurbsCurve>();
    curve->degree = degree;
    const bool whole = std::fabs(sweep) >= 2.0 * Pi - 1e-9;
    const int s = std::max(sections, whole ? 3 : 1);
    if (whole) {
        const double step = 2.0 * Pi / s * (sweep < 0 ? -1.0 : 1.0);
        curve->form = NurbsForm::Periodic;
        const double radius = degree == 1 ? r : 6.0 * r / (4.0 + 2.0 * std::cos(2.0 * Pi / s));
        // The CV centred on u = 0 sits a quarter turn on.
        const int first = degree == 1 ? 0 : 1;
        for (int i = 0; i < s + degree; ++i)
            curve->cvs.push_back(at(Pi / 2 + (i - first) * step, radius));
        for (int i = 0; i < s + 2 * degree - 1; ++i)
            curve->knots.push_back(double(i - (degree - 1)));
    } else {
        const double step = sweep / s;
        curve->form = NurbsForm::Open;
        if (degree == 1) {
            for (int i = 0; i <= s; ++i)
                curve->cvs.push_back(at(i * step, r));
            for (int i = 0; i <= s; ++i)
                curve->knots.push_back(i);
        } else {
            std::vector<double> params;
            std::vector<Weighted> points, cvs;
            for (int i = 0; i <= s; ++i) {
                params.push_back(i);
                points.push_back({at(i * step, r), 1.0});
            }
            if (!naturalCubic(params, points, &cvs)) {
                *why = "the arc could not be fitted";
                return false;
            }
            for (const Weighted &cv : cvs)
                curve->cvs.push_back(cv.p);
            curve->knots = {0, 0};
            for (int i = 0; i <= s; ++i)
                curve->knots.push_back(i);
            curve->knots.push_back(s);
            curve->knots.push_back(s);
        }
    }
    out->curve = curve;
    return true;
}

uint64_t sizeOfCircle(const OperationInput &in)
{
    const int sections = intInRange(scalar(in.node, "s", 8.0), 1, MaxCircleSections, 8);
    return uint64_t(sections + 8) * 64 + 256;
}

// Whether every curve has the first's degree, form and knots (up to a
// shift and scale of the parameter), as a uniform loft needs.
bool compatibleCurves(const std::vector<NurbsCurve> &curves)
{
    const NurbsCurve &first = curves.front();
    const std::pair<double, double> r0 = parameterRange(first.knots, first.degree, first.cvs.size());
    for (const NurbsCurve &c : curves) {
        if (c.degree != first.degree || c.cvs.size() != first.cvs.size() || c.knots.size() != first.knots.size())
            return false;
        const std::pair<double, double> r = parameterRange(c.knots, c.degree, c.cvs.size());
        const double scale = (r0.second - r0.first) / (r.second - r.first);
        for (size_t i = 0; i < c.knots.size(); ++i) {
            const double k = r0.first + (c.knots[i] - r.first) * scale;
            if (std::fabs(k - first.knots[i]) > 1e-6 * (1.0 + std::fabs(first.knots[i])))
                return false;
        }
    }
    return true;
}

// loft: a surface through the section curves (.ic[], in world space),
// u across the sections at 0, 1, 2 ... (uniform) or at their mean CV
// distances, degree 1 or cubic with natural ends; v along the curves. With
// .rsn Maya swaps u and v, which turns the normals over.
bool applyLoft(const OperationInput &in, ShapeValue *out, std::string *why)
{
    std::vector<NurbsCurve> curves;
    for (size_t i = 0; i < in.inputs.size(); ++i) {
        if (!in.inputs[i].curve || !isUsable(*in.inputs[i].curve))
            continue;
        const Mat4 m = i < in.inputMatrices.size() ? in.inputMatrices[i] : Mat4();
        curves.push_back(transformedCurve(*in.inputs[i].curve, m));
    }
    if (curves.size() < 2) {
        *why = "fewer than two curves";
        return false;
    }
    if (curves.size() > MaxLoftCurves || curves.size() * curves.front().cvs.size() > MaxLoftCVs) {
        *why = "too many curves";
        return false;
    }
    if (!compatibleCurves(curves)) {
        *why = "curves of differing degree or knots";
        return false;
    }
    const size_t sections = curves.size(), count = curves.front().cvs.size();
    const auto weighted = [](const NurbsCurve &c, size_t k) {
        const double w = c.weights.empty() ? 1.0 : c.weights[k];
        return Weighted{c.cvs[k] * w, w};
    };
    std::vector<double> params(sections, 0.0);
    const bool uniform = scalar(in.node, "u", 0.0) != 0.0;
    for (size_t i = 1; i < sections; ++i) {
        double step = 1.0;
        if (!uniform) {
            double sum = 0.0;
            for (size_t k = 0; k < count; ++k)
                sum += length(curves[i].cvs[k] - curves[i - 1].cvs[k]);
            step = sum / double(count);
        }
        params[i] = params[i - 1] + (step > 1e-12 && std::isfinite(step) ? step : 1.0);
    }
    const int wanted = intInRange(scalar(in.node, "d", 3.0), 1, 7, 3);
    const int degree = wanted == 1 || sections == 2 ? 1 : 3;
    const size_t rows = degree == 1 ? sections : sections + 2;
    std::vector<Weighted> grid(rows * count); // [row * count + k]
    std::vector<Weighted> column(sections), cvs;
    for (size_t k = 0; k < count; ++k) {
        for (size_t i = 0; i < sections; ++i)
            column[i] = weighted(curves[i], k);
        if (degree == 1) {
            cvs = column;
        } else if (!naturalCubic(params, column, &cvs)) {
            *why = "the sections could not be interpolated";
            return false;
        }
        for (size_t r = 0; r < rows; ++r)
            grid[r * count + k] = cvs[r];
    }
    std::vector<double> acrossKnots;
    if (degree == 1) {
        acrossKnots = params;
    } else {
        acrossKnots.insert(acrossKnots.end(), 3, params.front());
        acrossKnots.insert(acrossKnots.end(), params.begin() + 1, params.end() - 1);
        acrossKnots.insert(acrossKnots.end(), 3, params.back());
    }
    const NurbsCurve &along = curves.front();
    const bool rational = std::any_of(curves.begin(), curves.end(), [](const NurbsCurve &c) { return !c.weights.empty(); });
    const bool swap = scalar(in.node, "rsn", 0.0) != 0.0;
    auto s = std::make_shared<NurbsSurface>();
    s->degreeU = swap ? along.degree : degree;
    s->degreeV = swap ? degree : along.degree;
    s->formU = swap ? along.form : NurbsForm::Open;
    s->formV = swap ? NurbsForm::Open : along.form;
    s->knotsU = swap ? along.knots : acrossKnots;
    s->knotsV = swap ? acrossKnots : along.knots;
    s->countU = int(swap ? count : rows);
    s->countV = int(swap ? rows : count);
    s->cvs.resize(rows * count);
    if (rational)
        s->weights.resize(rows * count);
    for (size_t r = 0; r < rows; ++r) {
        for (size_t k = 0; k < count; ++k) {
            const Weighted &q = grid[r * count + k];
            const size_t at = swap ? k * rows + r : r * count + k;
            const double w = q.w != 0.0 ? q.w : 1.0;
            s->cvs[at] = q.p * (1.0 / w);
            if (rational)
                s->weights[at] = w;
        }
    }
    out->surface = s;
    return true;
}

uint64_t sizeOfLoft(const OperationInput &in)
{
    uint64_t cvs = 0;
    for (const ShapeValue &v : in.inputs) {
        if (v.curve)
            cvs += v.curve->cvs.size() + 4;
    }
    return cvs * 2 * (sizeof(Vec3) + sizeof(double)) * 2 + 1024;
}

// nurbsTessellate: the surface (.is) as polygons (.op).
bool applyNurbsTessellate(const OperationInput &in, ShapeValue *out, std::string *why)
{
    if (in.inputs.empty() || !in.inputs.front().surface) {
        *why = "no input surface";
        return false;
    }
    const NurbsSurface &s = *in.inputs.front().surface;
    std::shared_ptr<PolyMesh> mesh = tessellate(s, tessellateNodeSettings(in.node, s), why);
    if (!mesh)
        return false;
    out->mesh = mesh;
    return true;
}

uint64_t sizeOfTessellation(const OperationInput &in)
{
    if (in.inputs.empty() || !in.inputs.front().surface)
        return 0;
    const NurbsSurface &s = *in.inputs.front().surface;
    if (!isUsable(s))
        return 0;
    return tessellationBytes(s, tessellateNodeSettings(in.node, s));
}

// Maya's knots of a clamped direction of the given spans: 0 repeated
// degree times, 1 .. spans - 1, spans repeated degree times.
std::vector<double> clampedKnots(int degree, int spans)
{
    std::vector<double> knots(size_t(degree), 0.0);
    for (int i = 1; i < spans; ++i)
        knots.push_back(i);
    knots.insert(knots.end(), size_t(degree), double(spans));
    return knots;
}

// Where CV i of a clamped direction sits along it, as a share of the
// whole: its Greville abscissa, which places CVs on a straight line so
// that the parameter runs evenly along it.
double grevilleShare(const std::vector<double> &knots, int degree, size_t i)
{
    double sum = 0.0;
    for (int j = 0; j < degree; ++j)
        sum += knots[std::min(i + size_t(j), knots.size() - 1)];
    return sum / degree / knots.back();
}

// A surface of revolution about an axis: u along a profile given as CVs
// of (distance from the axis, height), v round the axis as Maya's circle
// of the given sections, so that the surface meets the revolved profile
// at every knot round it.
std::shared_ptr<NurbsSurface> revolved(const std::vector<std::pair<double, double>> &profile, int degreeU,
                                       std::vector<double> knotsU, const Vec3 &axis, const Vec3 &pivot, int sections)
{
    const Vec3 a = normalized(axis), x = firstAxis(a), y = cross(a, x);
    auto s = std::make_shared<NurbsSurface>();
    s->degreeU = degreeU;
    s->degreeV = 3;
    s->formU = NurbsForm::Open;
    s->formV = NurbsForm::Periodic;
    s->knotsU = std::move(knotsU);
    for (int i = 0; i < sections + 5; ++i)
        s->knotsV.push_back(double(i - 2));
    s->countU = int(profile.size());
    s->countV = sections + 3;
    const double scale = 6.0 / (4.0 + 2.0 * std::cos(2.0 * Pi / sections));
    const double step = 2.0 * Pi / sections;
    for (const std::pair<double, double> &p : profile) {
        for (int k = 0; k < sections + 3; ++k) {
            const double angle = Pi / 2 + (k - 1) * step;
            s->cvs.push_back(pivot + a * p.second + x * (std::cos(angle) * p.first * scale)
                             + y * (std::sin(angle) * p.first * scale));
        }
    }
    return s;
}

bool revolutionInputs(const OperationInput &in, Vec3 *axis, Vec3 *pivot, double *radius, int *sections, int *spans,
                      std::string *why)
{
    *axis = triple(in.node, "ax", {0, 1, 0});
    *pivot = triple(in.node, "p", {0, 0, 0});
    *radius = scalar(in.node, "r", 1.0);
    *sections = intInRange(scalar(in.node, "s", 8.0), 3, MaxCircleSections, -1);
    *spans = intInRange(scalar(in.node, "nsp", 1.0), 1, MaxCircleSections, -1);
    if (!(length(*axis) > 1e-12) || !std::isfinite(length(*axis)) || !std::isfinite(length(*pivot))
        || !std::isfinite(*radius) || *sections < 0 || *spans < 0) {
        *why = "axis, radius, sections or spans unusable";
        return false;
    }
    return true;
}

// makeNurbSphere: u from the pole at -axis to the one at +axis in .nsp
// spans (a cubic through the half circle's points), v round in .s
// sections; the sweeps are taken as whole.
bool applyMakeNurbSphere(const OperationInput &in, ShapeValue *out, std::string *why)
{
    Vec3 axis, pivot;
    double radius = 1.0;
    int sections = 8, spans = 4;
    if (!revolutionInputs(in, &axis, &pivot, &radius, &sections, &spans, why))
        return false;
    spans = intInRange(scalar(in.node, "nsp", 4.0), 2, MaxCircleSections, 4);
    std::vector<double> params;
    std::vector<Weighted> points, cvs;
    for (int i = 0; i <= spans; ++i) {
        const double angle = -Pi / 2 + Pi * i / spans;
        params.push_back(i);
        points.push_back({{std::cos(angle) * radius, std::sin(angle) * radius, 0}, 1.0});
    }
    if (!naturalCubic(params, points, &cvs)) {
        *why = "the profile could not be fitted";
        return false;
    }
    std::vector<std::pair<double, double>> profile;
    for (const Weighted &cv : cvs)
        profile.emplace_back(std::fabs(cv.p.x) < 1e-12 ? 0.0 : cv.p.x, cv.p.y);
    out->surface = revolved(profile, 3, clampedKnots(3, spans), axis, pivot, sections);
    return true;
}

// makeNurbCylinder: u along the axis over .hr * .r, centred on the pivot,
// in .nsp spans of degree .d; v round in .s sections.
bool applyMakeNurbCylinder(const OperationInput &in, ShapeValue *out, std::string *why)
{
    Vec3 axis, pivot;
    double radius = 1.0;
    int sections = 8, spans = 1;
    if (!revolutionInputs(in, &axis, &pivot, &radius, &sections, &spans, why))
        return false;
    const double height = scalar(in.node, "hr", 2.0) * radius;
    const int degree = intInRange(scalar(in.node, "d", 3.0), 1, 7, 3) == 1 ? 1 : 3;
    if (!std::isfinite(height)) {
        *why = "height unusable";
        return false;
    }
    const std::vector<double> knots = clampedKnots(degree, spans);
    std::vector<std::pair<double, double>> profile;
    for (size_t i = 0; i < size_t(spans + degree); ++i)
        profile.emplace_back(radius, (grevilleShare(knots, degree, i) - 0.5) * height);
    out->surface = revolved(profile, degree, knots, axis, pivot, sections);
    return true;
}

// makeNurbPlane: .w wide, .lr * .w long, centred on the pivot across the
// axis; .u and .v patches of degree .d.
bool applyMakeNurbPlane(const OperationInput &in, ShapeValue *out, std::string *why)
{
    const Vec3 axis = triple(in.node, "ax", {0, 1, 0}), pivot = triple(in.node, "p", {0, 0, 0});
    const double width = scalar(in.node, "w", 1.0), lengthRatio = scalar(in.node, "lr", 1.0);
    const int degree = intInRange(scalar(in.node, "d", 3.0), 1, 7, 3) == 1 ? 1 : 3;
    const int patchesU = intInRange(scalar(in.node, "u", 1.0), 1, MaxCircleSections, -1);
    const int patchesV = intInRange(scalar(in.node, "v", 1.0), 1, MaxCircleSections, -1);
    if (!(length(axis) > 1e-12) || !std::isfinite(length(axis)) || !std::isfinite(length(pivot))
        || !std::isfinite(width * lengthRatio) || patchesU < 0 || patchesV < 0
        || uint64_t(patchesU + degree) * uint64_t(patchesV + degree) > MaxLoftCVs) {
        *why = "axis, size or patches unusable";
        return false;
    }
    const Vec3 a = normalized(axis), x = firstAxis(a), y = cross(a, x);
    auto s = std::make_shared<NurbsSurface>();
    s->degreeU = s->degreeV = degree;
    s->knotsU = clampedKnots(degree, patchesU);
    s->knotsV = clampedKnots(degree, patchesV);
    s->countU = patchesU + degree;
    s->countV = patchesV + degree;
    for (int i = 0; i < s->countU; ++i) {
        for (int j = 0; j < s->countV; ++j) {
            const double su = grevilleShare(s->knotsU, degree, size_t(i)) - 0.5;
            const double sv = grevilleShare(s->knotsV, degree, size_t(j)) - 0.5;
            s->cvs.push_back(pivot + x * (su * width) + y * (sv * width * lengthRatio));
        }
    }
    out->surface = s;
    return true;
}

uint64_t sizeOfPrimitiveSurface(const OperationInput &in)
{
    const uint64_t s = uint64_t(intInRange(scalar(in.node, "s", 8.0), 1, MaxCircleSections, 8)) + 8;
    const uint64_t spans = uint64_t(intInRange(scalar(in.node, "nsp", 4.0), 1, MaxCircleSections, 4)) + 8;
    const uint64_t u = uint64_t(intInRange(scalar(in.node, "u", 1.0), 1, MaxCircleSections, 1)) + 8;
    const uint64_t v = uint64_t(intInRange(scalar(in.node, "v", 1.0), 1, MaxCircleSections, 1)) + 8;
    return (std::max(s * spans, u * v) * sizeof(Vec3)) + 1024;
}

} // namespace

void addNurbsOperations(std::vector<Operation> &table)
{
    table.push_back({"makeNurbCircle", "", "", applyMakeNurbCircle, sizeOfCircle});
    table.push_back({"loft", "ic[]", "ic[]", applyLoft, sizeOfLoft});
    table.push_back({"nurbsTessellate", "is", "", applyNurbsTessellate, sizeOfTessellation});
    table.push_back({"makeNurbSphere", "", "", applyMakeNurbSphere, sizeOfPrimitiveSurface});
    table.push_back({"makeNurbCylinder", "", "", applyMakeNurbCylinder, sizeOfPrimitiveSurface});
    table.push_back({"makeNurbPlane", "", "", applyMakeNurbPlane, sizeOfPrimitiveSurface});
}

} // namespace MayaPreview
