/*
    The preview renderer's resource budget.

    The renderer runs unattended on whatever a user downloads, so every
    quantity a scene can multiply has a ceiling here. The ceilings sit far
    above what production scenes need (a 100 MB scene of 2 million
    triangles uses a third or less of each) and low enough that a hostile
    file of a few kilobytes ends within about a second and well under 1 GiB:

      scene file                       1 GiB, refused above
      geometry built (all nodes)       256 MiB of vertices and triangles,
                                       with the rasteriser's scratch
      triangles drawn (all instances)  20 million
      draw items                       250,000
      instancing paths walked          1 million; a cycle is an error
      pixels rasterised                2^25 + 4 per picture pixel, counted
                                       over triangles' bounding boxes,
                                       shared out evenly over the rows
      sample buffers                   64 MiB over all threads; taller
                                       pictures draw in bands
      vertices worked out at once      64 MiB, or the largest item's
      band passes                      100 million vertices and triangles
                                       over all bands
      sparse mesh indices              pad as many elements as the file has bytes
      picture                          8192 x 8192 pixels, refused above
                                       (QMayaFormats::MaxPreviewPixels)

    A count over its ceiling draws what fits and warns once; a cycle, a file
    or a picture over its ceiling ends the run with a one-line reason.
*/
#ifndef MAYAPREVIEW_PREVIEWBUDGET_H
#define MAYAPREVIEW_PREVIEWBUDGET_H

#include <cstddef>
#include <cstdint>

namespace MayaPreview
{
namespace Budget
{

const uint64_t MaxSceneFileBytes = uint64_t(1) << 30;
const uint64_t MaxGeometryBytes = uint64_t(256) << 20;
// What the rasteriser keeps per vertex of the item it draws: view position,
// clip and screen coordinates, outcode.
const uint64_t RasterScratchBytesPerVertex = 12 + 16 + 12 + 1;
const uint64_t MaxTriangles = 20000000;
const size_t MaxDrawItems = 250000;
const uint64_t MaxInstancePaths = 1000000;
// Rasterising costs about 8 ns per bounding-box pixel: the base allows
// every triangle of the budget a few pixels, the share per picture pixel
// lets a large picture be covered a few times over.
const uint64_t MaxRasterPixels = uint64_t(1) << 25;
const uint64_t RasterPixelsPerPicturePixel = 4;

// Bounding-box pixels a width x height picture may rasterise in all.
inline uint64_t rasterPixels(int width, int height)
{
    return MaxRasterPixels + RasterPixelsPerPicturePixel * uint64_t(width) * uint64_t(height);
}
const size_t MaxBandSampleBytes = size_t(64) << 20;
// What the rasteriser keeps per vertex of every item it draws at once:
// the scratch above, the light on either side and, for shiny items, the
// view-space normal.
const uint64_t SharedVertexBytes = RasterScratchBytesPerVertex + 24 + 12;
const uint64_t MaxSharedVertexBytes = uint64_t(64) << 20;
// Each band transforms every item's vertices and looks at each triangle.
const uint64_t MaxBandPassWork = 100000000;

} // namespace Budget
} // namespace MayaPreview

#endif
