// libFuzzer target: every input is a whole Maya ASCII scene, read, evaluated
// (shading groups, driven and animated values, visibility, lights, history)
// and drawn into a small picture.

#include "previewrenderer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using namespace MayaPreview;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    RenderSettings settings;
    settings.width = 32;
    settings.height = 24;
    Image image;
    std::vector<std::string> warnings;
    std::string error;
    const bool drawn = renderScene(reinterpret_cast<const char *>(data), size, settings, &image, &warnings, &error);
    // A refusal always says why, in one line; a picture has the size asked for.
    if (!drawn && (error.empty() || error.find('\n') != std::string::npos))
        std::abort();
    if (drawn && (image.width != 32 || image.height != 24 || image.pixels.size() != 32u * 24u))
        std::abort();
    return 0;
}
