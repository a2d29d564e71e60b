/*
 * Evaluates NURBS curves and surfaces from Maya's knots and control vertices. curveFromData and
 * surfaceFromData unpack stored data, and isUsable has to hold before anything is evaluated,
 * because the range, span and point functions index the arrays without checking. A point is found
 * by clamping the parameter, finding its span, running de Boor on homogeneous points and dividing
 * by the weight last.
 */
#include "mayapreview/geometry/nurbs.h"

#include <algorithm>
#include <cmath>

namespace MayaPreview
{

namespace
{

// A homogeneous control point: position times weight, and the weight.
struct Point4 {
    double x, y, z, w;
};

Point4 lerp(const Point4 &a, const Point4 &b, double t)
{
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t};
}

Point4 homogeneous(const Vec3 &p, double w)
{
    return {p.x * w, p.y * w, p.z * w, w};
}

// A weight of zero divides by 1 instead, so the result stays finite for finite input.
Vec3 projected(const Point4 &p)
{
    const double w = p.w != 0.0 ? p.w : 1.0;
    return {p.x / w, p.y / w, p.z / w};
}

// Maya leaves out the first and last knots of the textbook vector (which
// has CVs + degree + 1 of them); they never take part in evaluating, so
// textbook knot i is Maya's knot i - 1, clamped at both ends.
double textbookKnot(const std::vector<double> &knots, ptrdiff_t i)
{
    // Knots 0 0 0 1 1 1 of a cubic with 4 CVs stand for the textbook's 0 0 0 0 1 1 1 1: index 0
    // would be Maya's -1 and index 7 Maya's 6, and both clamp to the nearest end. The index is
    // signed for that -1.
    const ptrdiff_t m = std::clamp<ptrdiff_t>(i - 1, 0, ptrdiff_t(knots.size()) - 1);
    return knots[size_t(m)];
}

// The span s (textbook numbering, degree <= s < CVs) that holds u.
size_t spanOf(const std::vector<double> &knots, int degree, size_t cvCount, double u)
{
    size_t low = size_t(degree), high = cvCount - 1;
    while (low < high) {
        // Rounds up so that low = mid always makes progress when only two spans are left. For a
        // cubic with knots 0 0 0 1 2 2 2, u = 1 gives span 4, the one starting at that knot; u = 2
        // gives 4 as well, so the end of the range falls in the last span.
        const size_t mid = (low + high + 1) / 2;
        if (textbookKnot(knots, ptrdiff_t(mid)) <= u)
            low = mid;
        else
            high = mid - 1;
    }
    return low;
}

// de Boor's algorithm over the degree + 1 points ahead of span s.
Point4 deBoor(const std::vector<double> &knots, int degree, size_t s, double u, Point4 *d)
{
    const int p = degree;
    for (int r = 1; r <= p; ++r) {
        // Works in place from the top down, so d[j - 1] still holds the previous round's point
        // when d[j] is replaced. The caller's array is overwritten.
        for (int j = p; j >= r; --j) {
            const ptrdiff_t i = ptrdiff_t(s) - p + j;
            const double left = textbookKnot(knots, i), right = textbookKnot(knots, i + p - r + 1);
            // Repeated knots make an empty interval, where t = 0 avoids dividing by zero. With
            // knots 0 0 0 1 1 1 and u = 0.5 every t is 0.5, giving (d0 + 3 d1 + 3 d2 + d3) / 8.
            const double t = right > left ? (u - left) / (right - left) : 0.0;
            d[j] = lerp(d[j - 1], d[j], t);
        }
    }
    return d[p];
}

double clampedParameter(const std::vector<double> &knots, int degree, size_t cvCount, double u)
{
    const std::pair<double, double> range = parameterRange(knots, degree, cvCount);
    // clamp cannot bring a NaN into range, so a parameter that is not finite goes to the start.
    return std::isfinite(u) ? std::clamp(u, range.first, range.second) : range.first;
}

bool knotsUsable(const std::vector<double> &knots, int degree, size_t cvCount)
{
    // The degree is tested first because the later terms convert it to size_t, and its upper limit
    // is what the fixed arrays of the evaluators hold.
    if (degree < 1 || degree > MaxNurbsDegree || cvCount < size_t(degree) + 1
        || knots.size() != cvCount + size_t(degree) - 1)
        return false;
    for (size_t i = 0; i < knots.size(); ++i) {
        // Equal neighbours are allowed, as clamped ends repeat their knots; only a descending knot
        // fails. The span search relies on this order.
        if (!std::isfinite(knots[i]) || (i > 0 && knots[i] < knots[i - 1]))
            return false;
    }
    return true;
}

} // namespace

NurbsCurve curveFromData(const NurbsData &d)
{
    NurbsCurve c;
    c.degree = d.degreeU;
    c.form = NurbsForm(std::clamp(d.formU, 0, 2));
    c.knots = d.knotsU;
    c.cvs.reserve(d.countU);
    // Each CV takes four doubles, x y z w, even when the curve is not rational. The positions are
    // kept apart from the weights; homogeneous multiplies them in at evaluation.
    for (size_t i = 0; i < d.countU; ++i)
        c.cvs.push_back({d.cvs[i * 4], d.cvs[i * 4 + 1], d.cvs[i * 4 + 2]});
    if (d.rational) {
        for (size_t i = 0; i < d.countU; ++i)
            c.weights.push_back(d.cvs[i * 4 + 3]);
    }
    return c;
}

