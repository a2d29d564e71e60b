/*
    File textures decoded for the rasteriser: each texture a scene's
    materials use is looked for where Maya would find it and read through
    OpenImageIO, within fixed bounds, into the picture its SurfaceTexture
    samples. A texture that cannot be read leaves its surfaces in their
    material's colour; one warning names all such files, and why.
*/
#ifndef MAYAPREVIEW_TEXTUREFILES_H
#define MAYAPREVIEW_TEXTUREFILES_H

#include "mayapreview/raster/surfacetexture.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace MayaPreview
{

// A file node's picture to read: its .ftn as written, and the texture the
// surfaces using it sample once the picture is in.
// A UDIM texture's path names its tiles by number ("<UDIM>" or 1001 in
// the file name): each tile there is is read into texture->tiles.
struct TextureFile {
    std::string path;
    std::string node;
    std::shared_ptr<SurfaceTexture> texture;
    bool udim = false;
};

struct TextureLimits {
    // Files larger than this, wider or taller than maxSide, or of more
    // texels than maxSourceTexels are not read: a small compressed file
    // may claim a huge picture, which making its mipmap would decode whole.
    uint64_t maxFileBytes = uint64_t(512) << 20;
    int maxSide = 32768;
    uint64_t maxSourceTexels = uint64_t(16) << 20;
    // A picture of more texels is read at the first smaller level of its
    // mipmap, as a renderer filters it for a preview-sized picture anyway.
    uint64_t maxTexels = uint64_t(4) << 20;
    // Decoded pictures of all textures together.
    uint64_t maxTotalBytes = uint64_t(256) << 20;
    // OpenImageIO's cache of file tiles while reading (max_memory_MB).
    int cacheMegabytes = 64;
    // Textures read at most; the rest keep their material colour.
    size_t maxTextures = 256;
};

// Textures not read are named in one warning, the first this many of them
// (fewer where their paths are long) by name and the rest by their number.
const size_t MaxNamedUnread = 5;

// Reads the pictures of files into their textures; sceneFile, the scene's
// own path (empty when unknown), places relative paths and the project.
// Files naming the same picture share it.
// What the pictures read take: each picture shared counts once.
struct TextureStats {
    size_t pictures = 0;      // pictures read
    size_t unread = 0;        // textures left in their material's colour
    uint64_t bytes = 0;       // decoded texels of the pictures and their mipmaps
};

void loadTextureFiles(const std::vector<TextureFile> &files, const std::string &sceneFile,
                      const TextureLimits &limits, std::vector<std::string> *warnings,
                      TextureStats *stats = nullptr);

} // namespace MayaPreview

#endif
