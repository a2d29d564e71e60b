/*
    NURBS curves and surfaces as Maya stores them (nurbsCurve and
    nurbsSurface data: degree, form, knots, control vertices), the inputs
    of lofts and tessellation.
*/
#ifndef MAYAPREVIEW_NURBS_H
#define MAYAPREVIEW_NURBS_H

#include "mayapreview/math/previewmath.h"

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

} // namespace MayaPreview

#endif
