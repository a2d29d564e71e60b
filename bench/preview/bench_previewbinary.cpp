// Reading speed and memory of the preview renderer's binary reader against
// its ASCII reader, on one generated scene of many inline meshes written both
// ways: Maya binary (FOR8, about 100 MB by default) and Maya ASCII.

#include "mayapreview/ascii/mayaasciiparser.h"
#include "mayapreview/binary/mayabinaryreader.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

using namespace MayaPreview;

// Heap accounting: every allocation carries its size in front, so the peak
// a reader reaches above what was live before it is known exactly.
namespace
{
size_t g_live = 0;
size_t g_peak = 0;
const size_t Header = 16;
} // namespace

void *operator new(size_t size)
{
    void *p = std::malloc(size + Header);
    if (!p)
        throw std::bad_alloc();
    *static_cast<size_t *>(p) = size;
    g_live += size;
    g_peak = std::max(g_peak, g_live);
    return static_cast<char *>(p) + Header;
}

void operator delete(void *p) noexcept
{
    if (!p)
        return;
    char *block = static_cast<char *>(p) - Header;
    g_live -= *reinterpret_cast<size_t *>(block);
    std::free(block);
}

void operator delete(void *p, size_t) noexcept
{
    operator delete(p);
}

namespace
{

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// FOR8 chunks as Maya writes them: id, 4 pad bytes, 64-bit size, leaves
// padded to 8 bytes, groups not padded.
class Writer
{
public:
    explicit Writer(std::string *out)
        : m_out(out)
    {
    }

    size_t beginGroup(const char *id, const char *type)
    {
        const size_t at = m_out->size();
        header(id, 0);
        m_out->append(type, 4);
        return at;
    }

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

    void endLeaf(size_t at)
    {
        const size_t size = m_out->size() - at - 16;
        putSizeAt(at + 8, size);
        m_out->append((8 - size % 8) % 8, '\0');
    }

    void bytes(const char *data, size_t n) { m_out->append(data, n); }
    void text(const std::string &s) { m_out->append(s.c_str(), s.size() + 1); }
    void u8(uint8_t v) { m_out->push_back(char(v)); }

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
        const int horizontal = v * n;
        for (int j = 0; j < n; ++j) {
            for (int i = 0; i < n; ++i) {
                const int bottom = j * n + i, top = (j + 1) * n + i, left = horizontal + j * v + i;
                faces.push_back({bottom, left + 1, ~top, ~left});
            }
        }
    }
};

void appendNumber(std::string &s, const char *format, double v)
{
    char buffer[32];
    const int n = std::snprintf(buffer, sizeof(buffer), format, v);
    s.append(buffer, size_t(n));
}

