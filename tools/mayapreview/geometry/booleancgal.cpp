// Booleans through CGAL's corefinement on triangle meshes, with exact
// predicates: the meshes are cut along their intersection and the parts
// inside or outside the other volume kept.
#include "mayapreview/geometry/booleanmesh.h"

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Polygon_mesh_processing/corefinement.h>
#include <CGAL/Polygon_mesh_processing/orient_polygon_soup.h>
#include <CGAL/Polygon_mesh_processing/orientation.h>
#include <CGAL/Polygon_mesh_processing/polygon_soup_to_polygon_mesh.h>
#include <CGAL/Polygon_mesh_processing/self_intersections.h>
#include <CGAL/Polygon_mesh_processing/shape_predicates.h>
#include <CGAL/Polygon_mesh_processing/triangulate_faces.h>
#include <CGAL/Surface_mesh.h>
#include <CGAL/boost/graph/helpers.h>

#include <cmath>

namespace MayaPreview
{

namespace
{

using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using Mesh = CGAL::Surface_mesh<Kernel::Point_3>;
namespace PMP = CGAL::Polygon_mesh_processing;

// Maya meshes need not be consistently oriented (a reversed face drawn
// double-sided looks the same), so the faces are oriented first, then the
// whole to face outwards.
bool toSurfaceMesh(const PolyMesh &in, size_t index, Mesh *out, std::string *why)
{
    const std::string which = "input " + std::to_string(index);
    std::vector<Kernel::Point_3> points;
    points.reserve(in.vertexCount());
    for (size_t v = 0; v < in.vertexCount(); ++v) {
        const Vec3 p = in.point(v);
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) {
            *why = which + " has a vertex that is not a finite point";
            return false;
        }
        points.emplace_back(p.x, p.y, p.z);
    }
    std::vector<std::vector<size_t>> faces(in.faceCount());
    for (size_t f = 0; f < in.faceCount(); ++f) {
        for (uint32_t c = in.faceBegin(f); c < in.faceEnd(f); ++c)
            faces[f].push_back(in.faceVertices[c]);
    }
    if (!PMP::orient_polygon_soup(points, faces)) {
        *why = which + " is not a manifold surface";
        return false;
    }
    PMP::polygon_soup_to_polygon_mesh(points, faces, *out);
    if (!PMP::triangulate_faces(*out)) {
        *why = which + " has faces that cannot be cut into triangles";
        return false;
    }
    if (!CGAL::is_closed(*out)) {
        *why = which + " is not closed";
        return false;
    }
    // Faces of no area have no side to keep; the corefinement requires
    // that there be none.
    for (const Mesh::Face_index f : out->faces()) {
        if (PMP::is_degenerate_triangle_face(f, *out)) {
            *why = which + " has faces of no area";
            return false;
        }
    }
    if (PMP::does_self_intersect(*out)) {
        *why = which + " crosses itself";
        return false;
    }
    PMP::orient_to_bound_a_volume(*out);
    if (!PMP::does_bound_a_volume(*out)) {
        *why = which + " does not bound a volume";
        return false;
    }
    return true;
}

bool combine(Mesh &a, Mesh &b, BooleanOperation operation, Mesh *out)
{
    switch (operation) {
    case BooleanOperation::Union: return PMP::corefine_and_compute_union(a, b, *out);
    case BooleanOperation::Difference: return PMP::corefine_and_compute_difference(a, b, *out);
    case BooleanOperation::Intersection: return PMP::corefine_and_compute_intersection(a, b, *out);
    }
    return false;
}

// Corners of faces meeting at a crease of more than this are hard, as on
// the edges the cut makes; faces of one smooth input stay smooth.
const double SoftAngleCosine = 0.8660254037844387; // cos 30 degrees

PolyMesh fromSurfaceMesh(const Mesh &m)
{
    PolyMeshBuilder b;
    std::vector<uint32_t> index(m.number_of_vertices() + m.number_of_removed_vertices(), 0);
    for (const Mesh::Vertex_index v : m.vertices()) {
        const Kernel::Point_3 &p = m.point(v);
        index[size_t(v)] = b.addPoint(Vec3{CGAL::to_double(p.x()), CGAL::to_double(p.y()), CGAL::to_double(p.z())});
    }
    std::vector<uint32_t> face;
    for (const Mesh::Face_index f : m.faces()) {
        face.clear();
        for (const Mesh::Vertex_index v : CGAL::vertices_around_face(m.halfedge(f), m))
            face.push_back(index[size_t(v)]);
        b.addFace(face, false);
    }
    PolyMesh out = b.take();
    // An edge is soft where the faces on either side nearly agree.
    std::vector<Vec3> normals(out.faceCount());
    for (size_t f = 0; f < out.faceCount(); ++f)
        normals[f] = normalized(out.faceNormal(f));
    std::vector<int64_t> firstFace(out.edgeCount(), -1);
    for (size_t f = 0; f < out.faceCount(); ++f) {
        for (uint32_t c = out.faceBegin(f); c < out.faceEnd(f); ++c) {
            const uint32_t e = out.faceEdges[c];
            if (firstFace[e] < 0)
                firstFace[e] = int64_t(f);
            else
                out.edgeSoft[e] = dot(normals[size_t(firstFace[e])], normals[f]) >= SoftAngleCosine;
        }
    }
    return out;
}

} // namespace

bool booleansAvailable()
{
    return true;
}

bool combineVolumes(const std::vector<PolyMesh> &meshes, BooleanOperation operation, PolyMesh *out,
                    std::string *why)
{
    if (meshes.size() < 2) {
        *why = "fewer than two input meshes";
        return false;
    }
    // CGAL reports broken preconditions by exceptions of its own; they end
    // here, as a step that cannot be evaluated.
    try {
        Mesh result;
        if (!toSurfaceMesh(meshes[0], 0, &result, why))
            return false;
        for (size_t i = 1; i < meshes.size(); ++i) {
            Mesh next, combined;
            if (!toSurfaceMesh(meshes[i], i, &next, why))
                return false;
            if (!combine(result, next, operation, &combined)) {
                *why = "the result with input " + std::to_string(i) + " is not a manifold surface";
                return false;
            }
            result = std::move(combined);
        }
        result.collect_garbage();
        *out = fromSurfaceMesh(result);
        return true;
    } catch (const CGAL::Failure_exception &) {
        *why = "the corefinement failed";
        return false;
    }
}

} // namespace MayaPreview
