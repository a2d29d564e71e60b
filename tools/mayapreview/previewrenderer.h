/*
    The renderer from scene bytes to picture: read, evaluate, draw, write.
*/
#ifndef MAYAPREVIEW_PREVIEWRENDERER_H
#define MAYAPREVIEW_PREVIEWRENDERER_H

#include "mayapreview/previewoptions.h"
#include "mayapreview/raster/rasterizer.h"
#include "formats/scenefacts.h"
#include "mayapreview/evaluate/sceneevaluator.h"
#include "mayapreview/math/previewbudget.h"
#include "mayapreview/references.h"
#include "mayapreview/scene/bytesdone.h"

#include <cstddef>
#include <string>
#include <vector>

namespace MayaPreview
{

struct RenderSettings {
    std::string camera; // empty: the scene's renderable camera
    // The scene's own path, which places textures written relative to it
    // and its project; empty: relative to the working directory.
    std::string sceneFile;
    int width = 0;      // 0: the scene's resolution
    int height = 0;
    // Sample memory for one band of rows; a smaller budget draws the same
    // picture in more, shorter bands.
    size_t bandSampleBytes = Budget::MaxBandSampleBytes;
    // Worked-out vertices kept at once; items beyond it are worked out in
    // groups, one after the other for each few bands, the same picture.
    size_t sharedVertexBytes = Budget::MaxSharedVertexBytes;
    // Threads drawing; 0: one for every core the process may use. The
    // picture is the same for any number.
    int threads = 0;
    // Geometry built and held at once; what goes beyond it is left out
    // with a warning, in the same places for any number of threads.
    uint64_t geometryBytes = Budget::MaxGeometryBytes;
};

// Largest picture drawn: 4 bytes per pixel for the picture, its TGA copy
// as much again; samples take 32 bytes per pixel, but only for the bands
// being drawn.
const long long MaxPixels = QMayaFormats::MaxPreviewPixels;

// Draws an evaluated scene into a picture of its resolution, framing the
// geometry when the scene has no camera. The picture is drawn in bands of
// rows, redrawing the items for each, on up to settings.threads threads at
// once, their bands' samples together within settings.bandSampleBytes; it
// is the same picture, bit for bit, whatever the number of threads. The
// settings' camera and size are the scene's already.
Image drawScene(const EvaluatedScene &scene, const RenderSettings &settings,
                std::vector<std::string> *warnings = nullptr);

// Reads scene bytes, Maya ASCII or binary by content, on up to threads
// threads (0: the cores the process may use); done, when set, hears how
// far the reader is. Fails with a one-line reason for bytes that are not a
// scene and parse errors.
bool readScene(const char *data, size_t size, MayaScene *scene, std::string *error, int threads = 0,
               const BytesDone &done = BytesDone(), ReferenceLoader *references = nullptr);

// Evaluates a read scene and draws it, emptying the scene once it is
// evaluated; fails for an unknown camera or a picture too large.
bool renderReadScene(MayaScene *scene, const RenderSettings &settings, Image *image, std::vector<std::string> *warnings,
                     std::string *error);

// Evaluates a read scene without drawing it: the lines --describe writes,
// one for each mesh instance the picture would hold and the last naming
// what was left out; the same warnings go to *warnings.
bool describeReadScene(MayaScene *scene, const RenderSettings &settings, std::vector<std::string> *lines,
                       std::vector<std::string> *warnings, std::string *error);

// Everything from scene bytes to a picture, in memory, Maya ASCII or binary
// by content. Fails with a one-line reason for bytes that are not a scene,
// parse errors and an unknown camera.
bool renderScene(const char *data, size_t size, const RenderSettings &settings, Image *image,
                 std::vector<std::string> *warnings, std::string *error);

// The program: renders options.sceneFile and writes the picture where the
// options say. Returns the exit status; on failure *error holds the reason.
int runPreview(const PreviewOptions &options, std::vector<std::string> *warnings, std::string *error);

} // namespace MayaPreview

#endif
