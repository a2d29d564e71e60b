// Steps that cut faces along new edges: polySplitRing runs a loop of new
// edges across a ring of quads, polySplit cuts along a path of points on
// edges, polyConnectComponents between listed edges and vertices, polyCut
// along a plane; polySplitEdge parts faces along edges and polySplitVert
// at vertices.
#include "mayapreview/geometry/operationfamilies.h"

#include "mayapreview/geometry/components.h"
#include "mayapreview/geometry/meshedit.h"
#include "mayapreview/scene/nodevalues.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <tuple>

namespace MayaPreview
{

namespace
{

// Maya asks for at least one; more than this many loops in one step is no
// modelling anyone does, and the geometry budget would refuse it anyway.
const uint32_t MaxRingDivisions = 1024;
const uint32_t NoIndex = UINT32_MAX;

// Where a built corner takes its UVs and locked normal from: corner `from`
// of the input, or (to != from) the point at t on the way from corner
// `from` to the next corner `to` of the same face.
struct CornerSource {
    uint32_t from = 0;
    uint32_t to = 0;
    double t = 0.0;
};

struct BuiltCorner {
    uint32_t vertex = 0;
    uint32_t edge = 0; // to the next corner
    CornerSource source;
};

using BuiltFace = std::vector<BuiltCorner>;

// A mesh rebuilt from an input: `mesh` holds the new points and edges
// (with their softness and creases) and no faces yet; `faces` the corners
// of every face in Maya's order.
struct Rebuild {
    PolyMesh mesh;
    std::vector<BuiltFace> faces;
    // New corners whose UVs are numbered first, in this order.
    std::vector<BuiltCorner> uvOrder;
};


// Lays the built faces into the mesh, with UVs and locked normals carried
// over from the input's corners. A corner between two input corners gets
// a UV between theirs, shared by every corner at that vertex between the
// same two UVs, numbered after the input's UVs: those of r.uvOrder first,
// then in the order corners first need them.
PolyMesh finishRebuild(const PolyMesh &input, Rebuild &&r)
{
    PolyMesh m = std::move(r.mesh);
    m.faceStarts.assign(1, 0);
    m.faceVertices.clear();
    m.faceEdges.clear();
    for (const BuiltFace &face : r.faces) {
        for (const BuiltCorner &c : face) {
            m.faceVertices.push_back(c.vertex);
            m.faceEdges.push_back(c.edge);
        }
        m.faceStarts.push_back(uint32_t(m.faceVertices.size()));
    }
    m.cornerNormals.clear();
    if (!input.cornerNormals.empty()) {
        m.cornerNormals.reserve(m.cornerCount() * 3);
        for (const BuiltFace &face : r.faces) {
            for (const BuiltCorner &c : face) {
                for (int i = 0; i < 3; ++i)
                    m.cornerNormals.push_back(c.source.from == c.source.to ? input.cornerNormals[c.source.from * 3 + i]
                                                                           : UnlockedCornerNormal);
            }
        }
    }
    m.uvSets = input.uvSets;
    m.currentUVSet = input.currentUVSet;
    for (UVSet &set : m.uvSets) {
        if (set.cornerUVs.empty())
            continue;
        const std::vector<int32_t> old = std::move(set.cornerUVs);
        set.cornerUVs.clear();
        set.cornerUVs.reserve(m.cornerCount());
        std::map<std::tuple<uint32_t, int32_t, int32_t>, int32_t> between;
        // The UV of a corner; new ones numbered as first asked for.
        auto uvOf = [&](const BuiltCorner &c) {
            const int32_t a = old[c.source.from];
            if (c.source.from == c.source.to || a < 0)
                return a;
            const int32_t b = old[c.source.to];
            if (b < 0)
                return int32_t(-1);
            const auto key = std::make_tuple(c.vertex, std::min(a, b), std::max(a, b));
            const auto found = between.find(key);
            if (found != between.end())
                return found->second;
            const double t = c.source.t;
            set.uvs.push_back(float(set.uvs[size_t(a) * 2] * (1.0 - t) + set.uvs[size_t(b) * 2] * t));
            set.uvs.push_back(float(set.uvs[size_t(a) * 2 + 1] * (1.0 - t) + set.uvs[size_t(b) * 2 + 1] * t));
            const int32_t made = int32_t(set.uvs.size() / 2 - 1);
            between.emplace(key, made);
            return made;
        };
        for (const BuiltCorner &c : r.uvOrder)
            uvOf(c);
        for (const BuiltFace &face : r.faces) {
            for (const BuiltCorner &c : face)
                set.cornerUVs.push_back(uvOf(c));
        }
    }
    return m;
}

// The angle (radians) below which new edges are soft: .sma, which the
// tools always set; unset, the new edges stay as soft as the face they
// cut through.
double newEdgesSmoothing(const OperationInput &in)
{
    const double unset = -1.0;
    const double angle = scalar(in.node, "sma", unset);
    return angle == unset ? Pi : angle * in.angleScale;
}

uint32_t appendEdge(PolyMesh *m, uint32_t a, uint32_t b, bool soft, float crease)
{
    m->edges.push_back(a);
    m->edges.push_back(b);
    m->edgeSoft.push_back(soft ? 1 : 0);
    if (!m->edgeCreases.empty())
        m->edgeCreases.push_back(crease);
    return uint32_t(m->edgeCount() - 1);
}

uint32_t appendVertex(PolyMesh *m, const Vec3 &p)
{
    if (!m->vertexCreases.empty())
        m->vertexCreases.push_back(0.0f);
    return m->addPoint(p);
}

// ---------------------------------------------------------------------------
// polySplitRing
//
// The ring: from the root edge (.re, else the lowest edge of .ics) the walk
// enters the face that walks the root edge forward (its first face) and
// crosses each quad to the opposite edge while that edge is in .ics; when
// the ring comes back to the root edge it is closed, otherwise the walk
// then leaves the root edge through its other face. A single edge in .ics
// stands for its whole ring across quads. Edges of .ics left over start
// further rings, lowest first.
//
// Numbering, as the exports of scenes show it (checked on cubes split
// once and twice, the second ring running across the first's new edges):
// - New vertices follow the ring's edges in walk order, `divisions` per
//   edge (one unless .stp is 2), from the edge's parameter origin on.
// - A split edge (a b) keeps its index for (a, first point); the rest of
//   it is appended. Edges are appended as the walk makes them: the root
//   edge's pieces, then for each face crossed the pieces of the edge it
//   leaves by (unless already split), then its new edges.
// - A crossed face keeps its index for the part beyond the edge it leaves
//   by (the side the walk would turn to next, going round the face), and
//   the other parts are appended in walk order. A part that holds the
//   face's first corner starts there; another starts with its new edge,
//   from the point on the entry edge (the kept part) or on the exit edge
//   (the appended part). Maya starts a few parts without the first
//   corner one corner later than this (two of the 24 parts seen); that
//   changes no position or count, only where those faces' corners begin.
// - New UVs follow the new vertices: for each, one on each side of its
//   edge (the side of the face walking the edge forward first), one only
//   where both sides have the same UVs at the edge's ends.
// ---------------------------------------------------------------------------

struct RingStep {
    uint32_t face = 0;
    uint32_t entry = 0;      // corner of the face whose edge the walk comes in by
    uint32_t exit = 0;       // corner of the face whose edge the walk leaves by
    uint32_t entryRing = 0;  // that edge's index in the ring
    uint32_t exitRing = 0;   // the opposite edge's index in the ring
    // Cuts from or to a corner's own vertex rather than a point on its
    // edge (one cut across the face only).
    bool entryAtVertex = false;
    bool exitAtVertex = false;
    std::vector<uint32_t> chords; // the new edges across the face, filled when numbered
};

struct Ring {
    std::vector<uint32_t> edges;   // walk order, the root first
    std::vector<uint32_t> origins; // per edge: the end its split points are measured from
    std::vector<RingStep> steps;
};

struct RingWalker {
    const PolyMesh &m;
    const EdgeFaces around;
    std::vector<char> inRing;
    bool followAll = false;
    std::vector<char> edgeTaken;
    std::vector<char> faceTaken;

