/*
 * Builds the triangle meshes of six polygon primitive node types. buildMorePolyPrimitive picks a
 * builder by the node's type; the builder reads its attributes with scalar and count, adds
 * vertices and faces to a MeshBuilder and ends with finish, which passes the mesh through
 * finishPrimitive. Polygons list their corners counter-clockwise as seen from the side they face,
 * so corner order matters wherever a face is added. morePolyPrimitiveSize reads the same
 * attributes again without building anything, so a default or limit changed in a builder has to
 * change there too.
 */
#include "mayapreview/geometry/morepolyprimitives.h"

#include "mayapreview/scene/nodevalues.h"
#include "mayapreview/math/previewmath.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace MayaPreview
{

namespace
{

const int MaxSubdivisions = 2048;

// The value is clamped while still a double, so a huge attribute cannot overflow the conversion to
// int. The fraction is then cut off: 4.9 gives 4.
int count(const SceneNode &node, const char *key, int fallback, int minimum, int maximum = MaxSubdivisions)
{
    return int(std::clamp(scalar(node, key, fallback), double(minimum), double(maximum)));
}

// Vertices shared where the surface is smooth, own vertices per face where
// it is faceted; one face number per polygon.
class MeshBuilder
{
public:
    MeshBuilder()
        : m_geometry(std::make_shared<Geometry>())
    {
    }

    // Returns the new vertex's index, which is the number of position triples before the call.
    // Nothing is merged, so equal points added twice stay two vertices.
    uint32_t vertex(const Vec3 &p)
    {
        m_geometry->positions.push_back(float(p.x));
        m_geometry->positions.push_back(float(p.y));
        m_geometry->positions.push_back(float(p.z));
        return uint32_t(m_geometry->positions.size() / 3 - 1);
    }

    // A convex polygon over existing vertices, as a fan.
    void polygon(const uint32_t *corners, size_t n)
    {
        // Four corners a b c d give (a, b, c) and (a, c, d), both under one face number. The fan
        // keeps the polygon's winding, and n corners give n - 2 triangles.
        for (size_t i = 2; i < n; ++i) {
            m_geometry->triangles.push_back(corners[0]);
            m_geometry->triangles.push_back(corners[i - 1]);
            m_geometry->triangles.push_back(corners[i]);
            m_geometry->triangleFaces.push_back(m_face);
        }
        // Moves on once per polygon and not per triangle, so face numbers follow the order in
        // which the builders add their polygons.
        ++m_face;
    }

    void quad(uint32_t a, uint32_t b, uint32_t c, uint32_t d)
    {
        const uint32_t q[4] = {a, b, c, d};
        polygon(q, 4);
    }

    // A faceted polygon: its corners get vertices of their own.
    void flatPolygon(const std::vector<Vec3> &points)
    {
        std::vector<uint32_t> corners;
        corners.reserve(points.size());
        for (const Vec3 &p : points)
            corners.push_back(vertex(p));
        polygon(corners.data(), corners.size());
    }

    std::shared_ptr<Geometry> finish(const SceneNode &node)
    {
        // Runs once over the completed mesh, so every vertex and face has to be added before
        // finish is called.
        finishPrimitive(node, m_geometry.get());
        return m_geometry;
    }

private:
    std::shared_ptr<Geometry> m_geometry;
    uint32_t m_face = 0;
};

// Corner i of a regular n-gon of circumradius r in the plane y, the first
// one on +X, turning counter-clockwise seen from +Y.
Vec3 corner(double r, double y, int i, int n)
{
    // With n = 4 the corners fall on +X, -Z, -X and +Z. i may equal n, which comes round to corner
    // 0 up to rounding, so loops over edges can ask for i + 1 without wrapping.
    const double a = 2.0 * Pi * i / n;
    return {r * std::cos(a), y, -r * std::sin(a)};
}

// polyPyramid: every edge sideLength long, base and apex level around the
// origin.
std::shared_ptr<Geometry> buildPyramid(const SceneNode &n)
{
    const double side = scalar(n, "w", 1.0);
    // Five is the most sides that work: with six, the circumradius equals the side length and
    // edges of that length would leave the apex in the base plane.
    const int sides = count(n, "ns", 4, 3, 5);
    const double radius = side / (2.0 * std::sin(Pi / sides));
    // Pythagoras on a slanted edge, whose foot is one circumradius from the axis. Side 1 with four
    // sides gives radius 0.7071 and height sqrt(1 - 0.5) = 0.7071.
    const double height = std::sqrt(std::max(0.0, side * side - radius * radius));
    MeshBuilder b;
    std::vector<Vec3> base;
    // The base runs through the corners backwards so that it faces down, away from the apex.
    for (int i = sides; i-- > 0;)
        base.push_back(corner(radius, -height / 2, i, sides));
    b.flatPolygon(base);
    const Vec3 apex{0.0, height / 2, 0.0};
    for (int i = 0; i < sides; ++i)
        b.flatPolygon({corner(radius, -height / 2, i, sides), corner(radius, -height / 2, i + 1, sides), apex});
    return b.finish(n);
}

// polyPrism: an n-sided regular prism, sides sideLength wide, length long.
std::shared_ptr<Geometry> buildPrism(const SceneNode &n)
{
    const double length = scalar(n, "l", 2.0), side = scalar(n, "w", 2.0);
    const int sides = count(n, "ns", 3, 3);
    // The circumradius at which neighbouring corners are exactly side apart, since a chord over
    // the angle 2 Pi / sides is 2 r sin(Pi / sides) long. Side 2 with three sides gives 1.1547.
    const double radius = side / (2.0 * std::sin(Pi / sides));
    MeshBuilder b;
    for (int i = 0; i < sides; ++i) {
        b.flatPolygon({corner(radius, -length / 2, i, sides), corner(radius, -length / 2, i + 1, sides),
                       corner(radius, length / 2, i + 1, sides), corner(radius, length / 2, i, sides)});
    }
    std::vector<Vec3> bottom, top;
    for (int i = 0; i < sides; ++i) {
        // The bottom takes the corners in descending order and the top in ascending order, which
        // turns the two ends away from each other.
        bottom.push_back(corner(radius, -length / 2, sides - 1 - i, sides));
        top.push_back(corner(radius, length / 2, i, sides));
    }
    b.flatPolygon(bottom);
    b.flatPolygon(top);
    return b.finish(n);
}

// polyPipe: a tube of outer radius r and wall thickness t, smooth on its
// walls and flat on its rims.
std::shared_ptr<Geometry> buildPipe(const SceneNode &n)
{
    const double radius = scalar(n, "r", 1.0), height = scalar(n, "h", 2.0);
    // A wall can be no thicker than the radius, so the inner radius never drops below zero.
    const double thickness = std::clamp(scalar(n, "t", 0.5), 0.0, radius);
    const int sa = count(n, "sa", 20, 3), sh = count(n, "sh", 1, 1);
    const double inner = radius - thickness;
    MeshBuilder b;
    // Walls: rings of shared vertices, outer then inner.
    const auto wall = [&](double r, bool inward) {
        std::vector<uint32_t> rings;
        for (int j = 0; j <= sh; ++j) {
            for (int i = 0; i < sa; ++i)
                rings.push_back(b.vertex(corner(r, -height / 2 + height * j / sh, i, sa)));
        }
        // Column sa wraps to column 0, so the last quad of a ring closes onto the first vertices
        // instead of needing a duplicate seam column.
        const auto at = [&](int j, int i) { return rings[size_t(j * sa + i % sa)]; };
        for (int j = 0; j < sh; ++j) {
            for (int i = 0; i < sa; ++i) {
                // The inner wall uses the opposite corner order, which turns its faces towards the
                // axis.
                if (inward)
                    b.quad(at(j, i), at(j + 1, i), at(j + 1, i + 1), at(j, i + 1));
                else
                    b.quad(at(j, i), at(j, i + 1), at(j + 1, i + 1), at(j + 1, i));
            }
        }
    };
    wall(radius, false);
    // At full thickness the inner radius is 0 and there is no hole to line. The rim quads are
    // still made; their two inner corners then meet on the axis, leaving one triangle of each pair
    // without area.
    if (inner > 0.0)
        wall(inner, true);
    for (const double y : {-height / 2, height / 2}) {
        for (int i = 0; i < sa; ++i) {
            std::vector<Vec3> rim{corner(radius, y, i, sa), corner(radius, y, i + 1, sa), corner(inner, y, i + 1, sa),
                                  corner(inner, y, i, sa)};
            // The corner order above faces +Y, so the lower rim is reversed to face down.
            if (y < 0)
                std::reverse(rim.begin(), rim.end());
            b.flatPolygon(rim);
        }
    }
    return b.finish(n);
}

// polyDisc: a flat disc of radius r facing +Y, its outline divided the more
// the more sides and subdivisions it has.
std::shared_ptr<Geometry> buildDisc(const SceneNode &n)
{
    const double radius = scalar(n, "r", 1.0);
    const int sides = count(n, "sd", 3, 3, 512);
    const int subdivisions = count(n, "s", 1, 0, 4);
    // Works out as 2 * sides * 2^subdivisions: the defaults 3 and 1 give 12 segments, and the
    // limits 512 and 4 give 16384. The whole outline becomes one polygon, so all its triangles
    // carry the same face number.
    const int segments = sides * (4 << subdivisions) / 2;
    MeshBuilder b;
    std::vector<Vec3> outline;
    for (int i = 0; i < segments; ++i)
        outline.push_back(corner(radius, 0.0, i, segments));
    b.flatPolygon(outline);
    return b.finish(n);
}

// polyPlatonic: dodecahedron (0), icosahedron (1), octahedron (2) or
// tetrahedron (3), its corners at radius r.
std::shared_ptr<Geometry> buildPlatonic(const SceneNode &n)
{
    const double radius = scalar(n, "r", 1.0);
    const int kind = count(n, "prim", 0, 0, 3);
    const double phi = (1.0 + std::sqrt(5.0)) / 2.0;
    std::vector<Vec3> points;
    std::vector<std::array<int, 3>> triangles;
    if (kind == 2) {
        points = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
        triangles = {{0, 2, 4}, {4, 2, 1}, {1, 2, 5}, {5, 2, 0}, {4, 3, 0}, {1, 3, 4}, {5, 3, 1}, {0, 3, 5}};
    } else if (kind == 3) {
        points = {{1, 1, 1}, {1, -1, -1}, {-1, 1, -1}, {-1, -1, 1}};
        triangles = {{0, 1, 2}, {0, 3, 1}, {0, 2, 3}, {1, 3, 2}};
    } else {
        // The icosahedron's corners serve kind 1 directly and kind 0 as the solid whose dual is
        // taken below.
        points = {{-1, phi, 0}, {1, phi, 0}, {-1, -phi, 0}, {1, -phi, 0}, {0, -1, phi}, {0, 1, phi},
                  {0, -1, -phi}, {0, 1, -phi}, {phi, 0, -1}, {phi, 0, 1}, {-phi, 0, -1}, {-phi, 0, 1}};
        triangles = {{0, 11, 5}, {0, 5, 1}, {0, 1, 7}, {0, 7, 10}, {0, 10, 11}, {1, 5, 9}, {5, 11, 4},
                     {11, 10, 2}, {10, 7, 6}, {7, 1, 8}, {3, 9, 4}, {3, 4, 2}, {3, 2, 6}, {3, 6, 8},
                     {3, 8, 9}, {4, 9, 5}, {2, 4, 11}, {6, 2, 10}, {8, 6, 7}, {9, 8, 1}};
    }
    // The tables use convenient coordinates of differing lengths, such as sqrt(3) for the
    // tetrahedron and about 1.902 for the icosahedron. Normalizing first puts every corner at the
    // wanted radius.
    for (Vec3 &p : points)
        p = normalized(p) * radius;
    MeshBuilder b;
    if (kind != 0) {
        for (const auto &t : triangles)
            b.flatPolygon({points[size_t(t[0])], points[size_t(t[1])], points[size_t(t[2])]});
        return b.finish(n);
    }
    // The dodecahedron is the icosahedron's dual: a pentagon round each of
    // its corners through the centres of the five faces meeting there.
    for (size_t v = 0; v < points.size(); ++v) {
        const Vec3 axis = normalized(points[v]);
        std::vector<Vec3> ring;
        for (const auto &t : triangles) {
            // Each icosahedron corner belongs to five triangles, so this scan finds the five
            // corners of a pentagon. The centres are pushed out to the radius, as the
            // dodecahedron's own corners must lie there.
            if (t[0] == int(v) || t[1] == int(v) || t[2] == int(v))
                ring.push_back(normalized(points[size_t(t[0])] + points[size_t(t[1])] + points[size_t(t[2])]) * radius);
        }
        // u points from the axis towards the first centre and w is a quarter turn on,
        // counter-clockwise seen from outside. Together they measure angles round the corner.
        const Vec3 u = normalized(ring.front() - axis * dot(ring.front(), axis));
        const Vec3 w = cross(axis, u);
        // The triangle table does not list neighbours in order round every corner, and the fan
        // needs them so. Measured from the first centre the angles are about 0, 72, 144, -144 and
        // -72 degrees, well away from the jump of atan2 at 180, so rounding cannot upset the
        // order.
        std::sort(ring.begin(), ring.end(), [&](const Vec3 &a, const Vec3 &c) {
            return std::atan2(dot(a, w), dot(a, u)) < std::atan2(dot(c, w), dot(c, u));
        });
        b.flatPolygon(ring);
    }
    return b.finish(n);
}

// polyHelix: a round tube of radius r wound coils times round a helix width
// wide and height high.
std::shared_ptr<Geometry> buildHelix(const SceneNode &n)
{
    const double coils = std::clamp(scalar(n, "c", 3.0), 0.01, 1000.0);
    const double height = scalar(n, "h", 2.0), width = scalar(n, "w", 2.0), radius = scalar(n, "r", 0.4);
    const int sa = count(n, "sa", 8, 3);
    const int perCoil = count(n, "sco", 50, 1);
    // The defaults 3 and 50 give 150 segments. Few coils still give one segment, and many stop at
    // 8192, where the segments grow longer while the coils remain as many as asked.
    const int segments = int(std::clamp(coils * perCoil, 1.0, double(MaxSubdivisions * 4)));
    // The positive turn runs counter-clockwise seen from +Y, the same way as corner.
    const double turn = scalar(n, "d", 1.0) != 0.0 ? 1.0 : -1.0;
    MeshBuilder b;
    const auto centre = [&](int k) {
        const double t = double(k) / segments;
        const double a = turn * 2.0 * Pi * coils * t;
        return Vec3{width / 2 * std::cos(a), -height / 2 + height * t, -width / 2 * std::sin(a)};
    };
    std::vector<uint32_t> rings;
    for (int k = 0; k <= segments; ++k) {
        const Vec3 c = centre(k);
        const Vec3 out = normalized(Vec3{c.x, 0.0, c.z});
        // The direction of the path is taken between the neighbouring centres. At the two ends the
        // clamped indices leave a one-sided difference.
        const Vec3 along = normalized(centre(std::min(k + 1, segments)) - centre(std::max(k - 1, 0)));
        const Vec3 side = normalized(cross(along, out));
        // out is not quite perpendicular to a climbing path. The two cross products give a frame
        // that is, with across the part of out at right angles to along, so each ring stands
        // square to the tube and its vertex 0 points away from the helix axis.
        const Vec3 across = cross(side, along);
        for (int i = 0; i < sa; ++i) {
            const double a = 2.0 * Pi * i / sa;
            rings.push_back(b.vertex(c + (across * std::cos(a) + side * std::sin(a)) * radius));
        }
    }
    const auto at = [&](int k, int i) { return rings[size_t(k * sa + i % sa)]; };
    for (int k = 0; k < segments; ++k) {
        // Rings are built from the helix axis and not carried on from the ring before, so column i
        // stays on the same side of the tube and neighbouring rings join without twisting.
        for (int i = 0; i < sa; ++i)
            b.quad(at(k, i), at(k, i + 1), at(k + 1, i + 1), at(k + 1, i));
    }
    for (const int k : {0, segments}) {
        std::vector<Vec3> cap;
        for (int i = 0; i < sa; ++i) {
            const Vec3 c = centre(k);
            const Vec3 out = normalized(Vec3{c.x, 0.0, c.z});
            const Vec3 along = normalized(centre(std::min(k + 1, segments)) - centre(std::max(k - 1, 0)));
            const Vec3 side = normalized(cross(along, out));
            const Vec3 across = cross(side, along);
            const double a = 2.0 * Pi * i / sa;
            cap.push_back(c + (across * std::cos(a) + side * std::sin(a)) * radius);
        }
        b.flatPolygon(cap);
    }
    return b.finish(n);
}

} // namespace

GeometrySize morePolyPrimitiveSize(const SceneNode &n)
{
    // Upper bounds from the same counts the builders read, generous where a
    // builder gives faceted corners vertices of their own.
    GeometrySize size;
    // A type not handled below keeps both counts at zero.
    uint64_t v = 0, t = 0;
    if (n.type == "polyPyramid") {
        // The largest case, five sides, needs 5 + 5 * 3 = 20 vertices and 3 + 5 = 8 triangles.
        v = t = 64;
    } else if (n.type == "polyPrism") {
        const uint64_t sides = uint64_t(count(n, "ns", 3, 3));
        v = 6 * sides + 8;
        t = 4 * sides;
    } else if (n.type == "polyPipe") {
        const uint64_t sa = uint64_t(count(n, "sa", 20, 3)), sh = uint64_t(count(n, "sh", 1, 1));
        // Two walls of sh + 1 rings, then two rims of sa quads with four vertices each. The inner
        // wall is counted even when the thickness leaves none.
        v = 2 * (sh + 1) * sa + 8 * sa;
        t = 4 * sa * sh + 4 * sa;
    } else if (n.type == "polyDisc") {
        const uint64_t segments = uint64_t(count(n, "sd", 3, 3, 512)) * (4u << count(n, "s", 1, 0, 4)) / 2;
        v = segments;
        t = segments;
    } else if (n.type == "polyPlatonic") {
        // The dodecahedron needs the most: 12 pentagons of 5 vertices make 60, and 3 triangles
        // each make 36.
        v = t = 256;
    } else if (n.type == "polyHelix") {
        const double coils = std::clamp(scalar(n, "c", 3.0), 0.01, 1000.0);
        const uint64_t sa = uint64_t(count(n, "sa", 8, 3));
        // Must use the same clamps as buildHelix, since the segment count scales both totals.
        const uint64_t segments = uint64_t(std::clamp(coils * count(n, "sco", 50, 1), 1.0, double(MaxSubdivisions * 4)));
        v = (segments + 1) * sa + 2 * (sa + 1);
        t = 2 * segments * sa + 2 * sa;
    }
    size.vertices = v;
    size.triangles = t;
    return size;
}

// The names here, in morePolyPrimitiveSize and in buildMorePolyPrimitive have to stay the same
// set: a type accepted only here would get a size of zero and a null mesh.
bool isMorePolyPrimitive(const std::string &type)
{
    return type == "polyPyramid" || type == "polyPrism" || type == "polyPipe" || type == "polyDisc"
        || type == "polyPlatonic" || type == "polyHelix";
}

std::shared_ptr<Geometry> buildMorePolyPrimitive(const SceneNode &node, double)
{
    if (node.type == "polyPyramid")
        return buildPyramid(node);
    if (node.type == "polyPrism")
        return buildPrism(node);
    if (node.type == "polyPipe")
        return buildPipe(node);
    if (node.type == "polyDisc")
        return buildDisc(node);
    if (node.type == "polyPlatonic")
        return buildPlatonic(node);
    if (node.type == "polyHelix")
        return buildHelix(node);
    // Null for any type that isMorePolyPrimitive rejects.
    return nullptr;
}

} // namespace MayaPreview
