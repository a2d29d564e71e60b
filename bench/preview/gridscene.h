// The preview benchmarks' scene: a quad grid written as Maya writes an
// inline mesh.
#ifndef BENCH_GRIDSCENE_H
#define BENCH_GRIDSCENE_H

#include <algorithm>
#include <cstdio>
#include <string>

namespace
{

void append(std::string &s, const char *format, double a, double b, double c)
{
    char buffer[96];
    const int n = std::snprintf(buffer, sizeof(buffer), format, a, b, c);
    s.append(buffer, size_t(n));
}

// Rows [first, first + rows) of an n x n grid of quads in the xy plane as
// one inline mesh, written the way Maya writes one.
void appendGridMesh(std::string &s, const std::string &name, int n, int first, int rows, bool soft)
{
    const std::string edgeEnd = soft ? " 1" : " 0";
    s += "createNode transform -n \"" + name + "\";\ncreateNode mesh -n \"" + name + "Shape\" -p \"" + name
        + "\";\n";
    const int v = n + 1, rv = rows + 1;
    const long long vertices = (long long)v * rv;
    s += "\tsetAttr -s " + std::to_string(vertices) + " \".vt[0:" + std::to_string(vertices - 1) + "]\"";
    for (int j = 0; j < rv; ++j) {
        for (int i = 0; i < v; ++i) {
            const int row = first + j;
            const double x = double(i) / n - 0.5, y = (double(row) / n - 0.5) * 0.5625;
            const double z = 0.01 * ((i * 7 + row * 13) % 17) / 17.0;
            append(s, " %.7g %.7g %.7g", x, y, z);
            if (i % 4 == 3)
                s += "\n\t\t";
        }
    }
    s += ";\n";
    // Horizontal edges first (rv * n), then vertical ones (rows * v).
    const long long horizontal = (long long)rv * n;
    const long long edges = horizontal + (long long)rows * v;
    s += "\tsetAttr -s " + std::to_string(edges) + " \".ed[0:" + std::to_string(edges - 1) + "]\"";
    for (int j = 0; j < rv; ++j) {
        for (int i = 0; i < n; ++i)
            s += " " + std::to_string(j * v + i) + " " + std::to_string(j * v + i + 1) + edgeEnd;
        s += "\n\t\t";
    }
    for (int j = 0; j < rows; ++j) {
        for (int i = 0; i < v; ++i)
            s += " " + std::to_string(j * v + i) + " " + std::to_string((j + 1) * v + i) + edgeEnd;
        s += "\n\t\t";
    }
    s += ";\n";
    const long long faces = (long long)rows * n;
    s += "\tsetAttr -s " + std::to_string(faces) + " -ch " + std::to_string(faces * 4) + " \".fc[0:"
        + std::to_string(faces - 1) + "]\" -type \"polyFaces\" ";
    for (int j = 0; j < rows; ++j) {
        for (int i = 0; i < n; ++i) {
            const long long bottom = (long long)j * n + i, top = (long long)(j + 1) * n + i;
            const long long left = horizontal + (long long)j * v + i, right = left + 1;
            s += "\n\t\tf 4 " + std::to_string(bottom) + " " + std::to_string(right) + " " + std::to_string(-top - 1)
                + " " + std::to_string(-left - 1);
        }
    }
    s += ";\n";
}

// An n x n grid of quads (2 n^2 triangles) in the xy plane, seen head on by
// a renderable camera, as one inline mesh or as strips of rows that many.
// Lit, the edges are soft and a directional and a point light shine on it;
// otherwise the edges are hard under Maya's default light.
inline std::string generateScene(int n, bool lit, int meshes = 1)
{
    meshes = std::max(1, std::min(meshes, n));
    std::string s;
    s.reserve(size_t(n) * size_t(n) * 110);
    s += "//Maya ASCII 2022 scene\nrequires maya \"2022\";\ncurrentUnit -l centimeter -a degree -t film;\n"
         "createNode transform -n \"cam\";\n\tsetAttr \".t\" -type \"double3\" 0 0 1.8 ;\n"
         "createNode camera -n \"camShape\" -p \"cam\";\n\tsetAttr \".fl\" 35;\n";
    for (int k = 0; k < meshes; ++k) {
        const int first = int((long long)n * k / meshes), last = int((long long)n * (k + 1) / meshes);
        appendGridMesh(s, meshes == 1 ? std::string("grid") : "grid" + std::to_string(k), n, first, last - first, lit);
    }
    s += "select -ne :defaultResolution;\n\tsetAttr \".w\" 960;\n\tsetAttr \".h\" 540;\n";
    if (lit)
        s += "createNode transform -n \"sun\";\n\tsetAttr \".r\" -type \"double3\" -30 20 0 ;\n"
             "createNode directionalLight -n \"sunShape\" -p \"sun\";\n\tsetAttr \".in\" 0.7;\n"
             "createNode transform -n \"bulb\";\n\tsetAttr \".t\" -type \"double3\" 0.3 0.2 0.5 ;\n"
             "createNode pointLight -n \"bulbShape\" -p \"bulb\";\n\tsetAttr \".in\" 0.5;\n";
    return s;
}

} // namespace

#endif
