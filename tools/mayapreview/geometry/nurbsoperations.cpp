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
    // x turned from z onto the normal: Rodrigues about z x normal (a
    // normal of -z keeps x).
    const Vec3 z{0, 0, 1}, x{1, 0, 0};
    Vec3 axisX = x;
    const Vec3 k = cross(z, normal);
    const double sinA = length(k), cosA = dot(z, normal);
    if (sinA > 1e-12) {
        const Vec3 u = k * (1.0 / sinA);
        axisX = x * cosA + cross(u, x) * sinA + u * (dot(u, x) * (1.0 - cosA));
    }
    const Vec3 axisY = cross(normal, axisX);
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

} // namespace

void addNurbsOperations(std::vector<Operation> &table)
{
    table.push_back({"makeNurbCircle", "", "", applyMakeNurbCircle, sizeOfCircle});
    table.push_back({"loft", "ic[]", "ic[]", applyLoft, sizeOfLoft});
    table.push_back({"nurbsTessellate", "is", "", applyNurbsTessellate, sizeOfTessellation});
}

} // namespace MayaPreview
