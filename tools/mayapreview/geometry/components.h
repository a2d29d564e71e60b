/*
    Component lists as modelling nodes store them (.ics, .dc, .gcl):
    "f[0:3] f[7]", "e[12]", "vtx[*]", "map[4:9]", "vtxFace[3][2]".
*/
#ifndef MAYAPREVIEW_COMPONENTS_H
#define MAYAPREVIEW_COMPONENTS_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace MayaPreview
{

struct PolyMesh;

enum class ComponentKind { Vertex, Edge, Face, UV, VertexFace };

// One item of a list: its kind and inclusive index range ("*" is every
// index, last = UINT32_MAX); vertex-face items keep the face in second.
struct ComponentRange {
    ComponentKind kind = ComponentKind::Face;
    uint32_t first = 0;
    uint32_t last = 0;
    uint32_t face = 0;   // vtxFace's face index (single)
};

// The items of a list in order; items of kinds not known here are left out.
std::vector<ComponentRange> parseComponentList(const std::string &text);

// The indices of one kind a list selects on a mesh, in range, sorted and
// once each: the work is bounded by the mesh, however wide the ranges.
struct ComponentSelection {
    std::vector<uint32_t> vertices;
    std::vector<uint32_t> edges;
    std::vector<uint32_t> faces;
    std::vector<uint32_t> uvs;
    std::vector<std::pair<uint32_t, uint32_t>> vertexFaces; // (vertex, face)
    bool empty() const { return vertices.empty() && edges.empty() && faces.empty() && uvs.empty() && vertexFaces.empty(); }
};
ComponentSelection selectComponents(const std::string &text, const PolyMesh &mesh);

// A flag per index of a count, set where the sorted list names it.
std::vector<char> maskOf(const std::vector<uint32_t> &indices, size_t count);

} // namespace MayaPreview

#endif
