/*
    Small vector and matrix types for the preview renderer.

    Matrices follow the row-vector convention of Maya's own documentation
    (p' = p * M), so that transform chains read in the same order as there.
*/
#ifndef MAYAPREVIEW_PREVIEWMATH_H
#define MAYAPREVIEW_PREVIEWMATH_H

#include <cmath>
#include <utility>

namespace MayaPreview
{

const double Pi = 3.14159265358979323846;

struct Vec3 {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

inline Vec3 operator+(const Vec3 &a, const Vec3 &b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(const Vec3 &a, const Vec3 &b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator*(const Vec3 &a, double s) { return {a.x * s, a.y * s, a.z * s}; }
inline double dot(const Vec3 &a, const Vec3 &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 cross(const Vec3 &a, const Vec3 &b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double length(const Vec3 &a) { return std::sqrt(dot(a, a)); }
// A zero vector stays zero instead of turning into nan, so callers may pass a direction that has
// no length.
inline Vec3 normalized(const Vec3 &a)
{
    const double l = length(a);
    return l > 0.0 ? a * (1.0 / l) : Vec3{0.0, 0.0, 0.0};
}

struct Mat4 {
    double m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

    static Mat4 translation(const Vec3 &t)
    {
        Mat4 r;
        r.m[3][0] = t.x;
        r.m[3][1] = t.y;
        r.m[3][2] = t.z;
        return r;
    }
    static Mat4 scaling(const Vec3 &s)
    {
        Mat4 r;
        r.m[0][0] = s.x;
        r.m[1][1] = s.y;
        r.m[2][2] = s.z;
        return r;
    }
    // Angles are in radians. A positive angle turns y towards z: at a quarter turn (0,1,0) maps to
    // row 1, which is (0,0,1).
    static Mat4 rotationX(double a)
    {
        Mat4 r;
        const double c = std::cos(a), s = std::sin(a);
        r.m[1][1] = c;
        r.m[1][2] = s;
        r.m[2][1] = -s;
        r.m[2][2] = c;
        return r;
    }
    // The sine signs are placed the other way round than in the X and Z rotations, because a
    // positive angle turns z towards x.
    static Mat4 rotationY(double a)
    {
        Mat4 r;
        const double c = std::cos(a), s = std::sin(a);
        r.m[0][0] = c;
        r.m[0][2] = -s;
        r.m[2][0] = s;
        r.m[2][2] = c;
        return r;
    }
    // A positive angle turns x towards y.
    static Mat4 rotationZ(double a)
    {
        Mat4 r;
        const double c = std::cos(a), s = std::sin(a);
        r.m[0][0] = c;
        r.m[0][1] = s;
        r.m[1][0] = -s;
        r.m[1][1] = c;
        return r;
    }

    // The fourth column is not used and nothing is divided by w, so this holds for affine matrices
    // but not for projections.
    Vec3 mapPoint(const Vec3 &p) const
    {
        return {p.x * m[0][0] + p.y * m[1][0] + p.z * m[2][0] + m[3][0],
                p.x * m[0][1] + p.y * m[1][1] + p.z * m[2][1] + m[3][1],
                p.x * m[0][2] + p.y * m[1][2] + p.z * m[2][2] + m[3][2]};
    }

    // Directions: the translation does not apply.
    Vec3 mapVector(const Vec3 &v) const
    {
        return {v.x * m[0][0] + v.y * m[1][0] + v.z * m[2][0],
                v.x * m[0][1] + v.y * m[1][1] + v.z * m[2][1],
                v.x * m[0][2] + v.y * m[1][2] + v.z * m[2][2]};
    }

    Mat4 inverted(bool *invertible = nullptr) const;
    // A negative determinant of the linear part: the matrix mirrors.
    bool mirrors() const
    {
        const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1])
            - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0])
            + m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
        return det < 0.0;
    }
};

// The left factor is applied first. Scaling by 2 times translation by 5 takes x = 1 to 7; the
// other order takes it to 12.
inline Mat4 operator*(const Mat4 &a, const Mat4 &b)
{
    Mat4 r;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            double s = 0.0;
            for (int k = 0; k < 4; ++k)
                s += a.m[i][k] * b.m[k][j];
            r.m[i][j] = s;
        }
    }
    return r;
}

