// Steps that add faces to a mesh: extruding faces, edges and vertices,
// chipping faces off, poking, subdividing, triangulating and joining
// triangles into quads.
//
// Every step here keeps the vertices, edges and faces it does not touch at
// their indices and appends what it makes. Then, as Maya does, vertices
// and edges that no face uses any more are dropped and those after them
// move down (an extruded region's inner vertices are left behind that way:
// extruding the four faces round one vertex of a grid adds eight vertices,
// not nine, and the cap's nine are the last nine of the result).
#include "mayapreview/geometry/operationfamilies.h"

#include "mayapreview/geometry/components.h"
#include "mayapreview/geometry/meshedit.h"
#include "mayapreview/scene/nodevalues.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <unordered_map>

namespace MayaPreview
{

namespace
{

// Division counts are held to this; the budget refuses results that large
// long before.
const int MaxDivisions = 1 << 16;
// Faces with more corners than this are fanned rather than ear-clipped
// (quadratic in the corners), which bounds triangulating hostile polygons.
const uint32_t MaxClippedCorners = 256;

int divisionsOf(const SceneNode &node, const char *key, int fallback)
{
    const double d = scalar(node, key, fallback);
    return int(std::clamp(d, 1.0, double(MaxDivisions)));
}

// The mesh a step builds: the input's vertices and edges, new points and
// the result's faces in order, each corner remembering the input corner
// whose UVs and locked normal it takes (-1: none).
// A UV a step makes for a corner: a copy of the UV an input corner holds
// (copyOf), or the given place (copyOf negative); corners with the same
// key and level (and the same copied UV) share it. With same, the corner
// takes the input corner's UV itself.
struct NewUV {
    bool made = false;
    bool same = false;
    int64_t copyOf = -1;
    double u = 0.0, v = 0.0;
    uint64_t key = 0, level = 0;
};

class Rebuild
{
public:
    explicit Rebuild(const PolyMesh &input)
        : m_input(input)
        , m_builder(input)
    {
    }
    uint32_t addPoint(const Vec3 &p) { return m_builder.addPoint(p); }
    uint32_t edge(uint32_t a, uint32_t b) { return m_builder.edge(a, b); }
    bool addFace(const std::vector<uint32_t> &vertices, const std::vector<int64_t> &sources)
    {
        if (!m_builder.addFace(vertices))
            return false;
        m_sources.insert(m_sources.end(), sources.begin(), sources.end());
        m_newUVs.resize(m_sources.size());
        return true;
    }
    // A face whose corners without a source get new UVs as uvs says.
    bool addFace(const std::vector<uint32_t> &vertices, const std::vector<int64_t> &sources,
                 const std::vector<NewUV> &uvs)
    {
        if (!addFace(vertices, sources))
            return false;
        std::copy(uvs.begin(), uvs.end(), m_newUVs.end() - long(uvs.size()));
        return true;
    }
    // An input face as it is, or with its vertices replaced.
    bool copyFace(size_t f, const std::vector<uint32_t> &vertices)
    {
        std::vector<int64_t> sources(vertices.size());
        for (size_t i = 0; i < sources.size(); ++i)
            sources[i] = int64_t(m_input.faceBegin(f) + i);
        return addFace(vertices, sources);
    }
    bool copyFace(size_t f)
    {
        return copyFace(f, std::vector<uint32_t>(m_input.faceVertices.begin() + m_input.faceBegin(f),
                                                 m_input.faceVertices.begin() + m_input.faceEnd(f)));
    }
    size_t pointCount() { return m_builder.mesh().vertexCount(); }
    Vec3 point(uint32_t v) { return m_builder.mesh().point(v); }
    void setPoint(uint32_t v, const Vec3 &p) { m_builder.mesh().setPoint(v, p); }

    // The result: UVs and locked normals carried over, the edges this step
    // made hard where their faces meet at more than smoothingAngle radians
    // (negative: left soft), unused vertices and edges dropped.
    PolyMesh finish(double smoothingAngle)
    {
        PolyMesh m = m_builder.take();
        m.currentUVSet = m_input.currentUVSet;
        for (const UVSet &from : m_input.uvSets) {
            UVSet set;
            set.name = from.name;
            set.uvs = from.uvs;
            if (!from.cornerUVs.empty()) {
                set.cornerUVs.reserve(m_sources.size());
                std::map<std::array<uint64_t, 3>, int32_t> made;
                for (size_t i = 0; i < m_sources.size(); ++i) {
                    const int64_t s = m_sources[i];
                    const NewUV &n = m_newUVs[i];
                    int32_t uv = s < 0 ? -1 : from.cornerUVs[size_t(s)];
                    if (s < 0 && n.made && n.same) {
                        uv = from.cornerUVs[size_t(n.copyOf)];
                    } else if (s < 0 && n.made) {
                        const int32_t copied = n.copyOf < 0 ? -1 : from.cornerUVs[size_t(n.copyOf)];
                        if (n.copyOf < 0 || copied >= 0) {
                            const auto found = made.emplace(std::array<uint64_t, 3>{n.key, n.level, uint64_t(int64_t(copied))},
                                                            int32_t(set.uvs.size() / 2));
                            if (found.second) {
                                set.uvs.push_back(copied >= 0 ? from.uvs[size_t(copied) * 2] : float(n.u));
                                set.uvs.push_back(copied >= 0 ? from.uvs[size_t(copied) * 2 + 1] : float(n.v));
                            }
                            uv = found.first->second;
                        }
                    }
                    set.cornerUVs.push_back(uv);
                }
            }
            m.uvSets.push_back(std::move(set));
        }
        if (!m_input.cornerNormals.empty()) {
            m.cornerNormals.reserve(m_sources.size() * 3);
            for (int64_t s : m_sources) {
                for (int i = 0; i < 3; ++i)
                    m.cornerNormals.push_back(s < 0 ? UnlockedCornerNormal : m_input.cornerNormals[size_t(s) * 3 + i]);
            }
        }
        if (smoothingAngle >= 0.0)
            hardenNewEdges(&m, smoothingAngle);
        keepFaces(&m, std::vector<char>(m.faceCount(), 1));
        return m;
    }

private:
    void hardenNewEdges(PolyMesh *m, double angle)
    {
        const EdgeFaces around = edgeFaces(*m);
        const double cosLimit = std::cos(std::min(angle, Pi));
        for (size_t e = m_input.edgeCount(); e < m->edgeCount(); ++e) {
            const uint32_t begin = around.offsets[e], end = around.offsets[e + 1];
            if (end - begin != 2)
                continue;
            const Vec3 a = normalized(m->faceNormal(around.faces[begin]));
            const Vec3 b = normalized(m->faceNormal(around.faces[begin + 1]));
            m->edgeSoft[e] = dot(a, b) >= cosLimit - 1e-9 ? 1 : 0;
        }
    }

    const PolyMesh &m_input;
    PolyMeshBuilder m_builder;
    std::vector<int64_t> m_sources;
    std::vector<NewUV> m_newUVs; // one per corner
};

// Where a step's translate, rotate and scale apply: world space through
// the mesh's matrix when .ws is on, else the mesh's own space. The matrix
// is the one stored on the node when the step was made (.ix); a mesh
// whose transform changed later is still extruded as it was then.
struct StepSpace {
    Mat4 toWorld;
    Mat4 toObject;
};

StepSpace spaceOf(const OperationInput &in)
{
    StepSpace s;
    if (scalar(in.node, "ws", 0.0) == 0.0)
        return s;
    Mat4 m;
    if (!matrixValue(in.node, "ix", &m)) {
        if (!in.hasMeshMatrix)
            return s;
        m = in.meshMatrix;
    }
    bool invertible = true;
    const Mat4 inverse = m.inverted(&invertible);
    if (invertible) {
        s.toWorld = m;
        s.toObject = inverse;
    }
    return s;
}

// The move polyMoveFace and its kin describe, applied in part: fraction
// 0 leaves a point where it is, 1 moves it all the way (a division of an
// extrusion takes its share).
struct FaceMove {
    Vec3 translate, rotate, scale{1, 1, 1}, pivot;
    Vec3 localTranslate, localScale{1, 1, 1};
    double offset = 0.0, thickness = 0.0, twist = 0.0, taper = 1.0;

    static FaceMove of(const OperationInput &in)
    {
        FaceMove m;
        const SceneNode &n = in.node;
        m.translate = triple(n, "t", {});
        // Files write the rotation as .ro (its parts .rx .ry .rz); .r is read too.
        static const char *const rotateParts[3] = {"rx", "ry", "rz"};
        m.rotate = triple(n, "ro", triple(n, "r", {}), rotateParts) * in.angleScale;
        m.scale = triple(n, "s", {1, 1, 1});
        m.pivot = triple(n, "pvt", {});
        m.localTranslate = triple(n, "lt", {});
        m.localScale = triple(n, "ls", {1, 1, 1});
        m.offset = scalar(n, "off", 0.0);
        m.thickness = scalar(n, "tk", 0.0);
        m.twist = scalar(n, "twt", 0.0) * in.angleScale;
        m.taper = scalar(n, "tp", 1.0);
        return m;
    }

