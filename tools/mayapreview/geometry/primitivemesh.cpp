#include "mayapreview/geometry/operationfamilies.h"

#include "mayapreview/geometry/polyprimitives.h"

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
    out->mesh = std::make_shared<PolyMesh>(meshFromFans(*g));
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
