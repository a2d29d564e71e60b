// Parsing and drawing throughput of the preview renderer on a generated
// scene of two million triangles of inline mesh data.

#include "mayapreview/ascii/mayaasciiparser.h"
#include "mayapreview/math/parallel.h"
#include "mayapreview/previewrenderer.h"
#include "mayapreview/raster/rasterizer.h"
#include "preview/gridscene.h"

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

} // namespace

// Times each stage by itself and then the whole path, keeping the best of the rounds, as other
// load on the machine can only make a round slower. Returns 0, or 1 after printing what failed.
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
        // fclose counts as part of the write, because buffered data may fail to reach the disk
        // only then.
        if (!file || std::fwrite(text.data(), 1, text.size(), file) != text.size() || std::fclose(file) != 0) {
            std::fprintf(stderr, "cannot write %s\n", savePath);
            return 1;
        }
    }

    // Starting values far above any real time, so the first round replaces them.
    double bestParse = 1e9, bestEvaluate = 1e9, bestEvaluateAll = 1e9, bestDraw = 1e9, bestWhole = 1e9;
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
        {
            // The same evaluation again, now with 0 for every core. The block frees this second
            // copy of the scene before drawing starts.
            start = Clock::now();
            EvaluatedScene onEveryCore;
            evaluateScene(scene, std::string(), &onEveryCore, &error, 0);
            bestEvaluateAll = std::min(bestEvaluateAll, secondsSince(start));
        }

        // Set back in each round, so the count is that of one scene and not a sum over the rounds.
        triangles = 0;
        for (const DrawItem &item : evaluated.items)
            triangles += item.geometry->triangles.size() / 3;
        // The rasterizer and its camera and lights are set up before the clock starts, so the draw
        // time leaves out that preparation. Resolving the samples into a picture comes after it
        // and is not counted either.
        Rasterizer rasterizer(evaluated.width, evaluated.height);
        rasterizer.setCamera(evaluated.camera);
        rasterizer.setLights(evaluated.lights, evaluated.lightSets);
        start = Clock::now();
        for (const DrawItem &item : evaluated.items)
            rasterizer.draw(item);
        bestDraw = std::min(bestDraw, secondsSince(start));
        drawn = rasterizer.trianglesDrawn();
        const Image image = rasterizer.resolve();
        // A pixel with any alpha counts as covered, which shows that the scene was really in view.
        size_t covered = 0;
        for (uint32_t p : image.pixels)
            covered += (p >> 24) != 0;
        if (round == 0)
            std::printf("picture %dx%d, %zu pixels covered\n", image.width, image.height, covered);

        // The program's own path from bytes to picture, with everything it
        // checks on the way.
        start = Clock::now();
        Image whole;
        // Starts again from the text and shares nothing with the stages above, so its time is
        // measured and not their sum.
        if (!renderScene(text.data(), text.size(), RenderSettings(), &whole, nullptr, &error)) {
            std::fprintf(stderr, "render failed: %s\n", error.c_str());
            return 1;
        }
        bestWhole = std::min(bestWhole, secondsSince(start));
    }
    std::printf("parse:    %.3f s  %.0f MB/s (target 150)\n", bestParse, megabytes / bestParse);
    std::printf("evaluate: %.3f s  (faces to %llu triangles, one thread)\n", bestEvaluate, (unsigned long long)triangles);
    std::printf("evaluate: %.3f s  on every core (%d)\n", bestEvaluateAll, availableCores());
    // The rate is based on the triangles handed over, not on those rasterised: 2,000,000 in 0.16 s
    // is 12.5 M triangles/s.
    std::printf("draw:     %.3f s  %.1f M triangles/s at 960x540, %d samples per pixel (target 10); %llu rasterised\n",
                bestDraw, double(triangles) / bestDraw / 1e6, Rasterizer::SamplesPerPixel, (unsigned long long)drawn);
    std::printf("whole:    %.3f s  read, evaluate and draw as the program does\n", bestWhole);
    return 0;
}

// bench_preview [grid size, default 1000] [rounds, default 3] [file to save the hard-edged scene in]
int main(int argc, char **argv)
{
    // Both are at least 1: with no rounds the starting values would be printed as results.
    const int n = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    // Only the hard-edged run gets the path, so the saved scene is not overwritten by the second
    // run, which is skipped when the first fails.
    if (run(n, rounds, false, argc > 3 ? argv[3] : nullptr) != 0)
        return 1;
    return run(n, rounds, true, nullptr);
}
