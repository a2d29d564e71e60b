// Steps that change which vertices, edges and faces a mesh has: deleting
// components, merging and collapsing, separating shells, closing borders,
// mirroring.
//
// Numbering, as these steps leave it (later steps name components by it):
// - what survives keeps its order: vertices, edges and faces are
//   renumbered from 0 in their old order, the removed ones left out;
// - faces joined into one (an edge or vertex deleted between them) take
//   the place of the lowest of them, and start at its first corner that
//   is still on the outline;
// - vertices merged into one take the lowest index among them, at the
//   centre of the merged ones;
// - two edges that come to join the same two vertices become the lower
//   of them; edges that did not exist before follow all the old ones, in
//   the order the new faces first walk them;
// - faces and vertices an operation creates follow the old ones.
// Checked against Maya's own exports: polySeparate's outputs and their
// vertex order against ruby-turtle (each shell exactly, vertex for vertex);
// polyMirror's counts against 34 of ruby-robot2's 45 meshes (the others
// differ before the mirror) and its vertex order (copy i + n mirrors
// vertex i) against pCube1 there.
#include "mayapreview/geometry/operationfamilies.h"

#include "mayapreview/geometry/components.h"
#include "mayapreview/geometry/meshedit.h"
#include "mayapreview/scene/nodevalues.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <unordered_map>