inline Mat4 Mat4::inverted(bool *invertible) const
{
    // Gauss-Jordan with partial pivoting; matrices here are small affine ones.
    double a[4][8];
    // The right half starts as the identity and goes through the same row steps as the left, so it
    // holds the inverse once the left half has become the identity.
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            a[i][j] = m[i][j];
            a[i][j + 4] = i == j ? 1.0 : 0.0;
        }
    }
    for (int c = 0; c < 4; ++c) {
        int p = c;
        for (int r = c + 1; r < 4; ++r) {
            if (std::fabs(a[r][c]) > std::fabs(a[p][c]))
                p = r;
        }
        // Even the largest candidate in the column is practically zero, so the matrix is singular.
        // The caller gets the identity and learns of the failure only through the flag, if it
        // passed one.
        if (std::fabs(a[p][c]) < 1e-300) {
            if (invertible)
                *invertible = false;
            return Mat4();
        }
        // Whole rows of eight are swapped, which carries the exchange into the right half, so no
        // reordering is needed at the end.
        if (p != c) {
            for (int j = 0; j < 8; ++j)
                std::swap(a[p][j], a[c][j]);
        }
        const double d = 1.0 / a[c][c];
        for (int j = 0; j < 8; ++j)
            a[c][j] *= d;
        // Clears the column above the pivot as well as below it, so no back substitution follows.
        for (int r = 0; r < 4; ++r) {
            if (r == c || a[r][c] == 0.0)
                continue;
            // Copied first, because the loop overwrites a[r][c] while the factor is still needed.
            const double f = a[r][c];
            for (int j = 0; j < 8; ++j)
                a[r][j] -= f * a[c][j];
        }
    }
    Mat4 r;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = a[i][j + 4];
    }
    if (invertible)
        *invertible = true;
    return r;
}

// Maya's rotate orders (.ro): 0 xyz, 1 yzx, 2 zxy, 3 xzy, 4 yxz, 5 zyx, the
// first axis turned first.
inline void rotateOrderAxes(int order, int axes[3])
{
    static const int table[6][3] = {{0, 1, 2}, {1, 2, 0}, {2, 0, 1}, {0, 2, 1}, {1, 0, 2}, {2, 1, 0}};
    const int *t = table[order >= 0 && order < 6 ? order : 0];
    axes[0] = t[0];
    axes[1] = t[1];
    axes[2] = t[2];
}

inline Mat4 eulerRotation(const Vec3 &r, int order)
{
    const double angle[3] = {r.x, r.y, r.z};
    int axes[3];
    rotateOrderAxes(order, axes);
    Mat4 m;
    for (int a : axes)
        m = m * (a == 0 ? Mat4::rotationX(angle[0]) : a == 1 ? Mat4::rotationY(angle[1]) : Mat4::rotationZ(angle[2]));
    return m;
}

// The angles eulerRotation turns into the rotation part of m (its rows
// normalised first, so that scale does not count), in radians.
inline Vec3 eulerAngles(const Mat4 &m, int order)
{
    double c[3][3]; // the column-vector form of the normalised rows: c[j][i] = row i, element j
    for (int i = 0; i < 3; ++i) {
        const double l = std::sqrt(m.m[i][0] * m.m[i][0] + m.m[i][1] * m.m[i][1] + m.m[i][2] * m.m[i][2]);
        for (int j = 0; j < 3; ++j)
            c[j][i] = l > 0.0 ? m.m[i][j] / l : (i == j ? 1.0 : 0.0);
    }
    int axes[3];
    rotateOrderAxes(order, axes);
    const int i = axes[0], j = axes[1], k = axes[2];
    // Even orders (xyz, yzx, zxy) keep the signs, odd ones turn them.
    const double s = (j == (i + 1) % 3) ? 1.0 : -1.0;
    const double sb = std::fmax(-1.0, std::fmin(1.0, -s * c[k][i]));
    double angle[3];
    angle[j] = std::asin(sb);
    if (std::fabs(sb) < 1.0 - 1e-12) {
        angle[i] = std::atan2(s * c[k][j], c[k][k]);
        angle[k] = std::atan2(s * c[j][i], c[i][i]);
    } else {
        // Gimbal lock: the first and last axes line up; all turn goes to the first.
        angle[k] = 0.0;
        angle[i] = std::atan2(-s * c[j][k], c[j][j]);
    }
    return {angle[0], angle[1], angle[2]};
}

} // namespace MayaPreview

#endif
