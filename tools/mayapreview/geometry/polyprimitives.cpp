/*
 * Builds polygon primitives as triangles from node attributes. buildPolyPrimitive picks a builder
 * by node type. That builder reads its sizes and subdivision counts, adds vertices and numbered
 * faces through Builder, and ends in finish(), which turns the shape onto the node's axis and then
 * computes normals. polyPrimitiveSize gives the counts without building, from the same division
 * readers and the same primitiveCounts that Builder reserves with, so a change to a builder's
 * layout must be matched there.
 */
#include "mayapreview/geometry/polyprimitives.h"

#include "mayapreview/geometry/meshnormals.h"
#include "mayapreview/geometry/morepolyprimitives.h"
#include "mayapreview/scene/nodevalues.h"
#include "mayapreview/math/previewmath.h"

#include <algorithm>
#include <cmath>

namespace MayaPreview
{

namespace
{

// Caps each subdivision count: beyond this a preview gains nothing and a
// hostile file could ask for billions of vertices.
const int MaxSubdivisions = 2048;

// Reads key, then alias, then fallback, with NaN marking a value that was not found.
int count(const SceneNode &node, const char *key, const char *alias, int fallback, int minimum)
{
    double v = scalar(node, key, std::nan(""));
    if (std::isnan(v) && alias)
        v = scalar(node, alias, std::nan(""));
    if (std::isnan(v))
        v = fallback;
    // Clamping comes before the conversion, so a huge value cannot overflow the int. Fractions are
    // cut off: 7.9 gives 7, and 0 gives the minimum.
    return int(std::clamp(v, double(minimum), double(MaxSubdivisions)));
}

// The compound value is read first and the single components then override it, so a node that sets
// only one of them keeps the rest from .ax or from the +Y default.
Vec3 axisOf(const SceneNode &node)
{
    Vec3 axis{0.0, 1.0, 0.0};
    if (const AttributeValue *v = node.attribute("ax")) {
        if (v->numbers.size() >= 3)
            axis = {v->numbers[0], v->numbers[1], v->numbers[2]};
    }
    if (const AttributeValue *v = node.attribute("axx"); v && !v->numbers.empty())
        axis.x = v->numbers[0];
    if (const AttributeValue *v = node.attribute("axy"); v && !v->numbers.empty())
        axis.y = v->numbers[0];
    if (const AttributeValue *v = node.attribute("axz"); v && !v->numbers.empty())
        axis.z = v->numbers[0];
    // Written as a negation so that a NaN length fails too. A zero, NaN or infinite axis falls
    // back to +Y, since it cannot be normalised.
    if (!(length(axis) > 1e-12) || !std::isfinite(length(axis)))
        return {0.0, 1.0, 0.0};
    return normalized(axis);
}

// Subdivision counts of each primitive, read the same way for building it
// and for sizing it beforehand.
struct Divisions {
    // For the cube these run along X, Y and Z. For the round shapes a goes around the axis, b is
    // the other direction and c stays 1.
    int a = 1, b = 1, c = 1;
};

Divisions cubeDivisions(const SceneNode &n)
{
    return {count(n, "sw", "sx", 1, 1), count(n, "sh", "sy", 1, 1), count(n, "sd", "sz", 1, 1)};
}

// Three sides are the fewest that enclose an area. Two height steps leave a single ring, which
// both pole fans then share.
Divisions sphereDivisions(const SceneNode &n)
{
    return {count(n, "sa", "sx", 20, 3), count(n, "sh", "sy", 20, 2), 1};
}

Divisions tubeDivisions(const SceneNode &n)
{
    return {count(n, "sa", "sx", 20, 3), count(n, "sh", "sy", 1, 1), 1};
}

// The second count runs along Z, as the plane lies flat.
Divisions planeDivisions(const SceneNode &n)
{
    return {count(n, "sw", "sx", 10, 1), count(n, "sh", "sy", 10, 1), 1};
}

// Both directions close on themselves, so each needs at least three steps.
Divisions torusDivisions(const SceneNode &n)
{
    return {count(n, "sa", "sx", 20, 3), count(n, "sh", "sy", 20, 3), 1};
}

// Vertices and triangles the builders below make for a node.
void primitiveCounts(const SceneNode &n, uint64_t *vertices, uint64_t *triangles)
{
    *vertices = *triangles = 0;
    if (n.type == "polyCube") {
        const Divisions d = cubeDivisions(n);
        // The six sides are separate grids that share no vertices, so corners are counted once per
        // side. A 1 x 1 x 1 cube has 2 * (4 + 4 + 4) = 24 vertices and 4 * 3 = 12 triangles.
        const uint64_t x = uint64_t(d.a), y = uint64_t(d.b), z = uint64_t(d.c);
        *vertices = 2 * ((x + 1) * (y + 1) + (x + 1) * (z + 1) + (z + 1) * (y + 1));
        *triangles = 4 * (x * y + x * z + z * y);
    } else if (n.type == "polySphere") {
        const Divisions d = sphereDivisions(n);
        // Two poles and sh - 1 rings between them. At 20 x 20 that is 2 + 19 * 20 = 382 vertices
        // and 40 + 40 * 18 = 760 triangles.
        const uint64_t sa = uint64_t(d.a), sh = uint64_t(d.b);
        *vertices = 2 + (sh - 1) * sa;
        *triangles = 2 * sa + 2 * sa * (sh - 2);
    } else if (n.type == "polyCylinder" || n.type == "polyCone") {
        const Divisions d = tubeDivisions(n);
        // The cone has one cap, the cylinder two, and each cap brings its own centre and rim. A 20
        // x 1 cylinder has 40 + 42 = 82 vertices and 40 + 40 = 80 triangles.
        const uint64_t sa = uint64_t(d.a), sh = uint64_t(d.b), discs = n.type == "polyCone" ? 1 : 2;
        *vertices = (sh + 1) * sa + discs * (sa + 1);
        *triangles = 2 * sa * sh + discs * sa;
    } else if (n.type == "polyPlane") {
        const Divisions d = planeDivisions(n);
        *vertices = uint64_t(d.a + 1) * uint64_t(d.b + 1);
        *triangles = 2 * uint64_t(d.a) * uint64_t(d.b);
    } else if (n.type == "polyTorus") {
        // The seams wrap onto the first ring and the first section point, so no extra row or
        // column is counted.
        const Divisions d = torusDivisions(n);
        *vertices = uint64_t(d.a) * uint64_t(d.b);
        *triangles = 2 * uint64_t(d.a) * uint64_t(d.b);
    } else if (isMorePolyPrimitive(n.type)) {
        // Other types outside this set keep the zeros written at the start.
        const GeometrySize size = morePolyPrimitiveSize(n);
        *vertices = size.vertices;
        *triangles = size.triangles;
    }
}

// The primitives are built around +Y and turned onto the node's axis.
Mat4 rotationFromYTo(const Vec3 &axis)
{
    const Vec3 y{0.0, 1.0, 0.0};
    // The axis must have unit length, for only then is this dot product the cosine of the angle.
    const double c = dot(y, axis);
    // Close to +Y or -Y the cross product below vanishes and gives no rotation axis, so both cases
    // are answered first: no turn, or a half turn about X.
    if (c > 1.0 - 1e-12)
        return Mat4();
    if (c < -1.0 + 1e-12)
        return Mat4::rotationX(Pi);
    const Vec3 k = normalized(cross(y, axis));
    const double s = std::sqrt(std::max(0.0, 1.0 - c * c));
    const double t = 1.0 - c;
    // Rodrigues' formula, transposed for row vectors.
    Mat4 r;
    // Row i is where axis i lands. For the axis (1, 0, 0), c is 0, s and t are 1 and k is (0, 0,
    // -1), so row 1 becomes (1, 0, 0): Y is turned onto X.
    r.m[0][0] = c + k.x * k.x * t;
    r.m[1][0] = k.x * k.y * t - k.z * s;
    r.m[2][0] = k.x * k.z * t + k.y * s;
    r.m[0][1] = k.y * k.x * t + k.z * s;
    r.m[1][1] = c + k.y * k.y * t;
    r.m[2][1] = k.y * k.z * t - k.x * s;
    r.m[0][2] = k.z * k.x * t - k.y * s;
    r.m[1][2] = k.z * k.y * t + k.x * s;
    r.m[2][2] = c + k.z * k.z * t;
    return r;
}

// Collects vertices and triangles for one primitive. Triangles are stamped with the current face
// number, so a builder sets that before it emits them.
class Builder
{
public:
    // Sized up front: growing by doubling would briefly hold half as much
    // again as the finished geometry.
    explicit Builder(const SceneNode &node)
        : m_geometry(std::make_shared<Geometry>())
    {
        uint64_t vertices = 0, triangles = 0;
        primitiveCounts(node, &vertices, &triangles);
        // Positions hold three floats per vertex and triangles three indices each, hence the
        // factors.
        m_geometry->positions.reserve(size_t(vertices * 3));
        m_geometry->triangles.reserve(size_t(triangles * 3));
    }

