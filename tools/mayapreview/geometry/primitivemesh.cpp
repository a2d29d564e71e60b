#include "mayapreview/geometry/primitivemesh.h"

#include "mayapreview/geometry/operationfamilies.h"
#include "mayapreview/math/previewmath.h"
#include "mayapreview/scene/nodevalues.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>

/*
    Numbering, as real files show it (each is checked against them in
    tests/preview/tst_primitives.cpp):

    - polyCube: vertices in rows along x, sw + 1 each, the rows going round
      the x axis: the front's from the bottom up, the top's from the front
      back, the back's from the top down, the bottom's from the back
      forward; then the inner vertices of the right and of the left side.
      Faces row by row round the ring (front, top, back, bottom), then the
      right side and the left, each walked from the back to the front and
      upwards. Edges along x row by row, then round the ring, then inside
      the sides; hard on the cube's twelve outer edges only. UVs: the
      column of front, top, back and bottom, then the side wings (the cross
      of 14 for the unit cube). Frozen unit cubes (inline-meshes.ma,
      RubyJohnsonBoat.mb) and the intermediate shapes Robot2.mb keeps of a
      polyCube .sd 5 and .sh 2 hold exactly this; RubyJohnsonRobot2.fbx
      the .sd 5 cube's UVs.
    - polyPlane: rows along x from z = +h/2 to -h/2; edges row by row, each
      vertex's edge along the row then its edge to the next row, hard on
      the border; UVs one a vertex (UsdExportUVTransforms.ma for 1x1,
      RubyJohnsonBoat.mb for the default 10x10).
    - polySphere: rings from the bottom up, vertex i of a ring at angle
      (i + 1) * 360 / sa counter-clockwise seen from +Y, then the bottom and
      the top pole; quads ring by ring, then the bottom triangles (i+1, i,
      pole), then the top ones (i, i+1, pole); edges round every ring, up
      between rings, from the bottom pole, to the top pole (Robot2.mb,
      RubyJohnsonBoat.mb; UVs from spaceceilinggun.obj). Round primitives
      are soft only where their faces turn by less than 30 degrees
      (smoothAt below): the default sphere, cylinder and torus are smooth.
    - polyCylinder: side rings from the bottom up as the sphere's, then the
      cap centres; side quads, bottom fan (i+1, i, centre), top fan (i,
      i+1, centre); the cap borders hard (Robot2.mb, spaceceilinggun.obj).
    - polyCone: its base ring numbered as the cylinder's, the apex after it
      (a polyTweak Maya made on a cone in cts_one_triangle.mb turns it over
      rigidly only with this numbering).
    - polyTorus: vertex j * sa + i, i round the axis as the sphere's rings,
      j round the section from its inner side upwards; face j * sa + i
      through (j, i+1) (j, i) (j+1, i) (j+1, i+1); edges round the axis
      ring by ring, then across (Drafting Tools.obj; Robot2.mb keeps a
      polyTorus .sh 5 with half its faces deleted).
    What no file shows (the edge order of caps with .sc 2 and more, inner
    vertices of sides subdivided both ways, the further primitives)
    follows the nearest pattern that one does.
*/

