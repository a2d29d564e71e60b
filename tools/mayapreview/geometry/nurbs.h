/*
    NURBS curves and surfaces as Maya stores them (nurbsCurve and
    nurbsSurface data: degree, form, knots, control vertices), the inputs
    of lofts and tessellation.
*/
#ifndef MAYAPREVIEW_NURBS_H
#define MAYAPREVIEW_NURBS_H

#include "mayapreview/math/previewmath.h"
#include "mayapreview/scene/mayascene.h"

#include <utility>
#include <vector>

namespace MayaPreview
{

enum class NurbsForm { Open = 0, Closed = 1, Periodic = 2 };

struct NurbsCurve {
    int degree = 3;
    NurbsForm form = NurbsForm::Open;
    std::vector<double> knots;   // Maya's knots: spans + 2 * degree - 1 of them
    std::vector<Vec3> cvs;
    std::vector<double> weights; // empty: not rational
};

struct NurbsSurface {
    int degreeU = 3;
    int degreeV = 3;
    NurbsForm formU = NurbsForm::Open;
    NurbsForm formV = NurbsForm::Open;
    std::vector<double> knotsU;
    std::vector<double> knotsV;
    int countU = 0;               // control vertices along u
    int countV = 0;               // along v
    std::vector<Vec3> cvs;        // u-major: cvs[u * countV + v]
    std::vector<double> weights;  // empty: not rational
};

// From a shape's data, which the readers checked.
NurbsCurve curveFromData(const NurbsData &d);
NurbsSurface surfaceFromData(const NurbsData &d);

// Whether sizes agree (degree, knots, CVs, weights), so that evaluating
// reads only what is there.
bool isUsable(const NurbsCurve &c);
bool isUsable(const NurbsSurface &s);

// The parameter range: from the knot at index degree - 1 to the knot at
// index CVs - 1 of Maya's knot vector.
std::pair<double, double> parameterRange(const std::vector<double> &knots, int degree, size_t cvCount);
// The distinct knots over the range, first and last included: the ends of
// the spans.
std::vector<double> spanEnds(const std::vector<double> &knots, int degree, size_t cvCount);

// Points by de Boor's algorithm; parameters are clamped to the range.
Vec3 curvePoint(const NurbsCurve &c, double u);
Vec3 surfacePoint(const NurbsSurface &s, double u, double v);

// The surface at every pair of parameters: grid[i * vs.size() + j] is at
// (us[i], vs[j]).
std::vector<Vec3> surfaceGrid(const NurbsSurface &s, const std::vector<double> &us, const std::vector<double> &vs);

// The curve with each CV moved by a matrix (row vectors, as Mat4 maps).
NurbsCurve transformedCurve(const NurbsCurve &c, const Mat4 &m);

} // namespace MayaPreview

#endif