namespace MayaPreview
{

namespace
{

const uint32_t None = UINT32_MAX;

// Work on meshes past this many corners or vertices is refused rather than
// started: every step here is linear or near it, so this bounds time too.
const uint64_t MaxElements = uint64_t(1) << 26;

// An integer setting, clamped before it is converted so that any number a
// file holds is safe.
int settingOf(const SceneNode &node, const char *key, int fallback, int lo, int hi)
{
    return int(std::clamp(scalar(node, key, double(fallback)), double(lo), double(hi)));
}

// A vertex index setting (.sv1), or None where unset or out of range.
uint32_t vertexSetting(const SceneNode &node, const char *key, size_t vertexCount)
{
    const double v = scalar(node, key, -1.0);
    return v >= 0.0 && v < double(vertexCount) ? uint32_t(v) : None;
}

bool finite3(const Vec3 &v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Results no larger than the input but for the new edges a face may gain.
uint64_t sizeUpToTwice(const OperationInput &in)
{
    return sizeOfFirstInput(in) * 2 + 1024;
}

// The components a list names; every one of them when the list is unset,
// as Maya reads a modelling node without one.
ComponentSelection selectionOf(const OperationInput &in, const char *key, const PolyMesh &mesh)
{
    const std::string &text = componentText(in.node, key);
    return selectComponents(text.empty() ? "vtx[*] e[*] f[*]" : text, mesh);
}

// A mesh being rebuilt: the faces it will have, each corner naming a
// vertex of the working vertex list and the input corner whose UVs and
// locked normal it keeps (None: no UV, unlocked normal).
struct FaceList {
    std::vector<uint32_t> starts{0};
    std::vector<uint32_t> vertices;
    std::vector<uint32_t> sources;
    void add(uint32_t vertex, uint32_t source)
    {
        vertices.push_back(vertex);
        sources.push_back(source);
    }
    void close() { starts.push_back(uint32_t(vertices.size())); }
    size_t count() const { return starts.size() - 1; }
};

// An edge of the input, as the rebuilt mesh would see it: the working
// vertices it joins and what it carries.
struct EdgeHint {
    uint32_t a;
    uint32_t b;
    uint8_t soft;
    float crease;
};

std::vector<EdgeHint> hintsOf(const PolyMesh &m, const std::vector<uint32_t> *vertexMap = nullptr)
{
    std::vector<EdgeHint> hints(m.edgeCount());
    for (size_t e = 0; e < m.edgeCount(); ++e) {
        uint32_t a = m.edges[e * 2], b = m.edges[e * 2 + 1];
        if (vertexMap) {
            a = (*vertexMap)[a];
            b = (*vertexMap)[b];
        }
        hints[e] = {a, b, m.edgeSoft[e], m.edgeCreases.empty() ? 0.0f : m.edgeCreases[e]};
    }
    return hints;
}

uint64_t pairKey(uint32_t a, uint32_t b)
{
    return a < b ? (uint64_t(a) << 32 | b) : (uint64_t(b) << 32 | a);
}

// The mesh the faces make: corners repeating their neighbour's vertex are
// dropped and faces left with fewer than three corners go; then the
// working vertices some face uses are numbered in order, the hinted edges
// the faces walk in hint order, and new edges after them.
PolyMesh rebuild(const PolyMesh &input, const std::vector<Vec3> &points, const std::vector<float> &vertexCreases,
                 FaceList faces, const std::vector<EdgeHint> &hints, std::vector<uint32_t> *vertexMap = nullptr)
{
    // Drop repeated corners.
    FaceList clean;
    for (size_t f = 0; f < faces.count(); ++f) {
        const uint32_t begin = faces.starts[f], end = faces.starts[f + 1];
        const size_t first = clean.vertices.size();
        for (uint32_t k = begin; k < end; ++k) {
            if (clean.vertices.size() > first && clean.vertices.back() == faces.vertices[k])
                continue;
            clean.add(faces.vertices[k], faces.sources[k]);
        }
        while (clean.vertices.size() > first + 1 && clean.vertices.back() == clean.vertices[first]) {
            clean.vertices.pop_back();
            clean.sources.pop_back();
        }
        if (clean.vertices.size() < first + 3) {
            clean.vertices.resize(first);
            clean.sources.resize(first);
            continue;
        }
        clean.close();
    }
    faces = FaceList();

    std::vector<uint32_t> newVertex(points.size(), None);
    for (uint32_t v : clean.vertices)
        newVertex[v] = 0;
    PolyMesh seed;
    for (size_t v = 0; v < points.size(); ++v) {
        if (newVertex[v] == None)
            continue;
        newVertex[v] = seed.addPoint(points[v]);
        if (!vertexCreases.empty())
            seed.vertexCreases.push_back(vertexCreases[v]);
    }
    // The vertex pairs the faces walk, sorted, each numbered once.
    std::vector<uint64_t> walked;
    walked.reserve(clean.vertices.size());
    for (size_t f = 0; f < clean.count(); ++f) {
        const uint32_t begin = clean.starts[f], end = clean.starts[f + 1];
        for (uint32_t k = begin; k < end; ++k)
            walked.push_back(pairKey(clean.vertices[k], clean.vertices[k + 1 < end ? k + 1 : begin]));
    }
    std::sort(walked.begin(), walked.end());
    walked.erase(std::unique(walked.begin(), walked.end()), walked.end());
    std::vector<char> numbered(walked.size(), 0);
    const bool creases = !input.edgeCreases.empty();
    for (const EdgeHint &h : hints) {
        if (h.a == h.b || h.a >= points.size() || h.b >= points.size())
            continue;
        const uint64_t key = pairKey(h.a, h.b);
        const auto it = std::lower_bound(walked.begin(), walked.end(), key);
        if (it == walked.end() || *it != key || numbered[size_t(it - walked.begin())])
            continue;
        numbered[size_t(it - walked.begin())] = 1;
        seed.edges.push_back(newVertex[h.a]);
        seed.edges.push_back(newVertex[h.b]);
        seed.edgeSoft.push_back(h.soft);
        if (creases)
            seed.edgeCreases.push_back(h.crease);
    }
    PolyMeshBuilder builder(seed);
    seed = PolyMesh();
    std::vector<uint32_t> corner;
    std::vector<uint32_t> sources;
    for (size_t f = 0; f < clean.count(); ++f) {
        corner.clear();
        for (uint32_t k = clean.starts[f]; k < clean.starts[f + 1]; ++k)
            corner.push_back(newVertex[clean.vertices[k]]);
        if (builder.addFace(corner))
            sources.insert(sources.end(), clean.sources.begin() + clean.starts[f], clean.sources.begin() + clean.starts[f + 1]);
    }
    PolyMesh out = builder.take();
    if (vertexMap)
        *vertexMap = std::move(newVertex);
    if (creases)
        out.edgeCreases.resize(out.edgeCount(), 0.0f);
    out.uvSets = input.uvSets;
    out.currentUVSet = input.currentUVSet;
    for (UVSet &set : out.uvSets) {
        if (set.cornerUVs.empty())
            continue;
        const UVSet &from = input.uvSets[size_t(&set - out.uvSets.data())];
        set.cornerUVs.assign(sources.size(), -1);
        for (size_t k = 0; k < sources.size(); ++k) {
            if (sources[k] < from.cornerUVs.size())
                set.cornerUVs[k] = from.cornerUVs[sources[k]];
        }
    }
    if (!input.cornerNormals.empty()) {
        out.cornerNormals.assign(sources.size() * 3, UnlockedCornerNormal);
        for (size_t k = 0; k < sources.size(); ++k) {
            if (sources[k] < input.cornerCount())
                std::copy_n(input.cornerNormals.begin() + long(sources[k]) * 3, 3, out.cornerNormals.begin() + long(k) * 3);
        }
    }
    return out;
}

std::vector<Vec3> pointsOf(const PolyMesh &m)
{
    std::vector<Vec3> points(m.vertexCount());
    for (size_t v = 0; v < points.size(); ++v)
        points[v] = m.point(v);
    return points;
}

// The input's faces as they are, in working vertices that are its own.
FaceList facesOf(const PolyMesh &m, const std::vector<char> *keep = nullptr,
                 const std::vector<uint32_t> *vertexMap = nullptr)
{
    FaceList faces;
    faces.vertices.reserve(m.cornerCount());
    faces.sources.reserve(m.cornerCount());
    for (size_t f = 0; f < m.faceCount(); ++f) {
        if (keep && !(*keep)[f])
            continue;
        for (uint32_t k = m.faceBegin(f); k < m.faceEnd(f); ++k)
            faces.add(vertexMap ? (*vertexMap)[m.faceVertices[k]] : m.faceVertices[k], k);
        faces.close();
    }
    return faces;
}

// Dissolves edges and removes vertices. Faces joined across a dissolved
// edge become one face, traced round the outline of the group; a removed
// vertex leaves the outline, its neighbours joined by an edge. Fails
// where a group's outline is not one loop (a face with a hole).
bool dissolve(const PolyMesh &m, const std::vector<char> &faceGone, const std::vector<char> &edgeGone,
              const std::vector<char> &vertexGone, PolyMesh *out, std::string *why,
              std::vector<uint32_t> *vertexMap = nullptr)
{
    const EdgeFaces around = edgeFaces(m);
    const std::vector<uint32_t> faceOf = cornerFaces(m);
    const size_t faceCount = m.faceCount();
    std::vector<uint32_t> group(faceCount);
    std::iota(group.begin(), group.end(), 0u);
    // An edge joins its two faces when it goes; an edge with one face (a
    // border) or more than two is not dissolved between them.
    std::vector<char> internal(m.edgeCount(), 0);
    for (size_t e = 0; e < m.edgeCount(); ++e) {
        if (!edgeGone[e] || around.offsets[e + 1] - around.offsets[e] != 2)
            continue;
        const uint32_t a = around.faces[around.offsets[e]], b = around.faces[around.offsets[e] + 1];
        if (faceGone[a] || faceGone[b] || a == b)
            continue;
        internal[e] = 1;
        joinSets(group, a, b);
    }
    // The faces of each group in order, groups by their lowest face.
    std::vector<uint32_t> memberStart(faceCount + 1, 0), members(faceCount);
    for (size_t f = 0; f < faceCount; ++f) {
        group[f] = findRoot(group, uint32_t(f));
        if (!faceGone[f])
            ++memberStart[group[f] + 1];
    }
    for (size_t f = 0; f < faceCount; ++f)
        memberStart[f + 1] += memberStart[f];
    {
        std::vector<uint32_t> fill(memberStart.begin(), memberStart.end() - 1);
        for (size_t f = 0; f < faceCount; ++f) {
            if (!faceGone[f])
                members[fill[group[f]]++] = uint32_t(f);
        }
    }
    FaceList faces;
    std::vector<uint32_t> loop;
    for (size_t root = 0; root < faceCount; ++root) {
        const uint32_t *mine = members.data() + memberStart[root];
        const size_t size = memberStart[root + 1] - memberStart[root];
        if (size == 0)
            continue;
        loop.clear();
        if (size == 1) {
            for (uint32_t k = m.faceBegin(mine[0]); k < m.faceEnd(mine[0]); ++k)
                loop.push_back(k);
        } else {
            // The outline corners of the group; the first of them in face
            // order starts the joined face. Each is followed by the
            // outline corner at the vertex it leads to, found by turning
            // round that vertex across the dissolved edges, so that an
            // outline passing a vertex twice (a strip whose two ends meet
            // along a kept edge) is walked as one loop.
            size_t outline = 0;
            uint32_t start = None;
            for (size_t i = 0; i < size; ++i) {
                for (uint32_t k = m.faceBegin(mine[i]); k < m.faceEnd(mine[i]); ++k) {
                    if (internal[m.faceEdges[k]])
                        continue;
                    ++outline;
                    if (start == None)
                        start = k;
                }
            }
            if (start == None) {
                // A closed group (every edge between its faces dissolved)
                // has no outline left to make a face of.
                continue;
            }
            const auto nextCorner = [&](uint32_t k) {
                const uint32_t f = faceOf[k];
                return k + 1 < m.faceEnd(f) ? k + 1 : m.faceBegin(f);
            };
            uint32_t k = start;
            while (loop.size() <= outline) {
                loop.push_back(k);
                uint32_t c = nextCorner(k);
                for (size_t turns = 0; internal[m.faceEdges[c]] && turns <= outline + size * 2; ++turns) {
                    const uint32_t e = m.faceEdges[c];
                    const uint32_t first = around.corners[around.offsets[e]];
                    c = nextCorner(first == c ? around.corners[around.offsets[e] + 1] : first);
                }
                if (internal[m.faceEdges[c]] || c == start)
                    break;
                k = c;
            }
            if (loop.size() != outline) {
                *why = "faces joined round a hole";
                return false;
            }
        }
        for (uint32_t k : loop) {
            if (!vertexGone[m.faceVertices[k]])
                faces.add(m.faceVertices[k], k);
        }
        faces.close();
    }
    std::vector<EdgeHint> hints = hintsOf(m);
    for (size_t e = 0; e < hints.size(); ++e) {
        if (edgeGone[e] || vertexGone[hints[e].a] || vertexGone[hints[e].b])
            hints[e].a = hints[e].b = 0;
    }
    // An edge kept between two faces now joined into one is walked by it
    // both ways. Maya drops such an edge, leaving a face with a hole,
    // which a PolyMesh cannot hold: the edge stays, numbered after all
    // the others so that they keep Maya's numbers. RubyJohnsonBoat.mb's
    // pTorus1 joins the rows of a torus band round its section but for
    // one edge; its later polySplitRing names e[48] and e[56] as the
    // band's next edges, past that one.
    std::vector<EdgeHint> walkedTwice;
    for (size_t e = 0; e < hints.size(); ++e) {
        if (internal[e] || hints[e].a == hints[e].b || around.offsets[e + 1] - around.offsets[e] != 2)
            continue;
        const uint32_t a = around.faces[around.offsets[e]], b = around.faces[around.offsets[e] + 1];
        if (a == b || faceGone[a] || faceGone[b] || group[a] != group[b])
            continue;
        walkedTwice.push_back(hints[e]);
        hints[e].a = hints[e].b = 0;
    }
    hints.insert(hints.end(), walkedTwice.begin(), walkedTwice.end());
    *out = rebuild(m, pointsOf(m), m.vertexCreases, std::move(faces), hints, vertexMap);
    return true;
}

// The vertices with exactly two edges (on two faces, or one face at a
// border) among those flagged: their removal joins the two edges.
std::vector<char> wingedAmong(const PolyMesh &m, const std::vector<char> &candidate)
{
    std::vector<uint32_t> degree(m.vertexCount(), 0);
    for (uint32_t v : m.edges)
        ++degree[v];
    std::vector<char> out(m.vertexCount(), 0);
    for (size_t v = 0; v < m.vertexCount(); ++v)
        out[v] = candidate[v] && degree[v] == 2;
    return out;
}

// Joins the two edges of each flagged winged vertex into one, numbered as
// the lower of them: the vertex leaves its faces.
PolyMesh removeWinged(const PolyMesh &m, const std::vector<char> &winged)
{
    std::vector<EdgeHint> hints = hintsOf(m);
    std::vector<uint32_t> firstEdge(m.vertexCount(), None);
    for (size_t e = 0; e < m.edgeCount(); ++e) {
        for (int side = 0; side < 2; ++side) {
            const uint32_t v = m.edges[e * 2 + side], other = m.edges[e * 2 + 1 - side];
            if (!winged[v])
                continue;
            if (firstEdge[v] == None) {
                firstEdge[v] = uint32_t(e);
                continue;
            }
            // The lower edge now runs between the two outer vertices.
            EdgeHint &low = hints[firstEdge[v]];
            if (low.a == v)
                low.a = other;
            else
                low.b = other;
            hints[e].a = hints[e].b = 0;
        }
    }
    FaceList faces;
    for (size_t f = 0; f < m.faceCount(); ++f) {
        for (uint32_t k = m.faceBegin(f); k < m.faceEnd(f); ++k) {
            if (!winged[m.faceVertices[k]])
                faces.add(m.faceVertices[k], k);
        }
        faces.close();
    }
    return rebuild(m, pointsOf(m), m.vertexCreases, std::move(faces), hints);
}

bool finish(PolyMesh &&mesh, ShapeValue *out, std::string *why)
{
    if (!mesh.isConsistent()) {
        *why = "result not a consistent mesh";
        return false;
    }
    out->mesh = std::make_shared<PolyMesh>(std::move(mesh));
    return true;
}

// deleteComponent: the faces, edges and vertices of .dc. A face goes with
// its corners; an edge joins the two faces it parts; a vertex between
// two edges leaves its faces. Vertices and edges no face uses any more go
// too.
bool applyDeleteComponent(const OperationInput &in, ShapeValue *out, std::string *why)
{
    const PolyMesh *input = firstMesh(in, why);
    if (!input)
        return false;
    const std::string &text = componentText(in.node, "dc");
    const ComponentSelection gone = selectComponents(text, *input);
    if (gone.empty()) {
        *out = in.inputs.front();
        return true;
    }
    const std::vector<char> faceGone = maskOf(gone.faces, input->faceCount());
    if (gone.edges.empty() && gone.vertices.empty()) {
        PolyMesh mesh = *input;
        std::vector<char> keep(faceGone.size());
        for (size_t f = 0; f < keep.size(); ++f)
            keep[f] = !faceGone[f];
        keepFaces(&mesh, keep);
        return finish(std::move(mesh), out, why);
    }
    // The edges go first; then each named vertex left between just two
    // edges leaves its faces, the two edges joined into one, as
    // polyDelVertex does. Other vertices stay: Maya deletes winged
    // vertices only. RubyJohnsonBoat.mb shows both: deleting the ring of
    // vertices left by deleting a sphere's ring of edges takes 20 vertices
    // and no face (pSphere1: 382 vertices and 400 faces before, 362 and
    // 380 after), and of the 49 single vertices its pTorus1 deletes one by
    // one, the first (vtx[52], between four edges) stays: the indices of
    // the 48 others name exactly the winged vertices only when it does.
    const std::vector<char> vertexNamed = maskOf(gone.vertices, input->vertexCount());
    std::vector<char> edgeGone = maskOf(gone.edges, input->edgeCount());
    const std::vector<char> noVertex(input->vertexCount(), 0);
    PolyMesh mesh;
    std::vector<uint32_t> newVertex;
    if (!dissolve(*input, faceGone, edgeGone, noVertex, &mesh, why, &newVertex))
        return false;
    if (!gone.vertices.empty()) {
        std::vector<char> named(mesh.vertexCount(), 0);
        for (size_t v = 0; v < vertexNamed.size(); ++v) {
            if (vertexNamed[v] && newVertex[v] != None)
                named[newVertex[v]] = 1;
        }
        mesh = removeWinged(mesh, wingedAmong(mesh, named));
    }
    return finish(std::move(mesh), out, why);
}

// polyDelEdge: the edges of .ics dissolved, their faces joined; with .cv
// the vertices left between just two edges go as well.
bool applyPolyDelEdge(const OperationInput &in, ShapeValue *out, std::string *why)
{
    const PolyMesh *input = firstMesh(in, why);
    if (!input)
        return false;
    const ComponentSelection selected = selectionOf(in, "ics", *input);
    const std::vector<char> edgeGone = maskOf(selected.edges, input->edgeCount());
    const std::vector<char> none(std::max(input->faceCount(), input->vertexCount()), 0);
    PolyMesh mesh;
    std::vector<uint32_t> newVertex;
    if (!dissolve(*input, none, edgeGone, none, &mesh, why, &newVertex))
        return false;
    if (scalar(in.node, "cv", 0.0) != 0.0) {
        // Only the ends of the deleted edges are cleaned.
        std::vector<char> ends(mesh.vertexCount(), 0);
        for (uint32_t e : selected.edges) {
            for (int side = 0; side < 2; ++side) {
                const uint32_t v = newVertex[input->edges[size_t(e) * 2 + side]];
                if (v != None)
                    ends[v] = 1;
            }
        }
        mesh = removeWinged(mesh, wingedAmong(mesh, ends));
    }
    return finish(std::move(mesh), out, why);
}

// polyDelVertex: the vertices of .ics between just two edges go, each
// pair of edges joined; other vertices stay, as Maya leaves them.
bool applyPolyDelVertex(const OperationInput &in, ShapeValue *out, std::string *why)
{
    const PolyMesh *input = firstMesh(in, why);
    if (!input)
        return false;
    const ComponentSelection selected = selectionOf(in, "ics", *input);
    const std::vector<char> flagged = maskOf(selected.vertices, input->vertexCount());
    return finish(removeWinged(*input, wingedAmong(*input, flagged)), out, why);
}

// Vertices merged into groups: each vertex's group root (the lowest index
// of its group), the faces following.
PolyMesh mergeVertices(const PolyMesh &m, std::vector<uint32_t> &root)
{
    std::vector<Vec3> points = pointsOf(m);
    std::vector<Vec3> sum(m.vertexCount());
    std::vector<uint32_t> count(m.vertexCount(), 0);
    for (size_t v = 0; v < m.vertexCount(); ++v) {
        root[v] = findRoot(root, uint32_t(v));
        sum[root[v]] = sum[root[v]] + points[v];
        ++count[root[v]];
    }
    for (size_t v = 0; v < m.vertexCount(); ++v) {
        if (count[v] > 1)
            points[v] = sum[v] * (1.0 / count[v]);
    }
    return rebuild(m, points, m.vertexCreases, facesOf(m, nullptr, &root), hintsOf(m, &root));
}

// polyMergeVert: vertices of .ics within .d of one another (in world
// space through .ix, or .mp) become one, at their centre, numbered as
// the lowest of them. Each vertex in turn, lowest first, takes in the
// selected vertices near it not yet taken. With .am and exactly two
// vertices named, those two merge whatever their distance.
bool applyPolyMergeVert(const OperationInput &in, ShapeValue *out, std::string *why)
{
    const PolyMesh *input = firstMesh(in, why);
    if (!input)
        return false;
    const ComponentSelection selected = selectionOf(in, "ics", *input);
    const std::vector<uint32_t> &chosen = selected.vertices;
    double distance = scalar(in.node, "d", 1e-4);
    if (!(distance >= 0.0))
        distance = 0.0;
    std::vector<uint32_t> root(input->vertexCount());
    std::iota(root.begin(), root.end(), 0u);
    if (chosen.size() == 2 && scalar(in.node, "am", 0.0) != 0.0) {
        joinSets(root, chosen[0], chosen[1]);
        return finish(mergeVertices(*input, root), out, why);
    }
    Mat4 world;
    if (!matrixValue(in.node, "ix", &world) && in.hasMeshMatrix)
        world = in.meshMatrix;
    std::vector<Vec3> at(chosen.size());
    Vec3 lo{1e300, 1e300, 1e300}, hi{-1e300, -1e300, -1e300};
    for (size_t i = 0; i < chosen.size(); ++i) {
        at[i] = world.mapPoint(input->point(chosen[i]));
        if (!std::isfinite(at[i].x) || !std::isfinite(at[i].y) || !std::isfinite(at[i].z))
            at[i] = {};
        lo = {std::min(lo.x, at[i].x), std::min(lo.y, at[i].y), std::min(lo.z, at[i].z)};
        hi = {std::max(hi.x, at[i].x), std::max(hi.y, at[i].y), std::max(hi.z, at[i].z)};
    }
    if (chosen.empty())
        return finish(PolyMesh(*input), out, why);
    // A grid of cells no smaller than the distance: near vertices lie in
    // neighbouring cells; cells are kept few enough that their indices fit.
    const double extent = std::max({hi.x - lo.x, hi.y - lo.y, hi.z - lo.z, 1e-30});
    if (!std::isfinite(extent)) {
        *why = "vertices too far apart";
        return false;
    }
    const double cell = std::max(distance, extent / double(1 << 20));
    const auto cellOf = [&](const Vec3 &p, int axis) {
        const double c = axis == 0 ? p.x - lo.x : axis == 1 ? p.y - lo.y : p.z - lo.z;
        return int64_t(std::floor(c / cell));
    };
    const auto keyOf = [](int64_t x, int64_t y, int64_t z) {
        return uint64_t(x & 0x1fffff) << 42 | uint64_t(y & 0x1fffff) << 21 | uint64_t(z & 0x1fffff);
    };
    // (cell, vertex) sorted: a cell's vertices are one run, lowest first.
    std::vector<std::pair<uint64_t, uint32_t>> grid(chosen.size());
    for (size_t i = 0; i < chosen.size(); ++i)
        grid[i] = {keyOf(cellOf(at[i], 0), cellOf(at[i], 1), cellOf(at[i], 2)), uint32_t(i)};
    std::sort(grid.begin(), grid.end());
    std::vector<char> taken(chosen.size(), 0);
    uint64_t budget = uint64_t(1) << 27;
    const double limit = distance * distance;
    for (size_t i = 0; i < chosen.size(); ++i) {
        if (taken[i])
            continue;
        taken[i] = 1;
        const int64_t cx = cellOf(at[i], 0), cy = cellOf(at[i], 1), cz = cellOf(at[i], 2);
        for (int64_t dx = -1; dx <= 1; ++dx) {
            for (int64_t dy = -1; dy <= 1; ++dy) {
                for (int64_t dz = -1; dz <= 1; ++dz) {
                    const uint64_t key = keyOf(cx + dx, cy + dy, cz + dz);
                    auto it = std::lower_bound(grid.begin(), grid.end(), std::make_pair(key, uint32_t(0)));
                    for (; it != grid.end() && it->first == key; ++it) {
                        const uint32_t j = it->second;
                        if (budget-- == 0) {
                            *why = "too many vertices close together";
                            return false;
                        }
                        if (taken[j])
                            continue;
                        const Vec3 d = at[j] - at[i];
                        if (dot(d, d) <= limit) {
                            taken[j] = 1;
                            joinSets(root, chosen[i], chosen[j]);
                        }
                    }
                }
            }
        }
    }
    return finish(mergeVertices(*input, root), out, why);
}

// polyCollapseEdge: each run of connected edges of .ics becomes one
// vertex at the centre of its vertices, numbered as the lowest of them.
bool applyPolyCollapseEdge(const OperationInput &in, ShapeValue *out, std::string *why)
{
    const PolyMesh *input = firstMesh(in, why);
    if (!input)
        return false;
    const ComponentSelection selected = selectionOf(in, "ics", *input);
    std::vector<uint32_t> root(input->vertexCount());
    std::iota(root.begin(), root.end(), 0u);
    for (uint32_t e : selected.edges)
        joinSets(root, input->edges[size_t(e) * 2], input->edges[size_t(e) * 2 + 1]);
    return finish(mergeVertices(*input, root), out, why);
}

// The shells of a mesh: faces joined through shared vertices, numbered by
// their lowest face. Gives each face's shell and the shell count.
size_t shellsOf(const PolyMesh &m, std::vector<uint32_t> *faceShell)
{
    std::vector<uint32_t> parent(m.vertexCount());
    std::iota(parent.begin(), parent.end(), 0u);
    for (size_t f = 0; f < m.faceCount(); ++f) {
        for (uint32_t k = m.faceBegin(f) + 1; k < m.faceEnd(f); ++k)
            joinSets(parent, m.faceVertices[m.faceBegin(f)], m.faceVertices[k]);
    }
    std::vector<uint32_t> shellOfRoot(m.vertexCount(), None);
    faceShell->assign(m.faceCount(), 0);
    size_t shells = 0;
    for (size_t f = 0; f < m.faceCount(); ++f) {
        const uint32_t r = findRoot(parent, m.faceVertices[m.faceBegin(f)]);
        if (shellOfRoot[r] == None)
            shellOfRoot[r] = uint32_t(shells++);
        (*faceShell)[f] = shellOfRoot[r];
    }
    return shells;
}

// polySeparate: .out[k] is the k-th shell, shells ordered by their lowest
// face; each keeps its faces, vertices and edges in their old order.
bool applyPolySeparate(const OperationInput &in, ShapeValue *out, std::string *why)
{
    const PolyMesh *input = firstMesh(in, why);
    if (!input)
        return false;
    std::vector<uint32_t> faceShell;
    const size_t shells = shellsOf(*input, &faceShell);
    if (in.outputIndex >= shells) {
        *why = "no shell " + std::to_string(in.outputIndex) + " (the mesh has " + std::to_string(shells) + ")";
        return false;
    }
    std::vector<char> keep(faceShell.size());
    for (size_t f = 0; f < keep.size(); ++f)
        keep[f] = faceShell[f] == in.outputIndex;
    PolyMesh mesh = *input;
    keepFaces(&mesh, keep);
    return finish(std::move(mesh), out, why);
}

uint64_t sizeOfFirstMesh(const OperationInput &in)
{
    return sizeOfFirstInput(in) + 1024;
}

// polyCloseBorder: one face for each border loop an edge of .ics lies
// on, after the existing faces. The new face walks each border edge
// against the face beside it, so that it faces the same way; it starts at
// the far end of the loop's lowest selected edge.
bool applyPolyCloseBorder(const OperationInput &in, ShapeValue *out, std::string *why)
{
    const PolyMesh *input = firstMesh(in, why);
    if (!input)
        return false;
    const PolyMesh &m = *input;
    const ComponentSelection selected = selectionOf(in, "ics", m);
    const EdgeFaces around = edgeFaces(m);
    const std::vector<uint32_t> faceOf = cornerFaces(m);
    const auto nextCorner = [&](uint32_t k) {
        const uint32_t f = faceOf[k];
        return k + 1 < m.faceEnd(f) ? k + 1 : m.faceBegin(f);
    };
    // The border corner that ends at each vertex.
    std::unordered_map<uint32_t, uint32_t> endingAt;
    std::vector<uint32_t> borderCorner(m.edgeCount(), None);
    for (size_t e = 0; e < m.edgeCount(); ++e) {
        if (around.offsets[e + 1] - around.offsets[e] != 1)
            continue;
        const uint32_t k = around.corners[around.offsets[e]];
        borderCorner[e] = k;
        endingAt.emplace(m.faceVertices[nextCorner(k)], k);
    }
    FaceList faces = facesOf(m);
    std::vector<char> done(m.edgeCount(), 0);
    for (uint32_t e : selected.edges) {
        if (borderCorner[e] == None || done[e])
            continue;
        // From corner k (a -> b) the face goes b, a, then the start of the
        // border corner ending at a, and on until it is back at b.
        uint32_t k = borderCorner[e];
        const uint32_t first = m.faceVertices[nextCorner(k)];
        faces.add(first, None);
        bool closed = false;
        for (size_t steps = 0; steps < m.edgeCount(); ++steps) {
            done[m.faceEdges[k]] = 1;
            const uint32_t a = m.faceVertices[k];
            if (a == first) {
                closed = true;
                break;
            }
            faces.add(a, None);
            const auto it = endingAt.find(a);
            if (it == endingAt.end())
                break;
            k = it->second;
        }
        if (!closed) {
            *why = "a border that does not close";
            return false;
        }
        faces.close();
    }
    return finish(rebuild(m, pointsOf(m), m.vertexCreases, std::move(faces), hintsOf(m)), out, why);
}

// Mirrors and their copies need twice the input and the joining edges.
uint64_t sizeOfMirror(const OperationInput &in)
{
    return sizeOfFirstInput(in) * 3 + 1024;
}

// The vertices on an open border.
std::vector<char> borderVertices(const PolyMesh &m)
{
    std::vector<uint32_t> uses(m.edgeCount(), 0);
    for (uint32_t e : m.faceEdges)
        ++uses[e];
    std::vector<char> out(m.vertexCount(), 0);
    for (size_t e = 0; e < m.edgeCount(); ++e) {
        if (uses[e] == 1) {
            out[m.edges[e * 2]] = 1;
            out[m.edges[e * 2 + 1]] = 1;
        }
    }
    return out;
}

// The mesh cut along a plane, the part on the negative side gone: faces
// wholly there go, faces across the plane lose their corners there and
// gain one where each of their edges from a kept corner to a lost one
// crosses it, a new vertex even where the kept corner lies on the plane.
// The crossing vertices follow the old ones in the order of the kept
// vertices their edges start from, then of the lost ones: Robot2.mb's
// pCylinder3 has its vertices 48 and 49 just past the plane, and
// RubyJohnsonRobot2.fbx numbers the six crossings after the 66 vertices
// kept as (37, 48), (38, 49), (47, 48), (50, 49), (59, 48), (60, 49) in
// the input's numbering, 37, 38, 59 and 60 lying on the plane. The
// vertices left on no face go. side: each vertex's signed distance;
// within eps of the plane a vertex counts as on it and is kept.
PolyMesh cutAway(const PolyMesh &m, const std::vector<double> &side, double eps)
{
    const auto kept = [&](uint32_t v) { return side[v] >= -eps; };
    const auto faceKept = [&](size_t f) {
        for (uint32_t k = m.faceBegin(f); k < m.faceEnd(f); ++k) {
            if (side[m.faceVertices[k]] > eps)
                return true;
        }
        return false;
    };
    // (kept vertex, lost vertex, edge) of every edge of a kept face that
    // crosses, in the order the new vertices are numbered.
    std::vector<std::array<uint32_t, 3>> crossings;
    for (size_t f = 0; f < m.faceCount(); ++f) {
        if (!faceKept(f))
            continue;
        for (uint32_t k = m.faceBegin(f); k < m.faceEnd(f); ++k) {
            const uint32_t next = k + 1 < m.faceEnd(f) ? k + 1 : m.faceBegin(f);
            const uint32_t u = m.faceVertices[k], w = m.faceVertices[next];
            if (kept(u) != kept(w))
                crossings.push_back(kept(u) ? std::array<uint32_t, 3>{u, w, m.faceEdges[k]}
                                            : std::array<uint32_t, 3>{w, u, m.faceEdges[k]});
        }
    }
    std::sort(crossings.begin(), crossings.end());
    crossings.erase(std::unique(crossings.begin(), crossings.end()), crossings.end());
    std::vector<Vec3> points = pointsOf(m);
    std::vector<float> creases = m.vertexCreases;
    std::unordered_map<uint32_t, uint32_t> crossing; // edge -> its new vertex
    for (const auto &c : crossings) {
        if (!crossing.emplace(c[2], uint32_t(points.size())).second)
            continue;
        const double t = std::clamp(side[c[0]] / (side[c[0]] - side[c[1]]), 0.0, 1.0);
        points.push_back(points[c[0]] + (points[c[1]] - points[c[0]]) * t);
        if (!creases.empty())
            creases.push_back(0.0f);
    }
    FaceList faces;
    for (size_t f = 0; f < m.faceCount(); ++f) {
        if (!faceKept(f))
            continue;
        for (uint32_t k = m.faceBegin(f); k < m.faceEnd(f); ++k) {
            const uint32_t next = k + 1 < m.faceEnd(f) ? k + 1 : m.faceBegin(f);
            const uint32_t u = m.faceVertices[k], w = m.faceVertices[next];
            if (kept(u))
                faces.add(u, k);
            if (kept(u) != kept(w)) {
                const auto found = crossing.find(m.faceEdges[k]);
                if (found != crossing.end())
                    faces.add(found->second, None);
            }
        }
        faces.close();
    }
    return rebuild(m, points, creases, std::move(faces), hintsOf(m));
}

// polyMirror (Maya 2017 on): the mesh and its reflection in one. The
// plane is normal to world axis .a through .pc (the pivot .p where unset;
// the origin by default), taken into the mesh's space through .ix or .mp.
// With .cm the mesh is first cut along the plane and the part on the side
// the copy goes to is dropped; .ad 1 (the default) keeps the positive
// side and fills the negative one, as ruby-robot2's exported face counts
// show. The copies follow the
// originals: vertex n + i mirrors the i-th vertex not merged, face F + f
// mirrors face f walked the other way from the same first corner, edges
// in the order of the edges they mirror. With .mm 1 (the default) border
// vertices closer to their reflection than the threshold (.mt where .mtt
// is 1, else 0.001) are shared by both halves, moved onto the plane; with
// .mm 2 the border edges that close are joined to their reflections by
// faces instead; .mm 0 leaves the halves apart.
bool applyPolyMirror(const OperationInput &in, ShapeValue *out, std::string *why)
{
    const PolyMesh *input = firstMesh(in, why);
    if (!input)
        return false;
    const int axis = settingOf(in.node, "a", 0, 0, 2);
    const double sign = scalar(in.node, "ad", 1.0) != 0.0 ? 1.0 : -1.0;
    Vec3 centre = triple(in.node, "p", {0, 0, 0});
    centre = triple(in.node, "pc", centre);
    Mat4 world;
    if (!matrixValue(in.node, "ix", &world) && in.hasMeshMatrix)
        world = in.meshMatrix;
    bool invertible = true;
    const Mat4 toObject = world.inverted(&invertible);
    if (!invertible) {
        *why = "the mesh's matrix cannot be inverted";
        return false;
    }
    Vec3 flip{1, 1, 1};
    (axis == 0 ? flip.x : axis == 1 ? flip.y : flip.z) = -1.0;
    const Mat4 reflect = world * Mat4::translation(centre * -1.0) * Mat4::scaling(flip) * Mat4::translation(centre) * toObject;
    const auto side = [&](const Vec3 &p) {
        const Vec3 w = world.mapPoint(p) - centre;
        return (axis == 0 ? w.x : axis == 1 ? w.y : w.z) * sign;
    };
    PolyMesh m = *input;
    if (scalar(in.node, "cm", 0.0) != 0.0) {
        // Vertices a rounding error off the plane are on it: Robot2.mb's
        // half torus (polySurfaceShape20) has vertex 5 at x = -1.5e-8,
        // which Maya keeps, numbered as it was (RubyJohnsonRobot2.fbx).
        std::vector<double> sides(m.vertexCount());
        double extent = 0.0;
        for (size_t v = 0; v < sides.size(); ++v) {
            sides[v] = side(m.point(v));
            if (std::isfinite(sides[v]))
                extent = std::max(extent, std::fabs(sides[v]));
        }
        m = cutAway(m, sides, std::max(1e-9, extent * 1e-6));
    }
    const int mergeMode = settingOf(in.node, "mm", 1, 0, 2);
    const double threshold = scalar(in.node, "mtt", 0.0) != 0.0 ? std::max(0.0, scalar(in.node, "mt", 0.001)) : 0.001;
    const size_t n = m.vertexCount();
    std::vector<Vec3> points = pointsOf(m);
    std::vector<uint32_t> mirrorOf(n);
    const std::vector<char> border = borderVertices(m);
    // The threshold is a distance in world space: RubyJohnsonBoat.mb's
    // pSphere1 mirror (.mt 0.226 on a sphere scaled by 11) leaves the
    // border vertices 0.43 from their reflection in world space apart, as
    // the later steps merging them one by one show.
    const auto closeToReflection = [&](const Vec3 &p, const Vec3 &q) {
        return length(world.mapPoint(q) - world.mapPoint(p)) <= threshold;
    };
    points.reserve(n * 2);
    for (size_t v = 0; v < n; ++v) {
        const Vec3 p = points[v], q = reflect.mapPoint(p);
        if (mergeMode == 1 && border[v] && closeToReflection(p, q)) {
            points[v] = (p + q) * 0.5;
            mirrorOf[v] = uint32_t(v);
        } else {
            mirrorOf[v] = None;
        }
    }
    for (size_t v = 0; v < n; ++v) {
        if (mirrorOf[v] == None) {
            mirrorOf[v] = uint32_t(points.size());
            points.push_back(reflect.mapPoint(m.point(v)));
        }
    }
    std::vector<float> creases;
    if (!m.vertexCreases.empty()) {
        creases.assign(points.size(), 0.0f);
        for (size_t v = 0; v < n; ++v)
            creases[v] = creases[mirrorOf[v]] = m.vertexCreases[v];
    }
    FaceList faces = facesOf(m);
    for (size_t f = 0; f < m.faceCount(); ++f) {
        const uint32_t begin = m.faceBegin(f), end = m.faceEnd(f);
        faces.add(mirrorOf[m.faceVertices[begin]], begin);
        for (uint32_t k = end - 1; k > begin; --k)
            faces.add(mirrorOf[m.faceVertices[k]], k);
        faces.close();
    }
    if (mergeMode == 2) {
        // Border edges within the threshold of their reflection are joined
        // to it by a face, after the mirrored faces, in edge order.
        const EdgeFaces around = edgeFaces(m);
        const std::vector<uint32_t> faceOf = cornerFaces(m);
        for (size_t e = 0; e < m.edgeCount(); ++e) {
            if (around.offsets[e + 1] - around.offsets[e] != 1)
                continue;
            const uint32_t k = around.corners[around.offsets[e]], f = faceOf[k];
            const uint32_t a = m.faceVertices[k], b = m.faceVertices[k + 1 < m.faceEnd(f) ? k + 1 : m.faceBegin(f)];
            if (!closeToReflection(points[a], points[mirrorOf[a]]) || !closeToReflection(points[b], points[mirrorOf[b]]))
                continue;
            faces.add(b, None);
            faces.add(a, None);
            faces.add(mirrorOf[a], None);
            faces.add(mirrorOf[b], None);
            faces.close();
        }
    }
    std::vector<EdgeHint> hints = hintsOf(m);
    const std::vector<EdgeHint> mirrored = hintsOf(m, &mirrorOf);
    hints.insert(hints.end(), mirrored.begin(), mirrored.end());
    return finish(rebuild(m, points, creases, std::move(faces), hints), out, why);
}

// A run of border edges as the faces beside them walk it: vertices[i] to
// vertices[i + 1] is a border edge walked that way by its face; closed
// when the last vertex leads back to the first (not repeated).
struct BorderRun {
    std::vector<uint32_t> vertices;
    bool closed = false;
};

// The selected border edges cut into runs, each from the lowest selected
// edge not yet taken. False where the edges branch.
bool borderRuns(const PolyMesh &m, const std::vector<uint32_t> &edges, std::vector<BorderRun> *runs)
{
    const EdgeFaces around = edgeFaces(m);
    const std::vector<uint32_t> faceOf = cornerFaces(m);
    std::unordered_map<uint32_t, uint32_t> from, to; // start vertex -> edge, end vertex -> edge
    std::unordered_map<uint32_t, std::pair<uint32_t, uint32_t>> walk; // edge -> (start, end)
    for (uint32_t e : edges) {
        if (around.offsets[e + 1] - around.offsets[e] != 1)
            continue;
        const uint32_t k = around.corners[around.offsets[e]];
        const uint32_t f = faceOf[k];
        const uint32_t a = m.faceVertices[k], b = m.faceVertices[k + 1 < m.faceEnd(f) ? k + 1 : m.faceBegin(f)];
        if (!from.emplace(a, e).second || !to.emplace(b, e).second)
            return false;
        walk.emplace(e, std::make_pair(a, b));
    }
    std::unordered_map<uint32_t, char> taken;
    for (uint32_t e : edges) {
        if (!walk.count(e) || taken.count(e))
            continue;
        // Back up to the start of the run (or round a loop to e itself).
        uint32_t first = e;
        for (size_t steps = 0; steps < walk.size(); ++steps) {
            const auto before = to.find(walk[first].first);
            if (before == to.end())
                break;
            if (before->second == e) {
                first = e;
                break;
            }
            first = before->second;
        }
        BorderRun run;
        uint32_t current = first;
        run.vertices.push_back(walk[current].first);
        for (size_t steps = 0; steps <= walk.size(); ++steps) {
            taken.emplace(current, 1);
            const uint32_t end = walk[current].second;
            const auto next = from.find(end);
            if (next != from.end() && next->second == first) {
                run.closed = true;
                break;
            }
            run.vertices.push_back(end);
            if (next == from.end() || taken.count(next->second))
                break;
            current = next->second;
        }
        runs->push_back(std::move(run));
    }
    return true;
}

uint64_t sizeOfBridge(const OperationInput &in)
{
    const double divisions = std::clamp(scalar(in.node, "dv", 0.0), 0.0, 1000.0);
    return uint64_t(double(sizeOfFirstInput(in)) * (3.0 + divisions)) + 1024;
}

// polyBridgeEdge: faces joining two runs of border edges of .ics, with
// .dv rows of vertices between (straight lines between the runs). The
// first run walks the way its faces walk it, the second the other way, so
// the new faces face as their neighbours do; loops start at .sv1 and .sv2.
// New vertices follow the old ones row by row from the first run, new
// faces follow the old ones segment by segment along the first run, each
// segment's faces from the first run to the second.
bool applyPolyBridgeEdge(const OperationInput &in, ShapeValue *out, std::string *why)
{
    const PolyMesh *input = firstMesh(in, why);
    if (!input)
        return false;
    const PolyMesh &m = *input;
    const ComponentSelection selected = selectionOf(in, "ics", m);
    std::vector<BorderRun> runs;
    if (!borderRuns(m, selected.edges, &runs) || runs.size() != 2) {
        *why = "the edges are not two runs of border edges";
        return false;
    }
    const uint32_t sv1 = vertexSetting(in.node, "sv1", m.vertexCount());
    const uint32_t sv2 = vertexSetting(in.node, "sv2", m.vertexCount());
    const auto holds = [](const BorderRun &r, uint32_t v) {
        return std::find(r.vertices.begin(), r.vertices.end(), v) != r.vertices.end();
    };
    if (!holds(runs[0], sv1) && holds(runs[1], sv1))
        std::swap(runs[0], runs[1]);
    BorderRun &a = runs[0];
    BorderRun &b = runs[1];
    std::reverse(b.vertices.begin(), b.vertices.end());
    if (a.closed != b.closed || a.vertices.size() != b.vertices.size()) {
        *why = "the two runs differ in length";
        return false;
    }
    const auto startAt = [](BorderRun &r, uint32_t v) {
        const auto it = std::find(r.vertices.begin(), r.vertices.end(), v);
        if (r.closed && it != r.vertices.end())
            std::rotate(r.vertices.begin(), it, r.vertices.end());
    };
    startAt(a, sv1);
    startAt(b, sv2);
    const size_t count = a.vertices.size();
    const size_t segments = a.closed ? count : count - 1;
    const uint32_t divisions = uint32_t(std::clamp(scalar(in.node, "dv", 0.0), 0.0, 1000.0));
    if (uint64_t(count) * (divisions + 2) > MaxElements) {
        *why = "too many divisions";
        return false;
    }
    std::vector<Vec3> points = pointsOf(m);
    // rows[r][i]: row 0 the first run, the last row the second.
    std::vector<std::vector<uint32_t>> rows(divisions + 2);
    rows.front() = a.vertices;
    rows.back() = b.vertices;
    for (uint32_t r = 1; r <= divisions; ++r) {
        const double t = double(r) / (divisions + 1);
        for (size_t i = 0; i < count; ++i) {
            const Vec3 p = points[a.vertices[i]], q = points[b.vertices[i]];
            rows[r].push_back(uint32_t(points.size()));
            points.push_back(p + (q - p) * t);
        }
    }
    std::vector<float> creases = m.vertexCreases;
    if (!creases.empty())
        creases.resize(points.size(), 0.0f);
    FaceList faces = facesOf(m);
    for (size_t i = 0; i < segments; ++i) {
        const size_t j = (i + 1) % count;
        for (size_t r = 0; r + 1 < rows.size(); ++r) {
            faces.add(rows[r][j], None);
            faces.add(rows[r][i], None);
            faces.add(rows[r + 1][i], None);
            faces.add(rows[r + 1][j], None);
            faces.close();
        }
    }
    return finish(rebuild(m, points, creases, std::move(faces), hintsOf(m)), out, why);
}

// The numbers of a multi attribute in index order, each element's values
// at its own index (elements of stride numbers each), as far as count.
std::vector<double> multiNumbers(const SceneNode &node, const char *name, size_t stride, size_t count)
{
    std::vector<double> out;
    for (const auto &value : arrayValues(node, name)) {
        const uint64_t at = uint64_t(value.first) * stride;
        if (at >= count)
            break;
        const std::vector<double> &n = value.second->numbers;
        const size_t end = size_t(std::min<uint64_t>(count, at + n.size()));
        if (out.size() < end)
            out.resize(end, 0.0);
        std::copy(n.begin(), n.begin() + long(end - at), out.begin() + long(at));
    }
    return out;
}

uint64_t sizeOfCreateFace(const OperationInput &in)
{
    const double subdivisions = std::clamp(scalar(in.node, "s", 1.0), 1.0, 1000.0);
    uint64_t numbers = 0;
    for (const auto &value : arrayValues(in.node, "v"))
        numbers += value.second->numbers.size();
    return uint64_t(double(numbers / 3 + 1) * subdivisions * 64.0) + 1024;
}

// polyCreateFace: one face through the points of .v in order, its first
// loop (.l, the loop sizes; every point when unset); the later loops are
// holes, which a face here cannot have, so they are left out. With .s
// above 1 every edge is cut into that many, the new vertices numbered
// as the face walks past them.
bool applyPolyCreateFace(const OperationInput &in, ShapeValue *out, std::string *why)
{
    const size_t maxPoints = size_t(1) << 20;
    const std::vector<double> numbers = multiNumbers(in.node, "v", 3, maxPoints * 3);
    const std::vector<double> loops = multiNumbers(in.node, "l", 1, 1);
    size_t count = numbers.size() / 3;
    if (!loops.empty() && loops.front() >= 3.0 && loops.front() < double(count))
        count = size_t(loops.front());
    const size_t subdivisions = size_t(std::clamp(scalar(in.node, "s", 1.0), 1.0, 1000.0));
    if (count < 3 || count * subdivisions > maxPoints) {
        *why = count < 3 ? "fewer than three points" : "too many points";
        return false;
    }
    PolyMeshBuilder builder;
    std::vector<uint32_t> corners;
    for (size_t i = 0; i < count; ++i) {
        const Vec3 p{numbers[i * 3], numbers[i * 3 + 1], numbers[i * 3 + 2]};
        const size_t j = (i + 1) % count;
        const Vec3 q{numbers[j * 3], numbers[j * 3 + 1], numbers[j * 3 + 2]};
        if (!finite3(p)) {
            *why = "a point is not a number";
            return false;
        }
        for (size_t k = 0; k < subdivisions; ++k)
            corners.push_back(builder.addPoint(p + (q - p) * (double(k) / double(subdivisions))));
    }
    if (!builder.addFace(corners)) {
        *why = "the points make no face";
        return false;
    }
    return finish(builder.take(), out, why);
}

// The corner walking a border edge, or None.
uint32_t borderCornerOf(const PolyMesh &m, const EdgeFaces &around, uint32_t e)
{
    return e < m.edgeCount() && around.offsets[e + 1] - around.offsets[e] == 1 ? around.corners[around.offsets[e]] : None;
}

// polyMergeEdge: border edges .fe and .se become one, each end of the
// first joined to the end of the second that its faces meet there when
// both walk the same way round (so the merged faces agree). .mm places the
// joined vertices: 0 at the first edge, 1 (the default) halfway, 2 at the
// second. Joined vertices take the lower index.
bool applyPolyMergeEdge(const OperationInput &in, ShapeValue *out, std::string *why)
{
    const PolyMesh *input = firstMesh(in, why);
    if (!input)
        return false;
    const PolyMesh &m = *input;
    const double first = scalar(in.node, "fe", -1.0), second = scalar(in.node, "se", -1.0);
    const EdgeFaces around = edgeFaces(m);
    const std::vector<uint32_t> faceOf = cornerFaces(m);
    const uint32_t ka = first >= 0.0 && first < double(m.edgeCount()) ? borderCornerOf(m, around, uint32_t(first)) : None;
    const uint32_t kb = second >= 0.0 && second < double(m.edgeCount()) ? borderCornerOf(m, around, uint32_t(second)) : None;
    if (ka == None || kb == None || ka == kb) {
        *why = "the edges are not two border edges";
        return false;
    }
    const auto next = [&](uint32_t k) {
        const uint32_t f = faceOf[k];
        return m.faceVertices[k + 1 < m.faceEnd(f) ? k + 1 : m.faceBegin(f)];
    };
    // a0 -> a1 and b0 -> b1 as their faces walk them: a0 meets b1, a1 b0.
    const uint32_t a0 = m.faceVertices[ka], a1 = next(ka), b0 = m.faceVertices[kb], b1 = next(kb);
    const int mode = settingOf(in.node, "mm", 1, 0, 2);
    const double t = mode == 0 ? 0.0 : mode == 2 ? 1.0 : 0.5;
    std::vector<Vec3> points = pointsOf(m);
    const Vec3 p0 = points[a0] + (points[b1] - points[a0]) * t, p1 = points[a1] + (points[b0] - points[a1]) * t;
    std::vector<uint32_t> root(m.vertexCount());
    std::iota(root.begin(), root.end(), 0u);
    joinSets(root, a0, b1);
    joinSets(root, a1, b0);
    for (size_t v = 0; v < root.size(); ++v)
        root[v] = findRoot(root, uint32_t(v));
    points[root[a0]] = p0;
    points[root[a1]] = p1;
    return finish(rebuild(m, points, m.vertexCreases, facesOf(m, nullptr, &root), hintsOf(m, &root)), out, why);
}

} // namespace

void addTopologyOperations(std::vector<Operation> &table)
{
    table.push_back({"deleteComponent", "ig", "", applyDeleteComponent, sizeUpToTwice});
    table.push_back({"polyDelEdge", "ip", "", applyPolyDelEdge, sizeUpToTwice});
    table.push_back({"polyDelVertex", "ip", "", applyPolyDelVertex, sizeUpToTwice});
    table.push_back({"polyMergeVert", "ip", "", applyPolyMergeVert, sizeUpToTwice});
    table.push_back({"polyCollapseEdge", "ip", "", applyPolyCollapseEdge, sizeUpToTwice});
    table.push_back({"polySeparate", "ip", "", applyPolySeparate, sizeOfFirstMesh});
    table.push_back({"polyCloseBorder", "ip", "", applyPolyCloseBorder, sizeUpToTwice});
    table.push_back({"polyMirror", "ip", "", applyPolyMirror, sizeOfMirror});
    table.push_back({"polyBridgeEdge", "ip", "", applyPolyBridgeEdge, sizeOfBridge});
    table.push_back({"polyCreateFace", "", "", applyPolyCreateFace, sizeOfCreateFace});
    table.push_back({"polyMergeEdge", "ip", "", applyPolyMergeEdge, sizeUpToTwice});
}

} // namespace MayaPreview