    uint32_t vertex(double x, double y, double z)
    {
        m_geometry->positions.push_back(float(x));
        m_geometry->positions.push_back(float(y));
        m_geometry->positions.push_back(float(z));
        // Returns the index of the vertex just added, for use in triangles.
        return uint32_t(m_geometry->positions.size() / 3 - 1);
    }

    void triangle(uint32_t a, uint32_t b, uint32_t c)
    {
        m_geometry->triangles.push_back(a);
        m_geometry->triangles.push_back(b);
        m_geometry->triangles.push_back(c);
        // Keeps one face number per triangle, in the same order as the index triples.
        m_geometry->triangleFaces.push_back(m_face);
    }

    // The Maya face number the next triangles belong to.
    void setFace(uint32_t face) { m_face = face; }
    uint32_t currentFace() const { return m_face; }

    void quad(uint32_t a, uint32_t b, uint32_t c, uint32_t d)
    {
        // Splits along the a-c diagonal. Both halves carry the same face number, so they still
        // count as one polygon.
        triangle(a, b, c);
        triangle(a, c, d);
    }

    // A (nu+1) x (nv+1) lattice over origin + u*i/nu + v*j/nv.
    void grid(const Vec3 &origin, const Vec3 &u, const Vec3 &v, int nu, int nv)
    {
        // Indices start after whatever is already in the geometry, so several grids can follow one
        // another.
        const uint32_t base = uint32_t(m_geometry->positions.size() / 3);
        for (int j = 0; j <= nv; ++j) {
            for (int i = 0; i <= nu; ++i) {
                const Vec3 p = origin + u * (double(i) / nu) + v * (double(j) / nv);
                vertex(p.x, p.y, p.z);
            }
        }
        const uint32_t row = uint32_t(nu + 1);
        const uint32_t firstFace = m_face;
        for (int j = 0; j < nv; ++j) {
            for (int i = 0; i < nu; ++i) {
                // With nu = 2 a row has 3 vertices, so the cell i = 1, j = 1 starts at base + 4
                // and is face firstFace + 3.
                const uint32_t a = base + uint32_t(j) * row + uint32_t(i);
                m_face = firstFace + uint32_t(j * nu + i);
                quad(a, a + 1, a + 1 + row, a + row);
            }
        }
        // Leaves the number after the last cell, so that a following grid carries on without
        // setFace.
        m_face = firstFace + uint32_t(nu * nv);
    }

