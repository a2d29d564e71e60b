// Reading speed and memory of the preview renderer's binary reader against
// its ASCII reader, on one generated scene of many inline meshes written both
// ways: Maya binary (FOR8, about 100 MB by default) and Maya ASCII.

#include "mayapreview/ascii/mayaasciiparser.h"
#include "mayapreview/binary/mayabinaryreader.h"
#include "mayapreview/evaluate/sceneevaluator.h"
#include "preview/twinscenes.h"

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
// Bytes requested and not yet freed, headers left out: operator new adds a request's size and
// operator delete takes the same number off.
size_t g_live = 0;
size_t g_peak = 0;
// Sixteen rather than sizeof(size_t), so that the 16-byte alignment malloc gives on common 64-bit
// platforms still holds for the address handed out.
const size_t Header = 16;
} // namespace

// The standard array form of new calls this one, so vectors, strings and plain arrays are counted
// alike. A request for 100 bytes takes 116 from malloc, stores 100 at the front, adds 100 to
// g_live and returns the address 16 bytes in.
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
    // Back to the start of the malloc block, which is the address free needs. The stored size has
    // to be read before the block is given up.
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

struct Measure {
    // Both times start so high that the first round replaces them through std::min.
    double seconds = 1e30;
    double evaluateSeconds = 1e30;
    size_t triangles = 0;
    size_t peakBytes = 0;
    size_t nodes = 0;
    size_t points = 0;
};

// Keeps the fastest parse, the fastest evaluation and the highest peak of the rounds; the counts
// are set afresh each round, so they are the last round's. Stops at the first failure with *out
// partly filled.
template<typename Parse>
bool measure(const std::string &bytes, int rounds, Parse parse, Measure *out)
{
    for (int round = 0; round < rounds; ++round) {
        const size_t before = g_live;
        // The peak restarts from what is live now, the scene texts included, so that g_peak -
        // before is what this parse added: 200 MB live and a peak of 260 MB give 60 MB.
        g_peak = g_live;
        MayaScene scene;
        std::string error;
        const Clock::time_point start = Clock::now();
        if (!parse(bytes.data(), bytes.size(), &scene, &error)) {
            std::fprintf(stderr, "parse failed: %s\n", error.c_str());
            return false;
        }
        out->seconds = std::min(out->seconds, secondsSince(start));
        // Taken before the evaluation starts, so that its allocations stay out of the parse's
        // peak.
        out->peakBytes = std::max(out->peakBytes, g_peak - before);
        out->nodes = scene.nodes.size();
        out->points = 0;
        for (const SceneNode &n : scene.nodes)
            out->points += n.mesh ? n.mesh->points.size() : 0;
        const Clock::time_point evaluating = Clock::now();
        EvaluatedScene evaluated;
        if (!evaluateScene(scene, std::string(), &evaluated, &error)) {
            std::fprintf(stderr, "evaluation failed: %s\n", error.c_str());
            return false;
        }
        out->evaluateSeconds = std::min(out->evaluateSeconds, secondsSince(evaluating));
        out->triangles = 0;
        for (const DrawItem &item : evaluated.items)
            out->triangles += item.geometry->triangles.size() / 3;
    }
    return true;
}

} // namespace

// bench_previewbinary [meshes, default 5400] [quads a side, default 20] [rounds, default 3] [soft: all edges soft]
int main(int argc, char **argv)
{
    const int meshes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5400;
    const int n = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    const bool soft = argc > 4 && std::strcmp(argv[4], "soft") == 0;
    std::printf("generating %d meshes of %d x %d quads, %s edges, both ways ...\n", meshes, n, n, soft ? "soft" : "hard");
    const TwinScenes::Scenes scenes = TwinScenes::generate(meshes, n, soft);
    const double binaryMB = double(scenes.binary.size()) / 1e6, asciiMB = double(scenes.ascii.size()) / 1e6;
    std::printf("scene: %.1f MB as Maya binary, %.1f MB as Maya ASCII\n", binaryMB, asciiMB);

    Measure binary, ascii;
    // Wrapped in a lambda because the parser has a further argument with a default, which would be
    // lost if the function itself were passed to the template.
    const auto ascii1 = [](const char *data, size_t size, MayaScene *scene, std::string *error) {
        return parseMayaAscii(data, size, scene, error);
    };
    const auto binary1 = [](const char *data, size_t size, MayaScene *scene, std::string *error) {
        return parseMayaBinary(data, size, scene, error);
    };
    if (!measure(scenes.binary, rounds, binary1, &binary) || !measure(scenes.ascii, rounds, ascii1, &ascii))
        return 1;
    // The times compare only if both readers built the same scene. Counts stand in for the
    // contents here; the numbers themselves are not compared.
    if (binary.nodes != ascii.nodes || binary.points != ascii.points || binary.triangles != ascii.triangles) {
        std::fprintf(stderr, "the readers disagree: %zu/%zu nodes, %zu/%zu point numbers, %zu/%zu triangles\n",
                     binary.nodes, ascii.nodes, binary.points, ascii.points, binary.triangles, ascii.triangles);
        return 1;
    }
    std::printf("binary: %.3f s  %.0f MB/s  peak heap %.2f MB per MB of scene\n", binary.seconds, binaryMB / binary.seconds,
                double(binary.peakBytes) / 1e6 / binaryMB);
    std::printf("ascii:  %.3f s  %.0f MB/s  peak heap %.2f MB per MB of scene\n", ascii.seconds, asciiMB / ascii.seconds,
                double(ascii.peakBytes) / 1e6 / asciiMB);
    // Times are divided, not MB/s, since the same scene has a different size in each format: 1.2 s
    // against 0.4 s gives 3.0. Missing the target is printed but leaves the exit status at 0.
    const double ratio = ascii.seconds / binary.seconds;
    std::printf("same content read %.1f times as fast from binary as from ASCII (target: at least 1): %s\n", ratio,
                ratio >= 1.0 ? "met" : "NOT met");
    std::printf("evaluate: %.3f s from binary, %.3f s from ASCII (%zu triangles each)\n", binary.evaluateSeconds,
                ascii.evaluateSeconds, binary.triangles);
    return 0;
}
