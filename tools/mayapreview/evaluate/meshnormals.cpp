/*
 * Decides how smooth a mesh looks by giving each vertex one normal and splitting vertices wherever
 * a crease must show. The plain way sums triangle normals over the vertices triangles share. The
 * edge way regroups face corners by the mesh's soft edges and locked normals, rebuilds positions
 * and triangles from those groups, then runs the plain way over the result. The angle way needs no
 * edge data: it compares the directions of faces meeting at one place and writes its own normals.
 * The edge way looks up positions by the mesh's own vertex numbers, so it has to see the geometry
 * before anything renumbers its vertices.
 */
#include "mayapreview/evaluate/meshnormals.h"

#include "mayapreview/math/previewmath.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

namespace MayaPreview
{

namespace
{

// A face corner: its vertex (-1 in faces the mesh builder leaves out), the
// next corner round its face and the corner standing for the soft group
// it joins.
struct Corner {
    int32_t vertex = -1;
    uint32_t next = 0;
    uint32_t parent = 0;
};

// Follows parents to the corner that stands for the group, pointing each corner it passes at its
// grandparent so that later walks are shorter.
uint32_t findRoot(std::vector<Corner> &c, uint32_t k)
{
    while (c[k].parent != k) {
        c[k].parent = c[c[k].parent].parent;
        k = c[k].parent;
    }
    return k;
}

// The lower root wins, so a group is always headed by its lowest corner: joining 5 with 2 and then
// 7 with 5 leaves 2 as the root of all three. Parents never point upwards, which rules out cycles.
void unite(std::vector<Corner> &c, uint32_t a, uint32_t b)
{
    a = findRoot(c, a);
    b = findRoot(c, b);
    if (a != b)
        c[std::max(a, b)].parent = std::min(a, b);
}

} // namespace

// Larger triangles pull harder on the normals they share. Triangles with an index out of range are
// passed over, and a vertex no triangle uses keeps a zero normal.
void computeSharedVertexNormals(Geometry *g)
{
    const size_t vertexCount = g->positions.size() / 3;
    std::vector<float> &n = g->normals;
    n.assign(vertexCount * 3, 0.0f);
    const float *p = g->positions.data();
    const std::vector<uint32_t> &t = g->triangles;
    for (size_t i = 0; i + 2 < t.size(); i += 3) {
        const uint32_t a = t[i], b = t[i + 1], c = t[i + 2];
        if (a >= vertexCount || b >= vertexCount || c >= vertexCount)
            continue;
        const float ux = p[b * 3] - p[a * 3], uy = p[b * 3 + 1] - p[a * 3 + 1], uz = p[b * 3 + 2] - p[a * 3 + 2];
        const float vx = p[c * 3] - p[a * 3], vy = p[c * 3 + 1] - p[a * 3 + 1], vz = p[c * 3 + 2] - p[a * 3 + 2];
        // The cross product's length is twice the area: weights come free.
        const float nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
        for (const uint32_t v : {a, b, c}) {
            n[v * 3] += nx;
            n[v * 3 + 1] += ny;
            n[v * 3 + 2] += nz;
        }
    }
    for (size_t v = 0; v < vertexCount; ++v) {
        float *q = &n[v * 3];
        const float len = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
        // A zero sum, as where opposite faces cancel, has no direction to scale to and is left as
        // it is.
        if (len > 0.0f && std::isfinite(len)) {
            q[0] /= len;
            q[1] /= len;
            q[2] /= len;
        }
    }
}

// Works by union-find over face corners: all start apart, which is fully hard, and each soft edge
// joins the corners at its two ends. Two quads sharing one soft edge have 8 corners and 2 joins,
// hence 6 vertices. Geometry is replaced only once the rebuilt triangles are known to match in
// number; before that a return leaves it untouched.
void applyEdgeSmoothing(const MeshData &mesh, Geometry *g)
{
    const size_t edgeCount = mesh.edges.size() / 2;
    // Edges beyond the end of the soft flags count as hard.
    const size_t softCount = std::min(edgeCount, mesh.edgeSoft.size());
    const size_t lockedCount = std::min(mesh.normals.size() / 3, mesh.faceEdges.size());
    // A corner counts as locked when its normal's x lies below half of UnlockedNormal and all
    // three components add up to something finite; corners past the end of the normals are
    // unlocked.
    const auto isLocked = [&](size_t k) {
        return k < lockedCount && std::fabs(mesh.normals[k * 3]) < UnlockedNormal * 0.5f
            && std::isfinite(mesh.normals[k * 3] + mesh.normals[k * 3 + 1] + mesh.normals[k * 3 + 2]);
    };
    bool anyLocked = false;
    for (size_t k = 0; k < lockedCount && !anyLocked; ++k)
        anyLocked = isLocked(k);
    if (!anyLocked
        && std::find(mesh.edgeSoft.begin(), mesh.edgeSoft.begin() + long(softCount), uint8_t(1))
            == mesh.edgeSoft.begin() + long(softCount))
        return;
    const size_t vertexCount = g->positions.size() / 3;
    const size_t corners = mesh.faceEdges.size();
    std::vector<Corner> corner(corners);
    for (size_t k = 0; k < corners; ++k)
        corner[k].parent = uint32_t(k);
    // The first corner to run along each soft edge, -1 until a face has used it.
    std::vector<int64_t> firstUse(softCount, -1);

    // Gives a face's corner range, or false if it has under three corners or names an edge or
    // vertex out of range. Both walks over the faces ask it, so they leave out the same ones.
    const auto faceCorners = [&](size_t f, uint32_t *begin, uint32_t *end) {
        *begin = mesh.faceStarts[f];
        *end = std::min<uint32_t>(mesh.faceStarts[f + 1], uint32_t(corners));
        if (*end < *begin + 3)
            return false;
        for (uint32_t k = *begin; k < *end; ++k) {
            const int32_t e = mesh.faceEdges[k];
            // A negative entry is the edge run backwards, stored as its complement so that edge 0
            // has a reverse too: -1 is edge 0 from its second vertex to its first.
            const size_t edge = e >= 0 ? size_t(e) : size_t(~e);
            if (edge >= edgeCount)
                return false;
            const int32_t v = mesh.edges[2 * edge + (e >= 0 ? 0 : 1)];
            if (v < 0 || size_t(v) >= vertexCount)
                return false;
        }
        return true;
    };

    for (size_t f = 0; f + 1 < mesh.faceStarts.size(); ++f) {
        uint32_t begin = 0, end = 0;
        if (!faceCorners(f, &begin, &end))
            continue;
        for (uint32_t k = begin; k < end; ++k) {
            const int32_t e = mesh.faceEdges[k];
            const size_t edge = e >= 0 ? size_t(e) : size_t(~e);
            corner[k].vertex = mesh.edges[2 * edge + (e >= 0 ? 0 : 1)];
            corner[k].next = k + 1 < end ? k + 1 : begin;
        }
        for (uint32_t k = begin; k < end; ++k) {
            const int32_t e = mesh.faceEdges[k];
            const size_t edge = e >= 0 ? size_t(e) : size_t(~e);
            // Corners with a locked normal keep a vertex of their own.
            if (edge >= softCount || !mesh.edgeSoft[edge] || isLocked(k) || isLocked(corner[k].next))
                continue;
            // Later faces on the edge are all joined to this first one, so an edge shared by three
            // faces still ends as one group at each end.
            if (firstUse[edge] < 0) {
                firstUse[edge] = k;
                continue;
            }
            // The same edge seen from a neighbouring face: join the corners
            // that sit on the same vertex.
            const uint32_t m = uint32_t(firstUse[edge]);
            const uint32_t kn = corner[k].next, mn = corner[m].next;
            if (isLocked(m) || isLocked(mn))
                continue;
            if (corner[k].vertex == corner[m].vertex) {
                unite(corner, k, m);
                unite(corner, kn, mn);
            } else {
                // Neighbours wound the same way run the edge in opposite directions, so the start
                // of one is the end of the other. The branch above serves faces wound against each
                // other.
                unite(corner, k, mn);
                unite(corner, kn, m);
            }
        }
    }

    // One vertex per group of joined corners.
    std::vector<int64_t> renderVertex(corners, -1);
    std::vector<float> positions;
    positions.reserve(corners * 3);
    const float *p = g->positions.data();
    for (size_t k = 0; k < corners; ++k) {
        if (corner[k].vertex < 0)
            continue;
        const uint32_t root = findRoot(corner, uint32_t(k));
        if (renderVertex[root] >= 0)
            continue;
        renderVertex[root] = int64_t(positions.size() / 3);
        const size_t v = size_t(corner[root].vertex) * 3;
        positions.insert(positions.end(), p + v, p + v + 3);
    }
    std::vector<uint32_t> triangles;
    triangles.reserve(g->triangles.size());
    for (size_t f = 0; f + 1 < mesh.faceStarts.size(); ++f) {
        uint32_t begin = 0, end = 0;
        if (!faceCorners(f, &begin, &end))
            continue;
        const auto at = [&](uint32_t k) { return uint32_t(renderVertex[findRoot(corner, k)]); };
        // A fan from the first corner: a quad gives (0, 1, 2) and (0, 2, 3).
        for (uint32_t k = begin + 2; k < end; ++k) {
            triangles.push_back(at(begin));
            triangles.push_back(at(k - 1));
            triangles.push_back(at(k));
        }
    }
    if (triangles.size() != g->triangles.size())
        return; // the face walk disagrees with the builder's; stay flat
    g->positions = std::move(positions);
    g->triangles = std::move(triangles);
    computeSharedVertexNormals(g);
    // Has to follow the computed normals, which would overwrite these. Locked corners were never
    // joined, so each write touches that corner's vertex alone.
    for (size_t k = 0; anyLocked && k < corners; ++k) {
        if (corner[k].vertex < 0 || !isLocked(k))
            continue;
        const Vec3 n = normalized({mesh.normals[k * 3], mesh.normals[k * 3 + 1], mesh.normals[k * 3 + 2]});
        float *out = &g->normals[size_t(renderVertex[findRoot(corner, uint32_t(k))]) * 3];
        out[0] = float(n.x);
        out[1] = float(n.y);
        out[2] = float(n.z);
    }
}

// The angle is in radians, held to 0 to Pi. Every triangle corner ends with a vertex of its own,
// and corners look smooth together only because their normals agree. An index out of range leaves
// the geometry unchanged.
void softenByAngle(Geometry *g, double angle)
{
    const size_t vertexCount = g->positions.size() / 3;
    const size_t triangleCount = g->triangles.size() / 3;
    const bool faced = g->triangleFaces.size() == triangleCount;
    for (uint32_t index : g->triangles) {
        if (index >= vertexCount)
            return;
    }
    // Vertices at the same place, numbered once.
    struct Key {
        uint32_t bits[3];
        // Positions match bit for bit, with no tolerance: 0.0 and -0.0 are different places.
        bool operator==(const Key &o) const { return std::memcmp(bits, o.bits, sizeof(bits)) == 0; }
    };
    struct KeyHash {
        size_t operator()(const Key &k) const
        {
            return size_t((uint64_t(k.bits[0]) * 0x9E3779B97F4A7C15ull) ^ (uint64_t(k.bits[1]) << 21)
                          ^ (uint64_t(k.bits[2]) * 0xC2B2AE3D27D4EB4Full));
        }
    };
    std::unordered_map<Key, uint32_t, KeyHash> byPosition;
    std::vector<uint32_t> place(vertexCount);
    byPosition.reserve(vertexCount);
    for (size_t v = 0; v < vertexCount; ++v) {
        Key key;
        std::memcpy(key.bits, &g->positions[v * 3], sizeof(key.bits));
        // A place already known keeps its number, so numbers run from 0 without gaps and can index
        // cornersAt.
        const auto found = byPosition.emplace(key, uint32_t(byPosition.size()));
        place[v] = found.first->second;
    }
    // One normal per polygon: the triangles of a face count as one.
    std::vector<Vec3> faceNormal(triangleCount);
    std::unordered_map<uint32_t, Vec3> polygonNormal;
    const float *p = g->positions.data();
    for (size_t t = 0; t < triangleCount; ++t) {
        const uint32_t a = g->triangles[t * 3], b = g->triangles[t * 3 + 1], c = g->triangles[t * 3 + 2];
        const Vec3 pa{p[a * 3], p[a * 3 + 1], p[a * 3 + 2]}, pb{p[b * 3], p[b * 3 + 1], p[b * 3 + 2]},
            pc{p[c * 3], p[c * 3 + 1], p[c * 3 + 2]};
        // Left unnormalised, so that its length weights the sums below by area.
        faceNormal[t] = cross(pb - pa, pc - pa);
        if (faced) {
            Vec3 &sum = polygonNormal[g->triangleFaces[t]];
            sum = sum + faceNormal[t];
        }
    }
    std::vector<Vec3> direction(triangleCount);
    // Waits until every triangle has been added to its polygon. Sharing one direction keeps a bent
    // quad from creasing along its diagonal.
    for (size_t t = 0; t < triangleCount; ++t)
        direction[t] = normalized(faced ? polygonNormal[g->triangleFaces[t]] : faceNormal[t]);
    // The corners round each place.
    std::vector<std::vector<uint32_t>> cornersAt(byPosition.size());
    for (size_t k = 0; k < triangleCount * 3; ++k)
        cornersAt[place[g->triangles[k]]].push_back(uint32_t(k));
    const double cosLimit = std::cos(std::clamp(angle, 0.0, Pi));
    // A corner of its own per triangle corner, its normal the sum over the
    // faces round its place close enough in direction; crowded places are
    // smoothed whole rather than compared pair by pair.
    const size_t MaxCompared = 64;
    std::vector<float> positions(triangleCount * 9), normals(triangleCount * 9);
    for (const std::vector<uint32_t> &corners : cornersAt) {
        for (uint32_t k : corners) {
            const size_t t = k / 3;
            Vec3 sum{0.0, 0.0, 0.0};
            for (uint32_t other : corners) {
                const size_t u = other / 3;
                // At 30 degrees the limit is about 0.866: faces 20 degrees apart (0.94) blend, the
                // sides of a cube (0) do not. The small allowance lets equal directions pass at
                // angle 0 despite rounding, and a triangle always counts itself.
                if (corners.size() > MaxCompared || u == t || dot(direction[u], direction[t]) >= cosLimit - 1e-9)
                    sum = sum + faceNormal[u];
            }
            // Faces that cancel out, such as two back to back, leave no sum to normalise; the
            // polygon's own direction stands in.
            if (!(length(sum) > 0.0))
                sum = direction[t];
            const Vec3 n = normalized(sum);
            const uint32_t v = g->triangles[k];
            std::copy(p + v * 3, p + v * 3 + 3, &positions[k * 3]);
            normals[k * 3] = float(n.x);
            normals[k * 3 + 1] = float(n.y);
            normals[k * 3 + 2] = float(n.z);
        }
    }
    g->positions = std::move(positions);
    g->normals = std::move(normals);
    // Triangle t now owns vertices 3t to 3t + 2. Triangles keep their order, so triangleFaces
    // still fits them.
    for (size_t k = 0; k < g->triangles.size(); ++k)
        g->triangles[k] = uint32_t(k);
}

} // namespace MayaPreview