void writeBinaryMesh(Writer &w, const std::string &name, const Grid &g, double x, double y)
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
    w.u32(uint32_t(g.points.size()));
    for (float p : g.points)
        w.f32(p);
    w.u32(uint32_t(g.edges.size()));
    for (int e : g.edges)
        w.u32(uint32_t(e));
    size_t faceEdges = 0;
    for (const auto &f : g.faces)
        faceEdges += f.size();
    w.u32(uint32_t(faceEdges));
    for (const auto &f : g.faces) {
        for (size_t k = 0; k < f.size(); ++k) {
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

void writeAsciiMesh(std::string &s, const std::string &name, const Grid &g, double x, double y)
{
    s += "createNode transform -n \"" + name + "\";\n\tsetAttr \".t\" -type \"double3\" ";
    appendNumber(s, "%.17g", x);
    s += ' ';
    appendNumber(s, "%.17g", y);
    s += " 0 ;\ncreateNode mesh -n \"" + name + "Shape\" -p \"" + name + "\";\n";
    const size_t vertices = g.points.size() / 3;
    s += "\tsetAttr -s " + std::to_string(vertices) + " \".vt[0:" + std::to_string(vertices - 1) + "]\"";
    for (size_t i = 0; i < g.points.size(); ++i) {
        s += ' ';
        appendNumber(s, "%.9g", double(g.points[i]));
        if (i % 12 == 11)
            s += "\n\t\t";
    }
    const size_t edges = g.edges.size() / 2;
    s += ";\n\tsetAttr -s " + std::to_string(edges) + " \".ed[0:" + std::to_string(edges - 1) + "]\"";
    for (size_t i = 0; i < g.edges.size(); i += 2) {
        s += ' ' + std::to_string(g.edges[i]) + ' ' + std::to_string(g.edges[i + 1]) + " 0";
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
        for (int e : f)
            s += ' ' + std::to_string(e);
    }
    s += ";\n";
}

struct Scenes {
    std::string binary;
    std::string ascii;
};

Scenes generate(int meshes, int n)
{
    Scenes scenes;
    Writer w(&scenes.binary);
    const size_t top = w.beginGroup("FOR8", "Maya");
    size_t head = w.beginGroup("FOR8", "HEAD");
    size_t leaf = w.beginLeaf("VERS");
    w.bytes("2024", 4);
    w.endLeaf(leaf);
    w.endGroup(head);
    scenes.ascii = "//Maya ASCII 2024 scene\nrequires maya \"2024\";\ncurrentUnit -l centimeter -a degree -t film;\n";
    const int columns = std::max(1, int(std::sqrt(double(meshes))));
    for (int m = 0; m < meshes; ++m) {
        const Grid g(n, m);
        const std::string name = "grid" + std::to_string(m);
        const double x = 1.1 * (m % columns), y = 1.1 * (m / columns);
        writeBinaryMesh(w, name, g, x, y);
        writeAsciiMesh(scenes.ascii, name, g, x, y);
    }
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
    w.endGroup(form);
    w.endGroup(list);
    w.endGroup(top);
    return scenes;
}

struct Measure {
    double seconds = 1e30;
    size_t peakBytes = 0;
    size_t nodes = 0;
    size_t points = 0;
};

template<typename Parse>
bool measure(const std::string &bytes, int rounds, Parse parse, Measure *out)
{
    for (int round = 0; round < rounds; ++round) {
        const size_t before = g_live;
        g_peak = g_live;
        MayaScene scene;
        std::string error;
        const Clock::time_point start = Clock::now();
        if (!parse(bytes.data(), bytes.size(), &scene, &error)) {
            std::fprintf(stderr, "parse failed: %s\n", error.c_str());
            return false;
        }
        out->seconds = std::min(out->seconds, secondsSince(start));
        out->peakBytes = std::max(out->peakBytes, g_peak - before);
        out->nodes = scene.nodes.size();
        out->points = 0;
        for (const SceneNode &n : scene.nodes)
            out->points += n.mesh ? n.mesh->points.size() : 0;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    const int meshes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5400;
    const int n = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    std::printf("generating %d meshes of %d x %d quads, both ways ...\n", meshes, n, n);
    const Scenes scenes = generate(meshes, n);
    const double binaryMB = double(scenes.binary.size()) / 1e6, asciiMB = double(scenes.ascii.size()) / 1e6;
    std::printf("scene: %.1f MB as Maya binary, %.1f MB as Maya ASCII\n", binaryMB, asciiMB);

    Measure binary, ascii;
    if (!measure(scenes.binary, rounds, parseMayaBinary, &binary) || !measure(scenes.ascii, rounds, parseMayaAscii, &ascii))
        return 1;
    if (binary.nodes != ascii.nodes || binary.points != ascii.points) {
        std::fprintf(stderr, "the readers disagree: %zu/%zu nodes, %zu/%zu point numbers\n", binary.nodes, ascii.nodes,
                     binary.points, ascii.points);
        return 1;
    }
    std::printf("binary: %.3f s  %.0f MB/s  peak heap %.2f MB per MB of scene\n", binary.seconds, binaryMB / binary.seconds,
                double(binary.peakBytes) / 1e6 / binaryMB);
    std::printf("ascii:  %.3f s  %.0f MB/s  peak heap %.2f MB per MB of scene\n", ascii.seconds, asciiMB / ascii.seconds,
                double(ascii.peakBytes) / 1e6 / asciiMB);
    const double ratio = ascii.seconds / binary.seconds;
    std::printf("same content read %.1f times as fast from binary as from ASCII (target: at least 1): %s\n", ratio,
                ratio >= 1.0 ? "met" : "NOT met");
    return 0;
}
