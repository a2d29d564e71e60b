// Parsing and drawing throughput of the preview renderer on a generated
// scene of two million triangles of inline mesh data.

#include "mayapreview/ascii/mayaasciiparser.h"
#include "mayapreview/previewrenderer.h"
#include "mayapreview/raster/rasterizer.h"

#include <chrono>
#include <cstdio>
#include <string>

using namespace MayaPreview;

namespace
{

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void append(std::string &s, const char *format, double a, double b, double c)
{
    char buffer[96];
    const int n = std::snprintf(buffer, sizeof(buffer), format, a, b, c);
    s.append(buffer, size_t(n));
}

// An n x n grid of quads (2 n^2 triangles) in the xy plane, written the way
// Maya writes an inline mesh, seen head on by a renderable camera. Lit, the
// edges are soft and a directional and a point light shine on it; otherwise
// the edges are hard under Maya's default light.
std::string generateScene(int n, bool lit)
{
    const std::string edgeEnd = lit ? " 1" : " 0";
    std::string s;
    s.reserve(size_t(n) * size_t(n) * 110);
    s += "//Maya ASCII 2022 scene\nrequires maya \"2022\";\ncurrentUnit -l centimeter -a degree -t film;\n"
         "createNode transform -n \"cam\";\n\tsetAttr \".t\" -type \"double3\" 0 0 1.8 ;\n"
         "createNode camera -n \"camShape\" -p \"cam\";\n\tsetAttr \".fl\" 35;\n"
         "createNode transform -n \"grid\";\ncreateNode mesh -n \"gridShape\" -p \"grid\";\n";
    const int v = n + 1;
    s += "\tsetAttr -s " + std::to_string(v * v) + " \".vt[0:" + std::to_string(v * v - 1) + "]\"";
    for (int j = 0; j < v; ++j) {
        for (int i = 0; i < v; ++i) {
            const double x = double(i) / n - 0.5, y = (double(j) / n - 0.5) * 0.5625;
            const double z = 0.01 * ((i * 7 + j * 13) % 17) / 17.0;
            append(s, " %.7g %.7g %.7g", x, y, z);
            if (i % 4 == 3)
                s += "\n\t\t";
        }
    }
    s += ";\n";
    // Horizontal edges first (v * n), then vertical ones (v * n).
    const long long horizontal = (long long)v * n;
    const long long edges = horizontal * 2;
    s += "\tsetAttr -s " + std::to_string(edges) + " \".ed[0:" + std::to_string(edges - 1) + "]\"";
    for (int j = 0; j < v; ++j) {
        for (int i = 0; i < n; ++i)
            s += " " + std::to_string(j * v + i) + " " + std::to_string(j * v + i + 1) + edgeEnd;
        s += "\n\t\t";
    }
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < v; ++i)
            s += " " + std::to_string(j * v + i) + " " + std::to_string((j + 1) * v + i) + edgeEnd;
        s += "\n\t\t";
    }
    s += ";\n";
    const long long faces = (long long)n * n;
    s += "\tsetAttr -s " + std::to_string(faces) + " -ch " + std::to_string(faces * 4) + " \".fc[0:"
        + std::to_string(faces - 1) + "]\" -type \"polyFaces\" ";
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
            const long long bottom = (long long)j * n + i, top = (long long)(j + 1) * n + i;
            const long long left = horizontal + (long long)j * v + i, right = left + 1;
            s += "\n\t\tf 4 " + std::to_string(bottom) + " " + std::to_string(right) + " " + std::to_string(-top - 1)
                + " " + std::to_string(-left - 1);
        }
    }
    s += ";\nselect -ne :defaultResolution;\n\tsetAttr \".w\" 960;\n\tsetAttr \".h\" 540;\n";
    if (lit)
        s += "createNode transform -n \"sun\";\n\tsetAttr \".r\" -type \"double3\" -30 20 0 ;\n"
             "createNode directionalLight -n \"sunShape\" -p \"sun\";\n\tsetAttr \".in\" 0.7;\n"
             "createNode transform -n \"bulb\";\n\tsetAttr \".t\" -type \"double3\" 0.3 0.2 0.5 ;\n"
             "createNode pointLight -n \"bulbShape\" -p \"bulb\";\n\tsetAttr \".in\" 0.5;\n";
    return s;
}

} // namespace