    // The local frame of a region: its normal, and two directions across it.
    struct Frame {
        Vec3 centre, u, v, n;
    };

    // thicknessScale: how much farther than the thickness a vertex moves
    // along its normal so that its faces move by the thickness, as Maya's
    // thickness keeps a curved shell's walls even.
    Vec3 apply(const Vec3 &p, const Vec3 &vertexNormal, const Frame &f, double fraction,
               double thicknessScale = 1.0) const
    {
        Vec3 q = p;
        if (offset != 0.0)
            q = q + normalized(f.centre - q) * (offset * fraction);
        // Local scale, taper and twist about the region's centre, in its frame.
        const Vec3 d = q - f.centre;
        double du = dot(d, f.u), dv = dot(d, f.v), dn = dot(d, f.n);
        const double across = 1.0 + (taper - 1.0) * fraction;
        du *= (1.0 + (localScale.x - 1.0) * fraction) * across;
        dv *= (1.0 + (localScale.y - 1.0) * fraction) * across;
        dn *= 1.0 + (localScale.z - 1.0) * fraction;
        const double a = twist * fraction, c = std::cos(a), s = std::sin(a);
        q = f.centre + f.u * (du * c - dv * s) + f.v * (du * s + dv * c) + f.n * dn;
        q = q + f.u * (localTranslate.x * fraction) + f.v * (localTranslate.y * fraction)
            + vertexNormal * ((localTranslate.z + thickness * thicknessScale) * fraction);
        const Vec3 sc{1.0 + (scale.x - 1.0) * fraction, 1.0 + (scale.y - 1.0) * fraction,
                      1.0 + (scale.z - 1.0) * fraction};
        const Mat4 turn = Mat4::rotationX(rotate.x * fraction) * Mat4::rotationY(rotate.y * fraction)
            * Mat4::rotationZ(rotate.z * fraction);
        q = (Mat4::scaling(sc) * turn).mapVector(q - pivot) + pivot + translate * fraction;
        return q;
    }
};

FaceMove::Frame frameOf(const Vec3 &centre, const Vec3 &normal, const Vec3 &along)
{
    FaceMove::Frame f;
    f.centre = centre;
    f.n = normalized(normal);
    Vec3 u = along - f.n * dot(along, f.n);
    if (length(u) < 1e-12)
        u = std::fabs(f.n.x) < 0.9 ? Vec3{1, 0, 0} : Vec3{0, 1, 0};
    f.u = normalized(u - f.n * dot(u, f.n));
    f.v = cross(f.n, f.u);
    return f;
}

// ---------------------------------------------------------------------
// Face extrusion, shared by polyExtrudeFace and polyChipOff.
//
// Conventions, checked against Maya's own exports of scenes whose history
// extrudes (a 2x2 grid of faces extruded four times with tweaks between;
// a cube split and then single faces extruded eight times; a 2x2 grid
// extruded and split across its sides; two stacked pairs of faces
// extruded, bridged and split; a cylinder's fanned cap; a whole plane)
// and a cube face extruded in seven divisions then tweaked vertex by
// vertex:
//  - regions: with .kft on, selected faces sharing an edge move as one;
//    off, every face is a region of its own.
//  - new vertices: the selected faces are walked region by region (in the
//    order of each region's lowest face), each region's faces in index
//    order, each face's edges in order round it, each edge's two vertices
//    as the edge holds them, not as the face walks it (a cylinder's cap
//    triangle (1 0 c) copies 0 first, its edge being 0-1). A vertex met
//    for the first time gets its copies there: one per division, the
//    first division's first and the cap's last, on the region's border;
//    only the cap's inside it.
//  - the cap is the selected face itself, its index kept, its corners on
//    the copies.
//  - a region whose border lies wholly on the mesh's open border (a whole
//    plane extruded) keeps its original faces too, walked the other way,
//    appended after the input's faces: the extrusion closes it into a slab.
//  - side faces: appended after those, in the same walk, each face's
//    corners in order; the edge from corner a to the next corner b on the
//    region's border gives (a b b' a') per division, from the base out.
//  - new edges, all before the faces use them, in the walk that copies
//    the vertices: where a border vertex is first met, its rising edges
//    (from the base up); after each edge's two vertices, the edge's copy
//    (a top per division on the border, one inside a cap), held the same
//    way round as the edge it copies. (Split rings Maya made across the
//    sides of an extruded quad and of an extruded 2x2 grid name exactly
//    the rising edges this numbering gives; a side of that quad extruded
//    in turn copies its vertices in the order the orientation gives.)
// ---------------------------------------------------------------------

struct RegionCopies {
    std::unordered_map<uint64_t, uint32_t> first; // (region, vertex) -> first copy
    std::unordered_map<uint64_t, char> border;     // (region, vertex) on the region's border
};

uint64_t regionKey(uint32_t region, uint32_t v) { return uint64_t(region) << 32 | v; }

// Groups the selected faces into regions; regionOf[f] is UINT32_MAX for a
// face not selected.
std::vector<uint32_t> regionsOf(const PolyMesh &m, const std::vector<uint32_t> &faces, const EdgeFaces &around,
                                bool together, uint32_t *count)
{
    std::vector<uint32_t> regionOf(m.faceCount(), UINT32_MAX);
    const std::vector<char> selected = maskOf(faces, m.faceCount());
    uint32_t regions = 0;
    for (uint32_t start : faces) {
        if (regionOf[start] != UINT32_MAX)
            continue;
        regionOf[start] = regions;
        std::vector<uint32_t> stack{start};
        while (together && !stack.empty()) {
            const uint32_t f = stack.back();
            stack.pop_back();
            for (uint32_t k = m.faceBegin(f); k < m.faceEnd(f); ++k) {
                const uint32_t e = m.faceEdges[k];
                for (uint32_t a = around.offsets[e]; a < around.offsets[e + 1]; ++a) {
                    const uint32_t g = around.faces[a];
                    if (selected[g] && regionOf[g] == UINT32_MAX) {
                        regionOf[g] = regions;
                        stack.push_back(g);
                    }
                }
            }
        }
        ++regions;
    }
    *count = regions;
    return regionOf;
}

// Whether corner k's edge borders its face's region: no other face of the
// same region shares it.
bool onRegionBorder(const PolyMesh &m, const EdgeFaces &around, const std::vector<uint32_t> &regionOf, uint32_t f,
                    uint32_t k)
{
    const uint32_t e = m.faceEdges[k];
    for (uint32_t a = around.offsets[e]; a < around.offsets[e + 1]; ++a) {
        const uint32_t g = around.faces[a];
        if (g != f && regionOf[g] == regionOf[f])
            return false;
    }
    return true;
}

struct FaceExtrusion {
    std::vector<uint32_t> faces; // selected, sorted
    bool together = true;
    int divisions = 1;
    bool sides = true;      // false: the copies are chipped off, not joined by sides
    bool keepOriginal = false; // polyChipOff's duplicate: the original faces stay, the copies are appended
};

bool extrudeFaces(const PolyMesh &input, const FaceExtrusion &x, const FaceMove &move, const StepSpace &space,
                  double smoothingAngle, PolyMesh *out, std::string *why)
{
    const PolyMesh &m = input;
    const EdgeFaces around = edgeFaces(m);
    uint32_t regionCount = 0;
    const std::vector<uint32_t> regionOf = regionsOf(m, x.faces, around, x.together, &regionCount);
    const uint32_t d = x.sides ? uint32_t(x.divisions) : 1;

    // Border vertices of each region, and regions wholly on the open border.
    RegionCopies copies;
    std::vector<char> wholeShell(regionCount, 1);
    for (uint32_t f : x.faces) {
        const uint32_t r = regionOf[f];
        for (uint32_t k = m.faceBegin(f); k < m.faceEnd(f); ++k) {
            if (!onRegionBorder(m, around, regionOf, f, k))
                continue;
            const uint32_t next = k + 1 < m.faceEnd(f) ? k + 1 : m.faceBegin(f);
            copies.border[regionKey(r, m.faceVertices[k])] = 1;
            copies.border[regionKey(r, m.faceVertices[next])] = 1;
            const uint32_t e = m.faceEdges[k];
            if (around.offsets[e + 1] - around.offsets[e] != 1)
                wholeShell[r] = 0;
        }
    }
    uint64_t newVertices = 0;
    for (uint32_t f : x.faces)
        newVertices += uint64_t(m.faceSize(f)) * d;
    if (m.vertexCount() + newVertices >= UINT32_MAX / 2) {
        *why = "too many vertices";
        return false;
    }

    // Region frames in the step's space: centre, mean normal, vertex normals.
    std::vector<Vec3> regionCentre(regionCount), regionNormal(regionCount), regionAlong(regionCount);
    std::vector<double> regionCorners(regionCount, 0.0);
    std::unordered_map<uint64_t, Vec3> vertexNormal;
    std::unordered_map<uint32_t, Vec3> faceNormal;
    auto worldPoint = [&](uint32_t v) { return space.toWorld.mapPoint(m.point(v)); };
    for (uint32_t f : x.faces) {
        const uint32_t r = regionOf[f];
        Vec3 n;
        const uint32_t begin = m.faceBegin(f), end = m.faceEnd(f);
        for (uint32_t k = begin; k < end; ++k) {
            const Vec3 a = worldPoint(m.faceVertices[k]), b = worldPoint(m.faceVertices[k + 1 < end ? k + 1 : begin]);
            n.x += (a.y - b.y) * (a.z + b.z);
            n.y += (a.z - b.z) * (a.x + b.x);
            n.z += (a.x - b.x) * (a.y + b.y);
        }
        n = normalized(n);
        regionNormal[r] = regionNormal[r] + n;
        if (length(regionAlong[r]) == 0.0)
            regionAlong[r] = worldPoint(m.faceVertices[begin + 1]) - worldPoint(m.faceVertices[begin]);
        for (uint32_t k = begin; k < end; ++k) {
            regionCentre[r] = regionCentre[r] + worldPoint(m.faceVertices[k]);
            regionCorners[r] += 1.0;
            Vec3 &vn = vertexNormal[regionKey(r, m.faceVertices[k])];
            vn = vn + n;
        }
        faceNormal[f] = n;
    }
    // The mean cosine between each vertex's normal and its faces' normals.
    std::unordered_map<uint64_t, std::pair<double, double>> cosines;
    for (uint32_t f : x.faces) {
        for (uint32_t k = m.faceBegin(f); k < m.faceEnd(f); ++k) {
            const uint64_t key = regionKey(regionOf[f], m.faceVertices[k]);
            auto &c = cosines[key];
            c.first += dot(normalized(vertexNormal[key]), faceNormal[f]);
            c.second += 1.0;
        }
    }
    std::vector<FaceMove::Frame> frames(regionCount);
    for (uint32_t r = 0; r < regionCount; ++r)
        frames[r] = frameOf(regionCentre[r] * (1.0 / std::max(1.0, regionCorners[r])), regionNormal[r], regionAlong[r]);

    // The walk numbering follows: region by region (in the order of their
    // lowest faces), each region's faces in index order.
    std::vector<uint32_t> walk = x.faces;
    std::stable_sort(walk.begin(), walk.end(), [&](uint32_t a, uint32_t b) { return regionOf[a] < regionOf[b]; });
    Rebuild b(m);
    for (uint32_t f : walk) {
        const uint32_t r = regionOf[f];
        for (uint32_t corner = 0; corner < 2 * m.faceSize(f); ++corner) {
            const uint32_t e = m.faceEdges[m.faceBegin(f) + corner / 2];
            const uint32_t v = m.edges[size_t(e) * 2 + corner % 2];
            const uint64_t key = regionKey(r, v);
            if (copies.first.count(key))
                continue;
            const bool border = x.sides && copies.border.count(key);
            const Vec3 p = worldPoint(v);
            const Vec3 n = normalized(vertexNormal[key]);
            copies.first[key] = uint32_t(b.pointCount());
            const auto &c = cosines[key];
            const double thicknessScale = 1.0 / std::clamp(c.first / std::max(1.0, c.second), 0.25, 1.0);
            for (uint32_t level = border ? 1 : d; level <= d; ++level)
                b.addPoint(space.toObject.mapPoint(move.apply(p, n, frames[r], double(level) / d, thicknessScale)));
        }
    }
    // Level l of a vertex: 0 the vertex itself, d its cap copy.
    auto levelOf = [&](uint32_t r, uint32_t v, uint32_t level) -> uint32_t {
        if (level == 0)
            return v;
        const uint64_t key = regionKey(r, v);
        const uint32_t first = copies.first[key];
        return (x.sides && copies.border.count(key)) ? first + level - 1 : first;
    };
    auto capOf = [&](size_t f) {
        std::vector<uint32_t> cap;
        for (uint32_t k = m.faceBegin(f); k < m.faceEnd(f); ++k)
            cap.push_back(levelOf(regionOf[f], m.faceVertices[k], d));
        return cap;
    };

    // Each side in turn, from the base outwards: (a0 c0 c1 a1), with the
    // input corners of a and c.
    auto forEachSide = [&](auto &&visit) {
        for (uint32_t f : walk) {
            const uint32_t r = regionOf[f];
            const uint32_t begin = m.faceBegin(f), end = m.faceEnd(f);
            for (uint32_t k = begin; k < end; ++k) {
                if (!onRegionBorder(m, around, regionOf, f, k))
                    continue;
                const uint32_t next = k + 1 < end ? k + 1 : begin;
                const uint32_t a = m.faceVertices[k], c = m.faceVertices[next];
                for (uint32_t level = 0; level < d; ++level)
                    visit(levelOf(r, a, level), levelOf(r, c, level), levelOf(r, c, level + 1), levelOf(r, a, level + 1),
                          r, k, next, level);
            }
        }
    };
    // New edges before any face: the walk that copied the vertices, a
    // vertex's rising edges as it is met, then the copy of the edge
    // itself, held the same way round (a top, or inside a cap).
    if (x.sides || !x.keepOriginal) {
        std::unordered_map<uint64_t, char> risen;
        for (uint32_t f : walk) {
            const uint32_t r = regionOf[f];
            for (uint32_t k = m.faceBegin(f); k < m.faceEnd(f); ++k) {
                const uint32_t e = m.faceEdges[k];
                const uint32_t v0 = m.edges[size_t(e) * 2], v1 = m.edges[size_t(e) * 2 + 1];
                for (uint32_t v : {v0, v1}) {
                    if (!x.sides || !copies.border.count(regionKey(r, v)) || !risen.emplace(regionKey(r, v), 1).second)
                        continue;
                    for (uint32_t level = 0; level < d; ++level)
                        b.edge(levelOf(r, v, level), levelOf(r, v, level + 1));
                }
                const bool border = x.sides && onRegionBorder(m, around, regionOf, f, k);
                for (uint32_t level = border ? 1 : d; level <= d; ++level)
                    b.edge(levelOf(r, v0, level), levelOf(r, v1, level));
            }
        }
    }
    for (size_t f = 0; f < m.faceCount(); ++f) {
        const bool ok = (regionOf[f] != UINT32_MAX && !x.keepOriginal) ? b.copyFace(f, capOf(f)) : b.copyFace(f);
        if (!ok) {
            *why = "a face of the input repeats a vertex";
            return false;
        }
    }
    if (x.keepOriginal) {
        for (uint32_t f : x.faces)
            b.copyFace(f, capOf(f));
    }
    if (x.sides) {
        for (uint32_t f : x.faces) {
            if (!wholeShell[regionOf[f]])
                continue;
            std::vector<uint32_t> vertices;
            std::vector<int64_t> sources;
            const uint32_t begin = m.faceBegin(f), end = m.faceEnd(f);
            vertices.push_back(m.faceVertices[begin]);
            sources.push_back(begin);
            for (uint32_t k = end - 1; k > begin; --k) {
                vertices.push_back(m.faceVertices[k]);
                sources.push_back(k);
            }
            b.addFace(vertices, sources);
        }
        // Side UVs as Maya gives them: each corner the UV its vertex has in
        // the extruded face, so that a side is flat in UV space. The top
        // corners share the cap's UVs; the others get copies, one per
        // border vertex and division (the export of a plane extruded whole
        // and of a cylinder's band holds exactly these).
        const std::vector<int64_t> none(4, -1);
        forEachSide([&](uint32_t a0, uint32_t c0, uint32_t c1, uint32_t a1, uint32_t r, uint32_t ka, uint32_t kc,
                        uint32_t level) {
            auto at = [&](uint32_t k, uint32_t l) {
                NewUV uv;
                uv.made = true;
                uv.same = l == d;
                uv.copyOf = k;
                uv.key = regionKey(r, m.faceVertices[k]);
                uv.level = l;
                return uv;
            };
            b.addFace({a0, c0, c1, a1}, none, {at(ka, level), at(kc, level), at(kc, level + 1), at(ka, level + 1)});
        });
    }
    *out = b.finish(smoothingAngle);
    return true;
}

uint64_t sizeOfExtrusion(const OperationInput &in, uint64_t levels)
{
    if (in.inputs.empty() || !in.inputs.front().mesh)
        return 0;
    const PolyMesh &m = *in.inputs.front().mesh;
    const ComponentSelection s = selectionOf(in, m);
    uint64_t corners = 0;
    for (uint32_t f : s.faces)
        corners += m.faceSize(f);
    for (uint32_t e : s.edges)
        corners += e < m.edgeCount() ? 2 : 0;
    corners += uint64_t(s.vertices.size()) * 8;
    // Per new corner and division: a vertex, a side face of four corners,
    // two edges, UVs and normals for those corners, and up to two new UVs
    // in every set.
    const uint64_t perCorner = 12 + 4 * (8 + 12 + 4 * m.uvSets.size()) + 2 * 9 + 8 + 16 * m.uvSets.size();
    return 2 * m.bytes() + corners * levels * perCorner;
}

uint64_t sizeOfFaceExtrusion(const OperationInput &in)
{
    return sizeOfExtrusion(in, uint64_t(divisionsOf(in.node, "d", 1)));
}

// polyExtrudeFace: .ics faces, .kft (on by default), .d divisions, the
// polyMoveFace move (.t .r .s about .pvt, .lt along the face normal, .ls,
// .off) plus .tk thickness, .twt twist and .tp taper; .sma (30 degrees)
// decides which new edges are hard.
bool applyPolyExtrudeFace(const OperationInput &in, ShapeValue *out, std::string *why)
{
    const PolyMesh *input = firstMesh(in, why);
    if (!input)
        return false;
    FaceExtrusion x;
    x.faces = selectionOf(in, *input).faces;
    x.together = scalar(in.node, "kft", 1.0) != 0.0;
    x.divisions = divisionsOf(in.node, "d", 1);
    auto mesh = std::make_shared<PolyMesh>();
    if (!extrudeFaces(*input, x, FaceMove::of(in), spaceOf(in), scalar(in.node, "sma", 30.0) * in.angleScale,
                      mesh.get(), why))
        return false;
    out->mesh = mesh;
    return true;
}

// polyChipOff: the faces of .ics on vertices of their own, moved as
// polyMoveFace moves them. With .dup on (the default) the originals stay
// and the copies are appended after the input's faces, in selection
// order; off, the faces themselves are detached, keeping their indices.
bool applyPolyChipOff(const OperationInput &in, ShapeValue *out, std::string *why)
{
    const PolyMesh *input = firstMesh(in, why);
    if (!input)
        return false;
    FaceExtrusion x;
    x.faces = selectionOf(in, *input).faces;
    x.together = scalar(in.node, "kft", 1.0) != 0.0;
    x.sides = false;
    x.keepOriginal = scalar(in.node, "dup", 1.0) != 0.0;
    auto mesh = std::make_shared<PolyMesh>();
    if (!extrudeFaces(*input, x, FaceMove::of(in), spaceOf(in), -1.0, mesh.get(), why))
        return false;
    out->mesh = mesh;
    return true;
}

uint64_t sizeOfChipOff(const OperationInput &in) { return sizeOfExtrusion(in, 1); }

// ---------------------------------------------------------------------
// polyExtrudeEdge: .ics edges, .kft, .d divisions, the move of
// polyMoveEdge (.t .r .s about .pvt; .lt in the edge's frame: x along the
// edge, y across its face away from it, z along the face's normal).
//
// Conventions (checked against a cylinder whose bottom ring is extruded
// twice, each time followed by a tweak or an extrusion of the new edges):
//  - new vertices: the selected edges are walked in index order, each
//    from its first vertex to its second; a vertex met for the first time
//    gets its copies, one per division, the last division's last.
//  - new faces: appended in the same walk, one per edge and division,
//    from the base outwards: (a c c' a') walking the edge against its
//    last face (a border edge's fin so faces as its face does). An inner
//    edge's fin may so face against its other neighbour, which is why
//    Maya users follow it with polyNormal, as the cylinder's history does.
//  - new edges: per extruded edge, the rising edge at its first vertex,
//    the one at its second, then the top edge (the numbers Maya's later
//    steps select: 102 104 ... 138 139 for a ring of twenty after a
//    hundred); with divisions, each vertex's rising edges all together,
//    then the edge's copies from the base up, as face extrusions do.
// ---------------------------------------------------------------------
bool applyPolyExtrudeEdge(const OperationInput &in, ShapeValue *out, std::string *why)
{
    const PolyMesh *input = firstMesh(in, why);
    if (!input)
        return false;
    const PolyMesh &m = *input;
    const std::vector<uint32_t> edges = selectionOf(in, m).edges;
    const bool together = scalar(in.node, "kft", 1.0) != 0.0;
    const uint32_t d = uint32_t(divisionsOf(in.node, "d", 1));
    if (m.vertexCount() + uint64_t(edges.size()) * 2 * d >= UINT32_MAX / 2) {
        *why = "too many vertices";
        return false;
    }
    const FaceMove move = FaceMove::of(in);
    const StepSpace space = spaceOf(in);
    const EdgeFaces around = edgeFaces(m);
    auto worldPoint = [&](uint32_t v) { return space.toWorld.mapPoint(m.point(v)); };

    // Each selected edge's direction as its first face walks it, and that
    // face's normal and centre, in the step's space.
    struct EdgeSide {
        uint32_t a, b; // as the face beside it walks it
        Vec3 normal, inward;
    };
    std::vector<EdgeSide> sides;
    std::unordered_map<uint32_t, Vec3> normalAt, awayAt;
    for (uint32_t e : edges) {
        EdgeSide s{m.edges[size_t(e) * 2], m.edges[size_t(e) * 2 + 1], {}, {}};
        if (around.offsets[e + 1] > around.offsets[e]) {
            const uint32_t f = around.faces[around.offsets[e]], k = around.corners[around.offsets[e]];
            s.a = m.faceVertices[k];
            s.b = m.faceVertices[k + 1 < m.faceEnd(f) ? k + 1 : m.faceBegin(f)];
            s.normal = normalized(space.toWorld.mapVector(m.faceNormal(f)));
            const Vec3 mid = (worldPoint(s.a) + worldPoint(s.b)) * 0.5;
            s.inward = space.toWorld.mapPoint(m.faceCentre(f)) - mid;
        }
        sides.push_back(s);
        const Vec3 along = normalized(worldPoint(s.b) - worldPoint(s.a));
        Vec3 away = cross(along, s.normal);
        if (dot(away, s.inward) > 0.0)
            away = away * -1.0;
        for (uint32_t v : {s.a, s.b}) {
            normalAt[v] = normalAt[v] + s.normal;
            awayAt[v] = awayAt[v] + normalized(away);
        }
    }

    Rebuild b(m);
    std::unordered_map<uint64_t, uint32_t> firstCopy; // (edge or 0, vertex) -> first copy
    auto keyOf = [&](uint32_t e, uint32_t v) { return regionKey(together ? 0 : e + 1, v); };
    for (size_t i = 0; i < edges.size(); ++i) {
        const uint32_t e = edges[i];
        for (uint32_t v : {m.edges[size_t(e) * 2], m.edges[size_t(e) * 2 + 1]}) {
            if (!firstCopy.emplace(keyOf(e, v), uint32_t(b.pointCount())).second)
                continue;
            const Vec3 p = worldPoint(v);
            const Vec3 n = normalized(normalAt[v]);
            const Vec3 away = normalized(awayAt[v]);
            const Vec3 along = normalized(cross(away, n));
            FaceMove::Frame frame{p, along, away, n};
            for (uint32_t level = 1; level <= d; ++level)
                b.addPoint(space.toObject.mapPoint(move.apply(p, n, frame, double(level) / d)));
        }
    }
    for (size_t f = 0; f < m.faceCount(); ++f)
        b.copyFace(f);
    const std::vector<int64_t> none(4, -1);
    for (size_t i = 0; i < edges.size(); ++i) {
        const uint32_t e = edges[i];
        const uint32_t first = m.edges[size_t(e) * 2], second = m.edges[size_t(e) * 2 + 1];
        auto level = [&](uint32_t v, uint32_t l) { return l == 0 ? v : firstCopy[keyOf(e, v)] + l - 1; };
        // As for faces: each vertex's rising edges, all divisions, then the
        // edge's copies from the base up.
        for (uint32_t v : {first, second}) {
            for (uint32_t l = 0; l < d; ++l)
                b.edge(level(v, l), level(v, l + 1));
        }
        for (uint32_t l = 1; l <= d; ++l)
            b.edge(level(first, l), level(second, l));
        // Each fin a UV square of its own, as Maya's exports hold them: u
        // from 0 at the edge's first vertex to 1 at its second, v from 0
        // at the base to 1 at the top.
        auto square = [&](double u, uint32_t l) {
            NewUV uv;
            uv.made = true;
            uv.u = u;
            uv.v = double(l) / d;
            uv.key = uint64_t(i) << 1 | uint64_t(u > 0.5);
            uv.level = l;
            return uv;
        };
        // The fin walks the edge against its last face, so that it faces
        // as that face does (a border edge's fin agrees with its face:
        // the export of a cylinder opened and extruded along its rim);
        // an edge without faces as the edge holds it.
        uint32_t from = first, to = second;
        if (around.offsets[e + 1] > around.offsets[e] && walksForward(m, around.corners[around.offsets[e + 1] - 1]))
            std::swap(from, to);
        for (uint32_t l = 0; l < d; ++l)
            b.addFace({level(from, l), level(to, l), level(to, l + 1), level(from, l + 1)}, none,
                      {square(0, l), square(1, l), square(1, l + 1), square(0, l + 1)});
    }
    auto mesh = std::make_shared<PolyMesh>(b.finish(scalar(in.node, "sma", 30.0) * in.angleScale));
    out->mesh = mesh;
    return true;
}

uint64_t sizeOfEdgeExtrusion(const OperationInput &in)
{
    return sizeOfExtrusion(in, uint64_t(divisionsOf(in.node, "d", 1)));
}

// ---------------------------------------------------------------------
// polyPoke: a vertex at the centre of each face of .ics (appended in face
// order), moved by .t and by .lt in the face's frame (z along its normal),
// and the face split into one triangle per edge: the triangle on the
// face's first edge keeps the face's index, the others are appended, face
// by face.
// ---------------------------------------------------------------------
bool applyPolyPoke(const OperationInput &in, ShapeValue *out, std::string *why)
{
    const PolyMesh *input = firstMesh(in, why);
    if (!input)
        return false;
    const PolyMesh &m = *input;
    const std::vector<uint32_t> faces = selectionOf(in, m).faces;
    const std::vector<char> selected = maskOf(faces, m.faceCount());
    const StepSpace space = spaceOf(in);
    const Vec3 t = triple(in.node, "t", {}), lt = triple(in.node, "lt", {});
    Rebuild b(m);
    std::vector<uint32_t> centreOf(m.faceCount(), UINT32_MAX);
    for (uint32_t f : faces) {
        const Vec3 c = space.toWorld.mapPoint(m.faceCentre(f));
        const Vec3 along = space.toWorld.mapPoint(m.point(m.faceVertices[m.faceBegin(f)])) - c;
        const FaceMove::Frame frame = frameOf(c, space.toWorld.mapVector(m.faceNormal(f)), along);
        const Vec3 p = c + t + frame.u * lt.x + frame.v * lt.y + frame.n * lt.z;
        centreOf[f] = b.addPoint(space.toObject.mapPoint(p));
    }
    auto triangle = [&](size_t f, uint32_t k) {
        const uint32_t next = k + 1 < m.faceEnd(f) ? k + 1 : m.faceBegin(f);
        return b.addFace({m.faceVertices[k], m.faceVertices[next], centreOf[f]}, {int64_t(k), int64_t(next), -1});
    };
    for (size_t f = 0; f < m.faceCount(); ++f) {
        if (selected[f])
            triangle(f, m.faceBegin(f));
        else
            b.copyFace(f);
    }
    for (uint32_t f : faces) {
        for (uint32_t k = m.faceBegin(f) + 1; k < m.faceEnd(f); ++k)
            triangle(f, k);
    }
    out->mesh = std::make_shared<PolyMesh>(b.finish(-1.0));
    return true;
}

uint64_t sizeOfPoke(const OperationInput &in)
{
    if (in.inputs.empty() || !in.inputs.front().mesh)
        return 0;
    const PolyMesh &m = *in.inputs.front().mesh;
    // Each corner becomes a triangle: three corners and up to two edges.
    return 4 * m.bytes() + uint64_t(m.cornerCount()) * (3 * (8 + 12 + 4 * m.uvSets.size()) + 2 * 9 + 12);
}

// ---------------------------------------------------------------------
// polySubdFace: linear subdivision of the faces of .ics, .dv levels (1),
// each splitting a face into quads round its centre through its edges'
// midpoints (the exponential method; the linear one, .sbm with .duv and
// .dvv, is drawn the same way). Per level: the midpoints of the split
// edges are appended in edge order, then the centres in face order; a
// face's first quad (at its first corner) keeps its index, the others are
// appended face by face. With .m 1 the pieces are triangles from the
// centre instead. Not checked against Maya's numbering.
// ---------------------------------------------------------------------
PolyMesh subdivideOnce(const PolyMesh &m, const std::vector<char> &selected, bool triangles,
                       std::vector<char> *selectedAfter)
{
    Rebuild b(m);
    std::vector<uint32_t> midpoint(m.edgeCount(), UINT32_MAX);
    std::vector<char> splitEdge(m.edgeCount(), 0);
    for (size_t f = 0; f < m.faceCount(); ++f) {
        if (!selected[f])
            continue;
        for (uint32_t k = m.faceBegin(f); k < m.faceEnd(f); ++k)
            splitEdge[m.faceEdges[k]] = !triangles;
    }
    for (size_t e = 0; e < m.edgeCount(); ++e) {
        if (splitEdge[e])
            midpoint[e] = b.addPoint((m.point(m.edges[e * 2]) + m.point(m.edges[e * 2 + 1])) * 0.5);
    }
    std::vector<uint32_t> centre(m.faceCount(), UINT32_MAX);
    for (size_t f = 0; f < m.faceCount(); ++f) {
        if (selected[f])
            centre[f] = b.addPoint(m.faceCentre(f));
    }
    // The pieces of face f: piece i at corner k.
    auto piece = [&](size_t f, uint32_t k) {
        const uint32_t begin = m.faceBegin(f), end = m.faceEnd(f);
        const uint32_t next = k + 1 < end ? k + 1 : begin, prev = k > begin ? k - 1 : end - 1;
        if (triangles)
            return b.addFace({m.faceVertices[k], m.faceVertices[next], centre[f]}, {int64_t(k), int64_t(next), -1});
        return b.addFace({m.faceVertices[k], midpoint[m.faceEdges[k]], centre[f], midpoint[m.faceEdges[prev]]},
                         {int64_t(k), -1, -1, -1});
    };
    // Faces beside a split edge gain its midpoint as a corner.
    std::vector<uint32_t> widened;
    for (size_t f = 0; f < m.faceCount(); ++f) {
        if (selected[f]) {
            piece(f, m.faceBegin(f));
            continue;
        }
        std::vector<uint32_t> vertices;
        std::vector<int64_t> sources;
        for (uint32_t k = m.faceBegin(f); k < m.faceEnd(f); ++k) {
            vertices.push_back(m.faceVertices[k]);
            sources.push_back(k);
            if (splitEdge[m.faceEdges[k]]) {
                vertices.push_back(midpoint[m.faceEdges[k]]);
                sources.push_back(-1);
            }
        }
        b.addFace(vertices, sources);
    }
    selectedAfter->assign(selected.begin(), selected.end());
    for (size_t f = 0; f < m.faceCount(); ++f) {
        if (!selected[f])
            continue;
        for (uint32_t k = m.faceBegin(f) + 1; k < m.faceEnd(f); ++k) {
            piece(f, k);
            selectedAfter->push_back(1);
        }
    }
    return b.finish(-1.0);
}

int subdivisionLevels(const SceneNode &node) { return int(std::clamp(scalar(node, "dv", 1.0), 0.0, 8.0)); }

bool applyPolySubdFace(const OperationInput &in, ShapeValue *out, std::string *why)
{
    const PolyMesh *input = firstMesh(in, why);
    if (!input)
        return false;
    const bool triangles = scalar(in.node, "m", 0.0) != 0.0;
    PolyMesh mesh = *input;
    std::vector<char> selected = maskOf(selectionOf(in, mesh).faces, mesh.faceCount());
    for (int level = subdivisionLevels(in.node); level > 0; --level) {
        std::vector<char> next;
        mesh = subdivideOnce(mesh, selected, triangles, &next);
        selected = std::move(next);
    }
    out->mesh = std::make_shared<PolyMesh>(std::move(mesh));
    return true;
}

uint64_t sizeOfSubdFace(const OperationInput &in)
{
    if (in.inputs.empty() || !in.inputs.front().mesh)
        return 0;
    // Each level turns a corner into a quad: four times the corners.
    uint64_t bytes = in.inputs.front().mesh->bytes();
    for (int level = subdivisionLevels(in.node); level > 0; --level)
        bytes = bytes * 5;
    return bytes * 2;
}

// ---------------------------------------------------------------------
// polyTriangulate: every face of .ics with more than three corners cut
// into triangles, by ear clipping in the face's plane (a fan past
// MaxClippedCorners corners). The first triangle keeps the face's index;
// the others are appended, face by face.
// ---------------------------------------------------------------------
std::vector<uint32_t> earClip(const PolyMesh &m, size_t f)
{
    const uint32_t begin = m.faceBegin(f), n = m.faceSize(f);
    std::vector<uint32_t> out; // corner offsets, three per triangle
    if (n > MaxClippedCorners) {
        for (uint32_t i = 1; i + 1 < n; ++i)
            out.insert(out.end(), {0, i, i + 1});
        return out;
    }
    const Vec3 normal = m.faceNormal(f);
    const Vec3 axis = normalized(normal);
    const Vec3 u = normalized(std::fabs(axis.x) < 0.9 ? cross(axis, {1, 0, 0}) : cross(axis, {0, 1, 0}));
    const Vec3 v = cross(axis, u);
    std::vector<double> x(n), y(n);
    for (uint32_t i = 0; i < n; ++i) {
        const Vec3 p = m.point(m.faceVertices[begin + i]);
        x[i] = dot(p, u);
        y[i] = dot(p, v);
    }
    auto area = [&](uint32_t a, uint32_t b, uint32_t c) {
        return (x[b] - x[a]) * (y[c] - y[a]) - (x[c] - x[a]) * (y[b] - y[a]);
    };
    std::vector<uint32_t> ring(n);
    for (uint32_t i = 0; i < n; ++i)
        ring[i] = i;
    size_t guard = 0;
    while (ring.size() > 3 && guard < size_t(n) * n) {
        bool clipped = false;
        // Ears are tried from the face's second corner on, so that a convex
        // face is fanned from its first corner.
        for (size_t j = 0; j < ring.size() && !clipped; ++j, ++guard) {
            const size_t i = (j + 1) % ring.size();
            const uint32_t a = ring[(i + ring.size() - 1) % ring.size()], b = ring[i], c = ring[(i + 1) % ring.size()];
            if (area(a, b, c) <= 0.0)
                continue;
            bool inside = false;
            for (uint32_t p : ring) {
                if (p == a || p == b || p == c)
                    continue;
                if (area(a, b, p) >= 0.0 && area(b, c, p) >= 0.0 && area(c, a, p) >= 0.0) {
                    inside = true;
                    break;
                }
            }
            if (inside)
                continue;
            out.insert(out.end(), {a, b, c});
            ring.erase(ring.begin() + long(i));
            clipped = true;
        }
        if (!clipped)
            break;
    }
    // What is left (degenerate or tangled) is fanned.
    for (size_t i = 1; i + 1 < ring.size(); ++i)
        out.insert(out.end(), {ring[0], ring[i], ring[i + 1]});
    return out;
}

bool applyPolyTriangulate(const OperationInput &in, ShapeValue *out, std::string *why)
{
    const PolyMesh *input = firstMesh(in, why);
    if (!input)
        return false;
    const PolyMesh &m = *input;
    const std::vector<uint32_t> faces = selectionOf(in, m).faces;
    const std::vector<char> selected = maskOf(faces, m.faceCount());
    Rebuild b(m);
    std::vector<std::vector<uint32_t>> pieces(m.faceCount());
    auto triangle = [&](size_t f, size_t t) {
        const uint32_t begin = m.faceBegin(f);
        const std::vector<uint32_t> &p = pieces[f];
        b.addFace({m.faceVertices[begin + p[t * 3]], m.faceVertices[begin + p[t * 3 + 1]], m.faceVertices[begin + p[t * 3 + 2]]},
                  {int64_t(begin + p[t * 3]), int64_t(begin + p[t * 3 + 1]), int64_t(begin + p[t * 3 + 2])});
    };
    for (size_t f = 0; f < m.faceCount(); ++f) {
        if (selected[f] && m.faceSize(f) > 3) {
            pieces[f] = earClip(m, f);
            triangle(f, 0);
        } else {
            b.copyFace(f);
        }
    }
    for (uint32_t f : faces) {
        for (size_t t = 1; t < pieces[f].size() / 3; ++t)
            triangle(f, t);
    }
    out->mesh = std::make_shared<PolyMesh>(b.finish(-1.0));
    return true;
}

uint64_t sizeOfTriangulate(const OperationInput &in)
{
    if (in.inputs.empty() || !in.inputs.front().mesh)
        return 0;
    return 6 * in.inputs.front().mesh->bytes();
}

// ---------------------------------------------------------------------
// polyQuad: triangles of .ics joined pairwise across an edge whose faces
// meet at no more than .a degrees (30 unless set), most nearly flat pairs
// first. The joined quad keeps the lower face index; the other face is
// dropped and the faces after it move down.
// ---------------------------------------------------------------------
bool applyPolyQuad(const OperationInput &in, ShapeValue *out, std::string *why)
{
    const PolyMesh *input = firstMesh(in, why);
    if (!input)
        return false;
    const PolyMesh &m = *input;
    const std::vector<char> selected = maskOf(selectionOf(in, m).faces, m.faceCount());
    const double cosLimit = std::cos(std::clamp(scalar(in.node, "a", 30.0) * in.angleScale, 0.0, Pi));
    const EdgeFaces around = edgeFaces(m);
    struct Pair {
        double flatness;
        uint32_t edge;
    };
    std::vector<Pair> pairs;
    for (size_t e = 0; e < m.edgeCount(); ++e) {
        if (around.offsets[e + 1] - around.offsets[e] != 2)
            continue;
        const uint32_t f = around.faces[around.offsets[e]], g = around.faces[around.offsets[e] + 1];
        if (f == g || !selected[f] || !selected[g] || m.faceSize(f) != 3 || m.faceSize(g) != 3)
            continue;
        const double c = dot(normalized(m.faceNormal(f)), normalized(m.faceNormal(g)));
        if (c >= cosLimit - 1e-9)
            pairs.push_back({c, uint32_t(e)});
    }
    std::stable_sort(pairs.begin(), pairs.end(), [](const Pair &a, const Pair &b) { return a.flatness > b.flatness; });
    std::vector<uint32_t> partner(m.faceCount(), UINT32_MAX), joinedEdge(m.faceCount(), UINT32_MAX);
    for (const Pair &p : pairs) {
        const uint32_t f = around.faces[around.offsets[p.edge]], g = around.faces[around.offsets[p.edge] + 1];
        if (partner[f] != UINT32_MAX || partner[g] != UINT32_MAX)
            continue;
        partner[f] = g;
        partner[g] = f;
        joinedEdge[f] = joinedEdge[g] = p.edge;
    }
    Rebuild b(m);
    for (size_t f = 0; f < m.faceCount(); ++f) {
        const uint32_t g = partner[f];
        if (g == UINT32_MAX) {
            b.copyFace(f);
            continue;
        }
        if (g < f)
            continue;
        // f walks the shared edge s0 -> s1 and g the other way: the quad
        // goes round f with g's far corner between s0 and s1, from f's
        // first corner.
        const uint32_t begin = m.faceBegin(f);
        uint32_t shared = begin;
        while (m.faceEdges[shared] != joinedEdge[f])
            ++shared;
        const uint32_t s0 = shared, s1 = begin + (shared - begin + 1) % 3, far = begin + (shared - begin + 2) % 3;
        uint32_t other = m.faceBegin(g);
        while (other < m.faceEnd(g) && (m.faceVertices[other] == m.faceVertices[s0] || m.faceVertices[other] == m.faceVertices[s1]))
            ++other;
        std::vector<uint32_t> corners{s0, other, s1, far};
        std::vector<uint32_t> vertices;
        std::vector<int64_t> sources;
        const size_t start = s0 == begin ? 0 : (s1 == begin ? 2 : 3);
        for (size_t i = 0; i < 4; ++i) {
            const uint32_t k = corners[(start + i) % 4];
            vertices.push_back(m.faceVertices[k]);
            sources.push_back(k);
        }
        if (other == m.faceEnd(g) || !b.addFace(vertices, sources)) {
            b.copyFace(f);
            b.copyFace(g);
        }
    }
    out->mesh = std::make_shared<PolyMesh>(b.finish(-1.0));
    return true;
}

// ---------------------------------------------------------------------
// polyBevel and polyBevel3: the edges of .ics cut off by one flat strip
// each. Not checked against Maya's numbering; the counts follow Maya's
// for closed meshes (a cube's twelve edges give 24 vertices and 26
// faces, one edge 10 and 7):
//  - round each vertex of a bevelled edge, the faces between two
//    bevelled edges form a sector; a sector of one face gets one new
//    vertex, inset along its corner's bisector; a longer sector gets one
//    on its first and one on its last inner edge (one when they are the
//    same edge), its faces in between keeping the vertex only when there
//    are more than three of them.
//  - new vertices: the input's vertices in index order, each one's
//    sectors in turn round it.
//  - faces keep their indices; the strips follow in the order of .ics,
//    then a cap for each vertex where three or more strips meet (or a
//    sector kept the vertex), in vertex order.
//  - at a vertex on the open border the fan's first and last sectors get
//    one new vertex each, on their side of the cut edge next to them;
//    border edges themselves are not cut.
// The offset is .o (0.2), or with .oaf on .f (0.5) of half the shortest
// bevelled edge at the vertex; more segments (.sg) are drawn as one.
// ---------------------------------------------------------------------
struct Rotation {
    std::vector<uint32_t> corners; // round the vertex: corner i's outgoing edge is corner i + 1's incoming one
    bool open = false;             // the vertex lies on the open border: the first corner enters it along
                                   // a border edge, the last leaves it along one
};

uint32_t previousCorner(const PolyMesh &m, const std::vector<uint32_t> &faceOf, uint32_t k)
{
    const uint32_t f = faceOf[k];
    return k > m.faceBegin(f) ? k - 1 : m.faceEnd(f) - 1;
}

uint32_t nextCorner(const PolyMesh &m, const std::vector<uint32_t> &faceOf, uint32_t k)
{
    const uint32_t f = faceOf[k];
    return k + 1 < m.faceEnd(f) ? k + 1 : m.faceBegin(f);
}

const uint32_t OpenBorder = UINT32_MAX, NotManifold = UINT32_MAX - 1;

// The corner at the same vertex across edge e from corner c: the one that
// enters the vertex through e (forward) or leaves it through e; OpenBorder
// where no face lies across, NotManifold where several do or the faces
// disagree on direction.
uint32_t cornerAcross(const PolyMesh &m, const EdgeFaces &around, const std::vector<uint32_t> &faceOf, uint32_t c,
                      uint32_t e, bool forward)
{
    const uint32_t faces = around.offsets[e + 1] - around.offsets[e];
    if (faces == 1)
        return OpenBorder;
    if (faces != 2)
        return NotManifold;
    const uint32_t v = m.faceVertices[c];
    for (uint32_t a = around.offsets[e]; a < around.offsets[e + 1]; ++a) {
        const uint32_t g = around.faces[a];
        if (g == faceOf[c])
            continue;
        for (uint32_t k = m.faceBegin(g); k < m.faceEnd(g); ++k) {
            if (m.faceVertices[k] == v && (forward ? m.faceEdges[previousCorner(m, faceOf, k)] : m.faceEdges[k]) == e)
                return k;
        }
    }
    return NotManifold;
}

// The corners round v in order, or false where v is not a manifold fan.
bool rotationAt(const PolyMesh &m, const EdgeFaces &around, const std::vector<uint32_t> &faceOf,
                const std::vector<std::vector<uint32_t>> &cornersAt, uint32_t v, Rotation *out)
{
    const std::vector<uint32_t> &corners = cornersAt[v];
    if (corners.empty())
        return false;
    out->corners.clear();
    out->open = false;
    // Back to the fan's first corner, or all the way round.
    uint32_t first = corners.front();
    for (size_t step = 0; step < corners.size(); ++step) {
        const uint32_t back = cornerAcross(m, around, faceOf, first, m.faceEdges[previousCorner(m, faceOf, first)], false);
        if (back == NotManifold)
            return false;
        if (back == OpenBorder) {
            out->open = true;
            break;
        }
        if (back == corners.front())
            break;
        first = back;
    }
    uint32_t c = first;
    for (size_t step = 0; step < corners.size(); ++step) {
        out->corners.push_back(c);
        const uint32_t next = cornerAcross(m, around, faceOf, c, m.faceEdges[c], true);
        if (next == NotManifold || (next == OpenBorder && !out->open))
            return false;
        if (next == OpenBorder || next == first)
            return out->corners.size() == corners.size();
        c = next;
    }
    return false;
}

bool applyPolyBevel(const OperationInput &in, ShapeValue *out, std::string *why)
{
    const PolyMesh *input = firstMesh(in, why);
    if (!input)
        return false;
    const PolyMesh &m = *input;
    const std::vector<uint32_t> edges = selectionOf(in, m).edges;
    const EdgeFaces around = edgeFaces(m);
    // Only edges between two faces are cut: a border edge has no second
    // face for the strip to lean on.
    std::vector<char> bevelled = maskOf(edges, m.edgeCount());
    for (size_t e = 0; e < m.edgeCount(); ++e)
        bevelled[e] = bevelled[e] && around.offsets[e + 1] - around.offsets[e] == 2;
    const std::vector<uint32_t> faceOf = cornerFaces(m);
    std::vector<std::vector<uint32_t>> cornersAt(m.vertexCount());
    for (uint32_t k = 0; k < m.cornerCount(); ++k)
        cornersAt[m.faceVertices[k]].push_back(k);
    const bool fraction = scalar(in.node, "oaf", 0.0) != 0.0;
    const double offset = std::max(0.0, fraction ? scalar(in.node, "f", 0.5) : scalar(in.node, "o", 0.2));

    // What each corner at a bevelled vertex becomes, in its face's order.
    std::vector<std::vector<uint32_t>> replaced(m.cornerCount());
    std::vector<std::vector<uint32_t>> caps;
    Rebuild b(m);
    for (uint32_t v = 0; v < m.vertexCount(); ++v) {
        bool touched = false;
        for (uint32_t k : cornersAt[v])
            touched |= bevelled[m.faceEdges[k]] != 0;
        if (!touched)
            continue;
        Rotation r;
        if (!rotationAt(m, around, faceOf, cornersAt, v, &r)) {
            *why = "a bevelled edge ends on a non-manifold vertex";
            return false;
        }
        const size_t n = r.corners.size();
        // Start right after a bevelled edge, or at an open fan's first corner.
        size_t start = 0;
        while (!r.open && !bevelled[m.faceEdges[r.corners[(start + n - 1) % n]]])
            ++start;
        const Vec3 p = m.point(v);
        double shortest = INFINITY;
        for (uint32_t k : r.corners) {
            const uint32_t e = m.faceEdges[k];
            const uint32_t other = m.edges[size_t(e) * 2] == v ? m.edges[size_t(e) * 2 + 1] : m.edges[size_t(e) * 2];
            const double l = length(m.point(other) - p);
            if (bevelled[e])
                shortest = std::min(shortest, l);
        }
        const double d = std::min(fraction ? offset * shortest * 0.5 : offset, shortest * 0.5);
        auto toward = [&](uint32_t corner) { // along corner's outgoing edge
            return normalized(m.point(m.faceVertices[nextCorner(m, faceOf, corner)]) - p);
        };
        auto backward = [&](uint32_t corner) { // along corner's incoming edge
            return normalized(m.point(m.faceVertices[previousCorner(m, faceOf, corner)]) - p);
        };
        std::vector<uint32_t> cap; // walked against the rotation
        std::vector<std::vector<uint32_t>> chains;
        for (size_t i = 0; i < n;) {
            std::vector<uint32_t> sector;
            const bool afterBevel = i > 0 || !r.open;
            do {
                sector.push_back(r.corners[(start + i) % n]);
                ++i;
            } while (i < n && !bevelled[m.faceEdges[sector.back()]]);
            const bool beforeBevel = bevelled[m.faceEdges[sector.back()]] != 0;
            const size_t count = sector.size();
            std::vector<uint32_t> chain;
            if (!afterBevel && !beforeBevel) {
                continue; // an open fan with no cut edge
            } else if (!afterBevel) {
                // The fan's first sector, from the open border to a cut edge:
                // one new vertex where the strip leans on it.
                const uint32_t last = sector[count - 1];
                const uint32_t q = b.addPoint(p + (count == 1 ? backward(last) : toward(sector[count - 2])) * d);
                replaced[last] = {q};
                if (count >= 2)
                    replaced[sector[count - 2]] = {v, q};
            } else if (!beforeBevel) {
                // The fan's last sector, from a cut edge to the open border.
                const uint32_t q = b.addPoint(p + toward(sector[0]) * d);
                replaced[sector[0]] = {q};
                if (count >= 2)
                    replaced[sector[1]] = {q, v};
            } else if (count == 1) {
                const uint32_t k = sector[0];
                const uint32_t q = b.addPoint(p + (toward(k) + backward(k)) * d);
                replaced[k] = {q};
                chain = {q};
            } else {
                const uint32_t first = b.addPoint(p + toward(sector[0]) * d);
                const uint32_t last = count == 2 ? first : b.addPoint(p + toward(sector[count - 2]) * d);
                replaced[sector[0]] = {first};
                replaced[sector[count - 1]] = {last};
                if (count == 2) {
                    chain = {first};
                } else if (count == 3) {
                    replaced[sector[1]] = {first, last};
                    chain = {first, last};
                } else {
                    replaced[sector[1]] = {first, v};
                    for (size_t j = 2; j + 2 < count; ++j)
                        replaced[sector[j]] = {v};
                    replaced[sector[count - 2]] = {v, last};
                    chain = {first, v, last};
                }
            }
            chains.push_back(chain);
        }
        // Round a closed fan the strips' ends leave a hole; an open fan's
        // opens onto the border.
        for (size_t j = chains.size(); j-- > 0;)
            cap.insert(cap.end(), chains[j].rbegin(), chains[j].rend());
        if (!r.open && cap.size() >= 3)
            caps.push_back(cap);
    }
    for (size_t f = 0; f < m.faceCount(); ++f) {
        std::vector<uint32_t> vertices;
        std::vector<int64_t> sources;
        for (uint32_t k = m.faceBegin(f); k < m.faceEnd(f); ++k) {
            if (replaced[k].empty()) {
                vertices.push_back(m.faceVertices[k]);
                sources.push_back(k);
                continue;
            }
            for (uint32_t q : replaced[k]) {
                vertices.push_back(q);
                sources.push_back(k);
            }
        }
        if (!b.addFace(vertices, sources)) {
            *why = "the bevel is too wide for a face";
            return false;
        }
    }
    const std::vector<int64_t> none(4, -1);
    for (uint32_t e : edges) {
        if (around.offsets[e + 1] - around.offsets[e] != 2)
            continue;
        // The face walking the edge from its first vertex to its second.
        uint32_t c1 = UINT32_MAX, c2 = UINT32_MAX;
        for (uint32_t a = around.offsets[e]; a < around.offsets[e + 1]; ++a) {
            const uint32_t k = around.corners[a];
            (m.faceVertices[k] == m.edges[size_t(e) * 2] ? c1 : c2) = k;
        }
        if (c1 == UINT32_MAX || c2 == UINT32_MAX)
            continue;
        const uint32_t a1 = replaced[c1].back(), b1 = replaced[nextCorner(m, faceOf, c1)].front();
        const uint32_t b2 = replaced[c2].back(), a2 = replaced[nextCorner(m, faceOf, c2)].front();
        b.addFace({b1, a1, a2, b2}, none);
    }
    for (const std::vector<uint32_t> &cap : caps)
        b.addFace(cap, std::vector<int64_t>(cap.size(), -1));
    out->mesh = std::make_shared<PolyMesh>(b.finish(scalar(in.node, "sa", 30.0) * in.angleScale));
    return true;
}

uint64_t sizeOfBevel(const OperationInput &in)
{
    if (in.inputs.empty() || !in.inputs.front().mesh)
        return 0;
    const PolyMesh &m = *in.inputs.front().mesh;
    // Each corner gains at most two vertices; each edge one strip; each
    // vertex one cap as large as its fan.
    return 8 * m.bytes() + uint64_t(m.cornerCount()) * (2 * 12 + 3 * 24) + uint64_t(m.edgeCount()) * 96;
}

// ---------------------------------------------------------------------
// polyExtrudeVertex: each vertex of .ics pulled out by .l along its
// normal into a spike whose base cuts its edges .w from it, .d rings
// along the spike. Not checked against Maya's numbering: the vertex keeps
// its index as the spike's tip; the base's vertices (one per edge, round
// the vertex) then each ring's follow, vertex by vertex; the faces round
// the vertex keep their indices with the base's two vertices in place of
// it; the spike's faces follow, ring by ring from the base, each ring
// round the vertex, the last ring's triangles meeting at the tip.
// ---------------------------------------------------------------------
bool applyPolyExtrudeVertex(const OperationInput &in, ShapeValue *out, std::string *why)
{
    const PolyMesh *input = firstMesh(in, why);
    if (!input)
        return false;
    const PolyMesh &m = *input;
    const std::vector<uint32_t> vertices = selectionOf(in, m).vertices;
    const EdgeFaces around = edgeFaces(m);
    const std::vector<uint32_t> faceOf = cornerFaces(m);
    std::vector<std::vector<uint32_t>> cornersAt(m.vertexCount());
    for (uint32_t k = 0; k < m.cornerCount(); ++k)
        cornersAt[m.faceVertices[k]].push_back(k);
    const double width = std::max(0.0, scalar(in.node, "w", 0.0)), spike = scalar(in.node, "l", 0.0);
    const uint32_t d = uint32_t(divisionsOf(in.node, "d", 1));
    if (m.vertexCount() + uint64_t(m.cornerCount()) * d >= UINT32_MAX / 2) {
        *why = "too many vertices";
        return false;
    }
    Rebuild b(m);
    std::vector<std::vector<uint32_t>> replaced(m.cornerCount());
    struct Spike {
        uint32_t tip;
        std::vector<uint32_t> rings; // d rings of n vertices, the base first
        size_t n;
    };
    std::vector<Spike> spikes;
    for (uint32_t v : vertices) {
        Rotation r;
        if (!rotationAt(m, around, faceOf, cornersAt, v, &r) || r.open)
            continue; // a vertex on an open border is left as it is
        const size_t n = r.corners.size();
        const Vec3 p = m.point(v);
        Vec3 normal;
        for (uint32_t k : r.corners)
            normal = normal + normalized(m.faceNormal(faceOf[k]));
        const Vec3 tip = p + normalized(normal) * spike;
        Spike s{v, {}, n};
        std::vector<Vec3> base(n);
        for (size_t i = 0; i < n; ++i) {
            const uint32_t k = r.corners[i];
            const Vec3 to = m.point(m.faceVertices[nextCorner(m, faceOf, k)]);
            base[i] = p + normalized(to - p) * std::min(width, length(to - p) * 0.5);
        }
        for (uint32_t ring = 0; ring < d; ++ring) {
            for (size_t i = 0; i < n; ++i)
                s.rings.push_back(b.addPoint(base[i] + (tip - base[i]) * (double(ring) / d)));
        }
        b.setPoint(v, tip);
        // Corner i leaves v along the edge of base vertex i and enters it
        // along that of base vertex i - 1.
        for (size_t i = 0; i < n; ++i)
            replaced[r.corners[i]] = {s.rings[(i + n - 1) % n], s.rings[i]};
        spikes.push_back(std::move(s));
    }
    for (size_t f = 0; f < m.faceCount(); ++f) {
        std::vector<uint32_t> corners;
        std::vector<int64_t> sources;
        for (uint32_t k = m.faceBegin(f); k < m.faceEnd(f); ++k) {
            if (replaced[k].empty()) {
                corners.push_back(m.faceVertices[k]);
                sources.push_back(k);
                continue;
            }
            for (uint32_t q : replaced[k]) {
                corners.push_back(q);
                sources.push_back(k);
            }
        }
        if (!b.addFace(corners, sources)) {
            *why = "a face holds two extruded corners next to each other";
            return false;
        }
    }
    for (const Spike &s : spikes) {
        for (uint32_t ring = 0; ring < d; ++ring) {
            for (size_t i = 0; i < s.n; ++i) {
                const size_t prev = (i + s.n - 1) % s.n;
                const uint32_t a = s.rings[ring * s.n + i], c = s.rings[ring * s.n + prev];
                if (ring + 1 < d)
                    b.addFace({a, c, s.rings[(ring + 1) * s.n + prev], s.rings[(ring + 1) * s.n + i]}, {-1, -1, -1, -1});
                else
                    b.addFace({a, c, s.tip}, {-1, -1, -1});
            }
        }
    }
    out->mesh = std::make_shared<PolyMesh>(b.finish(-1.0));
    return true;
}

uint64_t sizeOfVertexExtrusion(const OperationInput &in)
{
    return sizeOfExtrusion(in, uint64_t(divisionsOf(in.node, "d", 1)));
}

} // namespace

void addExtrudeOperations(std::vector<Operation> &table)
{
    table.push_back({"polyExtrudeFace", "ip", "", applyPolyExtrudeFace, sizeOfFaceExtrusion});
    table.push_back({"polyExtrudeEdge", "ip", "", applyPolyExtrudeEdge, sizeOfEdgeExtrusion});
    table.push_back({"polyExtrudeVertex", "ip", "", applyPolyExtrudeVertex, sizeOfVertexExtrusion});
    table.push_back({"polyChipOff", "ip", "", applyPolyChipOff, sizeOfChipOff});
    table.push_back({"polyPoke", "ip", "", applyPolyPoke, sizeOfPoke});
    table.push_back({"polySubdFace", "ip", "", applyPolySubdFace, sizeOfSubdFace});
    table.push_back({"polyTriangulate", "ip", "", applyPolyTriangulate, sizeOfTriangulate});
    table.push_back({"polyQuad", "ip", "", applyPolyQuad, sizeOfTriangulate});
    table.push_back({"polyBevel", "ip", "", applyPolyBevel, sizeOfBevel});
    table.push_back({"polyBevel2", "ip", "", applyPolyBevel, sizeOfBevel});
    table.push_back({"polyBevel3", "ip", "", applyPolyBevel, sizeOfBevel});
}

} // namespace MayaPreview
