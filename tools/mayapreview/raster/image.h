/*
    The picture the rasteriser resolves to and the TGA writer stores.
*/
#ifndef MAYAPREVIEW_IMAGE_H
#define MAYAPREVIEW_IMAGE_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "mayapreview/raster/uninitialized.h"

namespace MayaPreview
{

// Straight (not premultiplied) 0xAARRGGBB pixels, top row first.
struct Image {
    int width = 0;
    int height = 0;
    // Each pixel written once the picture is drawn.
    UninitializedVector<uint32_t> pixels;

    uint32_t pixel(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

} // namespace MayaPreview

#endif