    RingWalker(const PolyMesh &mesh, std::vector<char> ring, bool all)
        : m(mesh)
        , around(edgeFaces(mesh))
        , inRing(std::move(ring))
        , followAll(all)
        , edgeTaken(mesh.edgeCount(), 0)
        , faceTaken(mesh.faceCount(), 0)
    {
    }

    uint32_t corner(uint32_t face, uint32_t local) const { return m.faceBegin(face) + local % 4; }

    // Crosses quads from ring edge `from` entering `face` at its corner
    // `local`, until the ring ends or comes back to its root. True when it
    // came back.
    bool follow(Ring *ring, uint32_t from, uint32_t face, uint32_t local)
    {
        for (;;) {
            if (m.faceSize(face) != 4 || faceTaken[face])
                return false;
            const uint32_t entryEdge = m.faceEdges[corner(face, local)];
            const uint32_t exitLocal = (local + 2) % 4;
            const uint32_t exitEdge = m.faceEdges[corner(face, exitLocal)];
            if (exitEdge == entryEdge)
                return false;
            const bool closes = exitEdge == ring->edges.front() && ring->edges.size() > 1;
            if (!closes && ((!followAll && !inRing[exitEdge]) || edgeTaken[exitEdge]))
                return false;
            faceTaken[face] = 1;
            RingStep step;
            step.face = face;
            step.entry = local;
            step.exit = exitLocal;
            step.entryRing = from;
            if (closes) {
                step.exitRing = 0;
                ring->steps.push_back(step);
                return true;
            }
            // The origins stay on one side of the loop: the corner beside
            // the entry edge's origin is the exit edge's.
            const uint32_t ci = m.faceVertices[corner(face, local)];
            const uint32_t origin = ring->origins[from] == ci ? m.faceVertices[corner(face, local + 3)]
                                                              : m.faceVertices[corner(face, local + 2)];
            edgeTaken[exitEdge] = 1;
            ring->edges.push_back(exitEdge);
            ring->origins.push_back(origin);
            step.exitRing = uint32_t(ring->edges.size() - 1);
            ring->steps.push_back(step);
            if (around.offsets[exitEdge + 1] - around.offsets[exitEdge] != 2)
                return false;
            const uint32_t slot = around.offsets[exitEdge];
            const uint32_t next = around.faces[slot] == face ? slot + 1 : slot;
            if (around.faces[next] == face)
                return false;
            from = step.exitRing;
            face = around.faces[next];
            local = around.corners[next] - m.faceBegin(face);
        }
    }