namespace MayaPreview
{

namespace
{

// Caps each subdivision count: beyond this a preview gains nothing and a
// hostile file could ask for billions of vertices.
const int MaxSubdivisions = 2048;

int count(const SceneNode &node, const char *key, const char *alias, int fallback, int minimum,
          int maximum = MaxSubdivisions)
{
    double v = scalar(node, key, std::nan(""));
    if (std::isnan(v) && alias)
        v = scalar(node, alias, std::nan(""));
    if (std::isnan(v))
        v = fallback;
    return int(std::clamp(v, double(minimum), double(maximum)));
}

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
    if (!(length(axis) > 1e-12) || !std::isfinite(length(axis)))
        return {0.0, 1.0, 0.0};
    return normalized(axis);
}

// The primitives are built around +Y and turned onto the node's axis; a
// polyCube with .ax 0 0 1 saved by Maya (inline-meshes.ma) has its v0 at
// (-.5, -.5, -.5) where +Y puts it at (-.5, -.5, .5): Y turned onto Z.
Mat4 rotationFromYTo(const Vec3 &axis)
{
    const Vec3 y{0.0, 1.0, 0.0};
    const double c = dot(y, axis);
    if (c > 1.0 - 1e-12)
        return Mat4();
    if (c < -1.0 + 1e-12)
        return Mat4::rotationX(Pi);
    const Vec3 k = normalized(cross(y, axis));
    const double s = std::sqrt(std::max(0.0, 1.0 - c * c));
    const double t = 1.0 - c;
    // Rodrigues' formula, transposed for row vectors.
    Mat4 r;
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

// Upper bounds of what a primitive holds, from the same clamped counts its
// builder reads.
struct Size {
    uint64_t vertices = 0;
    uint64_t faces = 0;
    uint64_t corners = 0;
};

// Angle of vertex i of a ring of n: one step past +X, counter-clockwise
// seen from +Y.
double ringAngle(int i, int n)
{
    return 2.0 * Pi * double(i + 1) / n;
}

// Whether a family of edges between faces turned by this many degrees
// from each other is soft. Maya smooths a round primitive's edges only where
// its faces turn by less than 30 degrees: a torus .sa 20 .sh 5 keeps its 72
// degree edges hard and its 18 degree ones soft (Robot2.mb), one .sa 10
// .sh 12 is faceted throughout (the normals of Drafting Tools.obj), a
// cylinder .sa 12 has hard sides (RubyJohnsonRobot2.fbx's normals) and one
// .sa 20 soft ones.
bool smoothAt(double degrees)
{
    return degrees < 30.0 - 1e-9;
}

class PrimitiveBuilder
{
public:
    // Sized up front: growing by doubling would briefly hold half as much
    // again as the finished mesh.
    explicit PrimitiveBuilder(const Size &size)
    {
        m_builder.reservePoints(size_t(size.vertices));
        // Every edge is met by one face or two: half the corners and more.
        m_builder.reserveEdges(size_t(size.corners / 2 + size.vertices));
        PolyMesh &m = m_builder.mesh();
        m.faceStarts.reserve(size_t(size.faces + 1));
        m.faceVertices.reserve(size_t(size.corners));
        m.faceEdges.reserve(size_t(size.corners));
        m_uvs.cornerUVs.reserve(size_t(size.corners));
        m_uvs.uvs.reserve(size_t(size.vertices + size.faces) * 2);
        m_uvs.name = "map1";
    }

    uint32_t point(double x, double y, double z) { return m_builder.addPoint({x, y, z}); }
    // The next edge in Maya's numbering.
    void edge(uint32_t a, uint32_t b, bool soft) { m_builder.edge(a, b, soft); }
    int32_t uv(double u, double v)
    {
        m_uvs.uvs.push_back(float(u));
        m_uvs.uvs.push_back(float(v));
        return int32_t(m_uvs.uvs.size() / 2 - 1);
    }
    // A face through vertices with one UV per corner. Edges not listed
    // before are numbered in the order faces first use them.
    void face(const uint32_t *vertices, const int32_t *uvs, size_t n, bool soft = true)
    {
        if (m_builder.addFace(vertices, n, soft))
            m_uvs.cornerUVs.insert(m_uvs.cornerUVs.end(), uvs, uvs + n);
    }
    void face(std::initializer_list<uint32_t> vertices, std::initializer_list<int32_t> uvs, bool soft = true)
    {
        face(vertices.begin(), uvs.begin(), std::min(vertices.size(), uvs.size()), soft);
    }
    void face(const std::vector<uint32_t> &vertices, const std::vector<int32_t> &uvs, bool soft = true)
    {
        face(vertices.data(), uvs.data(), std::min(vertices.size(), uvs.size()), soft);
    }

    // Turns the mesh onto the node's axis and keeps its UVs in "map1"
    // unless the node asks for none (.cuv 0).
    PolyMesh finish(const SceneNode &node)
    {
        PolyMesh mesh = m_builder.take();
        const Mat4 turn = rotationFromYTo(axisOf(node));
        for (size_t v = 0; v < mesh.vertexCount(); ++v)
            mesh.setPoint(v, turn.mapPoint(mesh.point(v)));
        if (scalar(node, "cuv", 1.0) == 0.0) {
            m_uvs.uvs.clear();
            m_uvs.cornerUVs.clear();
        }
        mesh.uvSets.push_back(std::move(m_uvs));
        return mesh;
    }

private:
    PolyMeshBuilder m_builder;
    UVSet m_uvs;
};

// --- polyCube -----------------------------------------------------------

struct CubeDivisions {
    int sw, sh, sd;
    int ring() const { return 2 * (sh + sd); }
};

CubeDivisions cubeDivisions(const SceneNode &n)
{
    return {count(n, "sw", "sx", 1, 1), count(n, "sh", "sy", 1, 1), count(n, "sd", "sz", 1, 1)};
}

Size cubeSize(const SceneNode &n)
{
    const CubeDivisions d = cubeDivisions(n);
    const uint64_t sw = uint64_t(d.sw), sh = uint64_t(d.sh), sd = uint64_t(d.sd), ring = uint64_t(d.ring());
    Size s;
    s.vertices = ring * (sw + 1) + 2 * (sh - 1) * (sd - 1);
    s.faces = ring * sw + 2 * sh * sd;
    s.corners = 4 * s.faces;
    return s;
}

PolyMesh buildCube(const SceneNode &n)
{
    const double w = scalar(n, "w", 1.0), h = scalar(n, "h", 1.0), d = scalar(n, "d", 1.0);
    const CubeDivisions c = cubeDivisions(n);
    const int sw = c.sw, sh = c.sh, sd = c.sd, ring = c.ring();
    PrimitiveBuilder b(cubeSize(n));
    // The rows round the x axis: row k's height and depth, and where the
    // cross of UVs has it (front from v 0, top from .25, back from .5,
    // bottom from .75 to 1).
    const auto rowAt = [&](int k, double *y, double *z, double *v) {
        if (k <= sh) {
            *y = -h / 2 + h * k / sh, *z = d / 2, *v = 0.25 * k / sh;
        } else if (k <= sh + sd) {
            *y = h / 2, *z = d / 2 - d * (k - sh) / sd, *v = 0.25 + 0.25 * (k - sh) / sd;
        } else if (k <= 2 * sh + sd) {
            *y = h / 2 - h * (k - sh - sd) / sh, *z = -d / 2, *v = 0.5 + 0.25 * (k - sh - sd) / sh;
        } else {
            *y = -h / 2, *z = -d / 2 + d * (k - 2 * sh - sd) / sd, *v = 0.75 + 0.25 * (k - 2 * sh - sd) / sd;
        }
    };
    const uint32_t row = uint32_t(sw + 1);
    for (int k = 0; k < ring; ++k) {
        double y, z, v;
        rowAt(k, &y, &z, &v);
        for (int i = 0; i <= sw; ++i)
            b.point(-w / 2 + w * i / sw, y, z);
    }
    const auto at = [&](int k, int i) { return uint32_t(k % ring) * row + uint32_t(i); };
    // Both sides (0 right, 1 left) are walked with u from the back (z -d/2)
    // to the front and v up, as Maya numbers their faces and inner edges
    // (Robot2.mb keeps a polyCube .sd 5 and one .sh 2 as Maya made them).
    // Their inner vertices follow the rows, right side first.
    const uint32_t interior = uint32_t(ring) * row;
    const auto sideRing = [&](int u, int v) {
        const int front = sd - u; // from the front to the back
        if (front == 0)
            return v;
        if (v == sh)
            return sh + front;
        if (front == sd)
            return sh + sd + (sh - v);
        if (v == 0)
            return (2 * sh + sd + (sd - front)) % ring;
        return -1;
    };
    const auto side = [&](int s, int u, int v) {
        const int k = sideRing(u, v);
        if (k >= 0)
            return at(k, s == 0 ? sw : 0);
        return interior + uint32_t((s * (sh - 1) + v - 1) * (sd - 1) + (u - 1));
    };
    for (const double x : {w / 2, -w / 2}) {
        for (int v = 1; v < sh; ++v) {
            for (int u = 1; u < sd; ++u)
                b.point(x, -h / 2 + h * v / sh, -d / 2 + d * u / sd);
        }
    }
    // Edges along x row by row, then round the ring, then inside each side
    // across from the back to the front and up. Only edges on the cube's
    // twelve outer edges are hard; those inside a side are soft.
    const auto cornerRow = [&](int k) { return k == 0 || k == sh || k == sh + sd || k == 2 * sh + sd; };
    for (int k = 0; k < ring; ++k) {
        for (int i = 0; i < sw; ++i)
            b.edge(at(k, i), at(k, i + 1), !cornerRow(k));
    }
    for (int k = 0; k < ring; ++k) {
        for (int i = 0; i <= sw; ++i)
            b.edge(at(k, i), at(k + 1, i), i > 0 && i < sw);
    }
    for (int s = 0; s < 2; ++s) {
        for (int v = 1; v < sh; ++v) {
            for (int u = 0; u < sd; ++u)
                b.edge(side(s, u, v), side(s, u + 1, v), true);
        }
        for (int u = 1; u < sd; ++u) {
            for (int v = 0; v < sh; ++v)
                b.edge(side(s, u, v), side(s, u, v + 1), true);
        }
    }
    // UVs: the column of front, top, back and bottom, its last row a copy
    // of the first at v 1; then the right wing and the left, each row by
    // row from the back to the front (RubyJohnsonRobot2.fbx holds a
    // polyCube .sd 5 with its UVs).
    for (int k = 0; k <= ring; ++k) {
        double y, z, v;
        rowAt(k, &y, &z, &v);
        if (k == ring)
            v = 1.0;
        for (int i = 0; i <= sw; ++i)
            b.uv(0.375 + 0.25 * i / sw, v);
    }
    const int32_t columnRow = int32_t(row);
    const int32_t rightWing = int32_t(ring + 1) * columnRow;
    const int32_t leftWing = rightWing + int32_t((sh + 1) * sd);
    for (int v = 0; v <= sh; ++v) {
        for (int u = 0; u < sd; ++u)
            b.uv(0.625 + 0.25 * (sd - u) / sd, 0.25 * v / sh);
    }
    for (int v = 0; v <= sh; ++v) {
        for (int u = 0; u < sd; ++u)
            b.uv(0.125 + 0.25 * u / sd, 0.25 * v / sh);
    }
    const auto columnUV = [&](int k, int i) { return int32_t(k) * columnRow + int32_t(i); };
    const auto sideUV = [&](int s, int u, int v) {
        if (u == sd)
            return columnUV(v, s == 0 ? sw : 0);
        return (s == 0 ? rightWing : leftWing) + int32_t(v * sd + u);
    };
    for (int k = 0; k < ring; ++k) {
        for (int i = 0; i < sw; ++i) {
            b.face({at(k, i), at(k, i + 1), at(k + 1, i + 1), at(k + 1, i)},
                   {columnUV(k, i), columnUV(k, i + 1), columnUV(k + 1, i + 1), columnUV(k + 1, i)});
        }
    }
    // The right side's loops start at their front lower corner, the
    // left's at their back lower corner: both turn outwards.
    for (int v = 0; v < sh; ++v) {
        for (int u = 0; u < sd; ++u) {
            b.face({side(0, u + 1, v), side(0, u, v), side(0, u, v + 1), side(0, u + 1, v + 1)},
                   {sideUV(0, u + 1, v), sideUV(0, u, v), sideUV(0, u, v + 1), sideUV(0, u + 1, v + 1)});
        }
    }
    for (int v = 0; v < sh; ++v) {
        for (int u = 0; u < sd; ++u) {
            b.face({side(1, u, v), side(1, u + 1, v), side(1, u + 1, v + 1), side(1, u, v + 1)},
                   {sideUV(1, u, v), sideUV(1, u + 1, v), sideUV(1, u + 1, v + 1), sideUV(1, u, v + 1)});
        }
    }
    return b.finish(n);
}

// --- polySphere ---------------------------------------------------------

struct RoundDivisions {
    int sa, sh, sc;
};

RoundDivisions sphereDivisions(const SceneNode &n)
{
    return {count(n, "sa", "sx", 20, 3), count(n, "sh", "sy", 20, 2), 0};
}

Size sphereSize(const SceneNode &n)
{
    const RoundDivisions d = sphereDivisions(n);
    const uint64_t sa = uint64_t(d.sa), sh = uint64_t(d.sh);
    return {sa * (sh - 1) + 2, sa * sh, 4 * sa * (sh - 2) + 6 * sa};
}

PolyMesh buildSphere(const SceneNode &n)
{
    const double r = scalar(n, "r", 1.0);
    const RoundDivisions d = sphereDivisions(n);
    const int sa = d.sa, sh = d.sh;
    PrimitiveBuilder b(sphereSize(n));
    for (int j = 0; j + 1 < sh; ++j) {
        const double phi = -Pi / 2 + Pi * (j + 1) / sh;
        for (int i = 0; i < sa; ++i) {
            const double a = ringAngle(i, sa);
            b.point(r * std::cos(phi) * std::cos(a), r * std::sin(phi), -r * std::cos(phi) * std::sin(a));
        }
    }
    const uint32_t bottom = b.point(0.0, -r, 0.0);
    const uint32_t top = b.point(0.0, r, 0.0);
    const auto at = [&](int j, int i) { return uint32_t(j * sa + i % sa); };
    // Edges: round every ring, then up between rings, then to the poles;
    // f0 "f 4 0 381 -21 -381" of the default sphere.
    // The rings part bands 180 / sh degrees apart, the rest parts faces
    // 360 / sa degrees round.
    const bool ringsSoft = smoothAt(180.0 / sh), meridiansSoft = smoothAt(360.0 / sa);
    for (int j = 0; j + 1 < sh; ++j) {
        for (int i = 0; i < sa; ++i)
            b.edge(at(j, i), at(j, i + 1), ringsSoft);
    }
    for (int j = 0; j + 2 < sh; ++j) {
        for (int i = 0; i < sa; ++i)
            b.edge(at(j, i), at(j + 1, i), meridiansSoft);
    }
    for (int i = 0; i < sa; ++i)
        b.edge(bottom, at(0, i), meridiansSoft);
    for (int i = 0; i < sa; ++i)
        b.edge(at(sh - 2, i), top, meridiansSoft);
    // UVs: sa + 1 a ring (the seam twice), then one per pole triangle.
    for (int j = 0; j + 1 < sh; ++j) {
        for (int i = 0; i <= sa; ++i)
            b.uv(double(i) / sa, double(j + 1) / sh);
    }
    const int32_t ringUVs = sa + 1;
    const auto uvAt = [&](int j, int i) { return int32_t(j * ringUVs + i); };
    const int32_t bottomUVs = int32_t((sh - 1) * ringUVs);
    for (int i = 0; i < sa; ++i)
        b.uv((i + 0.5) / sa, 0.0);
    for (int i = 0; i < sa; ++i)
        b.uv((i + 0.5) / sa, 1.0);
    for (int j = 0; j + 2 < sh; ++j) {
        for (int i = 0; i < sa; ++i) {
            b.face({at(j, i), at(j, i + 1), at(j + 1, i + 1), at(j + 1, i)},
                   {uvAt(j, i), uvAt(j, i + 1), uvAt(j + 1, i + 1), uvAt(j + 1, i)});
        }
    }
    for (int i = 0; i < sa; ++i)
        b.face({at(0, i + 1), at(0, i), bottom}, {uvAt(0, i + 1), uvAt(0, i), bottomUVs + i});
    for (int i = 0; i < sa; ++i)
        b.face({at(sh - 2, i), at(sh - 2, i + 1), top}, {uvAt(sh - 2, i), uvAt(sh - 2, i + 1), bottomUVs + sa + i});
    return b.finish(n);
}

// --- polyCylinder and polyCone ------------------------------------------

RoundDivisions tubeDivisions(const SceneNode &n)
{
    // Caps are one polygon at the node default (.sc 0); Maya's menu writes
    // .sc 1, a fan round a centre vertex.
    return {count(n, "sa", "sx", 20, 3), count(n, "sh", "sy", 1, 1), count(n, "sc", "sz", 0, 0)};
}

// Vertices, faces and corners of one cap of sa sides and sc rings.
Size capSize(uint64_t sa, uint64_t sc)
{
    if (sc == 0)
        return {0, 1, sa};
    return {sa * (sc - 1) + 1, sa * sc, 4 * sa * (sc - 1) + 3 * sa};
}

Size tubeSize(const SceneNode &n, bool cone)
{
    const RoundDivisions d = tubeDivisions(n);
    const uint64_t sa = uint64_t(d.sa), sh = uint64_t(d.sh);
    const Size cap = capSize(sa, uint64_t(d.sc));
    const uint64_t caps = cone ? 1 : 2;
    Size s;
    s.vertices = (cone ? sa * sh + 1 : sa * (sh + 1)) + caps * cap.vertices;
    s.faces = sa * sh + caps * cap.faces;
    s.corners = 4 * sa * sh + caps * cap.corners;
    return s;
}

PolyMesh buildTube(const SceneNode &n, bool cone)
{
    const double r = scalar(n, "r", 1.0), h = scalar(n, "h", 2.0);
    const RoundDivisions d = tubeDivisions(n);
    const int sa = d.sa, sh = d.sh, sc = d.sc;
    const int caps = cone ? 1 : 2;
    PrimitiveBuilder b(tubeSize(n, cone));
    const auto corner = [&](double radius, double y, int i) {
        const double a = ringAngle(i, sa);
        b.point(radius * std::cos(a), y, -radius * std::sin(a));
    };
    // Side rings from the bottom up (a cone's last ring is its apex), then
    // each cap's rings inside its border from the outside in, bottom cap
    // first, then the cap centres.
    const int rings = cone ? sh : sh + 1;
    for (int j = 0; j < rings; ++j) {
        const double t = double(j) / sh;
        for (int i = 0; i < sa; ++i)
            corner(cone ? r * (1.0 - t) : r, -h / 2 + h * t, i);
    }
    const uint32_t apex = uint32_t(rings * sa);
    if (cone)
        b.point(0.0, h / 2, 0.0);
    const uint32_t capBase = uint32_t(rings * sa + (cone ? 1 : 0));
    for (int c = 0; c < caps; ++c) {
        for (int m = 1; m < sc; ++m) {
            for (int i = 0; i < sa; ++i)
                corner(r * (1.0 - double(m) / sc), c == 0 ? -h / 2 : h / 2, i);
        }
    }
    const uint32_t centreBase = capBase + uint32_t(caps * std::max(sc - 1, 0) * sa);
    if (sc > 0) {
        for (int c = 0; c < caps; ++c)
            b.point(0.0, c == 0 ? -h / 2 : h / 2, 0.0);
    }
    const auto at = [&](int j, int i) { return uint32_t(j * sa + i % sa); };
    const auto capAt = [&](int c, int m, int i) {
        if (m == 0)
            return at(c == 0 ? 0 : sh, i);
        return capBase + uint32_t((c * (sc - 1) + m - 1) * sa + i % sa);
    };
    // Edges: round the side rings, up the side, to the apex, then each
    // cap's rings, its radial edges and its spokes. The cap borders are
    // hard (Maya's cylinder shades its side apart from its caps).
    for (int j = 0; j < rings; ++j) {
        const bool border = j == 0 || (!cone && j == sh);
        for (int i = 0; i < sa; ++i)
            b.edge(at(j, i), at(j, i + 1), !border);
    }
    const bool sidesSoft = smoothAt(360.0 / sa);
    for (int j = 0; j + 1 < rings; ++j) {
        for (int i = 0; i < sa; ++i)
            b.edge(at(j, i), at(j + 1, i), sidesSoft);
    }
    if (cone) {
        for (int i = 0; i < sa; ++i)
            b.edge(at(sh - 1, i), apex, sidesSoft);
    }
    for (int c = 0; c < caps; ++c) {
        for (int m = 1; m < sc; ++m) {
            for (int i = 0; i < sa; ++i)
                b.edge(capAt(c, m, i), capAt(c, m, i + 1), true);
        }
        for (int m = 1; m < sc; ++m) {
            for (int i = 0; i < sa; ++i)
                b.edge(capAt(c, m - 1, i), capAt(c, m, i), true);
        }
        // Spokes run from the bottom centre, and to the top one.
        if (sc > 0) {
            for (int i = 0; i < sa; ++i) {
                if (c == 0)
                    b.edge(centreBase, capAt(c, sc - 1, i), true);
                else
                    b.edge(capAt(c, sc - 1, i), centreBase + 1, true);
            }
        }
    }
    // UVs as Maya lays out its cylinder (spaceceilinggun.obj, a polyCylinder
    // .sc 1 .cuv 3): the bottom cap as a disc of radius .15625 round
    // (.5, .15625), vertex i's UV number i; the side unrolled over u .375
    // to .625 and v .3125 to .68843985, the seam twice; the top cap round
    // (.5, .84375), mirrored, its UVs listed from vertex sa - 2 down; then
    // the centres at (.5, .15) and (.5, .8375). Inner cap rings (.sc 2 and
    // more) follow their cap's border ring.
    const int capRings = std::max(sc, 1);
    const auto capUVs = [&](int c) {
        const double cv = c == 0 ? 0.15625 : 0.84375;
        for (int m = 0; m < capRings; ++m) {
            const double rho = 0.15625 * (1.0 - double(m) / capRings);
            for (int k = 0; k < sa; ++k) {
                const double a = ringAngle(k, sa);
                b.uv(0.5 + rho * std::cos(a), cv - rho * std::sin(a));
            }
        }
    };
    capUVs(0);
    const int32_t sideUVBase = int32_t(capRings * sa);
    for (int j = 0; j <= sh; ++j) {
        for (int i = 0; i <= sa; ++i)
            b.uv(0.375 + 0.25 * i / sa, 0.3125 + 0.37593985 * j / sh);
    }
    const auto sideUV = [&](int j, int i) { return sideUVBase + int32_t(j * (sa + 1) + i); };
    const int32_t topUVBase = sideUVBase + int32_t((sh + 1) * (sa + 1));
    if (!cone)
        capUVs(1);
    const auto capUV = [&](int c, int m, int i) {
        i %= sa;
        if (c == 0)
            return int32_t(m * sa + i);
        return topUVBase + int32_t(m * sa + (2 * sa - 2 - i) % sa);
    };
    const int32_t centreUV = topUVBase + int32_t(cone ? 0 : capRings * sa);
    if (sc > 0) {
        b.uv(0.5, 0.15);
        if (!cone)
            b.uv(0.5, 0.8375);
    }
    for (int j = 0; j + 1 < rings; ++j) {
        for (int i = 0; i < sa; ++i) {
            b.face({at(j, i), at(j, i + 1), at(j + 1, i + 1), at(j + 1, i)},
                   {sideUV(j, i), sideUV(j, i + 1), sideUV(j + 1, i + 1), sideUV(j + 1, i)});
        }
    }
    if (cone) {
        for (int i = 0; i < sa; ++i)
            b.face({at(sh - 1, i), at(sh - 1, i + 1), apex}, {sideUV(sh - 1, i), sideUV(sh - 1, i + 1), sideUV(sh, i)});
    }
    for (int c = 0; c < caps; ++c) {
        const bool bottom = c == 0;
        if (sc == 0) {
            std::vector<uint32_t> loop;
            std::vector<int32_t> uvs;
            for (int k = 0; k < sa; ++k) {
                const int i = bottom ? sa - 1 - k : k;
                loop.push_back(capAt(c, 0, i));
                uvs.push_back(capUV(c, 0, i));
            }
            b.face(loop, uvs);
            continue;
        }
        for (int m = 0; m + 1 < sc; ++m) {
            for (int i = 0; i < sa; ++i) {
                if (bottom)
                    b.face({capAt(c, m, i + 1), capAt(c, m, i), capAt(c, m + 1, i), capAt(c, m + 1, i + 1)},
                           {capUV(c, m, i + 1), capUV(c, m, i), capUV(c, m + 1, i), capUV(c, m + 1, i + 1)});
                else
                    b.face({capAt(c, m, i), capAt(c, m, i + 1), capAt(c, m + 1, i + 1), capAt(c, m + 1, i)},
                           {capUV(c, m, i), capUV(c, m, i + 1), capUV(c, m + 1, i + 1), capUV(c, m + 1, i)});
            }
        }
        const uint32_t centre = centreBase + uint32_t(c);
        for (int i = 0; i < sa; ++i) {
            if (bottom)
                b.face({capAt(c, sc - 1, i + 1), capAt(c, sc - 1, i), centre},
                       {capUV(c, sc - 1, i + 1), capUV(c, sc - 1, i), centreUV + c});
            else
                b.face({capAt(c, sc - 1, i), capAt(c, sc - 1, i + 1), centre},
                       {capUV(c, sc - 1, i), capUV(c, sc - 1, i + 1), centreUV + c});
        }
    }
    return b.finish(n);
}

// --- polyPlane ----------------------------------------------------------

struct GridDivisions {
    int a, b;
};

GridDivisions planeDivisions(const SceneNode &n)
{
    return {count(n, "sw", "sx", 10, 1), count(n, "sh", "sy", 10, 1)};
}

Size planeSize(const SceneNode &n)
{
    const GridDivisions d = planeDivisions(n);
    const uint64_t faces = uint64_t(d.a) * uint64_t(d.b);
    return {uint64_t(d.a + 1) * uint64_t(d.b + 1), faces, 4 * faces};
}

PolyMesh buildPlane(const SceneNode &n)
{
    const double w = scalar(n, "w", 1.0), h = scalar(n, "h", 1.0);
    const GridDivisions d = planeDivisions(n);
    const int sw = d.a, sh = d.b;
    PrimitiveBuilder b(planeSize(n));
    for (int j = 0; j <= sh; ++j) {
        for (int i = 0; i <= sw; ++i) {
            b.point(-w / 2 + w * i / sw, 0.0, h / 2 - h * j / sh);
            b.uv(double(i) / sw, double(j) / sh);
        }
    }
    const auto at = [&](int j, int i) { return uint32_t(j * (sw + 1) + i); };
    // Row by row, each vertex's edge along the row and then its edge to
    // the next row; the border hard as Maya saves it, the inside soft.
    for (int j = 0; j <= sh; ++j) {
        for (int i = 0; i <= sw; ++i) {
            if (i < sw)
                b.edge(at(j, i), at(j, i + 1), j > 0 && j < sh);
            if (j < sh)
                b.edge(at(j, i), at(j + 1, i), i > 0 && i < sw);
        }
    }
    for (int j = 0; j < sh; ++j) {
        for (int i = 0; i < sw; ++i) {
            const uint32_t a = at(j, i), c = at(j + 1, i);
            b.face({a, a + 1, c + 1, c}, {int32_t(a), int32_t(a + 1), int32_t(c + 1), int32_t(c)});
        }
    }
    return b.finish(n);
}

// --- polyTorus ----------------------------------------------------------

GridDivisions torusDivisions(const SceneNode &n)
{
    return {count(n, "sa", "sx", 20, 3), count(n, "sh", "sy", 20, 3)};
}

Size torusSize(const SceneNode &n)
{
    const GridDivisions d = torusDivisions(n);
    const uint64_t faces = uint64_t(d.a) * uint64_t(d.b);
    return {faces, faces, 4 * faces};
}

PolyMesh buildTorus(const SceneNode &n, double angleScale)
{
    const double r = scalar(n, "r", 1.0), sr = scalar(n, "sr", 0.5);
    const double twist = scalar(n, "tw", 0.0) * angleScale;
    const GridDivisions d = torusDivisions(n);
    const int sa = d.a, sh = d.b;
    PrimitiveBuilder b(torusSize(n));
    for (int j = 0; j < sh; ++j) {
        const double phi = Pi - 2.0 * Pi * j / sh + twist;
        const double ring = r + sr * std::cos(phi);
        for (int i = 0; i < sa; ++i) {
            const double a = ringAngle(i, sa);
            b.point(ring * std::cos(a), sr * std::sin(phi), -ring * std::sin(a));
        }
    }
    const auto at = [&](int j, int i) { return uint32_t((j % sh) * sa + i % sa); };
    // Round the axis the edges part faces 360 / sh degrees apart round the
    // section; across, 360 / sa round the axis.
    for (int j = 0; j < sh; ++j) {
        for (int i = 0; i < sa; ++i)
            b.edge(at(j, i), at(j, i + 1), smoothAt(360.0 / sh));
    }
    for (int j = 0; j < sh; ++j) {
        for (int i = 0; i < sa; ++i)
            b.edge(at(j, i), at(j + 1, i), smoothAt(360.0 / sa));
    }
    for (int j = 0; j <= sh; ++j) {
        for (int i = 0; i <= sa; ++i)
            b.uv(double(i) / sa, 1.0 - double(j) / sh);
    }
    const auto uvAt = [&](int j, int i) { return int32_t(j * (sa + 1) + i); };
    for (int j = 0; j < sh; ++j) {
        for (int i = 0; i < sa; ++i) {
            b.face({at(j, i + 1), at(j, i), at(j + 1, i), at(j + 1, i + 1)},
                   {uvAt(j, i + 1), uvAt(j, i), uvAt(j + 1, i), uvAt(j + 1, i + 1)});
        }
    }
    return b.finish(n);
}

// --- the further primitives ---------------------------------------------
//
// No saved file shows their numbering; each is built as its nearest basic
// primitive is: rings from the bottom up with the sides' faces before the
// caps. Their UVs are the vertices seen from above over the primitive's
// extent, one a vertex.

// Corner i of a regular n-gon of circumradius r in the plane y, the first
// one on +X, turning counter-clockwise seen from +Y.
Vec3 polygonCorner(double r, double y, int i, int n)
{
    const double a = 2.0 * Pi * i / n;
    return {r * std::cos(a), y, -r * std::sin(a)};
}

// A builder filled with points, and faces given by vertex alone, each
// vertex its own UV.
class VertexUVBuilder
{
public:
    explicit VertexUVBuilder(const Size &size)
        : m_builder(size)
    {
        m_points.reserve(size_t(size.vertices));
    }
    uint32_t point(const Vec3 &p)
    {
        m_points.push_back(p);
        return m_builder.point(p.x, p.y, p.z);
    }
    void edge(uint32_t a, uint32_t b, bool soft) { m_builder.edge(a, b, soft); }
    void face(const std::vector<uint32_t> &vertices, bool soft)
    {
        const std::vector<int32_t> uvs(vertices.begin(), vertices.end());
        m_builder.face(vertices, uvs, soft);
    }
    PolyMesh finish(const SceneNode &node)
    {
        double lo[2] = {1e300, 1e300}, hi[2] = {-1e300, -1e300};
        for (const Vec3 &p : m_points) {
            lo[0] = std::min(lo[0], p.x), hi[0] = std::max(hi[0], p.x);
            lo[1] = std::min(lo[1], -p.z), hi[1] = std::max(hi[1], -p.z);
        }
        const double du = hi[0] > lo[0] ? hi[0] - lo[0] : 1.0, dv = hi[1] > lo[1] ? hi[1] - lo[1] : 1.0;
        for (const Vec3 &p : m_points)
            m_builder.uv((p.x - lo[0]) / du, (-p.z - lo[1]) / dv);
        return m_builder.finish(node);
    }

private:
    PrimitiveBuilder m_builder;
    std::vector<Vec3> m_points;
};

int pyramidSides(const SceneNode &n)
{
    return count(n, "ns", nullptr, 4, 3, 5);
}

// polyPyramid: every edge sideLength long, base and apex level around the
// origin; base corners, then the apex; the base face, then the sides.
PolyMesh buildPyramid(const SceneNode &n)
{
    const double side = scalar(n, "w", 1.0);
    const int sides = pyramidSides(n);
    const double radius = side / (2.0 * std::sin(Pi / sides));
    const double height = std::sqrt(std::max(0.0, side * side - radius * radius));
    VertexUVBuilder b({uint64_t(sides + 1), uint64_t(sides + 1), uint64_t(4 * sides)});
    for (int i = 0; i < sides; ++i)
        b.point(polygonCorner(radius, -height / 2, i, sides));
    const uint32_t apex = b.point({0.0, height / 2, 0.0});
    std::vector<uint32_t> base;
    for (int i = sides; i-- > 0;)
        base.push_back(uint32_t(i));
    b.face(base, false);
    for (int i = 0; i < sides; ++i)
        b.face({uint32_t(i), uint32_t((i + 1) % sides), apex}, false);
    return b.finish(n);
}

int prismSides(const SceneNode &n)
{
    return count(n, "ns", nullptr, 3, 3);
}

// polyPrism: an n-sided regular prism, sides sideLength wide, length long;
// the bottom ring, the top ring; the sides, the bottom, the top.
PolyMesh buildPrism(const SceneNode &n)
{
    const double length = scalar(n, "l", 2.0), side = scalar(n, "w", 2.0);
    const int sides = prismSides(n);
    const double radius = side / (2.0 * std::sin(Pi / sides));
    const uint64_t s = uint64_t(sides);
    VertexUVBuilder b({2 * s, s + 2, 6 * s});
    for (const double y : {-length / 2, length / 2}) {
        for (int i = 0; i < sides; ++i)
            b.point(polygonCorner(radius, y, i, sides));
    }
    const auto at = [&](int ring, int i) { return uint32_t(ring * sides + i % sides); };
    for (int i = 0; i < sides; ++i)
        b.face({at(0, i), at(0, i + 1), at(1, i + 1), at(1, i)}, false);
    std::vector<uint32_t> bottom, top;
    for (int i = 0; i < sides; ++i) {
        bottom.push_back(at(0, sides - 1 - i));
        top.push_back(at(1, i));
    }
    b.face(bottom, false);
    b.face(top, false);
    return b.finish(n);
}

RoundDivisions pipeDivisions(const SceneNode &n)
{
    return {count(n, "sa", nullptr, 20, 3), count(n, "sh", nullptr, 1, 1), 0};
}

Size pipeSize(const SceneNode &n)
{
    const RoundDivisions d = pipeDivisions(n);
    const uint64_t sa = uint64_t(d.sa), sh = uint64_t(d.sh);
    const uint64_t faces = 2 * sa * sh + 2 * sa;
    return {2 * sa * (sh + 1), faces, 4 * faces};
}

// polyPipe: a tube of outer radius r and wall thickness t, smooth round
// its walls and hard at its rims: the outer rings, the inner rings; the
// outer wall, the inner wall, the bottom rim, the top rim.
PolyMesh buildPipe(const SceneNode &n)
{
    const double radius = scalar(n, "r", 1.0), height = scalar(n, "h", 2.0);
    const double thickness = std::clamp(scalar(n, "t", 0.5), 0.0, std::max(radius, 0.0));
    const RoundDivisions d = pipeDivisions(n);
    const int sa = d.sa, sh = d.sh;
    const double inner = radius - thickness;
    VertexUVBuilder b(pipeSize(n));
    for (const double r : {radius, inner}) {
        for (int j = 0; j <= sh; ++j) {
            for (int i = 0; i < sa; ++i)
                b.point(polygonCorner(r, -height / 2 + height * j / sh, i, sa));
        }
    }
    const auto at = [&](int wall, int j, int i) { return uint32_t((wall * (sh + 1) + j) * sa + i % sa); };
    for (int wall = 0; wall < 2; ++wall) {
        for (int j = 0; j <= sh; ++j) {
            for (int i = 0; i < sa; ++i)
                b.edge(at(wall, j, i), at(wall, j, i + 1), j > 0 && j < sh);
        }
        for (int j = 0; j < sh; ++j) {
            for (int i = 0; i < sa; ++i)
                b.edge(at(wall, j, i), at(wall, j + 1, i), smoothAt(360.0 / sa));
        }
    }
    for (const int j : {0, sh}) {
        for (int i = 0; i < sa; ++i)
            b.edge(at(0, j, i), at(1, j, i), true);
    }
    for (int wall = 0; wall < 2; ++wall) {
        for (int j = 0; j < sh; ++j) {
            for (int i = 0; i < sa; ++i) {
                if (wall == 0)
                    b.face({at(0, j, i), at(0, j, i + 1), at(0, j + 1, i + 1), at(0, j + 1, i)}, true);
                else
                    b.face({at(1, j, i), at(1, j + 1, i), at(1, j + 1, i + 1), at(1, j, i + 1)}, true);
            }
        }
    }
    for (int i = 0; i < sa; ++i)
        b.face({at(1, 0, i), at(1, 0, i + 1), at(0, 0, i + 1), at(0, 0, i)}, true);
    for (int i = 0; i < sa; ++i)
        b.face({at(0, sh, i), at(0, sh, i + 1), at(1, sh, i + 1), at(1, sh, i)}, true);
    return b.finish(n);
}

int discSegments(const SceneNode &n)
{
    const int sides = count(n, "sd", nullptr, 3, 3, 512);
    const int subdivisions = count(n, "s", nullptr, 1, 0, 4);
    return sides * (4 << subdivisions) / 2;
}

// polyDisc: a flat disc of radius r facing +Y, its outline divided the more
// the more sides and subdivisions it has.
PolyMesh buildDisc(const SceneNode &n)
{
    const double radius = scalar(n, "r", 1.0);
    const int segments = discSegments(n);
    VertexUVBuilder b({uint64_t(segments), 1, uint64_t(segments)});
    std::vector<uint32_t> outline;
    for (int i = 0; i < segments; ++i)
        outline.push_back(b.point(polygonCorner(radius, 0.0, i, segments)));
    b.face(outline, false);
    return b.finish(n);
}

// polyPlatonic: dodecahedron (0), icosahedron (1), octahedron (2) or
// tetrahedron (3), its corners at radius r.
PolyMesh buildPlatonic(const SceneNode &n)
{
    const double radius = scalar(n, "r", 1.0);
    const int kind = count(n, "prim", nullptr, 0, 0, 3);
    const double phi = (1.0 + std::sqrt(5.0)) / 2.0;
    std::vector<Vec3> points;
    std::vector<std::array<uint32_t, 3>> triangles;
    if (kind == 2) {
        points = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
        triangles = {{0, 2, 4}, {4, 2, 1}, {1, 2, 5}, {5, 2, 0}, {4, 3, 0}, {1, 3, 4}, {5, 3, 1}, {0, 3, 5}};
    } else if (kind == 3) {
        points = {{1, 1, 1}, {1, -1, -1}, {-1, 1, -1}, {-1, -1, 1}};
        triangles = {{0, 1, 2}, {0, 3, 1}, {0, 2, 3}, {1, 3, 2}};
    } else {
        points = {{-1, phi, 0}, {1, phi, 0}, {-1, -phi, 0}, {1, -phi, 0}, {0, -1, phi}, {0, 1, phi},
                  {0, -1, -phi}, {0, 1, -phi}, {phi, 0, -1}, {phi, 0, 1}, {-phi, 0, -1}, {-phi, 0, 1}};
        triangles = {{0, 11, 5}, {0, 5, 1}, {0, 1, 7}, {0, 7, 10}, {0, 10, 11}, {1, 5, 9}, {5, 11, 4},
                     {11, 10, 2}, {10, 7, 6}, {7, 1, 8}, {3, 9, 4}, {3, 4, 2}, {3, 2, 6}, {3, 6, 8},
                     {3, 8, 9}, {4, 9, 5}, {2, 4, 11}, {6, 2, 10}, {8, 6, 7}, {9, 8, 1}};
    }
    for (Vec3 &p : points)
        p = normalized(p) * radius;
    VertexUVBuilder b({20, 20, 60});
    if (kind != 0) {
        for (const Vec3 &p : points)
            b.point(p);
        for (const auto &t : triangles)
            b.face({t[0], t[1], t[2]}, false);
        return b.finish(n);
    }
    // The dodecahedron is the icosahedron's dual: a corner at the centre of
    // each icosahedron face, in that face's order, and a pentagon round
    // each icosahedron corner.
    for (const auto &t : triangles)
        b.point(normalized(points[t[0]] + points[t[1]] + points[t[2]]) * radius);
    for (uint32_t v = 0; v < points.size(); ++v) {
        const Vec3 axis = normalized(points[v]);
        std::vector<uint32_t> ring;
        for (uint32_t f = 0; f < triangles.size(); ++f) {
            const auto &t = triangles[f];
            if (t[0] == v || t[1] == v || t[2] == v)
                ring.push_back(f);
        }
        const auto centre = [&](uint32_t f) {
            const auto &t = triangles[f];
            return points[t[0]] + points[t[1]] + points[t[2]];
        };
        const Vec3 u = normalized(centre(ring.front()) - axis * dot(centre(ring.front()), axis));
        const Vec3 w = cross(axis, u);
        std::sort(ring.begin(), ring.end(), [&](uint32_t a, uint32_t c) {
            return std::atan2(dot(centre(a), w), dot(centre(a), u)) < std::atan2(dot(centre(c), w), dot(centre(c), u));
        });
        b.face(ring, false);
    }
    return b.finish(n);
}

struct HelixDivisions {
    int sa;
    int segments;
    double coils;
};

HelixDivisions helixDivisions(const SceneNode &n)
{
    const double coils = std::clamp(scalar(n, "c", 3.0), 0.01, 1000.0);
    const int perCoil = count(n, "sco", nullptr, 50, 1);
    return {count(n, "sa", nullptr, 8, 3), int(std::clamp(coils * perCoil, 1.0, double(MaxSubdivisions * 4))), coils};
}

Size helixSize(const SceneNode &n)
{
    const HelixDivisions d = helixDivisions(n);
    const uint64_t sa = uint64_t(d.sa), k = uint64_t(d.segments);
    return {(k + 1) * sa, k * sa + 2, 4 * k * sa + 2 * sa};
}

// polyHelix: a round tube of radius r wound coils times round a helix width
// wide and height high: its rings from the start; the tube's quads, the
// start cap, the end cap.
PolyMesh buildHelix(const SceneNode &n)
{
    const HelixDivisions d = helixDivisions(n);
    const double height = scalar(n, "h", 2.0), width = scalar(n, "w", 2.0), radius = scalar(n, "r", 0.4);
    const int sa = d.sa, segments = d.segments;
    const double turn = scalar(n, "d", 1.0) != 0.0 ? 1.0 : -1.0;
    VertexUVBuilder b(helixSize(n));
    const auto centre = [&](int k) {
        const double t = double(k) / segments;
        const double a = turn * 2.0 * Pi * d.coils * t;
        return Vec3{width / 2 * std::cos(a), -height / 2 + height * t, -width / 2 * std::sin(a)};
    };
    for (int k = 0; k <= segments; ++k) {
        const Vec3 c = centre(k);
        const Vec3 out = normalized(Vec3{c.x, 0.0, c.z});
        const Vec3 along = normalized(centre(std::min(k + 1, segments)) - centre(std::max(k - 1, 0)));
        const Vec3 side = normalized(cross(along, out));
        const Vec3 across = cross(side, along);
        for (int i = 0; i < sa; ++i) {
            const double a = 2.0 * Pi * i / sa;
            b.point(c + (across * std::cos(a) + side * std::sin(a)) * radius);
        }
    }
    const auto at = [&](int k, int i) { return uint32_t(k * sa + i % sa); };
    for (int k = 0; k <= segments; ++k) {
        for (int i = 0; i < sa; ++i)
            b.edge(at(k, i), at(k, i + 1), k > 0 && k < segments && smoothAt(360.0 * d.coils / segments));
    }
    for (int k = 0; k < segments; ++k) {
        for (int i = 0; i < sa; ++i)
            b.edge(at(k, i), at(k + 1, i), smoothAt(360.0 / sa));
    }
    for (int k = 0; k < segments; ++k) {
        for (int i = 0; i < sa; ++i)
            b.face({at(k, i), at(k, i + 1), at(k + 1, i + 1), at(k + 1, i)}, true);
    }
    std::vector<uint32_t> start, end;
    for (int i = 0; i < sa; ++i) {
        start.push_back(at(0, sa - 1 - i));
        end.push_back(at(segments, i));
    }
    b.face(start, true);
    b.face(end, true);
    return b.finish(n);
}

struct PrimitiveType {
    const char *type;
    Size (*size)(const SceneNode &);
    PolyMesh (*build)(const SceneNode &, double angleScale);
};

const PrimitiveType Primitives[] = {
    {"polyCube", cubeSize, [](const SceneNode &n, double) { return buildCube(n); }},
    {"polySphere", sphereSize, [](const SceneNode &n, double) { return buildSphere(n); }},
    {"polyCylinder", [](const SceneNode &n) { return tubeSize(n, false); },
     [](const SceneNode &n, double) { return buildTube(n, false); }},
    {"polyCone", [](const SceneNode &n) { return tubeSize(n, true); },
     [](const SceneNode &n, double) { return buildTube(n, true); }},
    {"polyPlane", planeSize, [](const SceneNode &n, double) { return buildPlane(n); }},
    {"polyTorus", torusSize, buildTorus},
    {"polyPyramid",
     [](const SceneNode &n) {
         const uint64_t s = uint64_t(pyramidSides(n));
         return Size{s + 1, s + 1, 4 * s};
     },
     [](const SceneNode &n, double) { return buildPyramid(n); }},
    {"polyPrism",
     [](const SceneNode &n) {
         const uint64_t s = uint64_t(prismSides(n));
         return Size{2 * s, s + 2, 6 * s};
     },
     [](const SceneNode &n, double) { return buildPrism(n); }},
    {"polyPipe", pipeSize, [](const SceneNode &n, double) { return buildPipe(n); }},
    {"polyDisc",
     [](const SceneNode &n) {
         const uint64_t s = uint64_t(discSegments(n));
         return Size{s, 1, s};
     },
     [](const SceneNode &n, double) { return buildDisc(n); }},
    {"polyPlatonic", [](const SceneNode &) { return Size{20, 20, 60}; },
     [](const SceneNode &n, double) { return buildPlatonic(n); }},
    {"polyHelix", helixSize, [](const SceneNode &n, double) { return buildHelix(n); }},
};

const PrimitiveType *primitiveOf(const std::string &type)
{
    for (const PrimitiveType &p : Primitives) {
        if (type == p.type)
            return &p;
    }
    return nullptr;
}

uint64_t primitiveBytes(const OperationInput &in)
{
    return polyPrimitiveBytes(in.node);
}

bool buildPrimitive(const OperationInput &in, ShapeValue *out, std::string *why)
{
    auto mesh = std::make_shared<PolyMesh>();
    if (!buildPolyPrimitive(in.node, in.angleScale, mesh.get())) {
        *why = "not a primitive";
        return false;
    }
    out->mesh = std::move(mesh);
    return true;
}

} // namespace

bool isPolyPrimitive(const std::string &type)
{
    return primitiveOf(type) != nullptr;
}

uint64_t polyPrimitiveBytes(const SceneNode &node)
{
    const PrimitiveType *p = primitiveOf(node.type);
    if (!p)
        return 0;
    const Size s = p->size(node);
    // Every face corner adds at most one edge and one UV beyond a UV a
    // vertex; while building, each edge also has an entry in the
    // builder's lookup table.
    const uint64_t edges = s.corners, uvs = s.corners + s.vertices;
    const uint64_t lookup = 64;
    return s.vertices * 3 * sizeof(float) + edges * (2 * sizeof(uint32_t) + 1 + lookup)
        + (s.faces + 1) * sizeof(uint32_t) + s.corners * (2 * sizeof(uint32_t) + sizeof(int32_t))
        + uvs * 2 * sizeof(float);
}

bool buildPolyPrimitive(const SceneNode &node, double angleScale, PolyMesh *out)
{
    const PrimitiveType *p = primitiveOf(node.type);
    if (!p)
        return false;
    *out = p->build(node, angleScale);
    return true;
}

void addPrimitiveOperations(std::vector<Operation> &table)
{
    for (const PrimitiveType &p : Primitives)
        table.push_back({p.type, "", "", buildPrimitive, primitiveBytes});
}

} // namespace MayaPreview
