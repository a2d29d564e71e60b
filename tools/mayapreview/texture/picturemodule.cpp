// The picture reader module: all of OpenImageIO the renderer uses, loaded
// only for scenes with file textures, so that other scenes start without
// OpenImageIO's many libraries.

#include "mayapreview/texture/picturereader.h"

#include <OpenImageIO/imagecache.h>
#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <cmath>
#include <new>

namespace MayaPreview
{

namespace
{

// OpenImageIO's errors run over lines, the first saying what went wrong
// and the rest how it was reported; the file's path is in the warning already.
std::string oneLine(std::string text, const std::string &path)
{
    text.erase(std::min(text.find('\n'), text.size()));
    const std::string quoted = " (\"" + path + "\")";
    for (size_t at; (at = text.find(quoted)) != std::string::npos;)
        text.erase(at, quoted.size());
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

class ImageCacheReader : public PictureReader
{
public:
    explicit ImageCacheReader(const TextureLimits &limits)
        : m_limits(limits)
        , m_cache(OIIO::ImageCache::create(false))
    {
        m_cache->attribute("max_memory_MB", float(limits.cacheMegabytes));
        // Pictures without mipmaps get them made in the cache, and untiled
        // ones are cut into tiles, so that the cache bound holds.
        m_cache->attribute("automip", 1);
        m_cache->attribute("autotile", 64);
        m_cache->attribute("forcefloat", 0);
        // A file texture's colour is its picture's colour whatever its
        // alpha: not multiplied by it, as OpenImageIO would by default.
        m_cache->attribute("unassociatedalpha", 1);
    }
    ~ImageCacheReader() override { OIIO::ImageCache::destroy(m_cache); }
    ImageCacheReader(const ImageCacheReader &) = delete;
    ImageCacheReader &operator=(const ImageCacheReader &) = delete;

    std::shared_ptr<TextureImage> read(const std::string &path, uint64_t fileBytes, std::string *why) override
    {
        if (fileBytes > m_limits.maxFileBytes) {
            *why = "a file of " + std::to_string(fileBytes) + " bytes, more than the renderer reads";
            return nullptr;
        }
        // The header is read on its own first: the cache divides by what
        // a header says (texel bytes, tile sizes), which a damaged one may
        // leave zero, and plans its levels from sizes checked here first.
        if (!checkHeader(path, why))
            return nullptr;
        const OIIO::ustring name(path);
        OIIO::ImageSpec spec;
        if (!m_cache->get_imagespec(name, spec, 0, 0)) {
            *why = oneLine(m_cache->geterror(), path);
            if (why->empty())
                *why = "not a picture OpenImageIO reads";
            return nullptr;
        }
        if (!withinLimits(spec, why))
            return nullptr;
        int level = 0;
        while (uint64_t(spec.width) * uint64_t(spec.height) > m_limits.maxTexels) {
            OIIO::ImageSpec smaller;
            if (!m_cache->get_imagespec(name, smaller, 0, level + 1))
                break;
            ++level;
            spec = smaller;
        }
        const uint64_t texels = uint64_t(spec.width) * uint64_t(spec.height);
        // The mipmap made from it takes up to a third more.
        const uint64_t bytes = texels * 3 * sizeof(float) * 4 / 3;
        if (texels > m_limits.maxTexels || m_usedBytes + bytes > m_limits.maxTotalBytes) {
            *why = "texture memory used up";
            m_cache->geterror();
            return nullptr;
        }
        const int channels = std::min(spec.nchannels, 3);
        auto image = std::make_shared<TextureImage>();
        image->width = spec.width;
        image->height = spec.height;
        image->rgb.resize(size_t(texels) * 3);
        // Read packed, channels to a texel, into the picture's own texels.
        float *rgb = image->rgb.data();
        if (!m_cache->get_pixels(name, 0, level, spec.x, spec.x + spec.width, spec.y, spec.y + spec.height, spec.z,
                                 spec.z + 1, 0, channels, OIIO::TypeDesc::FLOAT, rgb)) {
            *why = oneLine(m_cache->geterror(), path);
            if (why->empty())
                *why = "the picture cannot be decoded";
            return nullptr;
        }
        // Grey pictures (one channel, or grey and alpha) are grey in all
        // three, spread from the last texel back so that none is
        // overwritten before it is read.
        if (channels < 3) {
            for (size_t i = size_t(texels); i-- > 0;) {
                const float grey = rgb[i * size_t(channels)];
                rgb[i * 3] = rgb[i * 3 + 1] = rgb[i * 3 + 2] = grey;
            }
        }
        // Floating-point pictures may hold NaNs and infinities, which no
        // colour is: they read as black.
        for (float &c : image->rgb) {
            if (!std::isfinite(c))
                c = 0.0f;
        }
        m_usedBytes += bytes;
        // Its tiles are of no more use.
        m_cache->invalidate(name);
        return image;
    }

private:
    bool withinLimits(const OIIO::ImageSpec &spec, std::string *why) const
    {
        if (spec.width <= 0 || spec.height <= 0 || spec.nchannels <= 0 || spec.nchannels > MaxChannels
            || spec.depth > 1 || spec.format.size() == 0 || spec.tile_width < 0 || spec.tile_height < 0
            || spec.tile_depth > 1) {
            *why = "no two-dimensional picture";
            return false;
        }
        if (spec.width > m_limits.maxSide || spec.height > m_limits.maxSide
            || uint64_t(spec.width) * uint64_t(spec.height) > m_limits.maxSourceTexels) {
            *why = std::to_string(spec.width) + " x " + std::to_string(spec.height)
                + " texels, larger than the renderer reads";
            return false;
        }
        return true;
    }

    bool checkHeader(const std::string &path, std::string *why) const
    {
        auto input = OIIO::ImageInput::open(path);
        if (!input) {
            *why = oneLine(OIIO::geterror(), path);
            if (why->empty())
                *why = "not a picture OpenImageIO reads";
            return false;
        }
        const bool fits = withinLimits(input->spec(), why);
        input->close();
        return fits;
    }

    // Colour and alpha, and a few more in layered files; none has hundreds.
    static const int MaxChannels = 64;
    const TextureLimits m_limits;
    OIIO::ImageCache *m_cache;
    uint64_t m_usedBytes = 0;
};

} // namespace

} // namespace MayaPreview

extern "C" MAYAPREVIEW_PICTURES_EXPORT MayaPreview::PictureReader *
mayapreviewCreatePictureReader(int interfaceVersion, const MayaPreview::TextureLimits *limits)
{
    if (interfaceVersion != MayaPreview::PictureReaderInterface || !limits)
        return nullptr;
    return new (std::nothrow) MayaPreview::ImageCacheReader(*limits);
}
