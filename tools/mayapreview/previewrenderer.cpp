#include "previewrenderer.h"

#include "mayaasciiparser.h"
#include "mayabinaryreader.h"
#include "tgawriter.h"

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

} // namespace

Image drawScene(const EvaluatedScene &scene)
{
    Rasterizer rasterizer(scene.width, scene.height);
    CameraView camera = scene.camera;
    if (camera.framesScene) {
        Vec3 lo, hi;
        if (!boundsOf(scene, &lo, &hi))
            lo = hi = Vec3{0.0, 0.0, 0.0};
        camera = framingCamera(lo, hi, double(scene.width) / double(scene.height));
    }
    rasterizer.setCamera(camera);
    rasterizer.setLights(scene.lights);
    for (const DrawItem &item : scene.items)
        rasterizer.draw(item);
    return rasterizer.resolve();
}

bool renderScene(const char *data, size_t size, const RenderSettings &settings, Image *image,
                 std::vector<std::string> *warnings, std::string *error)
{
    const SceneFormat format = detectSceneFormat(data, size);
    if (format == SceneFormat::NotAScene) {
        *error = "not a Maya ASCII scene (not a scene)";
        return false;
    }
    MayaScene scene;
    std::string reason;
    const bool parsed = format == SceneFormat::MayaBinary ? parseMayaBinary(data, size, &scene, &reason)
                                                          : parseMayaAscii(data, size, &scene, &reason);
    if (!parsed) {
        *error = "cannot read the scene: " + reason;
        return false;
    }
    EvaluatedScene evaluated;
    if (!evaluateScene(scene, settings.camera, &evaluated, &reason)) {
        *error = reason;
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
    if (warnings) {
        warnings->insert(warnings->end(), scene.warnings.begin(), scene.warnings.end());
        warnings->insert(warnings->end(), evaluated.warnings.begin(), evaluated.warnings.end());
    }
    *image = drawScene(evaluated);
    return true;
}

bool readWholeFile(const std::string &path, std::vector<char> *bytes, std::string *error)
{
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (!file) {
        *error = std::strerror(errno);
        return false;
    }
    bytes->clear();
    char buffer[1 << 16];
    bool ok = true;
    if (std::fseek(file, 0, SEEK_END) == 0) {
        const long size = std::ftell(file);
        if (size > 0)
            bytes->reserve(size_t(size));
        std::fseek(file, 0, SEEK_SET);
    }
    for (;;) {
        const size_t n = std::fread(buffer, 1, sizeof(buffer), file);
        bytes->insert(bytes->end(), buffer, buffer + n);
        if (n < sizeof(buffer)) {
            ok = !std::ferror(file);
            break;
        }
    }
    if (!ok)
        *error = std::strerror(errno);
    std::fclose(file);
    return ok;
}

int runPreview(const PreviewOptions &options, std::vector<std::string> *warnings, std::string *error)
{
    std::vector<char> bytes;
    std::string reason;
    if (!readWholeFile(options.sceneFile, &bytes, &reason)) {
        *error = "cannot read the scene: " + reason;
        return 1;
    }
    RenderSettings settings;
    settings.camera = options.camera;
    settings.width = options.width;
    settings.height = options.height;
    Image image;
    if (!renderScene(bytes.data(), bytes.size(), settings, &image, warnings, error))
        return 1;
    if (!writeFileAtomically(outputPath(options), encodeTga(image), error))
        return 1;
    return 0;
}

} // namespace MayaPreview
