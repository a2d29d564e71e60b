/*
 * Turns text such as "vtx[0:3] f[*]" into component indices of one mesh. The text is first parsed
 * into ranges without regard to the mesh; the ranges are then gathered by kind, clipped to the
 * mesh's counts and expanded into ascending lists without repeats. Malformed or unknown items are
 * dropped silently, so bad text gives a smaller selection rather than an error, and empty text
 * selects nothing.
 */
#include "mayapreview/geometry/components.h"

#include "mayapreview/geometry/polymesh.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace MayaPreview
{

namespace
{

// Reads "N]", "N:M]" or "*]" at p; false when neither.
bool readRange(const char *&p, uint32_t *first, uint32_t *last)
{
    // A star has no upper bound until the mesh is known; expand() later cuts UINT32_MAX down to
    // the count.
    if (p[0] == '*' && p[1] == ']') {
        *first = 0;
        *last = UINT32_MAX;
        p += 2;
        return true;
    }
    char *end = nullptr;
    const long long a = std::strtoll(p, &end, 10);
    // strtoll saturates on overflow, so a number of too many digits fails the range test as well.
    if (end == p || a < 0 || a > UINT32_MAX)
        return false;
    long long b = a;
    if (*end == ':') {
        const char *q = end + 1;
        b = std::strtoll(q, &end, 10);
        if (end == q || b < a || b > UINT32_MAX)
            return false;
    }
    if (*end != ']')
        return false;
    *first = uint32_t(a);
    *last = uint32_t(b);
    // p moves only on success; after a failure the caller skips ahead to the next space itself.
    p = end + 1;
    return true;
}

// Ranges of one kind, clipped to the count and merged before they are
// expanded, so that a list naming every index many times over costs the
// count once.
class RangeSet
{
public:
    void add(uint32_t first, uint32_t last) { m_ranges.emplace_back(first, last); }
    std::vector<uint32_t> expand(size_t count)
    {
        std::vector<uint32_t> out;
        // With no components, count - 1 below would wrap round to a huge index.
        if (count == 0)
            return out;
        std::sort(m_ranges.begin(), m_ranges.end());
        uint64_t next = 0; // first index not yet out
        for (const auto &r : m_ranges) {
            // With count 8, ranges 4-9 and 2-5 sort to 2-5, 4-9: the first gives 2 to 5 and sets
            // next to 6, the second is cut to 7 and gives 6 and 7.
            const uint64_t top = std::min<uint64_t>(r.second, count - 1);
            for (uint64_t i = std::max<uint64_t>(r.first, next); i <= top; ++i)
                out.push_back(uint32_t(i));
            // A range lying inside an earlier one must not pull next back, or indices would come
            // out twice.
            next = std::max<uint64_t>(next, top + 1);
        }
        return out;
    }

private:
    std::vector<std::pair<uint32_t, uint32_t>> m_ranges;
};

} // namespace

std::vector<ComponentRange> parseComponentList(const std::string &text)
{
    struct Prefix {
        const char *name;
        ComponentKind kind;
    };
    static const Prefix prefixes[] = {{"vtxFace[", ComponentKind::VertexFace}, {"vtx[", ComponentKind::Vertex},
                                      {"map[", ComponentKind::UV},             {"e[", ComponentKind::Edge},
                                      {"f[", ComponentKind::Face},             {"edge[", ComponentKind::Edge},
                                      {"face[", ComponentKind::Face}};
    std::vector<ComponentRange> out;
    const char *p = text.c_str();
    while (*p) {
        while (*p == ' ' || *p == '.')
            ++p;
        if (!*p)
            break;
        const Prefix *match = nullptr;
        // Each name includes its bracket, so none is the beginning of another and the order of the
        // table does not matter.
        for (const Prefix &prefix : prefixes) {
            if (std::strncmp(p, prefix.name, std::strlen(prefix.name)) == 0) {
                match = &prefix;
                break;
            }
        }
        if (!match) {
            while (*p && *p != ' ')
                ++p;
            continue;
        }
        p += std::strlen(match->name);
        ComponentRange r;
        r.kind = match->kind;
        bool ok = readRange(p, &r.first, &r.last);
        if (ok && r.kind == ComponentKind::VertexFace) {
            uint32_t f = 0, g = 0;
            // "vtxFace[0:3][5]" means vertices 0 to 3 of face 5; without a readable second bracket
            // the item is dropped.
            ok = *p == '[' && (++p, readRange(p, &f, &g));
            r.face = f;
        }
        if (ok)
            out.push_back(r);
        while (*p && *p != ' ')
            ++p;
    }
    return out;
}

ComponentSelection selectComponents(const std::string &text, const PolyMesh &mesh)
{
    ComponentSelection s;
    RangeSet vertices, edges, faces, uvs;
    // UV indices refer to the first UV set, which stores two numbers per UV; without a set, no UV
    // is selected.
    const size_t uvCount = mesh.uvSets.empty() ? 0 : mesh.uvSets.front().uvs.size() / 2;
    size_t vertexFaceBudget = mesh.cornerCount();
    for (const ComponentRange &r : parseComponentList(text)) {
        switch (r.kind) {
        case ComponentKind::Vertex: vertices.add(r.first, r.last); break;
        case ComponentKind::Edge: edges.add(r.first, r.last); break;
        case ComponentKind::Face: faces.add(r.first, r.last); break;
        case ComponentKind::UV: uvs.add(r.first, r.last); break;
        case ComponentKind::VertexFace:
            // A corner is named by one vertex of one face: more items than
            // corners repeat themselves.
            for (uint64_t v = r.first; v <= r.last && v < mesh.vertexCount() && vertexFaceBudget > 0; ++v, --vertexFaceBudget) {
                if (r.face < mesh.faceCount())
                    s.vertexFaces.emplace_back(uint32_t(v), r.face);
            }
            break;
        }
    }
    // The clipping lets callers index the mesh's arrays with these lists unchecked, as
    // movedVertices does.
    s.vertices = vertices.expand(mesh.vertexCount());
    s.edges = edges.expand(mesh.edgeCount());
    s.faces = faces.expand(mesh.faceCount());
    s.uvs = uvs.expand(uvCount);
    // These pairs bypass RangeSet, so repeats are removed here; unique drops only neighbouring
    // equals and needs the sort first.
    std::sort(s.vertexFaces.begin(), s.vertexFaces.end());
    s.vertexFaces.erase(std::unique(s.vertexFaces.begin(), s.vertexFaces.end()), s.vertexFaces.end());
    return s;
}

std::vector<char> maskOf(const std::vector<uint32_t> &indices, size_t count)
{
    std::vector<char> mask(count, 0);
    for (uint32_t i : indices) {
        // Indices past the end are ignored rather than written outside the mask.
        if (i < count)
            mask[i] = 1;
    }
    return mask;
}

} // namespace MayaPreview
