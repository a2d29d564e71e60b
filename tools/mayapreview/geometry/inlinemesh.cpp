/*
 * Turns mesh data whose faces are lists of signed edge numbers into a PolyMesh with explicit
 * corner vertices, and estimates how many bytes such a mesh takes. Points are filled and tweaked
 * first, because the builder takes its vertex count from the output mesh. Edges are then copied at
 * their old numbers, while faces that fail a consistency check are dropped and the rest packed
 * together. Faces go through two parallel passes, one to count and one to copy, so each run knows
 * where to write without locks and the result doesn't depend on the thread count.
 */
#include "mayapreview/geometry/inlinemesh.h"

#include "mayapreview/math/parallel.h"

#include <algorithm>
#include <cmath>

namespace MayaPreview
{

// Adds up element counts, not capacities, without building anything. A cube with 8 points, 12
// edges and 6 quads, and no normals, creases or sets, gives 96 + 96 + 12 + 28 + 192 = 424 bytes.
uint64_t inlineMeshBytes(const MeshData &d)
{
    uint64_t bytes = d.points.size() * sizeof(float) + d.edges.size() * sizeof(uint32_t) + d.edges.size() / 2
        + d.faceStarts.size() * sizeof(uint32_t) + d.faceEdges.size() * 2 * sizeof(uint32_t)
        + d.normals.size() * sizeof(float) + (d.edgeCreases.size() + d.vertexCreases.size()) * sizeof(float);
    // Corner indices are counted from faceEdges, since the built mesh holds one per corner however
    // long the set's own list is.
    for (const MeshUVSet &set : d.uvSets)
        bytes += set.uvs.size() * sizeof(float) + d.faceEdges.size() * sizeof(int32_t) + set.name.size();
    for (const MeshColorSet &set : d.colorSets)
        bytes += set.colors.size() * sizeof(float) + d.faceEdges.size() * sizeof(int32_t) + set.name.size();
    return bytes;
}

// Adds offsets float by float, so the shorter array sets the limit and surplus tweaks are ignored.
// A non-finite offset leaves just that one coordinate as it was.
void applyTweaks(const std::vector<float> &tweaks, PolyMesh *mesh)
{
    const size_t n = std::min(mesh->points.size(), tweaks.size());
    for (size_t i = 0; i < n; ++i) {
        if (std::isfinite(tweaks[i]))
            mesh->points[i] += tweaks[i];
    }
}

namespace
{

// Faces are checked and copied in runs of FacesPerRun, edges in runs of
// this many.
const size_t EdgesPerRun = 65536;

// Rounds up, so 65537 edges make two runs and zero edges make none.
size_t runsOf(size_t count, size_t perRun)
{
    return (count + perRun - 1) / perRun;
}

// Whether every edge of face f exists, joins two vertices that exist and
// meets the next edge at a vertex: the corners of [begin, end).
bool faceHolds(const MeshData &d, size_t f, size_t vertexCount, uint32_t *begin, uint32_t *end)
{
    *begin = d.faceStarts[f];
    *end = std::min<uint32_t>(d.faceStarts[f + 1], uint32_t(d.faceEdges.size()));
    // Also rejects a start past the clamped end, so the unsigned end - begin taken by callers
    // can't wrap.
    if (*end < *begin + 3)
        return false;
    const size_t edgeCount = d.edges.size() / 2;
    const auto edgeValid = [&](size_t e) {
        const int32_t a = d.edges[e * 2], b = d.edges[e * 2 + 1];
        return a >= 0 && b >= 0 && size_t(a) < vertexCount && size_t(b) < vertexCount && a != b;
    };
    // A negative entry ~e means edge e walked backwards, so -1 is edge 0 reversed. With edges
    // (0,1), (1,2), (0,2), the face 0, 1, -3 holds: it walks 0 to 1, 1 to 2, then edge 2 from 2
    // back to 0, where the last corner wraps to the first.
    for (uint32_t k = *begin; k < *end; ++k) {
        const int32_t e = d.faceEdges[k];
        const size_t edge = e >= 0 ? size_t(e) : size_t(~e);
        const int32_t e2 = d.faceEdges[k + 1 < *end ? k + 1 : *begin];
        const size_t next = e2 >= 0 ? size_t(e2) : size_t(~e2);
        // The range tests must come first, as they guard the reads of d.edges that follow.
        if (!(edge < edgeCount && next < edgeCount && edgeValid(edge) && edgeValid(next)
              && d.edges[2 * edge + (e >= 0 ? 1 : 0)] == d.edges[2 * next + (e2 >= 0 ? 0 : 1)]))
            return false;
    }
    return true;
}

// Everything but the points, which out holds already, tweaked.
void buildFromInline(const MeshData &d, int threads, PolyMesh *out)
{
    PolyMesh &m = *out;
    const size_t vertexCount = m.vertexCount();
    const size_t edgeCount = d.edges.size() / 2;
    m.edges.resize(edgeCount * 2);
    m.edgeSoft.resize(edgeCount, 0);
    parallelFor(runsOf(edgeCount, EdgesPerRun), threads, [&](int, size_t r) {
        for (size_t e = r * EdgesPerRun; e < std::min(edgeCount, (r + 1) * EdgesPerRun); ++e) {
            const int32_t a = d.edges[e * 2], b = d.edges[e * 2 + 1];
            // One bad end zeroes both, giving the edge (0, 0).
            const bool valid = a >= 0 && b >= 0 && size_t(a) < vertexCount && size_t(b) < vertexCount;
            // An edge naming a vertex that does not exist stays as a number, so
            // that the edges after it keep theirs; no face may use it.
            m.edges[e * 2] = valid ? uint32_t(a) : 0;
            m.edges[e * 2 + 1] = valid ? uint32_t(b) : 0;
            m.edgeSoft[e] = e < d.edgeSoft.size() ? d.edgeSoft[e] : 0;
        }
    });
    // Files list creased components only: the rest are not creased, and a
    // crease of a component the mesh lacks is dropped.
    if (!d.edgeCreases.empty()) {
        // Surplus creases are cut here, then the resize pads a short list with zeros to one value
        // per edge.
        m.edgeCreases.assign(d.edgeCreases.begin(), d.edgeCreases.begin() + long(std::min(edgeCount, d.edgeCreases.size())));
        m.edgeCreases.resize(edgeCount, 0.0f);
    }
    if (!d.vertexCreases.empty()) {
        m.vertexCreases.assign(d.vertexCreases.begin(),
                               d.vertexCreases.begin() + long(std::min(vertexCount, d.vertexCreases.size())));
        m.vertexCreases.resize(vertexCount, 0.0f);
    }

    // Normals are kept only if there is one for every source corner; a shorter array is ignored as
    // a whole, which keeps the copy below in bounds.
    const bool locked = d.normals.size() >= d.faceEdges.size() * 3 && !d.faceEdges.empty();
    m.uvSets.resize(d.uvSets.size());
    for (size_t s = 0; s < d.uvSets.size(); ++s) {
        m.uvSets[s].name = d.uvSets[s].name;
        m.uvSets[s].uvs = d.uvSets[s].uvs;
        // Drops a trailing odd float so that the array holds whole UV pairs.
        m.uvSets[s].uvs.resize(m.uvSets[s].uvs.size() / 2 * 2);
    }
    // Colours as RGB: an alpha-only set keeps none.
    m.colorSets.resize(d.colorSets.size());
    for (size_t s = 0; s < d.colorSets.size(); ++s) {
        const MeshColorSet &in = d.colorSets[s];
        ColorSet &out = m.colorSets[s];
        out.name = in.name;
        if (in.channels < 3)
            continue;
        // Rounds down to whole colours: 10 floats in 4 channels give 2 colours, and the last 2
        // floats are ignored.
        const size_t count = in.colors.size() / size_t(in.channels);
        out.colors.reserve(count * 3);
        for (size_t i = 0; i < count; ++i)
            out.colors.insert(out.colors.end(), in.colors.begin() + long(i * size_t(in.channels)),
                              in.colors.begin() + long(i * size_t(in.channels) + 3));
    }
    // The faces that hold are counted run by run, then copied where their
    // run's first face and corner fall.
    const size_t faces = d.faceStarts.empty() ? 0 : d.faceStarts.size() - 1;
    const size_t runs = runsOf(faces, FacesPerRun);
    // Each run stores its counts one slot up, so the running sum turns them into start offsets.
    // Runs holding 3, 0 and 2 faces give 0, 3, 3, 5, the last entry being the total.
    std::vector<size_t> firstFace(runs + 1, 0), firstCorner(runs + 1, 0);
    parallelFor(runs, threads, [&](int, size_t r) {
        size_t held = 0, corners = 0;
        for (size_t f = r * FacesPerRun; f < std::min(faces, (r + 1) * FacesPerRun); ++f) {
            uint32_t begin = 0, end = 0;
            if (!faceHolds(d, f, vertexCount, &begin, &end))
                continue;
            ++held;
            corners += end - begin;
        }
        firstFace[r + 1] = held;
        firstCorner[r + 1] = corners;
    });
    for (size_t r = 0; r < runs; ++r) {
        firstFace[r + 1] += firstFace[r];
        firstCorner[r + 1] += firstCorner[r];
    }
    const size_t corners = firstCorner[runs];
    // All arrays get their final size before the second pass, because the threads write into them
    // at once and a resize there would move the storage.
    m.faceVertices.resize(corners);
    m.faceEdges.resize(corners);
    m.faceStarts.resize(firstFace[runs] + 1);
    if (locked)
        m.cornerNormals.resize(corners * 3);
    for (UVSet &set : m.uvSets)
        set.cornerUVs.resize(corners);
    for (ColorSet &set : m.colorSets)
        set.cornerColors.resize(corners);
    parallelFor(runs, threads, [&](int, size_t r) {
        size_t face = firstFace[r], corner = firstCorner[r];
        for (size_t f = r * FacesPerRun; f < std::min(faces, (r + 1) * FacesPerRun); ++f) {
            uint32_t begin = 0, end = 0;
            // Must be the same test as in the counting pass, or runs would write outside their
            // share.
            if (!faceHolds(d, f, vertexCount, &begin, &end))
                continue;
            for (uint32_t k = begin; k < end; ++k, ++corner) {
                const int32_t e = d.faceEdges[k];
                const size_t edge = e >= 0 ? size_t(e) : size_t(~e);
                // The corner's vertex is the one where the edge is entered: its first end when
                // walked forwards, its second when reversed.
                m.faceVertices[corner] = uint32_t(d.edges[2 * edge + (e >= 0 ? 0 : 1)]);
                m.faceEdges[corner] = uint32_t(edge);
                if (locked)
                    std::copy(d.normals.begin() + long(k) * 3, d.normals.begin() + long(k) * 3 + 3,
                              m.cornerNormals.begin() + long(corner) * 3);
                for (size_t s = 0; s < d.uvSets.size(); ++s) {
                    const std::vector<int32_t> &uv = d.uvSets[s].cornerUVs;
                    // Source arrays are indexed by k and output arrays by corner; the two drift
                    // apart once a face has been dropped. A missing or out-of-range index becomes
                    // -1.
                    const int32_t i = k < uv.size() ? uv[k] : -1;
                    m.uvSets[s].cornerUVs[corner] = i >= 0 && size_t(i) < m.uvSets[s].uvs.size() / 2 ? i : -1;
                }
                for (size_t s = 0; s < d.colorSets.size(); ++s) {
                    const std::vector<int32_t> &color = d.colorSets[s].cornerColors;
                    const int32_t i = k < color.size() ? color[k] : -1;
                    m.colorSets[s].cornerColors[corner] =
                        i >= 0 && size_t(i) < m.colorSets[s].colors.size() / 3 ? i : -1;
                }
            }
            // Writes the end of this face, which is also the start of the next. Slot 0 keeps its
            // zero from the resize, and no two runs write the same slot.
            m.faceStarts[++face] = uint32_t(corner);
        }
    });
}

} // namespace

// Copies the points and leaves d unchanged.
PolyMesh polyMeshFromInline(const MeshData &d, int threads)
{
    PolyMesh m;
    m.points = d.points;
    applyTweaks(d.tweaks, &m);
    buildFromInline(d, threads, &m);
    return m;
}

// Takes over the point storage instead of copying it, and leaves d empty for the caller. The other
// arrays are still read during the build, so d is reset only afterwards.
PolyMesh polyMeshFromInline(MeshData &&d, int threads)
{
    PolyMesh m;
    m.points = std::move(d.points);
    applyTweaks(d.tweaks, &m);
    d.points.clear();
    buildFromInline(d, threads, &m);
    d = MeshData();
    return m;
}

} // namespace MayaPreview
