#include "mayapreview/geometry/operationfamilies.h"

#include "mayapreview/geometry/polyprimitives.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace MayaPreview
{

namespace
{

// The primitive builders give triangles fanned face by face, vertices
// split where the surface is hard; this welds them again by position and
// joins each face's fan into its polygon. A fan whose hub no other face
// uses is a cap, whose polygon is its rim.
PolyMesh meshFromFans(const Geometry &g)
{
    PolyMeshBuilder b;
    struct Key {
        float p[3];
        bool operator==(const Key &o) const { return std::memcmp(p, o.p, sizeof(p)) == 0; }
    };
    struct KeyHash {
        size_t operator()(const Key &k) const
        {
            uint32_t u[3];
            std::memcpy(u, k.p, sizeof(u));
            return size_t(u[0] * 0x9E3779B1u ^ (u[1] * 0x85EBCA77u) ^ (u[2] * 0xC2B2AE3Du));
        }
    };
    std::unordered_map<Key, uint32_t, KeyHash> byPosition;
    std::vector<uint32_t> welded(g.positions.size() / 3);
    for (size_t v = 0; v < welded.size(); ++v) {
        Key k;
        std::memcpy(k.p, &g.positions[v * 3], sizeof(k.p));
        const auto found = byPosition.emplace(k, uint32_t(byPosition.size()));
        if (found.second)
            b.addPoint({k.p[0], k.p[1], k.p[2]});
        welded[v] = found.first->second;
    }
    const size_t triangles = g.triangles.size() / 3;
    std::vector<uint32_t> faceUses(byPosition.size(), 0);
    std::vector<std::vector<uint32_t>> polygons; // the builder's own vertex numbers
    std::vector<char> closedFan;
    for (size_t t = 0; t < triangles;) {
        const uint32_t face = g.triangleFaces[t];
        std::vector<uint32_t> polygon{g.triangles[t * 3], g.triangles[t * 3 + 1], g.triangles[t * 3 + 2]};
        size_t u = t + 1;
        for (; u < triangles && g.triangleFaces[u] == face; ++u)
            polygon.push_back(g.triangles[u * 3 + 2]);
        // A fan round a hub comes back to its first rim vertex.
        const bool closed = polygon.size() > 4 && polygon.back() == polygon[1];
        if (closed)
            polygon.pop_back();
        closedFan.push_back(closed);
        polygons.push_back(std::move(polygon));
        t = u;
    }
    for (const std::vector<uint32_t> &p : polygons) {
        for (uint32_t v : p)
            ++faceUses[welded[v]];
    }
    // An edge is soft where the faces on either side shared the builder's
    // vertices, hard where the builder split them.
    std::unordered_map<uint64_t, uint64_t> splitOf; // welded edge: builder's edge, or ~0 when they differ
    const auto key = [](uint32_t a, uint32_t b) { return a < b ? (uint64_t(a) << 32 | b) : (uint64_t(b) << 32 | a); };
    for (size_t f = 0; f < polygons.size(); ++f) {
        std::vector<uint32_t> &p = polygons[f];
        if (closedFan[f] && faceUses[welded[p.front()]] == 1)
            p.erase(p.begin());
        for (size_t i = 0; i < p.size(); ++i) {
            const uint32_t a = p[i], c = p[(i + 1) % p.size()];
            const auto found = splitOf.emplace(key(welded[a], welded[c]), key(a, c));
            if (!found.second && found.first->second != key(a, c))
                found.first->second = ~uint64_t(0);
        }
    }
    for (const std::vector<uint32_t> &p : polygons) {
        // A ring welded into one point (a cone's apex) leaves its quads
        // as triangles.
        std::vector<uint32_t> w;
        for (uint32_t v : p) {
            if (w.empty() || w.back() != welded[v])
                w.push_back(welded[v]);
        }
        while (w.size() > 1 && w.back() == w.front())
            w.pop_back();
        b.addFace(w, true);
    }
    PolyMesh &m = b.mesh();
    for (size_t e = 0; e < m.edgeCount(); ++e)
        m.edgeSoft[e] = splitOf[key(m.edges[e * 2], m.edges[e * 2 + 1])] != ~uint64_t(0);
    return b.take();
}

// polyCylinder's edges as Maya numbers them, which later steps select
// ("e[0:19]" is the bottom ring of a 20-sided cylinder): each ring from
// the bottom up, edge i from vertex i to i + 1; then the sides, each from
// its lower vertex up; then the spokes of fanned caps, bottom cap first,
// each from the rim to the centre. (The order of rings and sides past one
// height subdivision is not confirmed by any export.) Vertices on the axis
// are the caps' centres; the rings are the others, sa to a ring.
void numberTubeEdges(PolyMesh *mesh)
{
    PolyMesh &m = *mesh;
    if (m.vertexCount() == 0)
        return;
    auto onAxis = [&](uint32_t v) {
        const Vec3 p = m.point(v);
        return p.x * p.x + p.z * p.z < 1e-12;
    };
    uint32_t sa = 0;
    while (sa < m.vertexCount() && !onAxis(sa) && m.point(sa).y == m.point(0).y)
        ++sa;
    uint32_t ringVertices = 0;
    while (ringVertices < m.vertexCount() && !onAxis(ringVertices))
        ++ringVertices;
    if (sa < 3 || ringVertices % sa)
        return;
    std::vector<std::pair<uint64_t, uint32_t>> order; // (key, old edge)
    for (uint32_t e = 0; e < m.edgeCount(); ++e) {
        uint32_t a = m.edges[size_t(e) * 2], b = m.edges[size_t(e) * 2 + 1];
        uint64_t key;
        if (a >= ringVertices || b >= ringVertices) {
            if (a >= ringVertices)
                std::swap(a, b);
            key = (uint64_t(2) << 40) + uint64_t(b - ringVertices) * sa + a % sa;
        } else if (a / sa == b / sa) {
            if ((b + sa - a) % sa != 1)
                std::swap(a, b);
            key = (uint64_t(0) << 40) + a;
        } else {
            if (a > b)
                std::swap(a, b);
            key = (uint64_t(1) << 40) + a;
        }
        m.edges[size_t(e) * 2] = a;
        m.edges[size_t(e) * 2 + 1] = b;
        order.emplace_back(key, e);
    }
    std::sort(order.begin(), order.end());
    std::vector<uint32_t> newIndex(m.edgeCount());
    std::vector<uint32_t> edges(m.edges.size());
    std::vector<uint8_t> soft(m.edgeSoft.size());
    for (uint32_t i = 0; i < order.size(); ++i) {
        const uint32_t e = order[i].second;
        newIndex[e] = i;
        edges[size_t(i) * 2] = m.edges[size_t(e) * 2];
        edges[size_t(i) * 2 + 1] = m.edges[size_t(e) * 2 + 1];
        soft[i] = m.edgeSoft[e];
    }
    m.edges = std::move(edges);
    m.edgeSoft = std::move(soft);
    for (uint32_t &e : m.faceEdges)
        e = newIndex[e];
}

// An undivided polyCube's twelve edges as Maya lists them: the four
// running along x, then those joining the front to the top, the top to
// the back, the back to the bottom and the bottom to the front, each from
// its first vertex to its second as here.
void numberCubeEdges(PolyMesh *mesh)
{
    PolyMesh &m = *mesh;
    static const uint32_t maya[12][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {1, 3},
                                         {2, 4}, {3, 5}, {4, 6}, {5, 7}, {6, 0}, {7, 1}};
    if (m.vertexCount() != 8 || m.edgeCount() != 12)
        return;
    std::vector<uint32_t> newIndex(12, UINT32_MAX);
    std::vector<uint8_t> soft(12, 1);
    for (uint32_t e = 0; e < 12; ++e) {
        const uint32_t a = m.edges[e * 2], b = m.edges[e * 2 + 1];
        for (uint32_t i = 0; i < 12; ++i) {
            if ((maya[i][0] == a && maya[i][1] == b) || (maya[i][0] == b && maya[i][1] == a)) {
                newIndex[e] = i;
                soft[i] = m.edgeSoft[e];
            }
        }
        if (newIndex[e] == UINT32_MAX)
            return;
    }
    for (uint32_t i = 0; i < 12; ++i) {
        m.edges[i * 2] = maya[i][0];
        m.edges[i * 2 + 1] = maya[i][1];
    }
    m.edgeSoft = soft;
    for (uint32_t &e : m.faceEdges)
        e = newIndex[e];
}

uint64_t primitiveBytes(const OperationInput &in)
{
    const GeometrySize size = polyPrimitiveSize(in.node);
    return size.vertices * 3 * sizeof(float) * 3 + size.triangles * 3 * 4 * sizeof(uint32_t);
}

bool buildPrimitive(const OperationInput &in, ShapeValue *out, std::string *why)
{
    std::shared_ptr<Geometry> g = buildPolyPrimitive(in.node, in.angleScale);
    if (!g) {
        *why = "not a primitive";
        return false;
    }
    auto mesh = std::make_shared<PolyMesh>(meshFromFans(*g));
    if (in.node.type == "polyCylinder")
        numberTubeEdges(mesh.get());
    else if (in.node.type == "polyCube")
        numberCubeEdges(mesh.get());
    out->mesh = mesh;
    return true;
}

} // namespace

void addPrimitiveOperations(std::vector<Operation> &table)
{
    for (const char *type : {"polyCube", "polySphere", "polyCylinder", "polyCone", "polyPlane", "polyTorus",
                             "polyPyramid", "polyPrism", "polyPipe", "polyDisc", "polyPlatonic", "polyHelix",
                             "polyPlatonicSolid", "polySoccerBall", "polyGear", "polySuperShape"}) {
        if (isPolyPrimitive(type))
            table.push_back({type, "", "", buildPrimitive, primitiveBytes});
    }
}

} // namespace MayaPreview
