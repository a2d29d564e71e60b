#include "mayapreview/previewrenderer.h"

#include "mayapreview/ascii/mayaasciiparser.h"
#include "mayapreview/binary/mayabinaryreader.h"
#include "mayapreview/math/previewbudget.h"
#include "mayapreview/scenefile.h"
#include "mayapreview/raster/tgawriter.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace MayaPreview
{

namespace
{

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
    const size_t MaxLength = 300;
    std::string out;
    for (const char c : message) {
        if (out.size() >= MaxLength) {
            out += "...";
            break;
        }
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
    for (size_t i = 0; i < total && i < MaxWarnings; ++i)
        to->push_back(oneLine(i < scene.size() ? scene[i] : evaluated[i - scene.size()]));
    if (total > MaxWarnings)
        to->push_back(std::to_string(total - MaxWarnings) + " more warnings not shown");
}

// Rows drawn at once: sample buffers of a large picture would otherwise
// grow with its area.
int bandRowsFor(int width, int height, size_t sampleBytes)
{
    const size_t rowBytes = size_t(std::max(1, width)) * Rasterizer::SampleBytesPerPixel;
    return int(std::clamp<size_t>(sampleBytes / rowBytes, 1, size_t(std::max(1, height))));
}

// How many of the items every band can draw within the pass budget; the
// same leading items in each band keep the picture whole.
size_t itemsWithinPasses(const EvaluatedScene &scene, uint64_t bands)
{
    uint64_t work = 0;
    for (size_t i = 0; i < scene.items.size(); ++i) {
        const Geometry &g = *scene.items[i].geometry;
        work += (g.positions.size() / 3 + g.triangles.size() / 3) * bands;
        if (work > Budget::MaxBandPassWork)
            return i;
    }
    return scene.items.size();
}

} // namespace

Image drawScene(const EvaluatedScene &scene, std::vector<std::string> *warnings, size_t bandSampleBytes)
{
    const int bandRows = bandRowsFor(scene.width, scene.height, bandSampleBytes);
    Rasterizer rasterizer(scene.width, scene.height, bandRows);
    CameraView camera = scene.camera;
    if (camera.framesScene) {
        Vec3 lo, hi;
        if (!boundsOf(scene, &lo, &hi))
            lo = hi = Vec3{0.0, 0.0, 0.0};
        camera = framingCamera(lo, hi, double(scene.width) / double(scene.height));
    }
    rasterizer.setCamera(camera);
    rasterizer.setLights(scene.lights);
    Image image;
    image.width = rasterizer.width();
    image.height = rasterizer.height();
    image.pixels.resize(size_t(image.width) * size_t(image.height));
    const uint64_t bands = (uint64_t(image.height) + uint64_t(bandRows) - 1) / uint64_t(bandRows);
    const size_t itemCount = itemsWithinPasses(scene, bands);
    if (itemCount < scene.items.size() && warnings)
        warnings->push_back("too many objects for a picture this large (" + std::to_string(bands) + " bands); "
                            + std::to_string(scene.items.size() - itemCount) + " of "
                            + std::to_string(scene.items.size()) + " are left out");
    bool overBudget = false;
    const uint64_t pixelBudget = Budget::MaxRasterPixels
        + Budget::RasterPixelsPerPicturePixel * uint64_t(image.width) * uint64_t(image.height);
    for (int first = 0; first < image.height; first += bandRows) {
        // Each band gets its share of the pixel budget, so that an
        // overdrawn scene is cut short evenly over the picture.
        rasterizer.setBand(first);
        rasterizer.setPixelBudget(pixelBudget / uint64_t(image.height) * uint64_t(rasterizer.bandRows()));
        for (size_t i = 0; i < itemCount; ++i)
            rasterizer.draw(scene.items[i]);
        rasterizer.resolveInto(&image);
        overBudget = overBudget || rasterizer.overBudget();
    }
    if (overBudget && warnings)
        warnings->push_back("more than " + std::to_string(pixelBudget)
                            + " pixels of triangles to rasterise; some triangles are left out");
    return image;
}

bool readScene(const char *data, size_t size, MayaScene *scene, std::string *error, const BytesDone &done)
{
    if (!acceptSceneFormat(data, size, error))
        return false;
    std::string reason;
    const bool parsed = detectSceneFormat(data, size) == SceneFormat::MayaBinary
        ? parseMayaBinary(data, size, scene, &reason, done)
        : parseMayaAscii(data, size, scene, &reason, 0, done);
    if (!parsed) {
        *error = oneLine("cannot read the scene: " + reason);
        return false;
    }
    return true;
}

bool renderReadScene(MayaScene *scene, const RenderSettings &settings, Image *image, std::vector<std::string> *warnings,
                     std::string *error)
{
    EvaluatedScene evaluated;
    std::string reason;
    if (!evaluateScene(*scene, settings.camera, &evaluated, &reason)) {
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
    if (warnings)
        appendWarnings(warnings, scene->warnings, evaluated.warnings);
    // What is drawn owns all it needs: the scene's meshes would only sit
    // beside their geometry and the rasteriser's buffers.
    *scene = MayaScene();
    *image = drawScene(evaluated, warnings, settings.bandSampleBytes);
    return true;
}

bool renderScene(const char *data, size_t size, const RenderSettings &settings, Image *image,
                 std::vector<std::string> *warnings, std::string *error)
{
    MayaScene scene;
    return readScene(data, size, &scene, error) && renderReadScene(&scene, settings, image, warnings, error);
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
    // The scene holds copies of all it uses: the file's memory goes back
    // while it is read and when it is.
    MayaScene scene;
    if (!readScene(file.data(), size_t(file.size()), &scene, error,
                   [&file](size_t offset) { file.releaseBefore(offset); }))
        return 1;
    file.close();
    RenderSettings settings;
    settings.camera = options.camera;
    settings.width = options.width;
    settings.height = options.height;
    Image image;
    if (!renderReadScene(&scene, settings, &image, warnings, error))
        return 1;
    if (!writeFileAtomically(outputPath(options), [&image](std::FILE *file) { return writeTga(file, image); }, error))
        return 1;
    return 0;
}

} // namespace MayaPreview
