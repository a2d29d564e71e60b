/*
 * Changes a PolyMesh in place and builds lookup tables over its faces and edges. Corners are the
 * common index: face f owns corners faceBegin(f) up to faceEnd(f), so reverseFace and keepFaces
 * move its vertices, edges, UVs and normals together, passing over optional arrays that are empty.
 * The disjoint sets work on a plain parent array in which the caller first makes every index its
 * own parent.
 */
#include "mayapreview/geometry/meshedit.h"

#include <algorithm>

namespace MayaPreview
{

void transformMesh(PolyMesh *mesh, const Mat4 &m)
{
    for (size_t v = 0; v < mesh->vertexCount(); ++v)
        mesh->setPoint(v, m.mapPoint(mesh->point(v)));
    if (mesh->cornerNormals.empty())
        return;
    // Normals turn with the inverse transpose.
    const Mat4 inverse = m.inverted();
    for (size_t k = 0; k + 2 < mesh->cornerNormals.size(); k += 3) {
        float *n = &mesh->cornerNormals[k];
        // Unlocked corners hold a large marker value that must survive unturned. Written as a
        // negation, the test also skips a NaN.
        if (!(n[0] < UnlockedCornerNormal * 0.5f))
            continue;
        const Vec3 v{n[0], n[1], n[2]};
        // Dotting with the inverse's rows applies its transpose. Under a scale of 2 in x, (1, 1,
        // 0) becomes (0.5, 1, 0) before it is normalized.
        const Vec3 t{dot(v, {inverse.m[0][0], inverse.m[0][1], inverse.m[0][2]}),
                     dot(v, {inverse.m[1][0], inverse.m[1][1], inverse.m[1][2]}),
                     dot(v, {inverse.m[2][0], inverse.m[2][1], inverse.m[2][2]})};
        const Vec3 u = normalized(t);
        n[0] = float(u.x);
        n[1] = float(u.y);
        n[2] = float(u.z);
    }
}

void reverseFace(PolyMesh *mesh, size_t face)
{
    const uint32_t begin = mesh->faceBegin(face), end = mesh->faceEnd(face);
    // Needs a face of at least one corner, or begin + 1 would lie past end.
    std::reverse(mesh->faceVertices.begin() + begin + 1, mesh->faceVertices.begin() + end);
    for (UVSet &set : mesh->uvSets) {
        if (!set.cornerUVs.empty())
            std::reverse(set.cornerUVs.begin() + begin + 1, set.cornerUVs.begin() + end);
    }
    if (!mesh->cornerNormals.empty()) {
        // Swapped as whole triples: reversing the floats themselves would also exchange x and z.
        for (uint32_t a = begin + 1, b = end - 1; a < b; ++a, --b) {
            for (int i = 0; i < 3; ++i)
                std::swap(mesh->cornerNormals[size_t(a) * 3 + i], mesh->cornerNormals[size_t(b) * 3 + i]);
        }
    }
    // Corner k's edge led from k to k + 1; walked backwards, corner k
    // leads to what was k - 1.
    std::vector<uint32_t> old(mesh->faceEdges.begin() + begin, mesh->faceEdges.begin() + end);
    const uint32_t n = end - begin;
    // Unlike the vertices, the first entry moves too: edges (ab bc cd da) become (da cd bc ab),
    // which fits the vertices (a d c b).
    for (uint32_t i = 0; i < n; ++i)
        mesh->faceEdges[begin + i] = old[n - 1 - i];
}

void keepFaces(PolyMesh *mesh, const std::vector<char> &keepFace, std::vector<uint32_t> *vertexMap,
               std::vector<uint32_t> *edgeMap)
{
    PolyMesh &m = *mesh;
    std::vector<char> vertexUsed(m.vertexCount(), 0), edgeUsed(m.edgeCount(), 0);
    for (size_t f = 0; f < m.faceCount(); ++f) {
        // A face past the end of keepFace counts as dropped, so an empty list drops every face.
        if (f >= keepFace.size() || !keepFace[f])
            continue;
        for (uint32_t k = m.faceBegin(f); k < m.faceEnd(f); ++k) {
            vertexUsed[m.faceVertices[k]] = 1;
            edgeUsed[m.faceEdges[k]] = 1;
        }
    }
    std::vector<uint32_t> newVertex(m.vertexCount(), UINT32_MAX), newEdge(m.edgeCount(), UINT32_MAX);
    uint32_t vertices = 0, edges = 0;
    // Compacting in place is sound because a new index never exceeds its old one, so nothing is
    // overwritten before it is read.
    for (size_t v = 0; v < m.vertexCount(); ++v) {
        if (vertexUsed[v]) {
            newVertex[v] = vertices;
            std::copy(m.points.begin() + long(v) * 3, m.points.begin() + long(v) * 3 + 3, m.points.begin() + long(vertices) * 3);
            if (!m.vertexCreases.empty())
                m.vertexCreases[vertices] = m.vertexCreases[v];
            ++vertices;
        }
    }
    m.points.resize(size_t(vertices) * 3);
    if (!m.vertexCreases.empty())
        m.vertexCreases.resize(vertices);
    // Edges come after the vertices because their ends are rewritten through the finished
    // newVertex.
    for (size_t e = 0; e < m.edgeCount(); ++e) {
        if (edgeUsed[e]) {
            newEdge[e] = edges;
            m.edges[size_t(edges) * 2] = newVertex[m.edges[e * 2]];
            m.edges[size_t(edges) * 2 + 1] = newVertex[m.edges[e * 2 + 1]];
            m.edgeSoft[edges] = m.edgeSoft[e];
            if (!m.edgeCreases.empty())
                m.edgeCreases[edges] = m.edgeCreases[e];
            ++edges;
        }
    }
    m.edges.resize(size_t(edges) * 2);
    m.edgeSoft.resize(edges);
    if (!m.edgeCreases.empty())
        m.edgeCreases.resize(edges);
    uint32_t corner = 0;
    // Built aside, since the loop still needs the old face bounds. Keeping the first and third of
    // faces with 4, 3 and 4 corners gives 0, 4, 8, and corners 7 to 10 move to 4 to 7.
    std::vector<uint32_t> starts{0};
    for (size_t f = 0; f < m.faceCount(); ++f) {
        if (f >= keepFace.size() || !keepFace[f])
            continue;
        for (uint32_t k = m.faceBegin(f); k < m.faceEnd(f); ++k, ++corner) {
            m.faceVertices[corner] = newVertex[m.faceVertices[k]];
            m.faceEdges[corner] = newEdge[m.faceEdges[k]];
            for (UVSet &set : m.uvSets) {
                if (!set.cornerUVs.empty())
                    set.cornerUVs[corner] = set.cornerUVs[k];
            }
            if (!m.cornerNormals.empty())
                std::copy(m.cornerNormals.begin() + long(k) * 3, m.cornerNormals.begin() + long(k) * 3 + 3,
                          m.cornerNormals.begin() + long(corner) * 3);
        }
        starts.push_back(corner);
    }
    m.faceStarts = std::move(starts);
    m.faceVertices.resize(corner);
    m.faceEdges.resize(corner);
    for (UVSet &set : m.uvSets) {
        if (!set.cornerUVs.empty())
            set.cornerUVs.resize(corner);
    }
    if (!m.cornerNormals.empty())
        m.cornerNormals.resize(size_t(corner) * 3);
    if (vertexMap)
        *vertexMap = std::move(newVertex);
    if (edgeMap)
        *edgeMap = std::move(newEdge);
}

EdgeFaces edgeFaces(const PolyMesh &m)
{
    EdgeFaces out;
    out.offsets.assign(m.edgeCount() + 1, 0);
    // Counted one place up, so the running sum leaves each edge's start at its own index: uses of
    // 2, 1 and 2 give 0, 2, 3, 5.
    for (uint32_t e : m.faceEdges)
        ++out.offsets[e + 1];
    for (size_t e = 0; e < m.edgeCount(); ++e)
        out.offsets[e + 1] += out.offsets[e];
    out.faces.resize(m.cornerCount());
    out.corners.resize(m.cornerCount());
    // The next free slot of each edge, advanced in a copy so that offsets stay intact. Faces are
    // visited in order, so each edge lists its faces in rising order.
    std::vector<uint32_t> fill(out.offsets.begin(), out.offsets.end() - 1);
    for (size_t f = 0; f < m.faceCount(); ++f) {
        for (uint32_t k = m.faceBegin(f); k < m.faceEnd(f); ++k) {
            const uint32_t slot = fill[m.faceEdges[k]]++;
            out.faces[slot] = uint32_t(f);
            out.corners[slot] = k;
        }
    }
    return out;
}

uint32_t findRoot(std::vector<uint32_t> &parent, uint32_t a)
{
    while (parent[a] != a) {
        // Each step skips a link: with 5 -> 3 -> 1 -> 0, looking up 5 leaves it pointing at 1.
        parent[a] = parent[parent[a]];
        a = parent[a];
    }
    return a;
}

void joinSets(std::vector<uint32_t> &parent, uint32_t a, uint32_t b)
{
    a = findRoot(parent, a);
    b = findRoot(parent, b);
    // Hanging the higher root under the lower keeps every parent at or below its index, which
    // joinSoftCorners needs to flatten the sets in one pass.
    if (a != b)
        parent[std::max(a, b)] = std::min(a, b);
}

std::vector<uint32_t> cornerFaces(const PolyMesh &m)
{
    std::vector<uint32_t> out(m.cornerCount());
    for (size_t f = 0; f < m.faceCount(); ++f)
        std::fill(out.begin() + m.faceBegin(f), out.begin() + m.faceEnd(f), uint32_t(f));
    return out;
}

} // namespace MayaPreview
