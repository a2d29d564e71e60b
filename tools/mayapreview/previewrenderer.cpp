#include "mayapreview/previewrenderer.h"

#include "mayapreview/ascii/mayaasciiparser.h"
#include "mayapreview/binary/mayabinaryreader.h"
#include "mayapreview/math/freedmemory.h"
#include "mayapreview/math/parallel.h"
#include "mayapreview/math/previewbudget.h"
#include "mayapreview/scenedescription.h"
#include "mayapreview/scenefile.h"
#include "formats/rendercontract.h"
#include "mayapreview/raster/tgawriter.h"
#include "mayapreview/texture/texturefiles.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

namespace MayaPreview
{

namespace
{

// Maps the eight corners of an item's own box to world space instead of its vertices, so the
// result can be larger than a rotated shape but not smaller. On false, *lo and *hi are still
// infinite and must not be used.
bool boundsOf(const EvaluatedScene &scene, Vec3 *lo, Vec3 *hi)
{
    const double inf = std::numeric_limits<double>::infinity();
    *lo = {inf, inf, inf};
    *hi = {-inf, -inf, -inf};
    bool any = false;
    for (const DrawItem &item : scene.items) {
        const std::vector<float> &p = item.geometry->positions;
        if (p.empty())
            continue;
        Vec3 a{p[0], p[1], p[2]}, b = a;
        for (size_t i = 0; i + 2 < p.size(); i += 3) {
            a = {std::min(a.x, double(p[i])), std::min(a.y, double(p[i + 1])), std::min(a.z, double(p[i + 2]))};
            b = {std::max(b.x, double(p[i])), std::max(b.y, double(p[i + 1])), std::max(b.z, double(p[i + 2]))};
        }
        // The bits of corner choose the high side per axis: corner 5 (binary 101) is b.x, a.y,
        // b.z.
        for (int corner = 0; corner < 8; ++corner) {
            const Vec3 c{(corner & 1) ? b.x : a.x, (corner & 2) ? b.y : a.y, (corner & 4) ? b.z : a.z};
            const Vec3 w = item.world.mapPoint(c);
            if (!std::isfinite(w.x) || !std::isfinite(w.y) || !std::isfinite(w.z))
                continue;
            *lo = {std::min(lo->x, w.x), std::min(lo->y, w.y), std::min(lo->z, w.z)};
            *hi = {std::max(hi->x, w.x), std::max(hi->y, w.y), std::max(hi->z, w.z)};
            any = true;
        }
    }
    return any;
}

bool hasTransparency(const DrawItem &item)
{
    return isTransparent(wholeShading(item))
        || std::any_of(item.faceShadings.begin(), item.faceShadings.end(),
                       [](const Shading &s) { return isTransparent(s); });
}

// How far before the camera the middle of an item's box is.
double depthOf(const DrawItem &item, const Mat4 &worldToView)
{
    const std::vector<float> &p = item.geometry->positions;
    if (p.size() < 3)
        return 0.0;
    Vec3 a{p[0], p[1], p[2]}, b = a;
    for (size_t i = 0; i + 2 < p.size(); i += 3) {
        a = {std::min(a.x, double(p[i])), std::min(a.y, double(p[i + 1])), std::min(a.z, double(p[i + 2]))};
        b = {std::max(b.x, double(p[i])), std::max(b.y, double(p[i + 1])), std::max(b.z, double(p[i + 2]))};
    }
    const Vec3 middle{(a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2};
    const double depth = -worldToView.mapPoint(item.world.mapPoint(middle)).z;
    return std::isfinite(depth) ? depth : 0.0;
}

// Transparent items blend with what is drawn before them, so they come
// after every opaque one, the farthest first; items as far as each other
// keep the scene's order. Null when nothing is transparent.
std::unique_ptr<EvaluatedScene> inDrawingOrder(const EvaluatedScene &scene, const CameraView &camera)
{
    if (std::none_of(scene.items.begin(), scene.items.end(), hasTransparency))
        return nullptr;
    const Mat4 worldToView = camera.world.inverted();
    std::vector<std::pair<double, size_t>> transparent;
    auto ordered = std::make_unique<EvaluatedScene>();
    ordered->lights = scene.lights;
    ordered->camera = scene.camera;
    ordered->width = scene.width;
    ordered->height = scene.height;
    ordered->items.reserve(scene.items.size());
    for (size_t i = 0; i < scene.items.size(); ++i) {
        if (hasTransparency(scene.items[i]))
            transparent.emplace_back(-depthOf(scene.items[i], worldToView), i);
        else
            ordered->items.push_back(scene.items[i]);
    }
    std::sort(transparent.begin(), transparent.end());
    for (const std::pair<double, size_t> &t : transparent)
        ordered->items.push_back(scene.items[t.second]);
    return ordered;
}

// Judged from the first bytes, which is all the format probe reads.
bool acceptSceneFormat(const char *data, size_t size, std::string *error)
{
    std::string reason;
    if (detectSceneFormat(data, size, &reason) == SceneFormat::NotAScene) {
        *error = "not a Maya scene: " + reason;
        return false;
    }
    return true;
}

// Messages quote names from the file, which may hold line breaks and be
// of any length; each message stays one line of readable size.
std::string oneLine(const std::string &message)
{
    // The length is tested before a character is added, so an escape can end at 301 and the dots
    // make 304 at most.
    const size_t MaxLength = 300;
    std::string out;
    for (const char c : message) {
        if (out.size() >= MaxLength) {
            out += "...";
            break;
        }
        // Line breaks stay visible as escapes, while other control characters become spaces. The
        // cast keeps bytes from 0x80 up from counting as negative where char is signed.
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += (unsigned char)c < 0x20 || c == 0x7f ? ' ' : c;
    }
    return out;
}

// A damaged file can warn once per statement; the first few say enough.
void appendWarnings(std::vector<std::string> *to, const std::vector<std::string> &scene,
                    const std::vector<std::string> &evaluated)
{
    const size_t MaxWarnings = 50;
    const size_t total = scene.size() + evaluated.size();
    // Both lists are read as one, the scene's first: with 30 and 40 messages, all 30 and the first
    // 20 of the others are shown, then "20 more warnings not shown".
    for (size_t i = 0; i < total && i < MaxWarnings; ++i)
        to->push_back(oneLine(i < scene.size() ? scene[i] : evaluated[i - scene.size()]));
    if (total > MaxWarnings)
        to->push_back(std::to_string(total - MaxWarnings) + " more warnings not shown");
}

// Rows drawn at once: sample buffers of a large picture would otherwise
// grow with its area. Each of the threads drawing has a band of its own,
// and all of them together keep to sampleBytes; with several threads, a
// picture that would fit in one band still splits into a few per thread, so
// that those done early take more.
int bandRowsFor(int width, int height, size_t sampleBytes, int threads)
{
    const size_t rowBytes = size_t(std::max(1, width)) * Rasterizer::SampleBytesPerPixel;
    const size_t rows = std::max<size_t>(1, sampleBytes / size_t(std::max(1, threads)) / rowBytes);
    const size_t tall = size_t(std::max(1, height));
    if (threads <= 1)
        return int(std::min(rows, tall));
    const size_t BandsPerThread = 8, FewestRows = 16;
    const size_t share = (tall + size_t(threads) * BandsPerThread - 1) / (size_t(threads) * BandsPerThread);
    return int(std::min({rows, tall, std::max(share, FewestRows)}));
}

uint64_t bandsOf(int height, int bandRows)
{
    return (uint64_t(std::max(1, height)) + uint64_t(bandRows) - 1) / uint64_t(bandRows);
}

// How many of the items every band can draw within the pass budget; the
// same leading items in each band keep the picture whole.
size_t itemsWithinPasses(const EvaluatedScene &scene, uint64_t bands)
{
    // Work is vertices plus triangles, times the bands: 100 vertices and 50 triangles in 4 bands
    // cost 600. Counting stops at the first item that goes over, even if a later one would fit.
    uint64_t work = 0;
    for (size_t i = 0; i < scene.items.size(); ++i) {
        const Geometry &g = *scene.items[i].geometry;
        work += (g.positions.size() / 3 + g.triangles.size() / 3) * bands;
        if (work > Budget::MaxBandPassWork)
            return i;
    }
    return scene.items.size();
}

uint64_t vertexBytes(const DrawItem &item)
{
    return uint64_t(item.geometry->positions.size() / 3) * Budget::SharedVertexBytes;
}

// Consecutive items whose worked-out vertices fit in the budget together,
// as [begin, end) pairs; an item over it on its own is a group by itself.
std::vector<std::pair<size_t, size_t>> vertexGroups(const EvaluatedScene &scene, size_t itemCount,
                                                    uint64_t budget)
{
    std::vector<std::pair<size_t, size_t>> groups;
    uint64_t bytes = 0;
    for (size_t i = 0; i < itemCount; ++i) {
        const uint64_t item = vertexBytes(scene.items[i]);
        if (groups.empty() || bytes + item > budget) {
            groups.emplace_back(i, i);
            bytes = 0;
        }
        groups.back().second = i + 1;
        bytes += item;
    }
    return groups;
}

// The vertices of items [begin, end), worked out on every thread; large
// items are split into runs so that threads share them too.
void transformGroup(const EvaluatedScene &scene, size_t begin, size_t end, const Rasterizer &rasterizer,
                    int threads, std::vector<Rasterizer::Vertices> *vertices)
{
    struct Run {
        size_t item, first, last;
    };
    const size_t RunVertices = 16384;
    std::vector<Run> runs;
    for (size_t i = begin; i < end; ++i) {
        const DrawItem &item = scene.items[i];
        rasterizer.sizeVertices(item, &(*vertices)[i - begin]);
        const size_t count = item.geometry->positions.size() / 3;
        for (size_t first = 0; first < count; first += RunVertices)
            runs.push_back(Run{i, first, std::min(count, first + RunVertices)});
    }
    parallelFor(runs.size(), threads, [&](int, size_t index) {
        const Run &run = runs[index];
        rasterizer.transformVertices(scene.items[run.item], run.first, run.last, &(*vertices)[run.item - begin]);
    });
    // The rows each run of triangles reaches, from the vertices above.
    runs.clear();
    const size_t SpansPerRun = RunVertices / Rasterizer::TrianglesPerRun;
    for (size_t i = begin; i < end; ++i) {
        const size_t count = (*vertices)[i - begin].runs.size();
        for (size_t first = 0; first < count; first += SpansPerRun)
            runs.push_back(Run{i, first, std::min(count, first + SpansPerRun)});
    }
    parallelFor(runs.size(), threads, [&](int, size_t index) {
        const Run &run = runs[index];
        rasterizer.spanTriangles(scene.items[run.item], run.first, run.last, &(*vertices)[run.item - begin]);
    });
}

void drawGroup(const EvaluatedScene &scene, size_t begin, size_t end,
               const std::vector<Rasterizer::Vertices> &vertices, Rasterizer *rasterizer)
{
    for (size_t i = begin; i < end; ++i)
        rasterizer->drawTriangles(scene.items[i], vertices[i - begin]);
}

// Lines a pipe closed early or a full disk cut short fail the run.
bool writeLines(const std::vector<std::string> &lines, std::string *error)
{
    for (const std::string &line : lines) {
        if (std::fputs(line.c_str(), stdout) < 0 || std::fputc('\n', stdout) == EOF) {
            *error = std::string("cannot write the description: ") + std::strerror(errno);
            return false;
        }
    }
    if (std::fflush(stdout) != 0) {
        *error = std::string("cannot write the description: ") + std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace

Image drawScene(const EvaluatedScene &unordered, const RenderSettings &settings, std::vector<std::string> *warnings)
{
    const int threads = settings.threads > 0 ? settings.threads : availableCores();
    const size_t bandSampleBytes = settings.bandSampleBytes;
    CameraView camera = unordered.camera;
    if (camera.framesScene) {
        Vec3 lo, hi;
        if (!boundsOf(unordered, &lo, &hi))
            lo = hi = Vec3{0.0, 0.0, 0.0};
        camera = framingCamera(lo, hi, double(unordered.width) / double(unordered.height));
    }
    const std::unique_ptr<EvaluatedScene> ordered = inDrawingOrder(unordered, camera);
    const EvaluatedScene &scene = ordered ? *ordered : unordered;
    Image image;
    image.width = std::max(1, scene.width);
    image.height = std::max(1, scene.height);
    image.pixels.resize(size_t(image.width) * size_t(image.height));

    // What is drawn must not depend on how many threads draw it: the pass
    // budget is reckoned for the bands one thread would draw in, the pixel
    // budget per row.
    const uint64_t passes = bandsOf(image.height, bandRowsFor(image.width, image.height, bandSampleBytes, 1));
    const size_t itemCount = itemsWithinPasses(scene, passes);
    if (itemCount < scene.items.size() && warnings)
        warnings->push_back("too many objects for a picture this large (" + std::to_string(passes) + " bands); "
                            + std::to_string(scene.items.size() - itemCount) + " of "
                            + std::to_string(scene.items.size()) + " are left out");

    const int bandRows = bandRowsFor(image.width, image.height, bandSampleBytes, threads);
    const uint64_t bands = bandsOf(image.height, bandRows);
    // Bands of a single row can hold more than a thread's share: fewer
    // threads then draw, rather than the samples going over the budget.
    const size_t bandBytes = size_t(bandRows) * size_t(image.width) * Rasterizer::SampleBytesPerPixel;
    const uint64_t fit = std::max<uint64_t>(1, bandSampleBytes / bandBytes);
    const int workers = int(std::min({uint64_t(threads), bands, fit}));
    std::vector<Rasterizer> rasterizers;
    rasterizers.reserve(size_t(workers));
    for (int i = 0; i < workers; ++i) {
        rasterizers.emplace_back(image.width, image.height, bandRows);
        rasterizers.back().setCamera(camera);
        rasterizers.back().setLights(scene.lights, scene.lightSets);
    }
    const std::vector<std::pair<size_t, size_t>> groups = vertexGroups(scene, itemCount, settings.sharedVertexBytes);
    std::vector<Rasterizer::Vertices> vertices;
    if (groups.size() <= 1) {
        // Every item's vertices at once: worked out once, then each thread
        // takes the next band and draws it whole.
        const size_t end = groups.empty() ? 0 : groups[0].second;
        vertices.resize(end);
        transformGroup(scene, 0, end, rasterizers[0], workers, &vertices);
        parallelFor(size_t(bands), workers, [&](int worker, size_t band) {
            Rasterizer &rasterizer = rasterizers[size_t(worker)];
            rasterizer.setBand(int(band) * bandRows);
            drawGroup(scene, 0, end, vertices, &rasterizer);
            rasterizer.resolveInto(&image);
        });
    } else {
        // Too many vertices to keep: as many bands as there are threads
        // are drawn at a time, each group of items worked out in turn and
        // drawn into all of them.
        for (uint64_t first = 0; first < bands; first += uint64_t(workers)) {
            const size_t held = size_t(std::min<uint64_t>(uint64_t(workers), bands - first));
            for (size_t i = 0; i < held; ++i)
                rasterizers[i].setBand(int(first + i) * bandRows);
            for (const std::pair<size_t, size_t> &group : groups) {
                // Emptied first: kept, the last group's buffers would add
                // up beyond the budget.
                vertices.clear();
                vertices.resize(group.second - group.first);
                transformGroup(scene, group.first, group.second, rasterizers[0], workers, &vertices);
                parallelFor(held, workers, [&](int, size_t i) {
                    drawGroup(scene, group.first, group.second, vertices, &rasterizers[i]);
                });
            }
            for (size_t i = 0; i < held; ++i)
                rasterizers[i].resolveInto(&image);
        }
    }
    bool overBudget = false;
    for (const Rasterizer &rasterizer : rasterizers)
        overBudget = overBudget || rasterizer.overBudget();
    if (overBudget && warnings)
        warnings->push_back("more than " + std::to_string(Budget::rasterPixels(image.width, image.height))
                            + " pixels of triangles to rasterise; some triangles are left out");
    return image;
}

bool readScene(const char *data, size_t size, MayaScene *scene, std::string *error, int threads,
               const BytesDone &done, ReferenceLoader *references)
{
    if (!acceptSceneFormat(data, size, error))
        return false;
    std::string reason;
    ReferenceHook hook;
    if (references)
        hook = [references, scene](const FileReference &ref) { references->load(ref, scene, std::string(), 0); };
    const bool parsed = detectSceneFormat(data, size) == SceneFormat::MayaBinary
        ? parseMayaBinary(data, size, scene, &reason, done, hook)
        : parseMayaAscii(data, size, scene, &reason, unsigned(threads), done, hook);
    if (!parsed) {
        *error = oneLine("cannot read the scene: " + reason);
        return false;
    }
    if (references) {
        references->applyEdits(scene);
        for (std::string &w : references->takeWarnings())
            scene->warnings.push_back(std::move(w));
    }
    return true;
}

bool renderReadScene(MayaScene *scene, const RenderSettings &settings, Image *image, std::vector<std::string> *warnings,
                     std::string *error)
{
    EvaluatedScene evaluated;
    std::string reason;
    if (!evaluateSceneOnce(scene, settings.camera, &evaluated, &reason, settings.threads, false, settings.geometryBytes)) {
        *error = oneLine(reason);
        return false;
    }
    if (settings.width > 0)
        evaluated.width = settings.width;
    if (settings.height > 0)
        evaluated.height = settings.height;
    if ((long long)evaluated.width * evaluated.height > MaxPixels) {
        *error = "picture of " + std::to_string(evaluated.width) + " x " + std::to_string(evaluated.height)
            + " pixels is larger than the renderer draws";
        return false;
    }
    loadTextureFiles(evaluated.textures, settings.sceneFile, TextureLimits(), &evaluated.warnings);
    if (warnings)
        appendWarnings(warnings, scene->warnings, evaluated.warnings);
    // What is drawn owns all it needs: the scene's meshes would only sit
    // beside their geometry and the rasteriser's buffers.
    *scene = MayaScene();
    returnFreedMemory();
    *image = drawScene(evaluated, settings, warnings);
    return true;
}

bool describeReadScene(MayaScene *scene, const RenderSettings &settings, std::vector<std::string> *lines,
                       std::vector<std::string> *warnings, std::string *error)
{
    EvaluatedScene evaluated;
    std::string reason;
    if (!evaluateScene(*scene, settings.camera, &evaluated, &reason, settings.threads, true, settings.geometryBytes)) {
        *error = oneLine(reason);
        return false;
    }
    std::vector<std::string> skipped;
    appendWarnings(&skipped, scene->warnings, evaluated.warnings);
    *scene = MayaScene();
    for (const DescribedMesh &mesh : evaluated.described)
        lines->push_back(describedMeshLine(mesh));
    lines->push_back(skippedLine(skipped));
    if (warnings)
        warnings->insert(warnings->end(), skipped.begin(), skipped.end());
    return true;
}

bool renderScene(const char *data, size_t size, const RenderSettings &settings, Image *image,
                 std::vector<std::string> *warnings, std::string *error)
{
    MayaScene scene;
    return readScene(data, size, &scene, error, settings.threads)
        && renderReadScene(&scene, settings, image, warnings, error);
}

// The scene as the user has it: the file the plug-in names for the copy
// it hands over, else the file given.
std::string originalSceneOf(const std::string &sceneFile)
{
    const char *named = std::getenv(QMayaFormats::ScenePathVariable);
    return named && *named ? std::string(named) : sceneFile;
}

int runPreview(const PreviewOptions &options, std::vector<std::string> *warnings, std::string *error)
{
    SceneFile file;
    std::string reason;
    if (!file.open(options.sceneFile, Budget::MaxSceneFileBytes, &reason)) {
        *error = "cannot read the scene: " + reason;
        return 1;
    }
    if (!acceptSceneFormat(file.head(), file.headSize(), error))
        return 1;
    if (!file.load(&reason)) {
        *error = "cannot read the scene: " + reason;
        return 1;
    }
    RenderSettings settings;
    settings.camera = options.camera;
    // Textures, like references, are found where the scene is, not its copy.
    settings.sceneFile = originalSceneOf(options.sceneFile);
    settings.width = options.width;
    settings.height = options.height;
    // A cap above the cores there are would only slice the picture finer.
    settings.threads = std::min(options.threads > 0 ? options.threads : availableCores(), availableCores());
    // What a run holds at its peak is the scene's triangles and the
    // vertices worked out from them: beyond this many, those are worked out
    // again for each few bands rather than all kept, the same picture.
    settings.sharedVertexBytes = size_t(16) << 20;
    // The scene holds copies of all it uses: the file's memory goes back
    // while it is read and when it is.
    MayaScene scene;
    {
        ReferenceLoader references(settings.sceneFile, unsigned(settings.threads));
        if (!readScene(file.data(), size_t(file.size()), &scene, error, settings.threads,
                       [&file](size_t offset) { file.releaseBefore(offset); }, &references))
            return 1;
    }
    file.close();
    if (options.describe) {
        std::vector<std::string> lines;
        return describeReadScene(&scene, settings, &lines, warnings, error) && writeLines(lines, error) ? 0 : 1;
    }
    Image image;
    if (!renderReadScene(&scene, settings, &image, warnings, error))
        return 1;
    if (!writeFileAtomically(outputPath(options), [&image](std::FILE *file) { return writeTga(file, image); }, error))
        return 1;
    return 0;
}

} // namespace MayaPreview
