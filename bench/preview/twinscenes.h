/*
    One generated scene of many inline meshes, written both ways: Maya
    binary (FOR8) and Maya ASCII, with the same content in each, so that the
    two readers and everything after them can be compared.
*/
#ifndef BENCH_PREVIEW_TWINSCENES_H
#define BENCH_PREVIEW_TWINSCENES_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace TwinScenes
{

// FOR8 chunks as Maya writes them: id, 4 pad bytes, 64-bit size, leaves
// padded to 8 bytes, groups not padded.
class Writer
{
public:
    // Appends to a string owned by the caller, which must outlive the Writer.
    explicit Writer(std::string *out)
        : m_out(out)
    {
    }

    // Returns the chunk's offset for endGroup. An offset, not a pointer, because the string may
    // move as it grows. The size is written as 0 and filled in at the end, when it is known.
    size_t beginGroup(const char *id, const char *type)
    {
        const size_t at = m_out->size();
        header(id, 0);
        m_out->append(type, 4);
        return at;
    }

    // The size leaves out the 16-byte header but counts the 4-byte type, so an empty group has
    // size 4. It is measured to the end of the string, so groups must be closed innermost first
    // and before anything that follows them is written.
    void endGroup(size_t at)
    {
        putSizeAt(at + 8, m_out->size() - at - 16);
    }

    size_t beginLeaf(const char *id)
    {
        const size_t at = m_out->size();
        header(id, 0);
        return at;
    }

    // The size is set before padding and leaves it out, while the group around it counts it. The
    // VERS leaf has 4 bytes of data, so size 4 and 4 zeros after it, and its HEAD group comes to 4
    // + 16 + 8 = 28. The outer % 8 keeps a full multiple of 8 from getting 8 more.
    void endLeaf(size_t at)
    {
        const size_t size = m_out->size() - at - 16;
        putSizeAt(at + 8, size);
        m_out->append((8 - size % 8) % 8, '\0');
    }

    void bytes(const char *data, size_t n) { m_out->append(data, n); }
    // Written with its terminating zero, which marks where the string ends, as no length goes
    // before it.
    void text(const std::string &s) { m_out->append(s.c_str(), s.size() + 1); }
    void u8(uint8_t v) { m_out->push_back(char(v)); }

    // Highest byte first, whatever the machine's own order: 0x12345678 becomes 12 34 56 78. f32
    // and f64 go through here, so 1.0f becomes 3f 80 00 00.
    void u32(uint32_t v)
    {
        const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
        m_out->append(b, 4);
    }

    void f32(float f)
    {
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        u32(bits);
    }

    void f64(double d)
    {
        uint64_t bits;
        std::memcpy(&bits, &d, 8);
        u32(uint32_t(bits >> 32));
        u32(uint32_t(bits));
    }

private:
    void header(const char *id, uint64_t size)
    {
        m_out->append(id, 4);
        // The length is given because the literal contains zero bytes, at which append would
        // otherwise stop.
        m_out->append("\x4f\x7f\0\0", 4);
        for (int shift = 56; shift >= 0; shift -= 8)
            m_out->push_back(char(size >> shift));
    }

    void putSizeAt(size_t at, uint64_t size)
    {
        for (int i = 0; i < 8; ++i)
            (*m_out)[at + size_t(i)] = char(size >> (56 - 8 * i));
    }

    std::string *m_out;
};

// The mesh both writers take their numbers from, which is what keeps the two files equal. points
// has three numbers a vertex, edges two vertex numbers an edge, and faces four edge numbers a
// quad. The size must be at least 1, since it is divided by.
struct Grid {
    int n;
    std::vector<float> points;
    std::vector<int> edges;
    std::vector<std::vector<int>> faces;

    explicit Grid(int size, int seed)
        : n(size)
    {
        const int v = n + 1;
        for (int j = 0; j < v; ++j) {
            for (int i = 0; i < v; ++i) {
                points.push_back(float(i) / float(n) - 0.5f);
                points.push_back(float(j) / float(n) - 0.5f);
                // The height runs from 0 to about 0.0094 and the seed shifts its pattern, so that
                // neighbouring meshes differ; it repeats every 17 seeds.
                points.push_back(0.01f * float((i * 7 + j * 13 + seed) % 17) / 17.0f);
            }
        }
        for (int j = 0; j < v; ++j) {
            for (int i = 0; i < n; ++i)
                edges.insert(edges.end(), {j * v + i, j * v + i + 1});
        }
        for (int j = 0; j < n; ++j) {
            for (int i = 0; i < v; ++i)
                edges.insert(edges.end(), {j * v + i, (j + 1) * v + i});
        }
        // Horizontal edges come first, so vertical ones are numbered from here: 6 for n = 2, with
        // 3 rows of 2.
        const int horizontal = v * n;
        for (int j = 0; j < n; ++j) {
            for (int i = 0; i < n; ++i) {
                const int bottom = j * n + i, top = (j + 1) * n + i, left = horizontal + j * v + i;
                // Goes round the quad, with ~e for an edge walked backwards; a minus sign could
                // not mark edge 0. For n = 2 the first face is {0, 7, -3, -7}: vertices 0 to 1, 1
                // to 4, then edge 2 from 4 to 3 and edge 6 from 3 to 0.
                faces.push_back({bottom, left + 1, ~top, ~left});
            }
        }
    }
};

inline void appendNumber(std::string &s, const char *format, double v)
{
    // Large enough for the longest "%.17g" result, 24 characters and the terminating zero.
    char buffer[32];
    const int n = std::snprintf(buffer, sizeof(buffer), format, v);
    s.append(buffer, size_t(n));
}

// Hard edges carry bit 31 on their first vertex, the binary form of the
// third .ed value 0 in ASCII; soft ones carry neither.
inline void writeBinaryMesh(Writer &w, const std::string &name, const Grid &g, double x, double y, bool soft)
{
    size_t node = w.beginGroup("FOR8", "XFRM");
    size_t leaf = w.beginLeaf("CREA");
    w.u8(0x8c);
    w.text(name);
    w.bytes("0123456789abcdef", 16);
    w.endLeaf(leaf);
    leaf = w.beginLeaf("DBL3");
    w.text("t");
    w.u8(0x20);
    w.f64(x);
    w.f64(y);
    w.f64(0);
    w.endLeaf(leaf);
    w.endGroup(node);

    node = w.beginGroup("FOR8", "DMSH");
    leaf = w.beginLeaf("CREA");
    w.u8(0x04);
    w.text(name + "Shape");
    w.text(name);
    w.bytes("0123456789abcdef", 16);
    w.endLeaf(leaf);
    leaf = w.beginLeaf("MESH");
    w.text("o");
    w.u8(0x20);
    // Counts numbers, not vertices, and the edge count below works the same way: n = 2 gives 27
    // and 24, where the ASCII form says 9 and 12.
    w.u32(uint32_t(g.points.size()));
    for (float p : g.points)
        w.f32(p);
    w.u32(uint32_t(g.edges.size()));
    for (size_t i = 0; i < g.edges.size(); ++i)
        w.u32(uint32_t(g.edges[i]) | (i % 2 == 0 && !soft ? 0x80000000u : 0u));
    size_t faceEdges = 0;
    for (const auto &f : g.faces)
        faceEdges += f.size();
    w.u32(uint32_t(faceEdges));
    for (const auto &f : g.faces) {
        for (size_t k = 0; k < f.size(); ++k) {
            // Bit 31 marks an edge walked backwards and 0x60000000 the last edge of a face, the
            // only sign of where it ends, as no length per face is written. {0, 7, -3, -7} becomes
            // 0, 7, 0x80000002, 0xe0000006. Edge numbers must stay below 0x20000000 to keep clear
            // of these bits.
            uint32_t word = f[k] < 0 ? (uint32_t(~f[k]) | 0x80000000u) : uint32_t(f[k]);
            if (k + 1 == f.size())
                word |= 0x60000000u;
            w.u32(word);
        }
    }
    w.u32(0);
    w.u32(0);
    w.u32(0);
    for (int i = 0; i < 5; ++i)
        w.u32(0);
    w.endLeaf(leaf);
    w.endGroup(node);
}

inline void writeAsciiMesh(std::string &s, const std::string &name, const Grid &g, double x, double y, bool soft)
{
    s += "createNode transform -n \"" + name + "\";\n\tsetAttr \".t\" -type \"double3\" ";
    // 17 digits bring a double back exactly, as the 9 used for the points do a float, so the ASCII
    // scene holds the same values as the binary one.
    appendNumber(s, "%.17g", x);
    s += ' ';
    appendNumber(s, "%.17g", y);
    s += " 0 ;\ncreateNode mesh -n \"" + name + "Shape\" -p \"" + name + "\";\n";
    const size_t vertices = g.points.size() / 3;
    s += "\tsetAttr -s " + std::to_string(vertices) + " \".vt[0:" + std::to_string(vertices - 1) + "]\"";
    for (size_t i = 0; i < g.points.size(); ++i) {
        s += ' ';
        appendNumber(s, "%.9g", double(g.points[i]));
        // A line break after every four vertices, and below after every eight edges, where i moves
        // in steps of 2.
        if (i % 12 == 11)
            s += "\n\t\t";
    }
    const size_t edges = g.edges.size() / 2;
    s += ";\n\tsetAttr -s " + std::to_string(edges) + " \".ed[0:" + std::to_string(edges - 1) + "]\"";
    for (size_t i = 0; i < g.edges.size(); i += 2) {
        s += ' ' + std::to_string(g.edges[i]) + ' ' + std::to_string(g.edges[i + 1]) + (soft ? " 1" : " 0");
        if (i % 16 == 14)
            s += "\n\t\t";
    }
    size_t faceEdges = 0;
    for (const auto &f : g.faces)
        faceEdges += f.size();
    s += ";\n\tsetAttr -s " + std::to_string(g.faces.size()) + " -ch " + std::to_string(faceEdges) + " \".fc[0:"
        + std::to_string(g.faces.size() - 1) + "]\" -type \"polyFaces\"";
    for (const auto &f : g.faces) {
        s += "\n\t\tf " + std::to_string(f.size());
        // The negative numbers go out as they are, since ~e equals -e - 1: edge 2 walked backwards
        // is written as -3.
        for (int e : f)
            s += ' ' + std::to_string(e);
    }
    s += ";\n";
}

struct Scenes {
    std::string binary;
    std::string ascii;
};

// meshes grids of n x n quads, all edges soft or all hard.
inline Scenes generate(int meshes, int n, bool soft)
{
    // Both texts are built in full in memory, mesh by mesh, from the same Grid, name and position.
    Scenes scenes;
    Writer w(&scenes.binary);
    const size_t top = w.beginGroup("FOR8", "Maya");
    size_t head = w.beginGroup("FOR8", "HEAD");
    size_t leaf = w.beginLeaf("VERS");
    w.bytes("2024", 4);
    w.endLeaf(leaf);
    w.endGroup(head);
    scenes.ascii = "//Maya ASCII 2024 scene\nrequires maya \"2024\";\ncurrentUnit -l centimeter -a degree -t film;\n";
    // Lays the meshes out in a near square: 5400 give 73 columns. With grids one unit wide, a step
    // of 1.1 leaves a gap of 0.1; mesh 100 is in column 27, row 1, at x = 29.7, y = 1.1.
    const int columns = std::max(1, int(std::sqrt(double(meshes))));
    for (int m = 0; m < meshes; ++m) {
        const Grid g(n, m);
        const std::string name = "grid" + std::to_string(m);
        const double x = 1.1 * (m % columns), y = 1.1 * (m / columns);
        writeBinaryMesh(w, name, g, x, y, soft);
        writeAsciiMesh(scenes.ascii, name, g, x, y, soft);
    }
    // The connections follow after the last mesh in both files, so the shapes they name have
    // already been created.
    const size_t list = w.beginGroup("LIS8", "CONS");
    const size_t form = w.beginGroup("FOR8", "CONN");
    for (int m = 0; m < meshes; ++m) {
        const std::string shape = "grid" + std::to_string(m) + "Shape";
        leaf = w.beginLeaf("CWFL");
        w.u8(1);
        w.text(shape + ".iog");
        w.text(":initialShadingGroup.dsm");
        w.endLeaf(leaf);
        scenes.ascii += "connectAttr \"" + shape + ".iog\" \":initialShadingGroup.dsm\" -na;\n";
    }
    // Closed from the inside out, as each size runs to the current end of the string.
    w.endGroup(form);
    w.endGroup(list);
    w.endGroup(top);
    return scenes;
}

} // namespace TwinScenes

#endif
