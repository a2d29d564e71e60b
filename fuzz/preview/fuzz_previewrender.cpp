// libFuzzer target: every input is a scene file as the preview renderer
// takes it, run through the whole pipeline (format check, read, evaluate,
// draw) with the renderer's budget in force, at a picture size and band
// height and thread count the input's last bytes pick.

#include "mayapreview/previewrenderer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using namespace MayaPreview;

namespace
{

// Up to 160 x 160 pixels, so that a run stays fast, in bands of any height
// from one row to the whole picture, so that every way a band can meet the
// picture's edges is drawn. The bytes still belong to the scene too: a
// scene's last bytes are mostly a closing comment or line break, which its
// reader passes over. One to three threads draw it: enough to share bands
// between threads, few enough that a run stays on a core or two.
RenderSettings settingsFor(const uint8_t *data, size_t size)
{
    RenderSettings settings;
    settings.width = 48;
    settings.height = 32;
    settings.threads = 1;
    if (size < 3)
        return settings;
    const uint8_t *last = data + size - 3;
    settings.width = 1 + last[0] % 160;
    settings.height = 1 + last[1] % 160;
    settings.bandSampleBytes = size_t(last[2]) << 9;
    if (size >= 4)
        settings.threads = 1 + data[size - 4] % 3;
    return settings;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const RenderSettings settings = settingsFor(data, size);
    Image image;
    std::vector<std::string> warnings;
    std::string error;
    const bool rendered
        = renderScene(reinterpret_cast<const char *>(data), size, settings, &image, &warnings, &error);
    // A refusal always says why, in one line; a picture has the size asked for.
    if (!rendered && (error.empty() || error.find('\n') != std::string::npos))
        std::abort();
    if (rendered
        && (image.width != settings.width || image.height != settings.height
            || image.pixels.size() != size_t(settings.width) * size_t(settings.height)))
        std::abort();
    for (const std::string &w : warnings) {
        if (w.empty() || w.find('\n') != std::string::npos)
            std::abort();
    }
    return 0;
}
