// libFuzzer target: every input is a scene file as the preview renderer
// takes it, run through the whole pipeline (format check, read, evaluate,
// draw) at a small picture size with the renderer's budget in force.

#include "mayapreview/previewrenderer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using namespace MayaPreview;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    RenderSettings settings;
    settings.width = 48;
    settings.height = 32;
    Image image;
    std::vector<std::string> warnings;
    std::string error;
    const bool rendered
        = renderScene(reinterpret_cast<const char *>(data), size, settings, &image, &warnings, &error);
    // A refusal always says why, in one line; a picture has the size asked for.
    if (!rendered && (error.empty() || error.find('\n') != std::string::npos))
        std::abort();
    if (rendered && (image.width != 48 || image.height != 32 || image.pixels.size() != 48 * 32))
        std::abort();
    for (const std::string &w : warnings) {
        if (w.empty() || w.find('\n') != std::string::npos)
            std::abort();
    }
    return 0;
}