    // A disc of radius r at height y, as a fan around its centre.
    void disc(double r, double y, int sides)
    {
        // The centre and rim are new vertices, not shared with the wall they close.
        const uint32_t centre = vertex(0.0, y, 0.0);
        const uint32_t first = uint32_t(m_geometry->positions.size() / 3);
        for (int i = 0; i < sides; ++i) {
            const double a = 2.0 * Pi * i / sides;
            vertex(r * std::cos(a), y, -r * std::sin(a));
        }
        // The modulo joins the last rim vertex back to the first.
        for (int i = 0; i < sides; ++i)
            triangle(centre, first + uint32_t(i), first + uint32_t((i + 1) % sides));
        ++m_face; // one polygon, as Maya builds caps
    }

    // Call this once, after the last triangle: it turns the positions in place, so a second call
    // would turn them again.
    std::shared_ptr<Geometry> finish(const SceneNode &node)
    {
        finishPrimitive(node, m_geometry.get());
        return m_geometry;
    }

private:
    std::shared_ptr<Geometry> m_geometry;
    uint32_t m_face = 0;
};

std::shared_ptr<Geometry> buildCube(const SceneNode &n)
{
    const double w = scalar(n, "w", 1.0), h = scalar(n, "h", 1.0), d = scalar(n, "d", 1.0);
    const Divisions divisions = cubeDivisions(n);
    const int sx = divisions.a, sy = divisions.b, sz = divisions.c;
    // Half sizes, so the box is centred on the origin.
    const double x = w / 2, y = h / 2, z = d / 2;
    Builder b(n);
    // Maya numbers the sides front, top, back, bottom, right, left.
    const uint32_t xy = uint32_t(sx * sy), xz = uint32_t(sx * sz);
    // The sides are built in another order than they are numbered, so the start is set by hand.
    // With 2 x 3 x 4 divisions xy is 6 and xz is 8: front starts at 0, top at 6, back at 14 and
    // bottom at 20.
    b.setFace(0);
    b.grid({-x, -y, z}, {w, 0, 0}, {0, h, 0}, sx, sy);   // front
    b.setFace(xy + xz);
    b.grid({-x, -y, -z}, {w, 0, 0}, {0, h, 0}, sx, sy);  // back
    b.setFace(xy);
    b.grid({-x, y, -z}, {w, 0, 0}, {0, 0, d}, sx, sz);   // top
    b.setFace(2 * xy + xz);
    b.grid({-x, -y, -z}, {w, 0, 0}, {0, 0, d}, sx, sz);  // bottom
    // No setFace is needed here: the bottom grid ends at 2 * (xy + xz), where the right side
    // starts, and the left follows it.
    b.grid({x, -y, -z}, {0, 0, d}, {0, h, 0}, sz, sy);   // right
    b.grid({-x, -y, -z}, {0, 0, d}, {0, h, 0}, sz, sy);  // left
    return b.finish(n);
}

std::shared_ptr<Geometry> buildSphere(const SceneNode &n)
{
    const double r = scalar(n, "r", 1.0);
    const Divisions divisions = sphereDivisions(n);
    const int sa = divisions.a, sh = divisions.b;
    Builder b(n);
    const uint32_t bottom = b.vertex(0.0, -r, 0.0);
    const uint32_t firstRing = bottom + 1;
    // Rings run from just above the bottom pole to just below the top one. The poles are single
    // vertices, added before and after the rings.
    for (int j = 1; j < sh; ++j) {
        const double phi = Pi * j / sh - Pi / 2;
        for (int i = 0; i < sa; ++i) {
            const double a = 2.0 * Pi * i / sa;
            b.vertex(r * std::cos(phi) * std::cos(a), r * std::sin(phi), -r * std::cos(phi) * std::sin(a));
        }
    }
    const uint32_t top = b.vertex(0.0, r, 0.0);
    // Wrapping i lets callers ask for i + 1 at the seam and get the ring's first vertex.
    const auto at = [&](int ring, int i) { return firstRing + uint32_t(ring * sa + (i % sa)); };
    // Maya numbers the quads ring by ring from the bottom, then the bottom
    // and the top triangles.
    const uint32_t quads = uint32_t(sa * (sh - 2));
    // At 20 x 20 the quads take faces 0 to 359, the bottom triangles 360 to 379 and the top ones
    // 380 to 399.
    for (int i = 0; i < sa; ++i) {
        b.setFace(quads + uint32_t(i));
        b.triangle(bottom, at(0, i + 1), at(0, i));
        b.setFace(quads + uint32_t(sa + i));
        b.triangle(top, at(sh - 2, i), at(sh - 2, i + 1));
    }
    // Runs sh - 2 times, once per band between two rings, and not at all when there is only one
    // ring.
    for (int j = 0; j + 1 < sh - 1; ++j) {
        for (int i = 0; i < sa; ++i) {
            b.setFace(uint32_t(j * sa + i));
            b.quad(at(j, i), at(j, i + 1), at(j + 1, i + 1), at(j + 1, i));
        }
    }
    return b.finish(n);
}

// Cylinder and cone differ only in the radius at the top.
std::shared_ptr<Geometry> buildTube(const SceneNode &n, bool cone)
{
    const double r = scalar(n, "r", 1.0), h = scalar(n, "h", 2.0);
    const Divisions divisions = tubeDivisions(n);
    const int sa = divisions.a, sh = divisions.b;
    Builder b(n);
    const uint32_t first = uint32_t(0);
    for (int j = 0; j <= sh; ++j) {
        const double t = double(j) / sh;
        // The cone's last ring has radius 0 but still holds sa vertices, all at the tip. The wall
        // can then use the same indexing for both shapes, and the counts in primitiveCounts rely
        // on it.
        const double radius = cone ? r * (1.0 - t) : r;
        for (int i = 0; i < sa; ++i) {
            const double a = 2.0 * Pi * i / sa;
            b.vertex(radius * std::cos(a), -h / 2 + h * t, -radius * std::sin(a));
        }
    }
    const auto at = [&](int ring, int i) { return first + uint32_t(ring * sa + (i % sa)); };
    for (int j = 0; j < sh; ++j) {
        for (int i = 0; i < sa; ++i) {
            b.setFace(uint32_t(j * sa + i));
            b.quad(at(j, i), at(j, i + 1), at(j + 1, i + 1), at(j + 1, i));
        }
    }
    // The caps follow the wall's faces. With 20 x 1 divisions the bottom is face 20, and disc()
    // steps the number on, so the top is 21.
    b.setFace(uint32_t(sa * sh));
    b.disc(r, -h / 2, sa);
    if (!cone)
        b.disc(r, h / 2, sa);
    return b.finish(n);
}

std::shared_ptr<Geometry> buildPlane(const SceneNode &n)
{
    const double w = scalar(n, "w", 1.0), h = scalar(n, "h", 1.0);
    const Divisions divisions = planeDivisions(n);
    const int sw = divisions.a, sh = divisions.b;
    Builder b(n);
    // Centred on the origin at y = 0, with the node's height laid along Z.
    b.grid({-w / 2, 0.0, -h / 2}, {w, 0, 0}, {0, 0, h}, sw, sh);
    return b.finish(n);
}

std::shared_ptr<Geometry> buildTorus(const SceneNode &n, double angleScale)
{
    const double r = scalar(n, "r", 1.0), sr = scalar(n, "sr", 0.5);
    const double twist = scalar(n, "tw", 0.0) * angleScale;
    const Divisions divisions = torusDivisions(n);
    const int sa = divisions.a, sh = divisions.b;
    Builder b(n);
    for (int i = 0; i < sa; ++i) {
        const double u = 2.0 * Pi * i / sa;
        for (int j = 0; j < sh; ++j) {
            // The twist shifts where each section starts around the tube; the torus keeps its
            // outline while its vertices slide round it.
            const double v = 2.0 * Pi * j / sh + twist;
            const double ring = r + sr * std::cos(v);
            b.vertex(ring * std::cos(u), sr * std::sin(v), -ring * std::sin(u));
        }
    }
    // Vertices are stored section by section, so i steps by sh. Both indices wrap: at 20 x 20,
    // at(20, 3) is vertex 3.
    const auto at = [&](int i, int j) { return uint32_t((i % sa) * sh + (j % sh)); };
    for (int i = 0; i < sa; ++i) {
        for (int j = 0; j < sh; ++j) {
            b.setFace(uint32_t(i * sh + j));
            b.quad(at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1));
        }
    }
    return b.finish(n);
}

} // namespace