int run(int n, int rounds, bool lit, const char *savePath)
{
    std::printf("generating a %d x %d quad grid, %s ...\n", n, n,
                lit ? "soft edges and two lights" : "hard edges and the default light");
    const std::string text = generateScene(n, lit);
    const double megabytes = double(text.size()) / 1e6;
    std::printf("scene: %.1f MB of Maya ASCII\n", megabytes);
    if (savePath) {
        // Kept for timing the program itself on the same scene.
        std::FILE *file = std::fopen(savePath, "wb");
        if (!file || std::fwrite(text.data(), 1, text.size(), file) != text.size() || std::fclose(file) != 0) {
            std::fprintf(stderr, "cannot write %s\n", savePath);
            return 1;
        }
    }

    double bestParse = 1e9, bestEvaluate = 1e9, bestDraw = 1e9, bestWhole = 1e9;
    uint64_t triangles = 0, drawn = 0;
    for (int round = 0; round < rounds; ++round) {
        MayaScene scene;
        std::string error;
        Clock::time_point start = Clock::now();
        if (!parseMayaAscii(text.data(), text.size(), &scene, &error)) {
            std::fprintf(stderr, "parse failed: %s\n", error.c_str());
            return 1;
        }
        bestParse = std::min(bestParse, secondsSince(start));

        start = Clock::now();
        EvaluatedScene evaluated;
        evaluateScene(scene, std::string(), &evaluated, &error);
        bestEvaluate = std::min(bestEvaluate, secondsSince(start));

        triangles = 0;
        for (const DrawItem &item : evaluated.items)
            triangles += item.geometry->triangles.size() / 3;
        Rasterizer rasterizer(evaluated.width, evaluated.height);
        rasterizer.setCamera(evaluated.camera);
        rasterizer.setLights(evaluated.lights);
        start = Clock::now();
        for (const DrawItem &item : evaluated.items)
            rasterizer.draw(item);
        bestDraw = std::min(bestDraw, secondsSince(start));
        drawn = rasterizer.trianglesDrawn();
        const Image image = rasterizer.resolve();
        size_t covered = 0;
        for (uint32_t p : image.pixels)
            covered += (p >> 24) != 0;
        if (round == 0)
            std::printf("picture %dx%d, %zu pixels covered\n", image.width, image.height, covered);

        // The program's own path from bytes to picture, with everything it
        // checks on the way.
        start = Clock::now();
        Image whole;
        if (!renderScene(text.data(), text.size(), RenderSettings(), &whole, nullptr, &error)) {
            std::fprintf(stderr, "render failed: %s\n", error.c_str());
            return 1;
        }
        bestWhole = std::min(bestWhole, secondsSince(start));
    }
    std::printf("parse:    %.3f s  %.0f MB/s (target 150)\n", bestParse, megabytes / bestParse);
    std::printf("evaluate: %.3f s  (faces to %llu triangles)\n", bestEvaluate, (unsigned long long)triangles);
    std::printf("draw:     %.3f s  %.1f M triangles/s at 960x540, %d samples per pixel (target 10); %llu rasterised\n",
                bestDraw, double(triangles) / bestDraw / 1e6, Rasterizer::SamplesPerPixel, (unsigned long long)drawn);
    std::printf("whole:    %.3f s  read, evaluate and draw as the program does\n", bestWhole);
    return 0;
}

// bench_preview [grid size, default 1000] [rounds, default 3] [file to save the hard-edged scene in]
int main(int argc, char **argv)
{
    const int n = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    if (run(n, rounds, false, argc > 3 ? argv[3] : nullptr) != 0)
        return 1;
    return run(n, rounds, true, nullptr);
}
