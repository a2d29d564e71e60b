#include "mayapreview/geometry/meshtriangles.h"

#include "mayapreview/geometry/meshedit.h"
#include "mayapreview/math/parallel.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <new>
#include <unordered_map>

namespace MayaPreview
{

namespace
{

bool isLocked(const PolyMesh &m, size_t corner)
{
    if (m.cornerNormals.size() < (corner + 1) * 3)
        return false;
    const float *n = &m.cornerNormals[corner * 3];
    return std::fabs(n[0]) < UnlockedCornerNormal * 0.5f && std::isfinite(n[0] + n[1] + n[2]);
}

// Each ear tried costs a look at every corner left: a mesh may spend this
// many looks in all, then what is left of its concave faces is fanned, as
// are faces of more corners than this.
const uint64_t MaxClippingWork = uint64_t(1) << 28;
const uint32_t MaxClippedCorners = 16384;

// Cuts a face into triangles of corner offsets (0 .. n-1): a fan where
// the face is convex, ears clipped in the face's plane where it is not.
void cutFace(const PolyMesh &m, size_t f, std::vector<uint32_t> &out, uint64_t *work)
{
    const uint32_t begin = m.faceBegin(f), n = m.faceSize(f);
    out.clear();
    const auto fan = [&] {
        for (uint32_t i = 2; i < n; ++i) {
            out.push_back(0);
            out.push_back(i - 1);
            out.push_back(i);
        }
    };
    if (n == 3 || n > MaxClippedCorners || *work < n) {
        fan();
        return;
    }
    if (n == 4) {
        // A quad is cut along the diagonal that keeps both halves facing
        // the same way: 0-2 unless that folds it.
        const Vec3 p0 = m.point(m.faceVertices[begin]), p1 = m.point(m.faceVertices[begin + 1]);
        const Vec3 p2 = m.point(m.faceVertices[begin + 2]), p3 = m.point(m.faceVertices[begin + 3]);
        if (dot(cross(p1 - p0, p2 - p0), cross(p2 - p0, p3 - p0)) >= 0.0) {
            fan();
        } else {
            const uint32_t other[6] = {1, 2, 3, 1, 3, 0};
            out.assign(other, other + 6);
        }
        return;
    }
    const Vec3 normal = m.faceNormal(f);
    if (!(length(normal) > 0.0)) {
        fan();
        return;
    }
    // Projected onto the plane across the normal's largest axis.
    const double ax = std::fabs(normal.x), ay = std::fabs(normal.y), az = std::fabs(normal.z);
    const int drop = ax >= ay && ax >= az ? 0 : (ay >= az ? 1 : 2);
    const double sign = (drop == 0 ? normal.x : drop == 1 ? normal.y : normal.z) >= 0 ? 1.0 : -1.0;
    std::vector<double> u(n), v(n);
    for (uint32_t i = 0; i < n; ++i) {
        const Vec3 p = m.point(m.faceVertices[begin + i]);
        u[i] = drop == 0 ? p.y : p.x;
        v[i] = drop == 2 ? p.y : p.z;
        if (drop == 1)
            std::swap(u[i], v[i]);
    }
    const auto turn = [&](uint32_t a, uint32_t b, uint32_t c) {
        return sign * ((u[b] - u[a]) * (v[c] - v[a]) - (v[b] - v[a]) * (u[c] - u[a]));
    };
    bool convex = true;
    for (uint32_t i = 0; i < n && convex; ++i)
        convex = turn(i, (i + 1) % n, (i + 2) % n) >= 0.0;
    if (convex) {
        fan();
        return;
    }
    std::vector<uint32_t> ring(n);
    uint32_t left = n;
    for (uint32_t i = 0; i < n; ++i)
        ring[i] = i;
    const auto inside = [&](uint32_t p, uint32_t a, uint32_t b, uint32_t c) {
        return turn(a, b, p) >= 0.0 && turn(b, c, p) >= 0.0 && turn(c, a, p) >= 0.0;
    };
    uint32_t guard = 0;
    uint32_t i = 0;
    while (left > 3 && guard < left && *work >= left) {
        *work -= left;
        const uint32_t a = ring[(i + left - 1) % left], b = ring[i % left], c = ring[(i + 1) % left];
        bool ear = turn(a, b, c) > 0.0;
        for (uint32_t k = 0; k < left && ear; ++k) {
            const uint32_t p = ring[k];
            if (p != a && p != b && p != c && inside(p, a, b, c))
                ear = false;
        }
        if (ear) {
            out.push_back(a);
            out.push_back(b);
            out.push_back(c);
            ring.erase(ring.begin() + (i % left));
            --left;
            guard = 0;
        } else {
            ++i;
            ++guard;
        }
    }
    // What is left (a degenerate or self-crossing rest) is fanned.
    for (uint32_t k = 2; k < left; ++k) {
        out.push_back(ring[0]);
        out.push_back(ring[k - 1]);
        out.push_back(ring[k]);
    }
}

// Runs work(r) for every run r in [0, count), on the threads there are.
using RunWork = std::function<void(size_t count, const std::function<void(size_t)> &work)>;

// The UV of every corner from the set textures use, Maya's default one
// (the first); null when the mesh has none.
const std::vector<int32_t> *textureCornerUVs(const PolyMesh &m)
{
    if (m.uvSets.empty() || m.uvSets[0].uvs.empty() || m.uvSets[0].cornerUVs.size() != m.cornerCount())
        return nullptr;
    return &m.uvSets[0].cornerUVs;
}

// Gives the render vertices UVs: a vertex whose corners take different
// UVs (a seam) is split as a hard edge splits one, the copies keeping its
// position and normal. triangleCorners holds the corner of every entry of
// the triangle list.
void splitUVSeams(const PolyMesh &m, const std::vector<int32_t> &cornerUVs,
                  const std::vector<uint32_t> &triangleCorners, Geometry *g)
{
    const std::vector<float> &uvs = m.uvSets[0].uvs;
    const size_t uvCount = uvs.size() / 2;
    const bool normals = g->normals.size() == g->positions.size();
    std::vector<int64_t> vertexUV(g->positions.size() / 3, -2); // -2: no corner yet
    std::unordered_map<uint64_t, uint32_t> copies;
    for (size_t i = 0; i < g->triangles.size(); ++i) {
        const uint32_t vertex = g->triangles[i];
        const int32_t c = cornerUVs[triangleCorners[i]];
        const int64_t uv = c >= 0 && size_t(c) < uvCount ? c : -1;
        if (vertexUV[vertex] == -2)
            vertexUV[vertex] = uv;
        if (vertexUV[vertex] == uv)
            continue;
        const uint64_t key = uint64_t(vertex) << 32 | uint32_t(uv + 1);
        const auto found = copies.find(key);
        if (found != copies.end()) {
            g->triangles[i] = found->second;
            continue;
        }
        const uint32_t copy = uint32_t(vertexUV.size());
        for (int k = 0; k < 3; ++k)
            g->positions.push_back(g->positions[size_t(vertex) * 3 + size_t(k)]);
        for (int k = 0; normals && k < 3; ++k)
            g->normals.push_back(g->normals[size_t(vertex) * 3 + size_t(k)]);
        vertexUV.push_back(uv);
        copies.emplace(key, copy);
        g->triangles[i] = copy;
    }
    g->uvs.resize(vertexUV.size() * 2);
    for (size_t v = 0; v < vertexUV.size(); ++v) {
        const int64_t uv = vertexUV[v];
        g->uvs[v * 2] = uv >= 0 ? uvs[size_t(uv) * 2] : 0.0f;
        g->uvs[v * 2 + 1] = uv >= 0 ? uvs[size_t(uv) * 2 + 1] : 0.0f;
    }
}

// The colour set the vertices take; null when there is none to take.
const ColorSet *cornerColorSet(const PolyMesh &m, int colorSet)
{
    if (colorSet < 0 || size_t(colorSet) >= m.colorSets.size())
        return nullptr;
    const ColorSet &set = m.colorSets[size_t(colorSet)];
    return set.colors.empty() || set.cornerColors.size() != m.cornerCount() ? nullptr : &set;
}

// Gives the render vertices colours, split at colour seams as UV seams
// split them, the copies keeping position, normal and UV. A corner without
// a colour takes white: the surface's own colour.
void splitColorSeams(const ColorSet &set, const std::vector<uint32_t> &triangleCorners, Geometry *g)
{
    const size_t colorCount = set.colors.size() / 3;
    const bool normals = g->normals.size() == g->positions.size();
    const bool uvs = !g->uvs.empty() && g->uvs.size() / 2 == g->positions.size() / 3;
    std::vector<int64_t> vertexColor(g->positions.size() / 3, -2); // -2: no corner yet
    std::unordered_map<uint64_t, uint32_t> copies;
    for (size_t i = 0; i < g->triangles.size(); ++i) {
        const uint32_t vertex = g->triangles[i];
        const int32_t c = set.cornerColors[triangleCorners[i]];
        const int64_t color = c >= 0 && size_t(c) < colorCount ? c : -1;
        if (vertexColor[vertex] == -2)
            vertexColor[vertex] = color;
        if (vertexColor[vertex] == color)
            continue;
        const uint64_t key = uint64_t(vertex) << 32 | uint32_t(color + 1);
        const auto found = copies.find(key);
        if (found != copies.end()) {
            g->triangles[i] = found->second;
            continue;
        }
        const uint32_t copy = uint32_t(vertexColor.size());
        for (int k = 0; k < 3; ++k)
            g->positions.push_back(g->positions[size_t(vertex) * 3 + size_t(k)]);
        for (int k = 0; normals && k < 3; ++k)
            g->normals.push_back(g->normals[size_t(vertex) * 3 + size_t(k)]);
        for (int k = 0; uvs && k < 2; ++k)
            g->uvs.push_back(g->uvs[size_t(vertex) * 2 + size_t(k)]);
        vertexColor.push_back(color);
        copies.emplace(key, copy);
        g->triangles[i] = copy;
    }
    g->colors.resize(vertexColor.size() * 3);
    for (size_t v = 0; v < vertexColor.size(); ++v) {
        const int64_t color = vertexColor[v];
        for (size_t k = 0; k < 3; ++k)
            g->colors[v * 3 + k] = color >= 0 ? set.colors[size_t(color) * 3 + k] : 1.0f;
    }
}

} // namespace

uint64_t triangleCount(const PolyMesh &m)
{
    uint64_t n = 0;
    for (size_t f = 0; f < m.faceCount(); ++f)
        n += m.faceSize(f) >= 3 ? m.faceSize(f) - 2 : 0;
    return n;
}

uint64_t triangleBytes(const PolyMesh &m, int colorSet)
{
    // A render vertex per corner at most, with its normal; three indices
    // and a face number per triangle.
    const uint64_t vertices = std::max<uint64_t>(m.vertexCount(), m.cornerCount());
    uint64_t bytes = vertices * 6 * sizeof(float) + triangleCount(m) * 4 * sizeof(uint32_t);
    if (cornerColorSet(m, colorSet)) {
        // Colour seams add at most a vertex per corner again, each with a
        // position, normal, UV and colour, and its colour while they split.
        const uint64_t split = m.vertexCount() + 2 * m.cornerCount();
        bytes += split * (11 * sizeof(float) + sizeof(int64_t)) + triangleCount(m) * 3 * (sizeof(uint32_t) + 2 * sizeof(uint64_t));
    }
    if (!textureCornerUVs(m))
        return bytes;
    // UV seams add at most a vertex per corner; each vertex takes a UV,
    // each triangle corner is remembered while the seams are split.
    const uint64_t split = m.vertexCount() + m.cornerCount();
    return bytes + m.cornerCount() * 6 * sizeof(float) + split * 2 * sizeof(float) + split * sizeof(int64_t)
        + triangleCount(m) * 3 * (sizeof(uint32_t) + 2 * sizeof(uint64_t));
}

namespace
{

// The faces of run r: FacesPerRun of them, the last run what is left.
size_t runBegin(size_t r)
{
    return r * FacesPerRun;
}

size_t runEnd(const PolyMesh &m, size_t r)
{
    return std::min(m.faceCount(), (r + 1) * FacesPerRun);
}

// Corners meeting across soft edges, and at no locked normal, joined into
// one render vertex each: render vertices numbered in the order of their
// first corners, at the position of that corner's vertex.
std::vector<uint32_t> joinSoftCorners(const PolyMesh &m, size_t runs, const RunWork &inRuns, Geometry *g)
{
    const size_t corners = m.cornerCount();
    std::vector<uint32_t> parent(corners);
    for (size_t k = 0; k < corners; ++k)
        parent[k] = uint32_t(k);
    std::vector<uint32_t> nextCorner(corners);
    inRuns(runs, [&](size_t r) {
        for (size_t f = runBegin(r); f < runEnd(m, r); ++f) {
            const uint32_t begin = m.faceBegin(f), end = m.faceEnd(f);
            for (uint32_t k = begin; k < end; ++k)
                nextCorner[k] = k + 1 < end ? k + 1 : begin;
        }
    });
    std::vector<int64_t> firstUse(m.edgeCount(), -1);
    for (size_t k = 0; k < corners; ++k) {
        const uint32_t next = nextCorner[k];
        const uint32_t e = m.faceEdges[k];
        if (!m.isSoft(e) || isLocked(m, k) || isLocked(m, next))
            continue;
        if (firstUse[e] < 0) {
            firstUse[e] = int64_t(k);
            continue;
        }
        // The same edge seen from a neighbouring face: join the corners
        // that sit on the same vertex.
        const uint32_t o = uint32_t(firstUse[e]);
        const uint32_t oNext = nextCorner[o];
        if (m.faceVertices[k] == m.faceVertices[o]) {
            joinSets(parent, uint32_t(k), o);
            joinSets(parent, next, oNext);
        } else {
            joinSets(parent, uint32_t(k), oNext);
            joinSets(parent, next, o);
        }
    }
    // Every corner's parent lies below it, so one pass in order leaves each
    // pointing at its root, the set's first corner.
    for (size_t k = 0; k < corners; ++k)
        parent[k] = parent[parent[k]];
    std::vector<uint32_t> firstVertex(runs + 1, 0);
    inRuns(runs, [&](size_t r) {
        uint32_t roots = 0;
        for (uint32_t k = m.faceBegin(runBegin(r)); k < m.faceBegin(runEnd(m, r)); ++k)
            roots += parent[k] == k;
        firstVertex[r + 1] = roots;
    });
    for (size_t r = 0; r < runs; ++r)
        firstVertex[r + 1] += firstVertex[r];
    std::vector<uint32_t> renderVertex(corners);
    g->positions.resize(size_t(firstVertex[runs]) * 3);
    inRuns(runs, [&](size_t r) {
        uint32_t vertex = firstVertex[r];
        for (uint32_t k = m.faceBegin(runBegin(r)); k < m.faceBegin(runEnd(m, r)); ++k) {
            if (parent[k] != k)
                continue;
            renderVertex[k] = vertex;
            const size_t v = size_t(m.faceVertices[k]) * 3;
            std::copy(m.points.begin() + long(v), m.points.begin() + long(v + 3), g->positions.begin() + long(vertex) * 3);
            ++vertex;
        }
    });
    // Roots are only read here, by any run.
    inRuns(runs, [&](size_t r) {
        for (uint32_t k = m.faceBegin(runBegin(r)); k < m.faceBegin(runEnd(m, r)); ++k) {
            if (parent[k] != k)
                renderVertex[k] = renderVertex[parent[k]];
        }
    });
    return renderVertex;
}

// Every face cut into triangles, each run of faces written where its
// triangles start. A run is cut with the clipping work of a whole mesh;
// where the work the mesh may spend would have run out within or before a
// run, the runs from there are cut again in order with what is left, as
// one pass over the faces would.
void cutFaces(const PolyMesh &m, size_t runs, const RunWork &inRuns, const std::vector<uint32_t> &renderVertex,
              std::vector<uint32_t> *triangleCorners, Geometry *g)
{
    std::vector<size_t> firstTriangle(runs + 1, 0);
    inRuns(runs, [&](size_t r) {
        size_t count = 0;
        for (size_t f = runBegin(r); f < runEnd(m, r); ++f)
            count += m.faceSize(f) >= 3 ? m.faceSize(f) - 2 : 0;
        firstTriangle[r + 1] = count;
    });
    for (size_t r = 0; r < runs; ++r)
        firstTriangle[r + 1] += firstTriangle[r];
    g->triangles.resize(firstTriangle[runs] * 3);
    g->triangleFaces.resize(firstTriangle[runs]);
    if (triangleCorners)
        triangleCorners->resize(firstTriangle[runs] * 3);
    const auto cutRun = [&](size_t r, uint64_t *work) {
        std::vector<uint32_t> cut;
        size_t t = firstTriangle[r];
        for (size_t f = runBegin(r); f < runEnd(m, r); ++f) {
            const uint32_t begin = m.faceBegin(f);
            cutFace(m, f, cut, work);
            // n - 2 triangles for a face of n corners, however it is cut.
            if (t + cut.size() / 3 > firstTriangle[r + 1])
                break;
            for (size_t i = 0; i < cut.size(); ++i) {
                const uint32_t k = begin + cut[i];
                g->triangles[t * 3 + i] = renderVertex.empty() ? m.faceVertices[k] : renderVertex[k];
                if (triangleCorners)
                    (*triangleCorners)[t * 3 + i] = k;
            }
            std::fill_n(g->triangleFaces.begin() + long(t), cut.size() / 3, uint32_t(f));
            t += cut.size() / 3;
        }
    };
    std::vector<uint64_t> spent(runs, 0), widest(runs, 0);
    inRuns(runs, [&](size_t r) {
        uint64_t work = MaxClippingWork;
        cutRun(r, &work);
        spent[r] = MaxClippingWork - work;
        uint64_t corners = 0;
        for (size_t f = runBegin(r); f < runEnd(m, r); ++f)
            corners = std::max<uint64_t>(corners, m.faceSize(f) > 3 ? m.faceSize(f) : 0);
        widest[r] = corners;
    });
    // A run whose faces each find what they spent and their corners' worth
    // more left is cut as the one pass cuts it.
    uint64_t left = MaxClippingWork;
    for (size_t r = 0; r < runs; ++r) {
        if (left >= spent[r] + widest[r]) {
            left -= spent[r];
            continue;
        }
        for (size_t again = r; again < runs; ++again)
            cutRun(again, &left);
        break;
    }
}

} // namespace

std::shared_ptr<Geometry> trianglesOf(const PolyMesh &m, int threads, int colorSet)
{
    auto g = std::make_shared<Geometry>();
    const size_t corners = m.cornerCount();
    const size_t runs = (m.faceCount() + FacesPerRun - 1) / FacesPerRun;
    std::atomic<bool> failed{false};
    const RunWork inRuns = [threads, &failed](size_t count, const std::function<void(size_t)> &work) {
        parallelFor(count, threads, [&](int, size_t r) {
            try {
                work(r);
            } catch (const std::bad_alloc &) {
                failed = true;
            }
        });
    };
    bool anyLocked = false;
    for (size_t k = 0; k < corners && !anyLocked; ++k)
        anyLocked = isLocked(m, k);
    const bool anySoft = std::find(m.edgeSoft.begin(), m.edgeSoft.end(), uint8_t(1)) != m.edgeSoft.end();

    // Corners joined where the surface is smooth; a faceted mesh draws
    // its vertices as they are.
    std::vector<uint32_t> renderVertex;
    if (anySoft || anyLocked)
        renderVertex = joinSoftCorners(m, runs, inRuns, g.get());
    else
        g->positions = m.points;

    const std::vector<int32_t> *cornerUVs = textureCornerUVs(m);
    const ColorSet *colors = cornerColorSet(m, colorSet);
    std::vector<uint32_t> triangleCorners;
    cutFaces(m, runs, inRuns, renderVertex, cornerUVs || colors ? &triangleCorners : nullptr, g.get());
    if (failed)
        return nullptr;
    if (renderVertex.empty()) {
        if (cornerUVs)
            splitUVSeams(m, *cornerUVs, triangleCorners, g.get());
        if (colors)
            splitColorSeams(*colors, triangleCorners, g.get());
        return g;
    }
    // Each face counts once, by its area, however it was cut; the faces'
    // normals are added in their order, whatever thread worked them out.
    std::vector<double> sum(g->positions.size(), 0.0);
    std::vector<Vec3> faceNormals(runs > 1 ? m.faceCount() : 0);
    if (runs > 1) {
        inRuns(runs, [&](size_t r) {
            for (size_t f = runBegin(r); f < runEnd(m, r); ++f)
                faceNormals[f] = m.faceNormal(f);
        });
    }
    for (size_t f = 0; f < m.faceCount(); ++f) {
        const Vec3 n = runs > 1 ? faceNormals[f] : m.faceNormal(f);
        for (uint32_t k = m.faceBegin(f); k < m.faceEnd(f); ++k) {
            double *s = &sum[size_t(renderVertex[k]) * 3];
            s[0] += n.x;
            s[1] += n.y;
            s[2] += n.z;
        }
    }
    faceNormals = std::vector<Vec3>();
    g->normals.resize(sum.size());
    const size_t vertices = sum.size() / 3, verticesPerRun = FacesPerRun * 4;
    inRuns((vertices + verticesPerRun - 1) / verticesPerRun, [&](size_t r) {
        for (size_t v = r * verticesPerRun * 3; v < std::min(vertices, (r + 1) * verticesPerRun) * 3; v += 3) {
            const Vec3 n = normalized({sum[v], sum[v + 1], sum[v + 2]});
            g->normals[v] = float(n.x);
            g->normals[v + 1] = float(n.y);
            g->normals[v + 2] = float(n.z);
        }
    });
    for (size_t k = 0; anyLocked && k < corners; ++k) {
        if (!isLocked(m, k))
            continue;
        const Vec3 n = normalized({m.cornerNormals[k * 3], m.cornerNormals[k * 3 + 1], m.cornerNormals[k * 3 + 2]});
        float *out = &g->normals[size_t(renderVertex[k]) * 3];
        out[0] = float(n.x);
        out[1] = float(n.y);
        out[2] = float(n.z);
    }
    if (failed)
        return nullptr;
    if (cornerUVs)
        splitUVSeams(m, *cornerUVs, triangleCorners, g.get());
    if (colors)
        splitColorSeams(*colors, triangleCorners, g.get());
    return g;
}

} // namespace MayaPreview
