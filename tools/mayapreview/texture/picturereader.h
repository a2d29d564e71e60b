/*
    Decoding texture pictures, kept in a module of its own: OpenImageIO
    brings some two hundred libraries with it, which a scene without file
    textures should neither wait for nor carry. The module is loaded the
    first time a texture file is found, and stays loaded.
*/
#ifndef MAYAPREVIEW_PICTUREREADER_H
#define MAYAPREVIEW_PICTUREREADER_H

#include "mayapreview/raster/surfacetexture.h"
#include "mayapreview/texture/texturefiles.h"

#include <cstdint>
#include <memory>
#include <string>

#define MAYAPREVIEW_PICTURES_EXPORT __attribute__((visibility("default")))

namespace MayaPreview
{

class PictureReader
{
public:
    virtual ~PictureReader() = default;
    // The picture of a regular file of fileBytes bytes, within the limits
    // the reader was made with (its mipmap still to make); null with a
    // one-line reason otherwise.
    virtual std::shared_ptr<TextureImage> read(const std::string &path, uint64_t fileBytes, std::string *why) = 0;
};

// Changes whenever PictureReader or TextureLimits do, so that a module of
// another build refuses to start rather than misread them.
const int PictureReaderInterface = 2;

// A reader from the module; null, with the reason, when it cannot be loaded.
std::unique_ptr<PictureReader> loadPictureReader(const TextureLimits &limits, std::string *why);

} // namespace MayaPreview

// What the module exports.
extern "C" MAYAPREVIEW_PICTURES_EXPORT MayaPreview::PictureReader *
mayapreviewCreatePictureReader(int interfaceVersion, const MayaPreview::TextureLimits *limits);

#endif
