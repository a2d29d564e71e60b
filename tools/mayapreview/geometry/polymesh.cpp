/*
 * Measures, checks and assembles polygon meshes held in flat index arrays. PolyMeshBuilder takes
 * points first, then faces. Each face looks up or creates its edges through a hash map keyed by
 * the vertex pair, and take() hands the mesh over. The corner arrays faceVertices and faceEdges
 * grow in step, and faceStarts marks where each face's run begins. isConsistent tests these links,
 * which the face measurements use without checking.
 */
#include "mayapreview/geometry/polymesh.h"

namespace MayaPreview
{

Vec3 PolyMesh::faceCentre(size_t f) const
{
    // A face without corners returns the bare sum, so there is no division by zero.
    Vec3 sum;
    const uint32_t begin = faceBegin(f), end = faceEnd(f);
    for (uint32_t k = begin; k < end; ++k)
        sum = sum + point(faceVertices[k]);
    return end > begin ? sum * (1.0 / (end - begin)) : sum;
}

Vec3 PolyMesh::faceNormal(size_t f) const
{
    // Each side adds its share, the last corner pairing with the first. The unit square (0,0),
    // (1,0), (1,1), (0,1) in the XY plane sums to z = 2, twice its area.
    Vec3 n;
    const uint32_t begin = faceBegin(f), end = faceEnd(f);
    for (uint32_t k = begin; k < end; ++k) {
        const Vec3 a = point(faceVertices[k]);
        const Vec3 b = point(faceVertices[k + 1 < end ? k + 1 : begin]);
        n.x += (a.y - b.y) * (a.z + b.z);
        n.y += (a.z - b.z) * (a.x + b.x);
        n.z += (a.x - b.x) * (a.y + b.y);
    }
    return n;
}

bool PolyMesh::isConsistent() const
{
    // The empty test must come before front() and back(), which need an element.
    if (points.size() % 3 || edges.size() % 2 || faceStarts.empty() || faceStarts.front() != 0
        || faceStarts.back() != faceVertices.size() || faceEdges.size() != faceVertices.size()
        || edgeSoft.size() != edgeCount())
        return false;
    if (!cornerNormals.empty() && cornerNormals.size() != cornerCount() * 3)
        return false;
    if (!edgeCreases.empty() && edgeCreases.size() != edgeCount())
        return false;
    if (!vertexCreases.empty() && vertexCreases.size() != vertexCount())
        return false;
    for (uint32_t v : edges) {
        if (v >= vertexCount())
            return false;
    }
    for (size_t f = 0; f < faceCount(); ++f) {
        // The end is checked before the corners are read. The next face begins at this end, so its
        // start is already known to be in range.
        const uint32_t begin = faceStarts[f], end = faceStarts[f + 1];
        if (end < begin + 3 || end > faceVertices.size())
            return false;
        for (uint32_t k = begin; k < end; ++k) {
            const uint32_t next = k + 1 < end ? k + 1 : begin;
            const uint32_t e = faceEdges[k];
            if (faceVertices[k] >= vertexCount() || e >= edgeCount())
                return false;
            const uint32_t a = edges[size_t(e) * 2], b = edges[size_t(e) * 2 + 1];
            const uint32_t u = faceVertices[k], w = faceVertices[next];
            // An edge is stored once but may be walked from either end by its faces, so both
            // directions count as a match.
            if (!((a == u && b == w) || (a == w && b == u)))
                return false;
        }
    }
    for (const UVSet &set : uvSets) {
        if (set.uvs.size() % 2 || (!set.cornerUVs.empty() && set.cornerUVs.size() != cornerCount()))
            return false;
        for (int32_t uv : set.cornerUVs) {
            // With 8 floats in uvs there are 4 UVs, so -1 to 3 pass and 4 fails.
            if (uv < -1 || (uv >= 0 && size_t(uv) >= set.uvs.size() / 2))
                return false;
        }
    }
    return true;
}

uint64_t PolyMesh::bytes() const
{
    // Counts elements in use, not the spare capacity the vectors may hold.
    uint64_t total = points.size() * sizeof(float) + edges.size() * sizeof(uint32_t) + edgeSoft.size()
        + faceStarts.size() * sizeof(uint32_t) + (faceVertices.size() + faceEdges.size()) * sizeof(uint32_t)
        + (cornerNormals.size() + edgeCreases.size() + vertexCreases.size()) * sizeof(float);
    for (const UVSet &set : uvSets)
        total += set.uvs.size() * sizeof(float) + set.cornerUVs.size() * sizeof(int32_t) + set.name.size();
    for (const ColorSet &set : colorSets)
        total += set.colors.size() * sizeof(float) + set.cornerColors.size() * sizeof(int32_t) + set.name.size();
    return total;
}

PolyMeshBuilder::PolyMeshBuilder(const PolyMesh &edgesFrom)
{
    m_mesh.points = edgesFrom.points;
    m_mesh.edges = edgesFrom.edges;
    m_mesh.edgeSoft = edgesFrom.edgeSoft;
    // Edges without a softness flag are filled in as soft, so that the array matches the edge
    // count.
    m_mesh.edgeSoft.resize(m_mesh.edgeCount(), 1);
    m_mesh.vertexCreases = edgesFrom.vertexCreases;
    m_mesh.edgeCreases = edgesFrom.edgeCreases;
    m_edgeOf.reserve(m_mesh.edgeCount());
    // emplace keeps the first entry for a key, so if two edges join the same vertices the lower
    // number is the one found.
    for (size_t e = 0; e < m_mesh.edgeCount(); ++e)
        m_edgeOf.emplace(keyOf(m_mesh.edges[e * 2], m_mesh.edges[e * 2 + 1]), uint32_t(e));
}

uint32_t PolyMeshBuilder::edge(uint32_t a, uint32_t b, bool soft)
{
    // The number offered is the one a new edge would get, read before anything is appended. An
    // existing edge keeps its number, direction and softness.
    const auto found = m_edgeOf.emplace(keyOf(a, b), uint32_t(m_mesh.edgeCount()));
    if (found.second) {
        m_mesh.edges.push_back(a);
        m_mesh.edges.push_back(b);
        m_mesh.edgeSoft.push_back(soft ? 1 : 0);
        // Creases stay empty when the mesh has none; otherwise they must keep one entry per edge.
        if (!m_mesh.edgeCreases.empty())
            m_mesh.edgeCreases.push_back(0.0f);
    }
    return found.first->second;
}

bool PolyMeshBuilder::addFace(const uint32_t *vertices, size_t n, bool soft)
{
    if (n < 3)
        return false;
    const size_t count = m_mesh.vertexCount();
    // All corners are tested before the first is added, so a refused face leaves no stray edges.
    // The wrap also refuses a last vertex equal to the first.
    for (size_t i = 0; i < n; ++i) {
        if (vertices[i] >= count || vertices[i] == vertices[(i + 1) % n])
            return false;
    }
    for (size_t i = 0; i < n; ++i) {
        m_mesh.faceVertices.push_back(vertices[i]);
        m_mesh.faceEdges.push_back(edge(vertices[i], vertices[(i + 1) % n], soft));
    }
    m_mesh.faceStarts.push_back(uint32_t(m_mesh.faceVertices.size()));
    return true;
}

PolyMesh PolyMeshBuilder::take()
{
    // Call this last: the move leaves the builder without the leading 0 in faceStarts that further
    // faces would need.
    m_edgeOf.clear();
    // addPoint adds only positions, so vertices added since the start get a zero crease here.
    if (!m_mesh.vertexCreases.empty())
        m_mesh.vertexCreases.resize(m_mesh.vertexCount(), 0.0f);
    return std::move(m_mesh);
}

} // namespace MayaPreview
