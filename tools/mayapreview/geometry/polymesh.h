/*
    A polygon mesh as Maya numbers it: vertices, edges and faces keep the
    indices Maya gives them, so that the component lists of later
    modelling steps ("f[3]", "e[12:15]", "vtx[7]") land where they do in
    Maya. Every modelling operation takes and gives one of these; only the
    last step turns it into triangles.
*/
#ifndef MAYAPREVIEW_POLYMESH_H
#define MAYAPREVIEW_POLYMESH_H

#include "mayapreview/math/previewmath.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace MayaPreview
{

struct UVSet {
    std::string name;
    std::vector<float> uvs;         // two per UV
    std::vector<int32_t> cornerUVs; // one per face corner; -1 where the corner has none
};

// A colour set: RGB colours and the colour of every face corner, as
// UVSet has UVs.
struct ColorSet {
    std::string name;
    std::vector<float> colors;         // three per colour
    std::vector<int32_t> cornerColors; // one per face corner; -1 where the corner has none
};

struct PolyMesh {
    std::vector<float> points;          // three per vertex
    std::vector<uint32_t> edges;        // two vertices per edge
    std::vector<uint8_t> edgeSoft;      // one per edge: 1 soft, 0 hard
    std::vector<uint32_t> faceStarts{0}; // offsets into the corner arrays, one past the last face too
    std::vector<uint32_t> faceVertices; // one per face corner
    std::vector<uint32_t> faceEdges;    // one per corner: the edge from it to the next corner round the face
    // Three per corner where Maya keeps a locked normal (polyNormalPerVertex,
    // a mesh's .n); empty when none is locked, UnlockedCornerNormal elsewhere.
    std::vector<float> cornerNormals;
    std::vector<float> edgeCreases;   // one per edge, or empty: no creases
    std::vector<float> vertexCreases; // one per vertex, or empty
    std::vector<UVSet> uvSets;        // the first is the current set unless currentUVSet says otherwise
    int currentUVSet = 0;
    // Only a mesh's own data gives them; modelling steps leave them as they
    // find them, so they stand for the corners only while cornerCount()
    // is what it was.
    std::vector<ColorSet> colorSets;

    size_t vertexCount() const { return points.size() / 3; }
    size_t edgeCount() const { return edges.size() / 2; }
    size_t faceCount() const { return faceStarts.empty() ? 0 : faceStarts.size() - 1; }
    size_t cornerCount() const { return faceVertices.size(); }
    uint32_t faceBegin(size_t f) const { return faceStarts[f]; }
    uint32_t faceEnd(size_t f) const { return faceStarts[f + 1]; }
    uint32_t faceSize(size_t f) const { return faceStarts[f + 1] - faceStarts[f]; }

    Vec3 point(size_t v) const { return {points[v * 3], points[v * 3 + 1], points[v * 3 + 2]}; }
    void setPoint(size_t v, const Vec3 &p)
    {
        points[v * 3] = float(p.x);
        points[v * 3 + 1] = float(p.y);
        points[v * 3 + 2] = float(p.z);
    }
    uint32_t addPoint(const Vec3 &p)
    {
        points.push_back(float(p.x));
        points.push_back(float(p.y));
        points.push_back(float(p.z));
        return uint32_t(vertexCount() - 1);
    }

    // The centre of a face's corners, and its normal by Newell's method
    // (not normalised: its length is twice the area).
    Vec3 faceCentre(size_t f) const;
    Vec3 faceNormal(size_t f) const;
    bool isSoft(size_t edge) const { return edge < edgeSoft.size() && edgeSoft[edge]; }

    // Whether every index is in range and every corner's edge joins it to
    // the next corner: what the operations may rely on in their input.
    bool isConsistent() const;
    // Bytes held, for the geometry budget.
    uint64_t bytes() const;
};

const float UnlockedCornerNormal = 1e20f;

// Builds a mesh face by face. Edges are found by their two vertices; an
// edge not yet there is numbered after the last one, so a mesh started
// from another keeps that one's edge numbers and new edges follow them,
// in the order the faces first use them.
class PolyMeshBuilder
{
public:
    PolyMeshBuilder() = default;
    // Starts from an existing mesh's vertices and edges, none of its faces.
    explicit PolyMeshBuilder(const PolyMesh &edgesFrom);

    uint32_t addPoint(const Vec3 &p) { return m_mesh.addPoint(p); }
    void reservePoints(size_t n) { m_mesh.points.reserve(n * 3); }
    void reserveEdges(size_t n)
    {
        m_mesh.edges.reserve(n * 2);
        m_mesh.edgeSoft.reserve(n);
        m_edgeOf.reserve(n);
    }
    // An edge between a and b, the one already there if any; soft as given
    // when it is new.
    uint32_t edge(uint32_t a, uint32_t b, bool soft = true);
    // A face through the given vertices in order; false, with nothing
    // added, for fewer than three corners, a vertex out of range or a
    // vertex used twice in a row.
    bool addFace(const uint32_t *vertices, size_t n, bool soft = true);
    bool addFace(const std::vector<uint32_t> &vertices, bool soft = true)
    {
        return addFace(vertices.data(), vertices.size(), soft);
    }
    PolyMesh &mesh() { return m_mesh; }
    PolyMesh take();

private:
    static uint64_t keyOf(uint32_t a, uint32_t b)
    {
        return a < b ? (uint64_t(a) << 32 | b) : (uint64_t(b) << 32 | a);
    }
    PolyMesh m_mesh;
    std::unordered_map<uint64_t, uint32_t> m_edgeOf;
};

// The edge joining corner k to the next corner round its face, and whether
// the face walks it from its first vertex to its second.
inline bool walksForward(const PolyMesh &m, uint32_t corner)
{
    return m.edges[size_t(m.faceEdges[corner]) * 2] == m.faceVertices[corner];
}

} // namespace MayaPreview

#endif