NurbsSurface surfaceFromData(const NurbsData &d)
{
    NurbsSurface s;
    s.degreeU = d.degreeU;
    s.degreeV = d.degreeV;
    s.formU = NurbsForm(std::clamp(d.formU, 0, 2));
    s.formV = NurbsForm(std::clamp(d.formV, 0, 2));
    s.knotsU = d.knotsU;
    s.knotsV = d.knotsV;
    s.countU = int(d.countU);
    s.countV = int(d.countV);
    const size_t count = size_t(d.countU) * d.countV;
    s.cvs.reserve(count);
    for (size_t i = 0; i < count; ++i)
        s.cvs.push_back({d.cvs[i * 4], d.cvs[i * 4 + 1], d.cvs[i * 4 + 2]});
    if (d.rational) {
        for (size_t i = 0; i < count; ++i)
            s.weights.push_back(d.cvs[i * 4 + 3]);
    }
    return s;
}

bool isUsable(const NurbsCurve &c)
{
    return knotsUsable(c.knots, c.degree, c.cvs.size()) && (c.weights.empty() || c.weights.size() == c.cvs.size());
}

bool isUsable(const NurbsSurface &s)
{
    // The counts are checked for being positive before the conversions to size_t, which would turn
    // a negative one into a huge number.
    return s.countU > 0 && s.countV > 0 && knotsUsable(s.knotsU, s.degreeU, size_t(s.countU))
        && knotsUsable(s.knotsV, s.degreeV, size_t(s.countV)) && s.cvs.size() == size_t(s.countU) * size_t(s.countV)
        && (s.weights.empty() || s.weights.size() == s.cvs.size());
}

std::pair<double, double> parameterRange(const std::vector<double> &knots, int degree, size_t cvCount)
{
    // For a cubic with 5 CVs and knots 0 0 0 1 2 2 2 this reads indices 2 and 4, giving 0 to 2.
    return {knots[size_t(degree) - 1], knots[cvCount - 1]};
}

std::vector<double> spanEnds(const std::vector<double> &knots, int degree, size_t cvCount)
{
    std::vector<double> ends;
    for (size_t i = size_t(degree) - 1; i < cvCount; ++i) {
        // Repeated knots are skipped, so 0 0 0 1 2 2 2 gives 0, 1, 2 and no span of zero length.
        if (ends.empty() || knots[i] > ends.back())
            ends.push_back(knots[i]);
    }
    return ends;
}

Vec3 curvePoint(const NurbsCurve &c, double u)
{
    u = clampedParameter(c.knots, c.degree, c.cvs.size(), u);
    const size_t s = spanOf(c.knots, c.degree, c.cvs.size(), u);
    Point4 d[MaxNurbsDegree + 1];
    for (int j = 0; j <= c.degree; ++j) {
        // Span s is shaped by the CVs from s - degree to s, and spanOf never returns less than
        // degree, so the subtraction stays at or above zero.
        const size_t i = s - size_t(c.degree) + size_t(j);
        d[j] = homogeneous(c.cvs[i], c.weights.empty() ? 1.0 : c.weights[i]);
    }
    return projected(deBoor(c.knots, c.degree, s, u, d));
}

std::vector<Vec3> surfaceGrid(const NurbsSurface &s, const std::vector<double> &us, const std::vector<double> &vs)
{
    std::vector<Vec3> grid;
    grid.reserve(us.size() * vs.size());
    // One homogeneous CV per v index, worked out once for each u and reused for every v. Dividing
    // by the weights here already would bend a rational surface out of shape, so that waits until
    // the last step.
    std::vector<Point4> column(size_t(s.countV));
    Point4 d[MaxNurbsDegree + 1];
    for (double u0 : us) {
        // The surface at u is a curve in v whose CVs come from de Boor in u.
        const double u = clampedParameter(s.knotsU, s.degreeU, size_t(s.countU), u0);
        const size_t su = spanOf(s.knotsU, s.degreeU, size_t(s.countU), u);
        for (size_t k = 0; k < size_t(s.countV); ++k) {
            for (int j = 0; j <= s.degreeU; ++j) {
                const size_t i = (su - size_t(s.degreeU) + size_t(j)) * size_t(s.countV) + k;
                d[j] = homogeneous(s.cvs[i], s.weights.empty() ? 1.0 : s.weights[i]);
            }
            column[k] = deBoor(s.knotsU, s.degreeU, su, u, d);
        }
        for (double v0 : vs) {
            const double v = clampedParameter(s.knotsV, s.degreeV, size_t(s.countV), v0);
            const size_t sv = spanOf(s.knotsV, s.degreeV, size_t(s.countV), v);
            // Copied afresh for each v because deBoor overwrites d, while column is still needed.
            for (int j = 0; j <= s.degreeV; ++j)
                d[j] = column[sv - size_t(s.degreeV) + size_t(j)];
            grid.push_back(projected(deBoor(s.knotsV, s.degreeV, sv, v, d)));
        }
    }
    return grid;
}

Vec3 surfacePoint(const NurbsSurface &s, double u, double v)
{
    // A grid of one by one, allocations included, so many points are cheaper through a single
    // surfaceGrid call.
    return surfaceGrid(s, {u}, {v}).front();
}

NurbsCurve transformedCurve(const NurbsCurve &c, const Mat4 &m)
{
    NurbsCurve out = c;
    // The weights stay as they are: the CVs are plain positions, and moving those moves the curve
    // exactly under an affine matrix.
    for (Vec3 &p : out.cvs)
        p = m.mapPoint(p);
    return out;
}

} // namespace MayaPreview
