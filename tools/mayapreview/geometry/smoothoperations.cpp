// Smoothing: polySmoothFace through OpenSubdiv's uniform Catmull-Clark
// refinement, the same refinement that draws a mesh's smooth mesh preview.

// OpenSubdiv's schemes use M_PI, which Windows' <cmath> declares only when
// asked to, before its first inclusion.
#ifndef _USE_MATH_DEFINES
#define _USE_MATH_DEFINES
#endif
#include "mayapreview/geometry/operationfamilies.h"

#include "mayapreview/geometry/components.h"
#include "mayapreview/geometry/smoothmesh.h"
#include "mayapreview/scene/nodevalues.h"

#include <opensubdiv/far/error.h>
#include <opensubdiv/far/primvarRefiner.h>
#include <opensubdiv/far/topologyDescriptor.h>
#include <opensubdiv/far/topologyRefinerFactory.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <unordered_map>

namespace MayaPreview
{

namespace
{

namespace Far = OpenSubdiv::Far;
namespace Sdc = OpenSubdiv::Sdc;

// What OpenSubdiv interpolates: it clears and adds weighted copies.
template<int N>
struct Primvar {
    float v[N];
    void Clear(void * = nullptr) { std::fill(v, v + N, 0.0f); }
    void AddWithWeight(const Primvar &s, float w)
    {
        for (int i = 0; i < N; ++i)
            v[i] += s.v[i] * w;
    }
};
using Point = Primvar<3>;
using UV = Primvar<2>;

// OpenSubdiv reports refused topology through a callback that prints by
// default; the last message of this thread becomes the step's reason.
thread_local std::string lastOpenSubdivError;

void keepOpenSubdivError(Far::ErrorType, const char *message)
{
    lastOpenSubdivError = message ? message : "";
}

void ignoreOpenSubdivWarning(const char *)
{
}

void quietOpenSubdiv()
{
    static const bool quiet = [] {
        Far::SetErrorCallback(keepOpenSubdivError);
        Far::SetWarningCallback(ignoreOpenSubdivWarning);
        return true;
    }();
    (void)quiet;
}

// Element counts after each level of uniform Catmull-Clark refinement of a
// whole mesh: every face splits into one quad per corner, every edge into
// two, and each face adds one interior edge per corner.
struct RefinedCounts {
    double vertices, edges, faces, corners, uvs;
};

RefinedCounts refinedCounts(const PolyMesh &in, int levels, size_t uvCount)
{
    RefinedCounts c{double(in.vertexCount()), double(in.edgeCount()), double(in.faceCount()),
                    double(in.cornerCount()), double(uvCount)};
    for (int l = 0; l < levels; ++l) {
        // A face-varying value splits like a vertex, at most twice per edge.
        c.uvs = c.uvs + 2 * c.edges + c.faces;
        c.vertices = c.vertices + c.edges + c.faces;
        c.edges = 2 * c.edges + c.corners;
        c.faces = c.corners;
        c.corners = 4 * c.corners;
    }
    return c;
}

bool facesRepeatNoVertex(const PolyMesh &in)
{
    std::vector<uint32_t> corners;
    for (size_t f = 0; f < in.faceCount(); ++f) {
        corners.assign(in.faceVertices.begin() + in.faceBegin(f), in.faceVertices.begin() + in.faceEnd(f));
        std::sort(corners.begin(), corners.end());
        if (std::adjacent_find(corners.begin(), corners.end()) != corners.end())
            return false;
    }
    return true;
}

using RefinerPtr = std::unique_ptr<Far::TopologyRefiner>;

struct Topology {
    std::vector<int> faceSizes;
    std::vector<int> faceVertices;
    std::vector<int> creasePairs;
    std::vector<float> creaseWeights;
    std::vector<int> cornerVertices;
    std::vector<float> cornerWeights;
    std::vector<std::vector<int>> uvIndices; // per UV set; empty where the set has no UVs
    std::vector<char> missingUVs;            // per set: some corner has none
    std::vector<Far::TopologyDescriptor::FVarChannel> channels;
    std::vector<int> channelOfSet;           // -1 where a set has no channel
};

// Infinitely sharp in OpenSubdiv's terms; Maya's crease values are
// OpenSubdiv sharpness as they are.
const float SharpCrease = 10.0f;

Topology topologyOf(const PolyMesh &in, const SmoothOptions &o)
{
    Topology t;
    t.faceSizes.resize(in.faceCount());
    for (size_t f = 0; f < in.faceCount(); ++f)
        t.faceSizes[f] = int(in.faceSize(f));
    t.faceVertices.assign(in.faceVertices.begin(), in.faceVertices.end());
    for (size_t e = 0; e < in.edgeCount(); ++e) {
        float w = e < in.edgeCreases.size() && std::isfinite(in.edgeCreases[e]) ? in.edgeCreases[e] : 0.0f;
        if (o.keepHardEdges && !in.isSoft(e))
            w = SharpCrease;
        if (w > 0.0f && in.edges[e * 2] != in.edges[e * 2 + 1]) {
            t.creasePairs.push_back(int(in.edges[e * 2]));
            t.creasePairs.push_back(int(in.edges[e * 2 + 1]));
            t.creaseWeights.push_back(std::min(w, SharpCrease));
        }
    }
    for (size_t v = 0; v < in.vertexCreases.size(); ++v) {
        const float w = in.vertexCreases[v];
        if (std::isfinite(w) && w > 0.0f) {
            t.cornerVertices.push_back(int(v));
            t.cornerWeights.push_back(std::min(w, SharpCrease));
        }
    }
    t.uvIndices.resize(in.uvSets.size());
    t.missingUVs.assign(in.uvSets.size(), 0);
    t.channelOfSet.assign(in.uvSets.size(), -1);
    for (size_t s = 0; s < in.uvSets.size(); ++s) {
        const UVSet &set = in.uvSets[s];
        if (set.cornerUVs.empty() || set.uvs.empty())
            continue;
        // A corner without a UV points at one extra value, and the faces
        // made from its face get none.
        const int none = int(set.uvs.size() / 2);
        std::vector<int> &indices = t.uvIndices[s];
        indices.reserve(set.cornerUVs.size());
        for (int32_t uv : set.cornerUVs) {
            indices.push_back(uv < 0 ? none : uv);
            t.missingUVs[s] |= uv < 0;
        }
        t.channelOfSet[s] = int(t.channels.size());
        Far::TopologyDescriptor::FVarChannel channel;
        channel.numValues = none + (t.missingUVs[s] ? 1 : 0);
        channel.valueIndices = indices.data();
        t.channels.push_back(channel);
    }
    return t;
}

RefinerPtr makeRefiner(const PolyMesh &in, const Topology &t, const SmoothOptions &o, Sdc::SchemeType scheme)
{
    Far::TopologyDescriptor d;
    d.numVertices = int(in.vertexCount());
    d.numFaces = int(in.faceCount());
    d.numVertsPerFace = t.faceSizes.data();
    d.vertIndicesPerFace = t.faceVertices.data();
    d.numCreases = int(t.creaseWeights.size());
    d.creaseVertexIndexPairs = t.creasePairs.data();
    d.creaseWeights = t.creaseWeights.data();
    d.numCorners = int(t.cornerWeights.size());
    d.cornerVertexIndices = t.cornerVertices.data();
    d.cornerWeights = t.cornerWeights.data();
    d.numFVarChannels = int(t.channels.size());
    d.fvarChannels = t.channels.data();
    Sdc::Options sdc;
    sdc.SetVtxBoundaryInterpolation(o.sharpCorners ? Sdc::Options::VTX_BOUNDARY_EDGE_AND_CORNER
                                                   : Sdc::Options::VTX_BOUNDARY_EDGE_ONLY);
    sdc.SetFVarLinearInterpolation(o.smoothUVs ? Sdc::Options::FVAR_LINEAR_CORNERS_ONLY
                                               : Sdc::Options::FVAR_LINEAR_ALL);
    sdc.SetCreasingMethod(o.chaikinCreases ? Sdc::Options::CREASE_CHAIKIN : Sdc::Options::CREASE_UNIFORM);
    sdc.SetTriangleSubdivision(o.smoothTriangles ? Sdc::Options::TRI_SUB_SMOOTH : Sdc::Options::TRI_SUB_CATMARK);
    using Factory = Far::TopologyRefinerFactory<Far::TopologyDescriptor>;
    RefinerPtr refiner(Factory::Create(d, Factory::Options(scheme, sdc)));
    if (!refiner)
        return refiner;
    // The last level's faces and their vertices only: its edges follow
    // from the level before (lastLevelEdges), for half the memory.
    refiner->RefineUniform(Far::TopologyRefiner::UniformOptions(o.levels));
    return refiner;
}

// Every level's vertex positions in turn; the last level's are returned.
std::vector<Point> refinedPoints(const Far::TopologyRefiner &refiner, const PolyMesh &in)
{
    std::vector<Point> from(in.vertexCount());
    for (size_t v = 0; v < in.vertexCount(); ++v)
        from[v] = {{in.points[v * 3], in.points[v * 3 + 1], in.points[v * 3 + 2]}};
    Far::PrimvarRefiner primvars(refiner);
    for (int level = 1; level <= refiner.GetMaxLevel(); ++level) {
        std::vector<Point> to(size_t(refiner.GetLevel(level).GetNumVertices()));
        const Point *src = from.data();
        Point *dst = to.data();
        primvars.Interpolate(level, src, dst);
        from.swap(to);
    }
    return from;
}

// The same levels subdivided without smoothing: vertices stay, edge points
// at the middle of their edges, face points at the centre of their faces.
std::vector<Point> cagePoints(const Far::TopologyRefiner &refiner, const PolyMesh &in)
{
    std::vector<Point> from(in.vertexCount());
    for (size_t v = 0; v < in.vertexCount(); ++v)
        from[v] = {{in.points[v * 3], in.points[v * 3 + 1], in.points[v * 3 + 2]}};
    for (int level = 0; level < refiner.GetMaxLevel(); ++level) {
        const Far::TopologyLevel &p = refiner.GetLevel(level);
        std::vector<Point> to(size_t(refiner.GetLevel(level + 1).GetNumVertices()));
        for (int v = 0; v < p.GetNumVertices(); ++v)
            to[size_t(p.GetVertexChildVertex(v))] = from[size_t(v)];
        for (int e = 0; e < p.GetNumEdges(); ++e) {
            Point &mid = to[size_t(p.GetEdgeChildVertex(e))];
            mid.Clear();
            for (int v : p.GetEdgeVertices(e))
                mid.AddWithWeight(from[size_t(v)], 0.5f);
        }
        for (int f = 0; f < p.GetNumFaces(); ++f) {
            Point &centre = to[size_t(p.GetFaceChildVertex(f))];
            centre.Clear();
            const auto corners = p.GetFaceVertices(f);
            for (int v : corners)
                centre.AddWithWeight(from[size_t(v)], 1.0f / float(corners.size()));
        }
        from.swap(to);
    }
    return from;
}

std::vector<UV> refinedUVs(const Far::TopologyRefiner &refiner, const UVSet &set, int channel)
{
    std::vector<UV> from(size_t(refiner.GetLevel(0).GetNumFVarValues(channel)), UV{{0.0f, 0.0f}});
    for (size_t i = 0; i < set.uvs.size() / 2; ++i)
        from[i] = {{set.uvs[i * 2], set.uvs[i * 2 + 1]}};
    Far::PrimvarRefiner primvars(refiner);
    for (int level = 1; level <= refiner.GetMaxLevel(); ++level) {
        std::vector<UV> to(size_t(refiner.GetLevel(level).GetNumFVarValues(channel)));
        const UV *src = from.data();
        UV *dst = to.data();
        primvars.InterpolateFaceVarying(level, src, dst, channel);
        from.swap(to);
    }
    return from;
}

// What each last-level face and edge comes from: the face of the input mesh
// a face lies in, and whether an edge is half of a hard input edge.
struct Ancestry {
    std::vector<uint32_t> baseFace;
    std::vector<char> hard;
};

Ancestry ancestryOf(const Far::TopologyRefiner &refiner, const PolyMesh &in, bool propagateHardness)
{
    Ancestry a;
    const Far::TopologyLevel &base = refiner.GetLevel(0);
    a.baseFace.resize(size_t(base.GetNumFaces()));
    for (size_t f = 0; f < a.baseFace.size(); ++f)
        a.baseFace[f] = uint32_t(f);
    a.hard.assign(size_t(base.GetNumEdges()), 0);
    if (propagateHardness) {
        for (size_t e = 0; e < in.edgeCount(); ++e) {
            const int found = base.FindEdge(int(in.edges[e * 2]), int(in.edges[e * 2 + 1]));
            if (found >= 0 && !in.isSoft(e))
                a.hard[size_t(found)] = 1;
        }
    }
    for (int level = 0; level < refiner.GetMaxLevel(); ++level) {
        const Far::TopologyLevel &parent = refiner.GetLevel(level);
        const Far::TopologyLevel &child = refiner.GetLevel(level + 1);
        std::vector<uint32_t> faces(size_t(child.GetNumFaces()), 0);
        for (int f = 0; f < parent.GetNumFaces(); ++f) {
            for (int c : parent.GetFaceChildFaces(f))
                faces[size_t(c)] = a.baseFace[size_t(f)];
        }
        // Edges inside a face are new and soft; halves of an edge keep
        // its hardness where the step propagates it.
        std::vector<char> hard(size_t(child.GetNumEdges()), 0);
        for (int e = 0; e < parent.GetNumEdges(); ++e) {
            if (!a.hard[size_t(e)])
                continue;
            for (int c : parent.GetEdgeChildEdges(e))
                hard[size_t(c)] = 1;
        }
        a.baseFace.swap(faces);
        a.hard.swap(hard);
    }
    return a;
}

// What a crease of a parent edge or vertex leaves its children: one less
// per level, an infinitely sharp one stays so. (OpenSubdiv's Chaikin rule
// smooths the drop along a crease; the values kept here only feed later
// smoothing steps.)
float childSharpness(float parent)
{
    return parent >= SharpCrease ? SharpCrease : std::max(0.0f, parent - 1.0f);
}

// The last level's edges, with the faces' corners joined to them, worked
// out from the level before as OpenSubdiv numbers them: first the edges
// inside each face, from the point of the face's k-th edge to the face's
// point, then the two halves of each edge, from its point to its first
// vertex and then to its second. Each child face's edges are found among the four its corner can
// have. Hardness, creases and vertex creases come with them.
bool lastLevelEdges(const Far::TopologyRefiner &refiner, const Ancestry &ancestry, PolyMesh *m)
{
    const Far::TopologyLevel &p = refiner.GetLevel(refiner.GetMaxLevel() - 1);
    const Far::TopologyLevel &last = refiner.GetLevel(refiner.GetMaxLevel());
    const size_t edgeCount = size_t(last.GetNumEdges()), vertexCount = m->vertexCount();
    m->edges.assign(edgeCount * 2, UINT32_MAX);
    m->edgeSoft.resize(edgeCount);
    for (size_t e = 0; e < edgeCount; ++e)
        m->edgeSoft[e] = e < ancestry.hard.size() && ancestry.hard[e] ? 0 : 1;
    m->edgeCreases.assign(edgeCount, 0.0f);
    m->vertexCreases.assign(vertexCount, 0.0f);
    const auto setEdge = [&](int e, int a, int b) {
        if (e < 0 || size_t(e) >= edgeCount || a < 0 || b < 0 || size_t(a) >= vertexCount || size_t(b) >= vertexCount)
            return false;
        m->edges[size_t(e) * 2] = uint32_t(a);
        m->edges[size_t(e) * 2 + 1] = uint32_t(b);
        return true;
    };
    for (int f = 0; f < p.GetNumFaces(); ++f) {
        const auto edges = p.GetFaceEdges(f);
        const auto inside = p.GetFaceChildEdges(f);
        if (inside.size() != edges.size())
            return false;
        for (int k = 0; k < edges.size(); ++k) {
            if (!setEdge(inside[k], p.GetFaceChildVertex(f), p.GetEdgeChildVertex(edges[k])))
                return false;
        }
    }
    for (int e = 0; e < p.GetNumEdges(); ++e) {
        const auto ends = p.GetEdgeVertices(e);
        const auto halves = p.GetEdgeChildEdges(e);
        const int middle = p.GetEdgeChildVertex(e);
        if (halves.size() != 2 || !setEdge(halves[0], middle, p.GetVertexChildVertex(ends[0]))
            || !setEdge(halves[1], middle, p.GetVertexChildVertex(ends[1])))
            return false;
        m->edgeCreases[size_t(halves[0])] = m->edgeCreases[size_t(halves[1])] = childSharpness(p.GetEdgeSharpness(e));
    }
    for (int v = 0; v < p.GetNumVertices(); ++v) {
        const int child = p.GetVertexChildVertex(v);
        if (child >= 0 && size_t(child) < vertexCount)
            m->vertexCreases[size_t(child)] = childSharpness(p.GetVertexSharpness(v));
    }
    if (std::find(m->edges.begin(), m->edges.end(), UINT32_MAX) != m->edges.end())
        return false;
    // A child face's corners, its edges among: the half of the corner's
    // two parent edges at the corner, and the face's inside edges from
    // those two edges' points.
    const auto joins = [&](uint32_t e, uint32_t a, uint32_t b) {
        const uint32_t u = m->edges[size_t(e) * 2], w = m->edges[size_t(e) * 2 + 1];
        return (u == a && w == b) || (u == b && w == a);
    };
    m->faceStarts.assign(1, 0);
    m->faceStarts.reserve(size_t(last.GetNumFaces()) + 1);
    m->faceVertices.clear();
    m->faceEdges.clear();
    for (int f = 0; f < p.GetNumFaces(); ++f) {
        const auto edges = p.GetFaceEdges(f);
        const auto inside = p.GetFaceChildEdges(f);
        const auto children = p.GetFaceChildFaces(f);
        const int n = edges.size();
        if (children.size() != n)
            return false;
        for (int k = 0; k < n; ++k) {
            const int before = (k + n - 1) % n;
            const auto halvesHere = p.GetEdgeChildEdges(edges[k]);
            const auto halvesBefore = p.GetEdgeChildEdges(edges[before]);
            const uint32_t candidates[6] = {uint32_t(halvesHere[0]), uint32_t(halvesHere[1]), uint32_t(inside[k]),
                                            uint32_t(inside[before]), uint32_t(halvesBefore[0]),
                                            uint32_t(halvesBefore[1])};
            if (size_t(children[k]) != m->faceCount())
                return false;
            const auto corners = last.GetFaceVertices(children[k]);
            for (int c = 0; c < corners.size(); ++c) {
                const uint32_t a = uint32_t(corners[c]), b = uint32_t(corners[(c + 1) % corners.size()]);
                const uint32_t *found = std::find_if(std::begin(candidates), std::end(candidates),
                                                     [&](uint32_t e) { return joins(e, a, b); });
                if (found == std::end(candidates))
                    return false;
                m->faceVertices.push_back(a);
                m->faceEdges.push_back(*found);
            }
            m->faceStarts.push_back(uint32_t(m->faceVertices.size()));
        }
    }
    return true;
}

// Maya numbers the points the first level makes otherwise than OpenSubdiv
// does (its exports of a cube smoothed once and of a 48-face mesh smoothed
// three times agree on this): after the input's vertices come the edge
// points, then the face points; and the edge points start at the middle
// of OpenSubdiv's order of the edges, wrapping round to its start. The
// points of later levels keep OpenSubdiv's numbers. Where the first level
// is not the last, the last level's first points are these points'
// children and are renumbered the same way.
void renumberFirstLevel(const Far::TopologyLevel &base, PolyMesh *m)
{
    const uint32_t v0 = uint32_t(base.GetNumVertices()), f0 = uint32_t(base.GetNumFaces());
    const uint32_t e0 = uint32_t(base.GetNumEdges());
    const uint32_t half = e0 / 2;
    const auto renumbered = [&](uint32_t i) {
        if (i < v0 || i - v0 >= f0 + e0)
            return i;
        if (i - v0 < f0)
            return v0 + e0 + (i - v0);
        return v0 + (i - v0 - f0 + e0 - half) % e0;
    };
    const size_t count = std::min<size_t>(m->vertexCount(), size_t(v0) + f0 + e0);
    std::vector<float> points(m->points.begin(), m->points.begin() + long(count) * 3);
    for (size_t i = v0; i < count; ++i)
        std::copy(points.begin() + long(i) * 3, points.begin() + long(i) * 3 + 3,
                  m->points.begin() + long(renumbered(uint32_t(i))) * 3);
    if (!m->vertexCreases.empty()) {
        const std::vector<float> creases(m->vertexCreases.begin(), m->vertexCreases.begin() + long(count));
        for (size_t i = v0; i < count; ++i)
            m->vertexCreases[renumbered(uint32_t(i))] = creases[i];
    }
    for (uint32_t &v : m->edges)
        v = renumbered(v);
    for (uint32_t &v : m->faceVertices)
        v = renumbered(v);
}

int clampedLevels(int levels)
{
    return std::clamp(levels, 0, MaxSmoothLevels);
}

} // namespace

uint64_t smoothedMeshBytes(const PolyMesh &in, int levels)
{
    levels = clampedLevels(levels);
    size_t uvs = 0;
    for (const UVSet &set : in.uvSets)
        uvs = std::max(uvs, set.uvs.size() / 2 + 1);
    const RefinedCounts c = refinedCounts(in, levels, uvs);
    const bool creased = !in.edgeCreases.empty() || !in.vertexCreases.empty();
    double bytes = c.vertices * (12 + (creased ? 4 : 0)) + c.edges * (9 + (creased ? 4 : 0)) + (c.faces + 1) * 4
        + c.corners * 8;
    for (size_t s = 0; s < in.uvSets.size(); ++s)
        bytes += c.uvs * 8 + c.corners * 4;
    // OpenSubdiv keeps every level's topology, several index tables per
    // element, and the last two levels of values while it interpolates:
    // about three times the result at its peak (two levels of 100,000
    // quads peak at 400 MB for a result of 100 MB).
    bytes *= 4;
    return bytes >= 9.0e18 ? UINT64_MAX : uint64_t(bytes);
}

bool smoothMesh(const PolyMesh &in, const SmoothOptions &options, PolyMesh *out, std::string *why)
{
    SmoothOptions o = options;
    o.levels = clampedLevels(o.levels);
    if (o.levels == 0 || in.faceCount() == 0) {
        *out = in;
        return true;
    }
    const RefinedCounts counts = refinedCounts(in, o.levels, 0);
    if (std::max(counts.corners, counts.vertices + counts.edges) >= double(INT_MAX)) {
        *why = "too many faces after smoothing";
        return false;
    }
    if (!facesRepeatNoVertex(in)) {
        *why = "a face uses one vertex twice";
        return false;
    }
    quietOpenSubdiv();
    lastOpenSubdivError.clear();
    const Topology topology = topologyOf(in, o);
    const double continuity = std::isfinite(o.continuity) ? std::clamp(o.continuity, 0.0, 1.0) : 1.0;
    const Sdc::SchemeType scheme = continuity > 0.0 ? Sdc::SCHEME_CATMARK : Sdc::SCHEME_BILINEAR;
    const RefinerPtr refiner = makeRefiner(in, topology, o, scheme);
    if (!refiner) {
        *why = "OpenSubdiv refused the mesh" + (lastOpenSubdivError.empty() ? std::string() : ": " + lastOpenSubdivError);
        return false;
    }
    std::vector<Point> points = refinedPoints(*refiner, in);
    if (continuity > 0.0 && continuity < 1.0) {
        // Part way between the subdivided cage and the smooth surface.
        const std::vector<Point> cage = cagePoints(*refiner, in);
        for (size_t v = 0; v < points.size() && v < cage.size(); ++v) {
            for (int i = 0; i < 3; ++i)
                points[v].v[i] = float(cage[v].v[i] + (points[v].v[i] - cage[v].v[i]) * continuity);
        }
    }

    // Numbered as Maya's exports of smoothed meshes show (every vertex and
    // face of a cube smoothed once and of a 48-face mesh smoothed three
    // times), which is OpenSubdiv's numbering but for the points of the
    // first level (renumberFirstLevel). At each level: the children of the
    // vertices, keeping their numbers, then one point per face, then one
    // per edge (edges as OpenSubdiv numbers them: by first use, face by
    // face); faces in the order of their parent faces, one per corner,
    // holding the corner's vertex, the edges' points on either side and the
    // face's point opposite; the children of a quad keep its orientation
    // (the corner's vertex at the corner's place), those of other faces
    // start at the corner's vertex. Edges are in OpenSubdiv's order (those
    // inside faces, then the halves of the parent edges), which no export
    // shows.
    const Far::TopologyLevel &last = refiner->GetLevel(refiner->GetMaxLevel());
    const Ancestry ancestry = ancestryOf(*refiner, in, o.propagateHardness);
    const size_t faceCount = size_t(last.GetNumFaces());
    PolyMesh m;
    m.points.resize(points.size() * 3);
    for (size_t v = 0; v < points.size(); ++v)
        std::copy(points[v].v, points[v].v + 3, m.points.begin() + long(v) * 3);
    if (!lastLevelEdges(*refiner, ancestry, &m)) {
        *why = "OpenSubdiv's refinement did not hold together";
        return false;
    }
    renumberFirstLevel(refiner->GetLevel(0), &m);
    if (in.vertexCreases.empty())
        m.vertexCreases.clear();
    if (in.edgeCreases.empty())
        m.edgeCreases.clear();
    m.uvSets.resize(in.uvSets.size());
    m.currentUVSet = in.currentUVSet;
    for (size_t s = 0; s < in.uvSets.size(); ++s) {
        UVSet &set = m.uvSets[s];
        set.name = in.uvSets[s].name;
        const int channel = topology.channelOfSet[s];
        if (channel < 0)
            continue;
        const std::vector<UV> uvs = refinedUVs(*refiner, in.uvSets[s], channel);
        set.uvs.resize(uvs.size() * 2);
        for (size_t i = 0; i < uvs.size(); ++i) {
            set.uvs[i * 2] = uvs[i].v[0];
            set.uvs[i * 2 + 1] = uvs[i].v[1];
        }
        set.cornerUVs.reserve(m.cornerCount());
        const std::vector<int32_t> &baseUVs = in.uvSets[s].cornerUVs;
        for (size_t f = 0; f < faceCount; ++f) {
            const uint32_t b = ancestry.baseFace[f];
            const bool none = topology.missingUVs[s]
                && std::find(baseUVs.begin() + in.faceBegin(b), baseUVs.begin() + in.faceEnd(b), -1)
                    != baseUVs.begin() + in.faceEnd(b);
            for (int value : last.GetFaceFVarValues(int(f), channel))
                set.cornerUVs.push_back(none ? -1 : int32_t(value));
        }
    }
    *out = std::move(m);
    return true;
}

namespace
{

// polySmoothFace's settings. .sdt picks the algorithm: 2 is OpenSubdiv
// Catmull-Clark (what Maya 2015 on makes, and writes into every file), 0
// Maya's own Catmull-Clark, which is drawn by OpenSubdiv's rules too: the
// two differ slightly in how they place points near borders and creases,
// not in the counts of what they make. The linear method (.mth 1) is drawn
// the same way.
SmoothOptions smoothFaceOptions(const SceneNode &n)
{
    SmoothOptions o;
    o.levels = int(std::clamp(scalar(n, "dv", 1.0), 0.0, double(MaxSmoothLevels)));
    o.continuity = scalar(n, "c", 1.0);
    o.smoothUVs = scalar(n, "suv", 0.0) != 0.0;
    o.propagateHardness = scalar(n, "peh", 0.0) != 0.0;
    const bool openSubdiv = scalar(n, "sdt", 0.0) != 0.0;
    if (openSubdiv) {
        // .ovb: 0 sharp edges and corners (Maya's default), 1 sharp edges.
        o.sharpCorners = scalar(n, "ovb", 0.0) == 0.0;
        o.smoothTriangles = scalar(n, "ost", 0.0) != 0.0;
        o.chaikinCreases = scalar(n, "ocr", 0.0) != 0.0;
    } else {
        // .bnr: 0 the old rule without creased borders, 1 borders and
        // corners creased, 2 borders only; .kb keeps borders in place,
        // which creased corners come closest to.
        const int rule = int(scalar(n, "bnr", 1.0));
        o.sharpCorners = rule == 1 || scalar(n, "kb", 1.0) != 0.0;
        o.keepHardEdges = scalar(n, "khe", 0.0) != 0.0;
    }
    return o;
}

const PolyMesh *inputMesh(const OperationInput &in)
{
    return in.inputs.empty() || !in.inputs.front().mesh ? nullptr : in.inputs.front().mesh.get();
}

// The faces .ics names, one flag each; every face when it is unset,
// which Maya reads as all.
std::vector<char> facesToSmooth(const OperationInput &in, const PolyMesh &mesh)
{
    const std::string &text = componentText(in.node, "ics");
    std::vector<char> chosen(mesh.faceCount(), text.empty() ? 1 : 0);
    if (!text.empty()) {
        for (uint32_t f : selectComponents(text, mesh).faces)
            chosen[f] = 1;
    }
    return chosen;
}

uint64_t pairKey(uint32_t a, uint32_t b)
{
    return uint64_t(a) << 32 | b;
}

uint64_t edgeKey(uint32_t a, uint32_t b)
{
    return a < b ? pairKey(a, b) : pairKey(b, a);
}

// The chosen faces as a mesh of their own, their vertices in the input's
// order (vertexOf: the input vertex of each). With keepBorder (.ksb, on
// unless set) the edges and vertices the chosen faces share with the
// others are infinitely sharp: smoothing cuts those edges at their
// middles and leaves those vertices where they are, so the faces beside
// stay as they were.
struct ChosenPart {
    PolyMesh mesh;
    std::vector<uint32_t> vertexOf;
};

ChosenPart chosenFaces(const PolyMesh &in, const std::vector<char> &chosen, bool keepBorder)
{
    std::vector<char> byChosen(in.vertexCount(), 0), byOther(in.vertexCount(), 0);
    std::vector<char> edgeByChosen(in.edgeCount(), 0), edgeByOther(in.edgeCount(), 0);
    for (size_t f = 0; f < in.faceCount(); ++f) {
        for (uint32_t k = in.faceBegin(f); k < in.faceEnd(f); ++k) {
            (chosen[f] ? byChosen : byOther)[in.faceVertices[k]] = 1;
            (chosen[f] ? edgeByChosen : edgeByOther)[in.faceEdges[k]] = 1;
        }
    }
    ChosenPart part;
    std::vector<uint32_t> newIndex(in.vertexCount(), UINT32_MAX);
    PolyMeshBuilder b;
    for (size_t v = 0; v < in.vertexCount(); ++v) {
        if (byChosen[v]) {
            newIndex[v] = b.addPoint(in.point(v));
            part.vertexOf.push_back(uint32_t(v));
        }
    }
    std::vector<uint32_t> corners;
    for (size_t f = 0; f < in.faceCount(); ++f) {
        if (!chosen[f])
            continue;
        corners.clear();
        for (uint32_t k = in.faceBegin(f); k < in.faceEnd(f); ++k) {
            const uint32_t e = in.faceEdges[k];
            b.edge(newIndex[in.edges[size_t(e) * 2]], newIndex[in.edges[size_t(e) * 2 + 1]], in.isSoft(e));
            corners.push_back(newIndex[in.faceVertices[k]]);
        }
        b.addFace(corners);
    }
    part.mesh = b.take();
    PolyMesh &m = part.mesh;
    m.edgeCreases.assign(m.edgeCount(), 0.0f);
    m.vertexCreases.assign(m.vertexCount(), 0.0f);
    for (size_t v = 0; v < m.vertexCount(); ++v) {
        const uint32_t from = part.vertexOf[v];
        if (from < in.vertexCreases.size())
            m.vertexCreases[v] = in.vertexCreases[from];
        if (keepBorder && byOther[from])
            m.vertexCreases[v] = SharpCrease;
    }
    std::unordered_map<uint64_t, uint32_t> edgeOf;
    for (size_t e = 0; e < m.edgeCount(); ++e)
        edgeOf.emplace(edgeKey(m.edges[e * 2], m.edges[e * 2 + 1]), uint32_t(e));
    for (size_t e = 0; e < in.edgeCount(); ++e) {
        if (!edgeByChosen[e])
            continue;
        const auto found = edgeOf.find(edgeKey(newIndex[in.edges[e * 2]], newIndex[in.edges[e * 2 + 1]]));
        if (found == edgeOf.end())
            continue;
        if (e < in.edgeCreases.size())
            m.edgeCreases[found->second] = in.edgeCreases[e];
        if (keepBorder && edgeByOther[e])
            m.edgeCreases[found->second] = SharpCrease;
    }
    part.mesh.uvSets.clear();
    part.mesh.cornerNormals.clear();
    return part;
}

// The faces one face of n corners becomes at the given levels.
uint64_t childFaces(uint64_t n, int levels)
{
    return levels <= 0 ? 1 : n << (2 * (levels - 1));
}

// polySmoothFace on some faces only: those are smoothed as a mesh of
// their own; the others keep their corners and gain, on each edge they
// share with a smoothed face, the points smoothing made along it. The
// input's vertices keep their numbers, the smoothed faces' vertices
// where smoothing put them; the new points follow in the order smoothing
// numbers them, and the faces stay in the order of the faces they come
// from, each smoothed face's children in a row, as whole-mesh smoothing
// orders them. No export shows Maya's numbering of a partial smooth: this
// is the whole-mesh order carried over. UVs are not carried.
bool smoothChosenFaces(const PolyMesh &in, const std::vector<char> &chosen, const SmoothOptions &options,
                       bool keepBorder, PolyMesh *out, std::string *why)
{
    const ChosenPart part = chosenFaces(in, chosen, keepBorder);
    PolyMesh smooth;
    if (!smoothMesh(part.mesh, options, &smooth, why))
        return false;
    const int levels = std::clamp(options.levels, 0, MaxSmoothLevels);
    uint64_t expected = 0;
    for (size_t f = 0; f < in.faceCount(); ++f) {
        if (chosen[f])
            expected += childFaces(in.faceSize(f), levels);
    }
    const size_t kept = part.vertexOf.size();
    if (expected != smooth.faceCount() || smooth.vertexCount() < kept) {
        *why = "smoothing the faces gave an unexpected mesh";
        return false;
    }
    PolyMeshBuilder b;
    b.reservePoints(in.vertexCount() + smooth.vertexCount() - kept);
    for (size_t v = 0; v < in.vertexCount(); ++v)
        b.addPoint(in.point(v));
    std::vector<uint32_t> finalOf(smooth.vertexCount());
    for (size_t v = 0; v < smooth.vertexCount(); ++v) {
        if (v < kept) {
            finalOf[v] = part.vertexOf[v];
            b.mesh().setPoint(finalOf[v], smooth.point(v));
        } else {
            finalOf[v] = b.addPoint(smooth.point(v));
        }
    }
    // Along the smoothed part's border, the vertex each border corner
    // leads to; the runs between input vertices are the points an edge
    // of the faces beside gains.
    std::vector<uint32_t> uses(smooth.edgeCount(), 0);
    for (uint32_t e : smooth.faceEdges)
        ++uses[e];
    std::vector<uint32_t> nextOnBorder(smooth.vertexCount(), UINT32_MAX);
    for (size_t f = 0; f < smooth.faceCount(); ++f) {
        for (uint32_t k = smooth.faceBegin(f); k < smooth.faceEnd(f); ++k) {
            if (uses[smooth.faceEdges[k]] != 1)
                continue;
            const uint32_t next = k + 1 < smooth.faceEnd(f) ? k + 1 : smooth.faceBegin(f);
            if (nextOnBorder[smooth.faceVertices[k]] == UINT32_MAX)
                nextOnBorder[smooth.faceVertices[k]] = smooth.faceVertices[next];
        }
    }
    std::unordered_map<uint64_t, std::vector<uint32_t>> runs; // (from, to) in input vertices
    for (uint32_t a = 0; a < kept; ++a) {
        std::vector<uint32_t> run;
        uint32_t x = nextOnBorder[a];
        while (x != UINT32_MAX && x >= kept && run.size() <= smooth.vertexCount()) {
            run.push_back(finalOf[x]);
            x = nextOnBorder[x];
        }
        if (x != UINT32_MAX && x < kept)
            runs.emplace(pairKey(finalOf[a], finalOf[x]), std::move(run));
    }
    std::vector<uint32_t> corners;
    size_t child = 0;
    for (size_t f = 0; f < in.faceCount(); ++f) {
        if (chosen[f]) {
            const size_t end = child + size_t(childFaces(in.faceSize(f), levels));
            for (; child < end; ++child) {
                corners.clear();
                for (uint32_t k = smooth.faceBegin(child); k < smooth.faceEnd(child); ++k) {
                    const uint32_t e = smooth.faceEdges[k];
                    b.edge(finalOf[smooth.edges[size_t(e) * 2]], finalOf[smooth.edges[size_t(e) * 2 + 1]], smooth.isSoft(e));
                    corners.push_back(finalOf[smooth.faceVertices[k]]);
                }
                b.addFace(corners);
            }
            continue;
        }
        corners.clear();
        for (uint32_t k = in.faceBegin(f); k < in.faceEnd(f); ++k) {
            const uint32_t next = k + 1 < in.faceEnd(f) ? k + 1 : in.faceBegin(f);
            const uint32_t u = in.faceVertices[k], w = in.faceVertices[next];
            corners.push_back(u);
            if (const auto it = runs.find(pairKey(u, w)); it != runs.end()) {
                corners.insert(corners.end(), it->second.begin(), it->second.end());
            } else if (const auto back = runs.find(pairKey(w, u)); back != runs.end()) {
                corners.insert(corners.end(), back->second.rbegin(), back->second.rend());
            } else {
                b.edge(u, w, in.isSoft(in.faceEdges[k]));
            }
        }
        b.addFace(corners);
    }
    *out = b.take();
    for (const UVSet &set : in.uvSets) {
        UVSet empty;
        empty.name = set.name;
        out->uvSets.push_back(std::move(empty));
    }
    out->currentUVSet = in.currentUVSet;
    return true;
}

bool applyPolySmoothFace(const OperationInput &in, ShapeValue *out, std::string *why)
{
    const PolyMesh *input = inputMesh(in);
    if (!input) {
        *why = "no input mesh";
        return false;
    }
    const std::vector<char> chosen = facesToSmooth(in, *input);
    const size_t count = size_t(std::count(chosen.begin(), chosen.end(), char(1)));
    auto mesh = std::make_shared<PolyMesh>();
    if (count == input->faceCount()) {
        if (!smoothMesh(*input, smoothFaceOptions(in.node), mesh.get(), why))
            return false;
    } else if (count == 0) {
        *mesh = *input;
    } else if (!smoothChosenFaces(*input, chosen, smoothFaceOptions(in.node), scalar(in.node, "ksb", 1.0) != 0.0,
                                  mesh.get(), why)) {
        return false;
    }
    out->mesh = mesh;
    return true;
}

uint64_t sizeOfPolySmoothFace(const OperationInput &in)
{
    const PolyMesh *input = inputMesh(in);
    return input ? smoothedMeshBytes(*input, smoothFaceOptions(in.node).levels) : 0;
}

} // namespace

void addSmoothOperations(std::vector<Operation> &table)
{
    table.push_back({"polySmoothFace", "ip", "", applyPolySmoothFace, sizeOfPolySmoothFace});
}

} // namespace MayaPreview
