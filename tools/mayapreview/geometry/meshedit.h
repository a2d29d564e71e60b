/*
    Edits many operations share, each keeping Maya's numbering of what it
    does not touch.
*/
#ifndef MAYAPREVIEW_MESHEDIT_H
#define MAYAPREVIEW_MESHEDIT_H

#include "mayapreview/geometry/polymesh.h"

#include <cstdint>
#include <vector>

namespace MayaPreview
{

// Moves every vertex by m, and turns locked normals with it.
void transformMesh(PolyMesh *mesh, const Mat4 &m);

// Walks a face the other way round, keeping its first corner: (a b c d)
// becomes (a d c b); its corners' UVs and normals go with their vertices.
void reverseFace(PolyMesh *mesh, size_t face);

// Keeps the faces whose flag is set, in order, then the vertices and
// edges they still use, each in its old order, as Maya renumbers after a
// deletion. Where vertexMap or edgeMap are given they receive each old
// index's new one (UINT32_MAX: gone).
void keepFaces(PolyMesh *mesh, const std::vector<char> &keepFace, std::vector<uint32_t> *vertexMap = nullptr,
               std::vector<uint32_t> *edgeMap = nullptr);

// The faces on either side of each edge: for edge e, faces[offsets[e] ..
// offsets[e + 1]).
struct EdgeFaces {
    std::vector<uint32_t> offsets;
    std::vector<uint32_t> faces;
    std::vector<uint32_t> corners; // the corner of each face that starts the edge
};
EdgeFaces edgeFaces(const PolyMesh &mesh);

// Disjoint sets over indices, each set's root its lowest index: findRoot
// with path halving, joinSets of the sets of a and b.
uint32_t findRoot(std::vector<uint32_t> &parent, uint32_t a);
void joinSets(std::vector<uint32_t> &parent, uint32_t a, uint32_t b);

// The face each corner belongs to.
std::vector<uint32_t> cornerFaces(const PolyMesh &mesh);

} // namespace MayaPreview

#endif