    Ring walk(uint32_t root, bool fromStart)
    {
        Ring ring;
        ring.edges.push_back(root);
        ring.origins.push_back(m.edges[size_t(root) * 2 + (fromStart ? 0 : 1)]);
        edgeTaken[root] = 1;
        const uint32_t begin = around.offsets[root], end = around.offsets[root + 1];
        if (begin == end)
            return ring;
        uint32_t first = begin;
        for (uint32_t a = begin; a < end; ++a) {
            if (walksForward(m, around.corners[a])) {
                first = a;
                break;
            }
        }
        const uint32_t face = around.faces[first];
        if (follow(&ring, 0, face, around.corners[first] - m.faceBegin(face)) || end - begin != 2)
            return ring;
        const uint32_t other = first == begin ? begin + 1 : begin;
        const uint32_t otherFace = around.faces[other];
        if (otherFace != face)
            follow(&ring, 0, otherFace, around.corners[other] - m.faceBegin(otherFace));
        return ring;
    }
};

struct RingSettings {
    int splitType = 1;   // 0 absolute, 1 relative, 2 evenly spaced loops
    double weight = 0.5;
    // .dr: an absolute split is measured from the root edge's first vertex,
    // or its second; a relative one always from the first, as Maya's
    // documentation has it.
    bool fromStart = true;
    uint32_t divisions = 1;
    int rootEdge = -1;
    double smoothingAngle = 0.0; // radians
};

RingSettings ringSettings(const OperationInput &in)
{
    RingSettings s;
    const double type = scalar(in.node, "stp", 1.0);
    s.splitType = type == 0.0 || type == 2.0 ? int(type) : 1;
    s.weight = std::clamp(scalar(in.node, "wt", 0.5), 0.0, 1.0);
    s.fromStart = s.splitType != 0 || scalar(in.node, "dr", 1.0) != 0.0;
    if (s.splitType == 2)
        s.divisions = uint32_t(std::clamp(scalar(in.node, "div", 2.0), 1.0, double(MaxRingDivisions)));
    const double root = scalar(in.node, "re", -1.0);
    s.rootEdge = root >= 0.0 && root < double(INT32_MAX) ? int(root) : -1;
    s.smoothingAngle = newEdgesSmoothing(in);
    return s;
}

// The edges .ics names, and how many.
std::vector<char> ringEdgeMask(const OperationInput &in, const PolyMesh &m, size_t *count)
{
    const ComponentSelection selected = selectComponents(componentText(in.node, "ics"), m);
    *count = selected.edges.size();
    return maskOf(selected.edges, m.edgeCount());
}

// The length of edge e.
double edgeLength(const PolyMesh &m, uint32_t e)
{
    return length(m.point(m.edges[size_t(e) * 2 + 1]) - m.point(m.edges[size_t(e) * 2]));
}

// The split parameters along each ring edge from its origin, the same for
// every edge of a ring.
std::vector<double> ringParameters(const RingSettings &s, const PolyMesh &m, const Ring &ring)
{
    std::vector<double> t;
    if (s.splitType == 2) {
        for (uint32_t k = 1; k <= s.divisions; ++k)
            t.push_back(double(k) / double(s.divisions + 1));
        return t;
    }
    if (s.splitType != 0)
        return {s.weight};
    // Absolute: the weight of the shortest edge's length, on every edge.
    double shortest = -1.0;
    for (uint32_t e : ring.edges) {
        const double l = edgeLength(m, e);
        if (shortest < 0.0 || l < shortest)
            shortest = l;
    }
    return {s.weight * std::max(shortest, 0.0)}; // a distance: per edge below
}

struct RingSplit {
    std::vector<uint32_t> ringOf;   // per input edge: its ring, or NoIndex
    std::vector<uint32_t> indexOf;  // per input edge: its index in that ring
    std::vector<Ring> rings;
    std::vector<std::vector<uint32_t>> firstPoint; // per ring, per edge: its first new vertex
    std::vector<std::vector<std::vector<uint32_t>>> pieces; // per ring, per edge: its edges from its first vertex on
    std::vector<std::vector<double>> parameters; // per ring: per edge, its points' places from its origin
    uint32_t divisions = 1;
};

// The new vertices on ring edge i, in order from vertex v on.
std::vector<uint32_t> pointsFrom(const RingSplit &split, uint32_t r, uint32_t i, uint32_t v)
{
    std::vector<uint32_t> out(split.divisions);
    const bool forward = split.rings[r].origins[i] == v;
    for (uint32_t k = 0; k < split.divisions; ++k)
        out[k] = split.firstPoint[r][i] + (forward ? k : split.divisions - 1 - k);
    return out;
}

// The corners of face f with the points of its split edges put in, and
// where each of its own corners went.
BuiltFace expandedFace(const PolyMesh &in, const RingSplit &split, size_t f, std::vector<uint32_t> *at)
{
    BuiltFace face;
    at->clear();
    const uint32_t begin = in.faceBegin(f), end = in.faceEnd(f);
    for (uint32_t k = begin; k < end; ++k) {
        const uint32_t next = k + 1 < end ? k + 1 : begin;
        const uint32_t e = in.faceEdges[k];
        const uint32_t u = in.faceVertices[k];
        at->push_back(uint32_t(face.size()));
        const uint32_t r = split.ringOf[e];
        if (r == NoIndex) {
            face.push_back({u, e, {k, k, 0.0}});
            continue;
        }
        const uint32_t i = split.indexOf[e];
        const std::vector<uint32_t> points = pointsFrom(split, r, i, u);
        const std::vector<uint32_t> &pieces = split.pieces[r][i];
        const bool fromFirst = in.edges[size_t(e) * 2] == u;
        const bool fromOrigin = split.rings[r].origins[i] == u;
        const size_t n = points.size();
        const double *t = split.parameters[r].data() + size_t(i) * n;
        face.push_back({u, pieces[fromFirst ? 0 : n], {k, k, 0.0}});
        for (size_t p = 0; p < n; ++p) {
            const double along = fromOrigin ? t[p] : 1.0 - t[n - 1 - p];
            face.push_back({points[p], pieces[fromFirst ? p + 1 : n - 1 - p], {k, next, along}});
        }
    }
    return face;
}

// Corners of a face from index `from` up to, not including, `to`, round.
void appendPath(const BuiltFace &face, size_t from, size_t to, BuiltFace *out)
{
    for (size_t i = from; i != to; i = (i + 1) % face.size())
        out->push_back(face[i]);
}

// A part holding the face's first corner starts there.
void startAtFirstCorner(BuiltFace *part, uint32_t firstCorner)
{
    const auto it = std::find_if(part->begin(), part->end(), [firstCorner](const BuiltCorner &c) {
        return c.source.from == firstCorner && c.source.to == firstCorner;
    });
    std::rotate(part->begin(), it == part->end() ? part->begin() : it, part->end());
}

// Cuts the faces the rings cross, with split.parameters holding each ring
// edge's points as fractions from its origin.
void buildSplit(const PolyMesh &m, RingSplit &split, double smoothingAngle, PolyMesh *out)
{
    split.ringOf.assign(m.edgeCount(), NoIndex);
    split.indexOf.assign(m.edgeCount(), 0);
    Rebuild r;
    r.mesh.points = m.points;
    r.mesh.edges = m.edges;
    r.mesh.edgeSoft = m.edgeSoft;
    r.mesh.edgeCreases = m.edgeCreases;
    r.mesh.vertexCreases = m.vertexCreases;
    const uint32_t n = split.divisions;
    split.firstPoint.assign(split.rings.size(), {});
    for (uint32_t ri = 0; ri < split.rings.size(); ++ri) {
        const Ring &ring = split.rings[ri];
        for (uint32_t i = 0; i < ring.edges.size(); ++i) {
            const uint32_t e = ring.edges[i];
            split.ringOf[e] = ri;
            split.indexOf[e] = i;
            const Vec3 o = m.point(ring.origins[i]);
            const uint32_t otherEnd = m.edges[size_t(e) * 2] == ring.origins[i] ? m.edges[size_t(e) * 2 + 1]
                                                                                 : m.edges[size_t(e) * 2];
            const Vec3 d = m.point(otherEnd) - o;
            split.firstPoint[ri].push_back(uint32_t(r.mesh.vertexCount()));
            for (uint32_t k = 0; k < n; ++k)
                appendVertex(&r.mesh, o + d * split.parameters[ri][size_t(i) * n + k]);
        }
    }
    // The edges in the order Maya makes them.
    split.pieces.resize(split.rings.size());
    auto splitEdge = [&](uint32_t ri, uint32_t i) {
        const uint32_t e = split.rings[ri].edges[i];
        const uint32_t a = m.edges[size_t(e) * 2], b = m.edges[size_t(e) * 2 + 1];
        const std::vector<uint32_t> points = pointsFrom(split, ri, i, a);
        const bool soft = m.isSoft(e);
        const float crease = m.edgeCreases.empty() ? 0.0f : m.edgeCreases[e];
        std::vector<uint32_t> &pieces = split.pieces[ri][i];
        r.mesh.edges[size_t(e) * 2 + 1] = points.front();
        pieces.push_back(e);
        for (size_t p = 0; p + 1 < points.size(); ++p)
            pieces.push_back(appendEdge(&r.mesh, points[p], points[p + 1], soft, crease));
        pieces.push_back(appendEdge(&r.mesh, points.back(), b, soft, crease));
    };
    for (uint32_t ri = 0; ri < split.rings.size(); ++ri) {
        Ring &ring = split.rings[ri];
        split.pieces[ri].resize(ring.edges.size());
        if (!ring.edges.empty())
            splitEdge(ri, 0);
        for (RingStep &step : ring.steps) {
            if (!step.entryAtVertex && split.pieces[ri][step.entryRing].empty())
                splitEdge(ri, step.entryRing);
            if (!step.exitAtVertex && split.pieces[ri][step.exitRing].empty())
                splitEdge(ri, step.exitRing);
            const uint32_t begin = m.faceBegin(step.face);
            const uint32_t ci = m.faceVertices[begin + step.entry];
            const uint32_t cj = m.faceVertices[begin + step.exit];
            const std::vector<uint32_t> p = step.entryAtVertex ? std::vector<uint32_t>(n, ci)
                                                               : pointsFrom(split, ri, step.entryRing, ci);
            const std::vector<uint32_t> q = step.exitAtVertex ? std::vector<uint32_t>(n, cj)
                                                              : pointsFrom(split, ri, step.exitRing, cj);
            for (uint32_t k = 0; k < n; ++k)
                step.chords.push_back(appendEdge(&r.mesh, p[k], q[n - 1 - k], true, 0.0f));
        }
        for (uint32_t i = 0; i < ring.edges.size(); ++i) {
            if (split.pieces[ri][i].empty())
                splitEdge(ri, i);
        }
    }
    // The faces: the crossed ones cut in parts, the others with the new
    // points of their edges.
    std::vector<uint32_t> stepRing(m.faceCount(), NoIndex), stepIndex(m.faceCount(), 0);
    for (uint32_t ri = 0; ri < split.rings.size(); ++ri) {
        for (uint32_t si = 0; si < split.rings[ri].steps.size(); ++si) {
            stepRing[split.rings[ri].steps[si].face] = ri;
            stepIndex[split.rings[ri].steps[si].face] = si;
        }
    }
    // New UVs, as Maya's exports number them: point by point, on each
    // side of its edge a UV unless the side shares the other's, the side
    // of the face walking the edge forward first.
    const EdgeFaces uses = edgeFaces(m);
    const std::vector<uint32_t> faceOfCorner = cornerFaces(m);
    for (uint32_t ri = 0; ri < split.rings.size(); ++ri) {
        const Ring &ring = split.rings[ri];
        for (uint32_t i = 0; i < ring.edges.size(); ++i) {
            const uint32_t e = ring.edges[i];
            std::vector<uint32_t> sides(uses.corners.begin() + uses.offsets[e], uses.corners.begin() + uses.offsets[e + 1]);
            std::stable_partition(sides.begin(), sides.end(), [&m](uint32_t k) { return walksForward(m, k); });
            for (uint32_t k = 0; k < n; ++k) {
                const double t = split.parameters[ri][size_t(i) * n + k];
                for (uint32_t c : sides) {
                    const uint32_t next = c + 1 < m.faceEnd(faceOfCorner[c]) ? c + 1 : m.faceBegin(faceOfCorner[c]);
                    const bool fromOrigin = m.faceVertices[c] == ring.origins[i];
                    r.uvOrder.push_back({split.firstPoint[ri][i] + k, 0, {c, next, fromOrigin ? t : 1.0 - t}});
                }
            }
        }
    }
    r.faces.resize(m.faceCount());
    std::vector<uint32_t> at;
    std::vector<std::vector<BuiltFace>> parts(m.faceCount());
    for (size_t f = 0; f < m.faceCount(); ++f) {
        const BuiltFace face = expandedFace(m, split, f, &at);
        if (stepRing[f] == NoIndex) {
            r.faces[f] = face;
            continue;
        }
        const RingStep &step = split.rings[stepRing[f]].steps[stepIndex[f]];
        const size_t size = face.size();
        // pAt(1), qAt(1): the first point on the entry and exit edges, or
        // the corners themselves.
        const size_t entryAt = (at[step.entry] + (step.entryAtVertex ? size - 1 : 0)) % size;
        const size_t exitAt = (at[step.exit] + (step.exitAtVertex ? size - 1 : 0)) % size;
        auto pAt = [&](uint32_t k) { return (entryAt + k) % size; }; // k from 1
        auto qAt = [&](uint32_t k) { return (exitAt + k) % size; };
        std::vector<BuiltFace> &pieces = parts[f];
        BuiltFace kept{{face[pAt(1)].vertex, step.chords[0], face[pAt(1)].source}};
        appendPath(face, qAt(n), pAt(1), &kept);
        pieces.push_back(kept);
        for (uint32_t k = 1; k < n; ++k) {
            BuiltFace middle{{face[pAt(k + 1)].vertex, step.chords[k], face[pAt(k + 1)].source}};
            appendPath(face, qAt(n - k), qAt(n + 1 - k), &middle);
            middle.push_back({face[qAt(n + 1 - k)].vertex, step.chords[k - 1], face[qAt(n + 1 - k)].source});
            appendPath(face, pAt(k), pAt(k + 1), &middle);
            pieces.push_back(middle);
        }
        BuiltFace last{{face[qAt(1)].vertex, step.chords[n - 1], face[qAt(1)].source}};
        appendPath(face, pAt(n), qAt(1), &last);
        pieces.push_back(last);
        for (BuiltFace &piece : pieces)
            startAtFirstCorner(&piece, m.faceBegin(f));
        r.faces[f] = std::move(pieces.front());
    }
    for (const Ring &ring : split.rings) {
        for (const RingStep &step : ring.steps) {
            for (size_t k = 1; k < parts[step.face].size(); ++k)
                r.faces.push_back(std::move(parts[step.face][k]));
        }
    }
    *out = finishRebuild(m, std::move(r));
    // New edges across a face are soft where its parts meet at less than
    // the smoothing angle.
    const EdgeFaces around = edgeFaces(*out);
    const double cosLimit = std::cos(std::clamp(smoothingAngle, 0.0, Pi));
    for (const Ring &ring : split.rings) {
        for (const RingStep &step : ring.steps) {
            for (uint32_t chord : step.chords) {
                bool soft = smoothingAngle > 0.0;
                for (uint32_t a = around.offsets[chord]; soft && a + 1 < around.offsets[chord + 1]; ++a) {
                    const Vec3 n1 = normalized(out->faceNormal(around.faces[a]));
                    const Vec3 n2 = normalized(out->faceNormal(around.faces[a + 1]));
                    soft = dot(n1, n2) >= cosLimit - 1e-9;
                }
                out->edgeSoft[chord] = soft ? 1 : 0;
            }
        }
    }
}

bool splitRing(const OperationInput &in, PolyMesh *out, std::string *why)
{
    const PolyMesh *input = firstMesh(in, why);
    if (!input)
        return false;
    const PolyMesh &m = *input;
    const RingSettings s = ringSettings(in);
    size_t listed = 0;
    std::vector<char> mask = ringEdgeMask(in, m, &listed);
    if (listed == 0) {
        *why = "no edges to split";
        return false;
    }
    RingWalker walker(m, mask, listed == 1);
    RingSplit split;
    split.divisions = s.divisions;
    const bool rootListed = s.rootEdge >= 0 && size_t(s.rootEdge) < m.edgeCount() && mask[size_t(s.rootEdge)];
    if (rootListed)
        split.rings.push_back(walker.walk(uint32_t(s.rootEdge), s.fromStart));
    for (uint32_t e = 0; e < m.edgeCount(); ++e) {
        if (mask[e] && !walker.edgeTaken[e])
            split.rings.push_back(walker.walk(e, s.fromStart));
    }
    for (const Ring &ring : split.rings) {
        const std::vector<double> t = ringParameters(s, m, ring);
        split.parameters.emplace_back();
        for (uint32_t e : ring.edges) {
            const double l = edgeLength(m, e);
            for (double along : t) {
                // An absolute split is a distance: the same on every edge.
                split.parameters.back().push_back(s.splitType != 0 ? along
                                                                   : (l > 0.0 ? std::min(1.0, along / l) : 0.5));
            }
        }
    }
    buildSplit(m, split, s.smoothingAngle, out);
    return true;
}

bool applyPolySplitRing(const OperationInput &in, ShapeValue *out, std::string *why)
{
    auto mesh = std::make_shared<PolyMesh>();
    if (!splitRing(in, mesh.get(), why))
        return false;
    out->mesh = mesh;
    return true;
}

// One end of a cut across a face: a corner's vertex, or the point on the
// edge from that corner.
struct Anchor {
    uint32_t corner;
    bool vertex;
};

// Whether a cut may join two anchors of a face of `size` corners: not two
// neighbours along an edge, a vertex and an edge it ends, or one twice.
bool cutAllowed(uint32_t size, Anchor a, Anchor b)
{
    if (b.corner < a.corner || (b.corner == a.corner && b.vertex && !a.vertex))
        std::swap(a, b);
    const uint32_t gap = b.corner - a.corner; // corners from a to b round the face
    if (a.vertex && b.vertex)
        return gap >= 2 && gap <= size - 2;
    if (a.vertex != b.vertex) {
        const Anchor vertex = a.vertex ? a : b, edge = a.vertex ? b : a;
        return vertex.corner != edge.corner && vertex.corner != (edge.corner + 1) % size;
    }
    return a.corner != b.corner;
}

// The cut across face f between its only two anchors, in corner order.
bool cutBetween(const PolyMesh &m, uint32_t f, const std::vector<Anchor> &anchors, RingStep *step)
{
    if (anchors.size() != 2 || !cutAllowed(m.faceSize(f), anchors[0], anchors[1]))
        return false;
    step->face = f;
    step->entry = anchors[0].corner;
    step->exit = anchors[1].corner;
    step->entryAtVertex = anchors[0].vertex;
    step->exitAtVertex = anchors[1].vertex;
    return true;
}

// ---------------------------------------------------------------------------
// polySplit: a path of points, each on an edge (.d[i] is the edge's index
// plus -2^31, .e[i] the point's place along it from the edge's first
// vertex), consecutive points joined across a face they share. A path
// that ends on the edge it began on is closed; a point at an end of its
// edge (0 or 1) is the vertex there, which cuts start or end at, and two
// such vertices along one edge cut nothing. The points, edges and
// faces are numbered as polySplitRing numbers its loop, the path standing
// for the ring: new vertices in path order, then for each point the rest
// of its edge and the new edge from the point before.
// ---------------------------------------------------------------------------

const double EdgePointBase = -2147483648.0;

struct PathPoint {
    uint32_t edge = 0;
    double t = 0.0;
};

// The path's points, or an empty list and the reason.
std::vector<PathPoint> splitPath(const OperationInput &in, const PolyMesh &m, std::string *why)
{
    std::vector<double> places, descriptions;
    for (const auto &v : arrayValues(in.node, "e")) {
        if (v.first != places.size())
            break;
        places.insert(places.end(), v.second->numbers.begin(), v.second->numbers.end());
    }
    for (const auto &v : arrayValues(in.node, "d")) {
        if (v.first != descriptions.size())
            break;
        descriptions.insert(descriptions.end(), v.second->numbers.begin(), v.second->numbers.end());
    }
    std::vector<PathPoint> path;
    const size_t count = std::min(places.size(), descriptions.size());
    if (count < 2) {
        *why = "fewer than two points to join";
        return {};
    }
    for (size_t i = 0; i < count; ++i) {
        const double d = descriptions[i] - EdgePointBase;
        if (!(d >= 0.0 && d < double(m.edgeCount()))) {
            *why = descriptions[i] >= 0.0 ? "points inside faces are not drawn" : "a point on an edge the mesh lacks";
            return {};
        }
        const double t = std::isfinite(places[i]) ? std::clamp(places[i], 0.0, 1.0) : 0.5;
        path.push_back({uint32_t(d), t});
    }
    return path;
}

// A point of the path on its edge, or the vertex at the edge's end it
// sits at.
struct PathAnchor {
    uint32_t edge = 0;
    uint32_t vertex = NoIndex;
};

// The corner of face f an anchor sits at, or NoIndex.
uint32_t cornerOf(const PolyMesh &m, uint32_t f, const PathAnchor &a)
{
    for (uint32_t k = m.faceBegin(f); k < m.faceEnd(f); ++k) {
        if (a.vertex == NoIndex ? m.faceEdges[k] == a.edge : m.faceVertices[k] == a.vertex)
            return k - m.faceBegin(f);
    }
    return NoIndex;
}

// A face not yet cut that both anchors sit on and that a cut may cross
// between them.
bool sharedFace(const PolyMesh &m, const std::vector<std::vector<uint32_t>> &facesOfVertex, const EdgeFaces &around,
                const std::vector<char> &taken, const PathAnchor &a, const PathAnchor &b, RingStep *step)
{
    std::vector<uint32_t> candidates(around.faces.begin() + around.offsets[a.edge],
                                     around.faces.begin() + around.offsets[a.edge + 1]);
    if (a.vertex != NoIndex)
        candidates.insert(candidates.end(), facesOfVertex[a.vertex].begin(), facesOfVertex[a.vertex].end());
    for (uint32_t f : candidates) {
        const uint32_t ca = cornerOf(m, f, a), cb = cornerOf(m, f, b);
        if (taken[f] || ca == NoIndex || cb == NoIndex
            || !cutAllowed(m.faceSize(f), {ca, a.vertex != NoIndex}, {cb, b.vertex != NoIndex}))
            continue;
        step->face = f;
        step->entry = ca;
        step->exit = cb;
        step->entryAtVertex = a.vertex != NoIndex;
        step->exitAtVertex = b.vertex != NoIndex;
        return true;
    }
    return false;
}

bool applyPolySplit(const OperationInput &in, ShapeValue *out, std::string *why)
{
    const PolyMesh *input = firstMesh(in, why);
    if (!input)
        return false;
    const PolyMesh &m = *input;
    const std::vector<PathPoint> path = splitPath(in, m, why);
    if (path.empty())
        return false;
    const EdgeFaces around = edgeFaces(m);
    std::vector<std::vector<uint32_t>> facesOfVertex(m.vertexCount());
    for (uint32_t f = 0; f < m.faceCount(); ++f) {
        for (uint32_t k = m.faceBegin(f); k < m.faceEnd(f); ++k)
            facesOfVertex[m.faceVertices[k]].push_back(f);
    }
    std::vector<char> faceTaken(m.faceCount(), 0);
    std::vector<uint32_t> indexOf(m.edgeCount(), NoIndex);
    RingSplit split;
    split.rings.emplace_back();
    split.parameters.emplace_back();
    Ring &ring = split.rings.front();
    PathAnchor previous;
    for (size_t i = 0; i < path.size(); ++i) {
        const uint32_t e = path[i].edge;
        // A point at an end of its edge is the vertex there.
        PathAnchor anchor{e, NoIndex};
        if (path[i].t <= 0.0 || path[i].t >= 1.0)
            anchor.vertex = m.edges[size_t(e) * 2 + (path[i].t <= 0.0 ? 0 : 1)];
        const bool onEdge = anchor.vertex == NoIndex;
        const bool closes = onEdge && i + 1 == path.size() && i > 1 && e == path.front().edge;
        if (onEdge && indexOf[e] != NoIndex && !closes) {
            *why = "the path crosses an edge twice";
            return false;
        }
        if (onEdge && !closes) {
            indexOf[e] = uint32_t(ring.edges.size());
            ring.edges.push_back(e);
            ring.origins.push_back(m.edges[size_t(e) * 2]);
            split.parameters.front().push_back(path[i].t);
        }
        if (i > 0) {
            RingStep step;
            if (sharedFace(m, facesOfVertex, around, faceTaken, previous, anchor, &step)) {
                faceTaken[step.face] = 1;
                step.entryRing = step.entryAtVertex ? 0 : indexOf[previous.edge];
                step.exitRing = step.exitAtVertex ? 0 : indexOf[e];
                ring.steps.push_back(step);
            } else if (previous.vertex == NoIndex || anchor.vertex == NoIndex) {
                // Two vertices may follow each other along an edge, cutting nothing.
                *why = "two points of the path share no face";
                return false;
            }
        }
        previous = anchor;
    }
    auto mesh = std::make_shared<PolyMesh>();
    buildSplit(m, split, newEdgesSmoothing(in), mesh.get());
    out->mesh = mesh;
    return true;
}

// ---------------------------------------------------------------------------
// polyConnectComponents: each face holding exactly two of the edges and
// vertices of .ics is cut between them, from the middle of an edge or
// from a vertex (not to a neighbour along an edge, nor to an edge the
// vertex ends). Numbered as polySplit numbers a path: the new vertices in
// the order of their edges, the face keeping its part beyond the second
// of the two in its corner order. The numbering is not seen in any
// export here.
// ---------------------------------------------------------------------------

// Cuts the faces of the steps, each edge a cut starts or ends on getting
// one new vertex at its parameter (from its first vertex), numbered in
// edge order.
void cutAcross(const PolyMesh &m, std::vector<RingStep> steps, const std::function<double(uint32_t)> &parameterOf,
               double smoothingAngle, PolyMesh *out)
{
    std::vector<char> edgeUsed(m.edgeCount(), 0);
    for (const RingStep &step : steps) {
        const uint32_t begin = m.faceBegin(step.face);
        if (!step.entryAtVertex)
            edgeUsed[m.faceEdges[begin + step.entry]] = 1;
        if (!step.exitAtVertex)
            edgeUsed[m.faceEdges[begin + step.exit]] = 1;
    }
    RingSplit split;
    split.rings.emplace_back();
    split.parameters.emplace_back();
    Ring &ring = split.rings.front();
    std::vector<uint32_t> indexOf(m.edgeCount(), 0);
    for (uint32_t e = 0; e < m.edgeCount(); ++e) {
        if (!edgeUsed[e])
            continue;
        indexOf[e] = uint32_t(ring.edges.size());
        ring.edges.push_back(e);
        ring.origins.push_back(m.edges[size_t(e) * 2]);
        split.parameters.front().push_back(parameterOf(e));
    }
    for (RingStep &step : steps) {
        const uint32_t begin = m.faceBegin(step.face);
        step.entryRing = step.entryAtVertex ? 0 : indexOf[m.faceEdges[begin + step.entry]];
        step.exitRing = step.exitAtVertex ? 0 : indexOf[m.faceEdges[begin + step.exit]];
    }
    ring.steps = std::move(steps);
    buildSplit(m, split, smoothingAngle, out);
}

bool applyPolyConnectComponents(const OperationInput &in, ShapeValue *out, std::string *why)
{
    const PolyMesh *input = firstMesh(in, why);
    if (!input)
        return false;
    const PolyMesh &m = *input;
    const ComponentSelection selected = selectComponents(componentText(in.node, "ics"), m);
    const std::vector<char> edgeListed = maskOf(selected.edges, m.edgeCount());
    const std::vector<char> vertexListed = maskOf(selected.vertices, m.vertexCount());
    std::vector<RingStep> steps;
    std::vector<Anchor> anchors;
    for (uint32_t f = 0; f < m.faceCount(); ++f) {
        anchors.clear();
        const uint32_t begin = m.faceBegin(f), size = m.faceSize(f);
        for (uint32_t k = 0; k < size && anchors.size() <= 2; ++k) {
            if (vertexListed[m.faceVertices[begin + k]])
                anchors.push_back({k, true});
            if (edgeListed[m.faceEdges[begin + k]])
                anchors.push_back({k, false});
        }
        RingStep step;
        if (cutBetween(m, f, anchors, &step))
            steps.push_back(step);
    }
    if (steps.empty()) {
        *why = "nothing to connect";
        return false;
    }
    auto mesh = std::make_shared<PolyMesh>();
    cutAcross(m, std::move(steps), [](uint32_t) { return 0.5; }, Pi, mesh.get());
    out->mesh = mesh;
    return true;
}

// ---------------------------------------------------------------------------
// polyCut: the faces of .ics (all when unset) cut along a plane through
// .pc (world space, the mesh placed by .mp) facing +z turned by .ro (x,
// then y, then z). An edge crossing the plane gets a point where it
// crosses; a face with two such points, or vertices on the plane, is cut
// between them. .df deletes the faces whose middle lies behind the plane.
// Numbered as polyConnectComponents numbers its cuts; not seen in any
// export here, nor which side .df deletes.
// ---------------------------------------------------------------------------

bool applyPolyCut(const OperationInput &in, ShapeValue *out, std::string *why)
{
    const PolyMesh *input = firstMesh(in, why);
    if (!input)
        return false;
    const PolyMesh &m = *input;
    const Mat4 world = in.hasMeshMatrix ? in.meshMatrix : Mat4();
    const Vec3 centre = triple(in.node, "pc", Vec3{});
    const Vec3 turn = triple(in.node, "ro", Vec3{}) * in.angleScale;
    const Vec3 normal = (Mat4::rotationX(turn.x) * Mat4::rotationY(turn.y) * Mat4::rotationZ(turn.z)).mapVector({0, 0, 1});
    std::vector<double> side(m.vertexCount());
    double farthest = 0.0;
    for (size_t v = 0; v < m.vertexCount(); ++v) {
        const double d = dot(world.mapPoint(m.point(v)) - centre, normal);
        side[v] = std::isfinite(d) ? d : 1.0;
        farthest = std::max(farthest, std::abs(side[v]));
    }
    // Vertices the plane passes through, but for rounding.
    for (double &d : side) {
        if (std::abs(d) <= farthest * 1e-9)
            d = 0.0;
    }
    const std::string &listed = componentText(in.node, "ics");
    std::vector<char> cutFace(m.faceCount(), 1);
    if (!listed.empty())
        cutFace = maskOf(selectComponents(listed, m).faces, m.faceCount());
    auto crosses = [&](uint32_t e) {
        const double a = side[m.edges[size_t(e) * 2]], b = side[m.edges[size_t(e) * 2 + 1]];
        return (a < 0.0 && b > 0.0) || (a > 0.0 && b < 0.0);
    };
    std::vector<RingStep> steps;
    std::vector<Anchor> anchors;
    for (uint32_t f = 0; f < m.faceCount(); ++f) {
        if (!cutFace[f])
            continue;
        anchors.clear();
        const uint32_t begin = m.faceBegin(f), size = m.faceSize(f);
        for (uint32_t k = 0; k < size && anchors.size() <= 2; ++k) {
            if (side[m.faceVertices[begin + k]] == 0.0)
                anchors.push_back({k, true});
            if (crosses(m.faceEdges[begin + k]))
                anchors.push_back({k, false});
        }
        RingStep step;
        if (cutBetween(m, f, anchors, &step))
            steps.push_back(step);
    }
    auto mesh = std::make_shared<PolyMesh>(m);
    if (!steps.empty()) {
        cutAcross(m, std::move(steps), [&](uint32_t e) {
            const double a = side[m.edges[size_t(e) * 2]], b = side[m.edges[size_t(e) * 2 + 1]];
            return a / (a - b);
        }, Pi, mesh.get());
    }
    if (scalar(in.node, "df", 0.0) != 0.0) {
        // The input's faces keep their indices through the cut; the parts
        // appended after them belong to cut faces too.
        std::vector<char> keep(mesh->faceCount(), 1);
        for (size_t f = 0; f < mesh->faceCount(); ++f) {
            const bool eligible = f >= m.faceCount() || cutFace[f];
            if (eligible && dot(world.mapPoint(mesh->faceCentre(f)) - centre, normal) < 0.0)
                keep[f] = 0;
        }
        keepFaces(mesh.get(), keep);
    }
    out->mesh = mesh;
    return true;
}

// ---------------------------------------------------------------------------
// polySplitEdge: faces come apart along the edges of .ics (.op 1, the
// default: edges between two faces) or non-manifold edges are made
// manifold (.op 0: an edge of more than two faces keeps its first two).
// Each face beyond those keeping an edge gets a new edge for it, appended
// in edge order and face order. An end of a cut edge whose faces no
// longer meet across an edge is split: the corners round it fall into
// groups of faces still joined, the group of the lowest face keeps the
// vertex and the others get new ones, appended in vertex order. The
// numbering is not seen in any export here.
// ---------------------------------------------------------------------------

struct CornerGroups {
    std::vector<uint32_t> parent;
    uint32_t find(uint32_t c)
    {
        while (parent[c] != c) {
            parent[c] = parent[parent[c]];
            c = parent[c];
        }
        return c;
    }
    void join(uint32_t a, uint32_t b)
    {
        a = find(a);
        b = find(b);
        if (a != b)
            parent[std::max(a, b)] = std::min(a, b);
    }
};

// Parts faces along edges: edge e, where keeps[e] is not 0, stays with
// its first keeps[e] faces and every further face gets a new edge for it.
// Vertices that may split do where their corners no longer meet.
std::shared_ptr<PolyMesh> partFaces(const PolyMesh &m, const std::vector<uint32_t> &keeps,
                                    const std::vector<char> &maySplit)
{
    const EdgeFaces around = edgeFaces(m);
    auto mesh = std::make_shared<PolyMesh>(m);
    PolyMesh &r = *mesh;
    for (uint32_t e = 0; e < m.edgeCount(); ++e) {
        if (keeps[e] == 0)
            continue;
        for (uint32_t a = around.offsets[e] + keeps[e]; a < around.offsets[e + 1]; ++a)
            r.faceEdges[around.corners[a]] = appendEdge(&r, m.edges[size_t(e) * 2], m.edges[size_t(e) * 2 + 1],
                                                        m.isSoft(e), m.edgeCreases.empty() ? 0.0f : m.edgeCreases[e]);
    }
    // Corners at one vertex stay together where their faces share an
    // edge that is still whole.
    const std::vector<uint32_t> faceOf = cornerFaces(m);
    auto nextCorner = [&m, &faceOf](uint32_t k) { return k + 1 < m.faceEnd(faceOf[k]) ? k + 1 : m.faceBegin(faceOf[k]); };
    CornerGroups groups;
    groups.parent.resize(m.cornerCount());
    for (uint32_t k = 0; k < m.cornerCount(); ++k)
        groups.parent[k] = k;
    for (uint32_t e = 0; e < m.edgeCount(); ++e) {
        const uint32_t begin = around.offsets[e], end = around.offsets[e + 1];
        for (uint32_t a = begin + 1; a < end; ++a) {
            if (keeps[e] != 0 && a >= begin + keeps[e])
                continue;
            const uint32_t first = around.corners[begin], other = around.corners[a];
            const bool same = m.faceVertices[first] == m.faceVertices[other];
            groups.join(first, same ? other : nextCorner(other));
            groups.join(nextCorner(first), same ? nextCorner(other) : other);
        }
    }
    std::vector<uint32_t> keeper(m.vertexCount(), NoIndex); // per vertex: its first corner's group
    std::vector<std::pair<uint32_t, uint32_t>> extra;        // (vertex, group) needing a new vertex
    for (uint32_t k = 0; k < m.cornerCount(); ++k) {
        const uint32_t v = m.faceVertices[k];
        const uint32_t g = groups.find(k);
        if (keeper[v] == NoIndex)
            keeper[v] = g;
        else if (maySplit[v] && g != keeper[v])
            extra.emplace_back(v, g);
    }
    std::sort(extra.begin(), extra.end());
    extra.erase(std::unique(extra.begin(), extra.end()), extra.end());
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> newVertex;
    for (const auto &vg : extra)
        newVertex.emplace(vg, appendVertex(&r, m.point(vg.first)));
    for (uint32_t k = 0; k < m.cornerCount(); ++k) {
        const auto found = newVertex.find({m.faceVertices[k], groups.find(k)});
        if (found != newVertex.end())
            r.faceVertices[k] = found->second;
    }
    // Edges take their ends from the faces that use them.
    const std::vector<uint32_t> ends = r.edges;
    for (uint32_t k = 0; k < r.cornerCount(); ++k) {
        const size_t e = r.faceEdges[k];
        const uint32_t next = nextCorner(k);
        const bool forward = ends[e * 2] == m.faceVertices[k];
        r.edges[e * 2] = r.faceVertices[forward ? k : next];
        r.edges[e * 2 + 1] = r.faceVertices[forward ? next : k];
    }
    return mesh;
}

bool applyPolySplitEdge(const OperationInput &in, ShapeValue *out, std::string *why)
{
    const PolyMesh *input = firstMesh(in, why);
    if (!input)
        return false;
    const PolyMesh &m = *input;
    const ComponentSelection selected = selectComponents(componentText(in.node, "ics"), m);
    if (selected.edges.empty()) {
        *why = "no edges to split";
        return false;
    }
    const bool nonManifold = scalar(in.node, "op", 1.0) == 0.0;
    const EdgeFaces around = edgeFaces(m);
    std::vector<uint32_t> keeps(m.edgeCount(), 0);
    std::vector<char> cutEnd(m.vertexCount(), 0);
    for (uint32_t e : selected.edges) {
        const uint32_t uses = around.offsets[e + 1] - around.offsets[e];
        if (nonManifold ? uses <= 2 : uses != 2)
            continue;
        keeps[e] = nonManifold ? 2 : 1;
        cutEnd[m.edges[size_t(e) * 2]] = cutEnd[m.edges[size_t(e) * 2 + 1]] = 1;
    }
    out->mesh = partFaces(m, keeps, cutEnd);
    return true;
}

// polySplitVert: every face round a vertex of .ics gets a vertex of its
// own there, and its own edges to it; numbered as polySplitEdge numbers
// its parts, unseen in any export here.
bool applyPolySplitVert(const OperationInput &in, ShapeValue *out, std::string *why)
{
    const PolyMesh *input = firstMesh(in, why);
    if (!input)
        return false;
    const PolyMesh &m = *input;
    const ComponentSelection selected = selectComponents(componentText(in.node, "ics"), m);
    if (selected.vertices.empty()) {
        *why = "no vertices to split";
        return false;
    }
    const std::vector<char> listed = maskOf(selected.vertices, m.vertexCount());
    std::vector<uint32_t> keeps(m.edgeCount(), 0);
    for (uint32_t e = 0; e < m.edgeCount(); ++e) {
        if (listed[m.edges[size_t(e) * 2]] || listed[m.edges[size_t(e) * 2 + 1]])
            keeps[e] = 1;
    }
    out->mesh = partFaces(m, keeps, listed);
    return true;
}

// Per new vertex, edge and corner, the most any of them can hold.
uint64_t growthBytes(const PolyMesh &m, uint64_t vertices, uint64_t edges, uint64_t corners, uint64_t faces)
{
    const uint64_t perCorner = 8 + 12 + 12 * uint64_t(m.uvSets.size() + 1);
    return m.bytes() + vertices * 16 + edges * 13 + corners * perCorner + faces * 4;
}

uint64_t sizePolySplitRing(const OperationInput &in)
{
    if (in.inputs.empty() || !in.inputs.front().mesh)
        return 0;
    const PolyMesh &m = *in.inputs.front().mesh;
    size_t listed = 0;
    std::vector<char> mask = ringEdgeMask(in, m, &listed);
    const uint64_t divisions = ringSettings(in).divisions;
    uint64_t edges = listed, uses = 0;
    if (listed == 1) {
        edges = m.edgeCount();
        uses = m.cornerCount();
    } else {
        for (uint32_t e : m.faceEdges)
            uses += uint64_t(mask[e]);
    }
    return growthBytes(m, edges * divisions, 2 * edges * divisions, (uses + 2 * edges) * divisions,
                       edges * divisions);
}

uint64_t sizePolySplit(const OperationInput &in)
{
    if (in.inputs.empty() || !in.inputs.front().mesh)
        return 0;
    const PolyMesh &m = *in.inputs.front().mesh;
    std::string why;
    const std::vector<PathPoint> path = splitPath(in, m, &why);
    std::vector<char> onPath(m.edgeCount(), 0);
    for (const PathPoint &p : path)
        onPath[p.edge] = 1;
    uint64_t uses = 0;
    for (uint32_t e : m.faceEdges)
        uses += uint64_t(onPath[e]);
    const uint64_t points = path.size();
    return growthBytes(m, points, 2 * points, uses + 2 * points, points);
}

uint64_t sizeOfParting(const OperationInput &in)
{
    if (in.inputs.empty() || !in.inputs.front().mesh)
        return 0;
    const PolyMesh &m = *in.inputs.front().mesh;
    // Every corner may take a new edge and a new vertex.
    return growthBytes(m, m.cornerCount(), m.cornerCount(), 0, 0);
}

uint64_t sizeOfCuts(const OperationInput &in)
{
    if (in.inputs.empty() || !in.inputs.front().mesh)
        return 0;
    const PolyMesh &m = *in.inputs.front().mesh;
    // At most a point on every edge and a cut across every face.
    return growthBytes(m, m.edgeCount(), 2 * m.edgeCount() + m.faceCount(), m.cornerCount() + 2 * m.faceCount(),
                       m.faceCount());
}

} // namespace

void addSplitOperations(std::vector<Operation> &table)
{
    table.push_back({"polySplitRing", "ip", "", applyPolySplitRing, sizePolySplitRing});
    table.push_back({"polySplit", "ip", "", applyPolySplit, sizePolySplit});
    table.push_back({"polySplitEdge", "ip", "", applyPolySplitEdge, sizeOfParting});
    table.push_back({"polySplitVert", "ip", "", applyPolySplitVert, sizeOfParting});
    table.push_back({"polyConnectComponents", "ip", "", applyPolyConnectComponents, sizeOfCuts});
    table.push_back({"polyCut", "ip", "", applyPolyCut, sizeOfCuts});
}

} // namespace MayaPreview
