// Renders scene files one after the other as the preview renderer does and
// prints, after each, its warnings and the process's peak resident memory
// (VmHWM), so that a test can set what a texture cost against its limits.
//
// texturepeak SCENE... prints for each scene "render ok" or "render failed",
// then "warning TEXT" lines, then "peak KILOBYTES".

#include "mayapreview/previewrenderer.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace MayaPreview;

namespace
{

long peakKilobytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, 6, "VmHWM:") == 0)
            return std::atol(line.c_str() + 6);
    }
    return -1;
}

} // namespace

// Under AddressSanitizer: OpenImageIO's PNG reader keeps its error text in a
// string that libpng's longjmp skips the destructor of, a leak of the
// library's that a cut-off picture shows; only the slow unwinder sees its
// frames through libraries built without frame pointers.
extern "C" const char *__asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}

extern "C" const char *__lsan_default_suppressions()
{
    return "leak:PNGInput::PngReadCallback\n";
}

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        RenderSettings settings;
        settings.sceneFile = argv[i];
        Image image;
        std::vector<std::string> warnings;
        std::string error;
        const bool ok = renderScene(text.data(), text.size(), settings, &image, &warnings, &error);
        std::printf("render %s\n", ok ? "ok" : "failed");
        for (const std::string &w : warnings)
            std::printf("warning %s\n", w.c_str());
        std::printf("peak %ld\n", peakKilobytes());
        std::fflush(stdout);
    }
    return 0;
}