// A new type built in this file needs an entry here, in primitiveCounts and in buildPolyPrimitive.
bool isPolyPrimitive(const std::string &type)
{
    return type == "polyCube" || type == "polySphere" || type == "polyCylinder" || type == "polyCone"
        || type == "polyPlane" || type == "polyTorus" || isMorePolyPrimitive(type);
}

void finishPrimitive(const SceneNode &node, Geometry *geometry)
{
    // The turn has to come first, because transformPositions leaves normals alone and they would
    // otherwise face the unturned way.
    transformPositions(geometry, rotationFromYTo(axisOf(node)));
    computeSharedVertexNormals(geometry);
}

void transformPositions(Geometry *geometry, const Mat4 &m)
{
    std::vector<float> &p = geometry->positions;
    // Steps through whole triples only; an empty array is left as it is.
    for (size_t i = 0; i + 2 < p.size(); i += 3) {
        const Vec3 q = m.mapPoint({p[i], p[i + 1], p[i + 2]});
        p[i] = float(q.x);
        p[i + 1] = float(q.y);
        p[i + 2] = float(q.z);
    }
}

std::shared_ptr<Geometry> buildPolyPrimitive(const SceneNode &node, double angleScale)
{
    if (node.type == "polyCube")
        return buildCube(node);
    if (node.type == "polySphere")
        return buildSphere(node);
    if (node.type == "polyCylinder")
        return buildTube(node, false);
    if (node.type == "polyCone")
        return buildTube(node, true);
    if (node.type == "polyPlane")
        return buildPlane(node);
    if (node.type == "polyTorus")
        return buildTorus(node, angleScale);
    // Types not matched above go to the further primitives. Like the torus, they need angleScale
    // for their angle attributes.
    return buildMorePolyPrimitive(node, angleScale);
}

// Reads attributes but builds no geometry, so a caller can weigh the size before any vertex is
// allocated.
GeometrySize polyPrimitiveSize(const SceneNode &node)
{
    GeometrySize size;
    primitiveCounts(node, &size.vertices, &size.triangles);
    return size;
}

} // namespace MayaPreview
