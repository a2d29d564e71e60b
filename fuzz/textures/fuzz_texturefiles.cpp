// libFuzzer target: every input, after a first byte that picks the file's
// suffix (and so the decoder OpenImageIO tries first), is a picture file
// read as a render reads the textures a scene names: located, checked
// against the texture limits and decoded by the picture module.

#include "mayapreview/texture/texturefiles.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

using namespace MayaPreview;

namespace
{

const char *const Suffixes[] = {"png", "jpg", "tif", "exr", "tga", "psd", "tx"};
const size_t SuffixCount = sizeof(Suffixes) / sizeof(Suffixes[0]);

// A folder of this process's own, made once, holding the scene's place
// and the picture.
const std::string &folder()
{
    static const std::string made = [] {
        char name[] = "/tmp/fuzz_texturefiles-XXXXXX";
        if (!mkdtemp(name))
            std::abort();
        return std::string(name);
    }();
    return made;
}

bool writeFile(const std::string &path, const uint8_t *data, size_t size)
{
    std::FILE *file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    const bool written = std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && written;
}

bool withinLimits(const TextureImage &image, const TextureLimits &limits)
{
    return image.isValid() && image.width <= limits.maxSide && image.height <= limits.maxSide
        && uint64_t(image.width) * uint64_t(image.height) <= limits.maxTexels;
}

} // namespace

// OpenImageIO's PNG reader keeps its error text in a string that libpng's
// longjmp skips the destructor of; only its own frames show where,
// through libraries built without frame pointers, with the slow unwinder.
extern "C" const char *__asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}

extern "C" const char *__lsan_default_suppressions()
{
    // By module too: without a symbolizer on the machine the frames have
    // no function names to match.
    return "leak:PNGInput::PngReadCallback\nleak:libOpenImageIO.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const std::string name = std::string("picture.") + Suffixes[data[0] % SuffixCount];
    const std::string path = folder() + "/" + name;
    if (!writeFile(path, data + 1, size - 1))
        std::abort();
    const TextureLimits limits;
    std::vector<TextureFile> files{{name, "file1", std::make_shared<SurfaceTexture>(), false}};
    std::vector<std::string> warnings;
    loadTextureFiles(files, folder() + "/scene.ma", limits, &warnings);
    const SurfaceTexture &texture = *files.front().texture;
    // Read, within the limits and with no warning, or not read with one
    // line saying why.
    if (texture.image) {
        if (!withinLimits(*texture.image, limits) || !warnings.empty())
            std::abort();
        for (const float c : texture.image->rgb) {
            if (!std::isfinite(c))
                std::abort();
        }
    } else if (warnings.size() != 1 || warnings.front().find('\n') != std::string::npos
               || warnings.front().find(name) == std::string::npos) {
        std::abort();
    }
    std::remove(path.c_str());
    return 0;
}
