// Drawing on one thread against drawing on every core: a scene of two
// million triangles drawn at 3840 x 2160, the same picture both ways; and
// evaluating it, in one mesh and in many, the same geometry both ways.

#include "mayapreview/ascii/mayaasciiparser.h"
#include "mayapreview/math/parallel.h"
#include "mayapreview/previewrenderer.h"
#include "preview/gridscene.h"
#include "common/timing.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace MayaPreview;
using namespace BenchTiming;

namespace
{

// Draws the scene rounds times on threads threads; the median time, the
// last picture in *image.
double drawTimes(const EvaluatedScene &scene, int threads, int rounds, Image *image)
{
    // Only the thread count differs from the default settings, so the pictures of two calls can be
    // compared pixel by pixel.
    RenderSettings settings;
    settings.threads = threads;
    std::vector<double> times;
    for (int round = 0; round < rounds; ++round) {
        const Clock::time_point start = Clock::now();
        *image = drawScene(scene, settings);
        times.push_back(secondsSince(start));
    }
    return median(times);
}

// Median time of evaluating an already parsed scene, with the last result left in *evaluated. The
// old result is dropped before the clock starts, so freeing it is not timed.
double evaluateTime(const MayaScene &scene, int threads, int rounds, EvaluatedScene *evaluated)
{
    std::vector<double> times;
    for (int round = 0; round < rounds; ++round) {
        *evaluated = EvaluatedScene();
        std::string error;
        const Clock::time_point start = Clock::now();
        evaluateScene(scene, std::string(), evaluated, &error, threads);
        times.push_back(secondsSince(start));
    }
    return median(times);
}

// Compares exactly, with no tolerance, and item by item in order: the same meshes in another order
// count as different. Each item must have its geometry, since it is dereferenced unchecked.
bool sameGeometry(const EvaluatedScene &a, const EvaluatedScene &b)
{
    if (a.items.size() != b.items.size())
        return false;
    for (size_t i = 0; i < a.items.size(); ++i) {
        const Geometry &x = *a.items[i].geometry, &y = *b.items[i].geometry;
        if (x.positions != y.positions || x.triangles != y.triangles || x.normals != y.normals)
            return false;
    }
    return true;
}

// Evaluating the scene, its soft edges smoothed mesh by mesh, on one
// thread and on every core.
void compareEvaluation(int n, int meshes, int rounds)
{
    // The number of meshes decides how the n rows are split: 1000 rows in 16 meshes give strips of
    // 62 or 63 rows, in 100 meshes strips of 10.
    const std::string text = generateScene(n, true, meshes);
    MayaScene scene;
    std::string error;
    if (!parseMayaAscii(text.data(), text.size(), &scene, &error))
        return;
    EvaluatedScene one, all;
    const double oneTime = evaluateTime(scene, 1, rounds, &one);
    // The one-thread result is kept in its own scene, so that both are still there for
    // sameGeometry.
    const double allTime = evaluateTime(scene, availableCores(), rounds, &all);
    std::printf("evaluate, soft edges in %d mesh%s: 1 thread %.3f s, %d threads %.3f s, %.2fx; geometry %s\n", meshes,
                meshes == 1 ? "" : "es", oneTime, availableCores(), allTime, oneTime / allTime,
                sameGeometry(one, all) ? "identical" : "DIFFERS");
}

} // namespace

// Parses and evaluates the grid once, untimed, then times only the drawing, on one thread and on
// every core. Returns 1 if a step fails or the pictures differ; a speed-up below the goal is only
// printed.
int run(int n, int width, int height, int rounds, bool lit)
{
    const std::string text = generateScene(n, lit);
    MayaScene scene;
    std::string error;
    if (!parseMayaAscii(text.data(), text.size(), &scene, &error)) {
        std::fprintf(stderr, "parse failed: %s\n", error.c_str());
        return 1;
    }
    EvaluatedScene evaluated;
    if (!evaluateScene(scene, std::string(), &evaluated, &error)) {
        std::fprintf(stderr, "evaluation failed: %s\n", error.c_str());
        return 1;
    }
    // The size asked for replaces the one the scene came with, so the same geometry can be drawn
    // at any resolution.
    evaluated.width = width;
    evaluated.height = height;
    // Three indices make a triangle; a grid of 1000 x 1000 quads gives 2,000,000.
    uint64_t triangles = 0;
    for (const DrawItem &item : evaluated.items)
        triangles += item.geometry->triangles.size() / 3;
    const int cores = availableCores();
    std::printf("%s: %llu triangles at %dx%d, %d cores, median of %d rounds\n",
                lit ? "soft edges, two lights" : "hard edges, default light", (unsigned long long)triangles, width,
                height, cores, rounds);
    Image one, all;
    const double oneTime = drawTimes(evaluated, 1, rounds, &one);
    const double allTime = drawTimes(evaluated, cores, rounds, &all);
    // Every pixel must match exactly, so a difference of one bit between the threaded and the
    // single-threaded picture counts.
    const bool same = one.pixels == all.pixels;
    size_t covered = 0;
    // Counts the pixels whose top eight bits are not zero: 0xff102030 counts, 0x00102030 does not.
    // A count of 0 would show that two identical pictures are merely empty.
    for (const uint32_t p : all.pixels)
        covered += (p >> 24) != 0;
    std::printf("  draw, 1 thread:   %.3f s  %.1f M triangles/s\n", oneTime, double(triangles) / oneTime / 1e6);
    std::printf("  draw, %d threads: %.3f s  %.1f M triangles/s\n", cores, allTime,
                double(triangles) / allTime / 1e6);
    // On 16 cores the goal is 6.4x.
    std::printf("  speed-up %.2fx (goal %.1fx = 0.4 x cores); pictures %s; %zu pixels covered\n",
                oneTime / allTime, 0.4 * cores, same ? "identical" : "DIFFER", covered);
    return same ? 0 : 1;
}

// bench_previewthreads [grid size, default 1000] [width, default 3840] [height, default 2160] [rounds, default 5]
int main(int argc, char **argv)
{
    const int n = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
    // Held to 1 to 8192 a side; text that is not a number reads as 0 and becomes 1.
    const int width = argc > 2 ? std::clamp(std::atoi(argv[2]), 1, 8192) : 3840;
    const int height = argc > 3 ? std::clamp(std::atoi(argv[3]), 1, 8192) : 2160;
    const int rounds = argc > 4 ? std::max(1, std::atoi(argv[4])) : 5;
    // Hard edges first, then soft ones with two lights. The first failure ends the bench, before
    // any evaluation is compared.
    if (run(n, width, height, rounds, false) != 0 || run(n, width, height, rounds, true) != 0)
        return 1;
    // From one mesh, where threads can help only within it, to many that can be shared out between
    // them.
    for (const int meshes : {1, 16, 100})
        compareEvaluation(n, meshes, rounds);
    return 0;
}
