/*
    A depth-buffered triangle rasteriser with four samples per pixel,
    shading each face as a lambert surface lit by one light from the camera.
*/
#ifndef MAYAPREVIEW_RASTERIZER_H
#define MAYAPREVIEW_RASTERIZER_H

#include "sceneevaluator.h"

#include <cstdint>
#include <vector>

namespace MayaPreview
{

// Straight (not premultiplied) 0xAARRGGBB pixels, top row first.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;

    uint32_t pixel(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

class Rasterizer
{
public:
    static const int SamplesPerPixel = 4;

    Rasterizer(int width, int height);
    // Holds samples for bandRows rows at a time; the projection is still
    // that of the whole width x height picture.
    Rasterizer(int width, int height, int bandRows);

    void setCamera(const CameraView &camera);
    // Starts drawing picture rows [firstRow, firstRow + bandRows), counted
    // from the top, with empty samples.
    void setBand(int firstRow);
    // Pixels of triangle bounding boxes this rasteriser may still visit; a
    // triangle that would go over is skipped.
    void setPixelBudget(uint64_t pixels) { m_pixelBudget = pixels; }
    void draw(const DrawItem &item);
    Image resolve() const;
    // Writes the band's rows into a picture of the full size.
    void resolveInto(Image *image) const;

    int bandRows() const { return m_bandRows; }
    bool overBudget() const { return m_overBudget; }

    int width() const { return m_width; }
    int height() const { return m_height; }
    uint64_t trianglesDrawn() const { return m_trianglesDrawn; }

private:
    struct ClipVertex {
        float x, y, z, w;
    };
    struct ScreenVertex {
        int32_t x, y; // 1/256 pixel, y up
        float z;
    };

    void drawTriangle(const ScreenVertex &a, const ScreenVertex &b, const ScreenVertex &c, uint32_t color);
    void drawClipped(const ClipVertex *v, uint32_t color);
    ScreenVertex toScreen(const ClipVertex &v) const;
    uint32_t faceColor(const float *a, const float *b, const float *c, const Color &color) const;
    bool chargePixels(uint64_t pixels);
    bool outsideBand(const ScreenVertex &a, const ScreenVertex &b, const ScreenVertex &c) const;

    int m_width;
    int m_height;
    int m_bandRows;
    int m_bandLow = 0; // lowest rasterised row of the band, y up
    uint64_t m_pixelBudget;
    bool m_overBudget = false;
    bool m_orthographic = false;
    float m_scaleX = 1.0f, m_scaleY = 1.0f;
    float m_depthA = -1.0f, m_depthB = 0.0f;
    Mat4 m_view;
    std::vector<float> m_depth;
    std::vector<uint32_t> m_color;
    uint64_t m_trianglesDrawn = 0;

    // Scratch for one item's vertices, kept to avoid reallocating per item.
    std::vector<float> m_viewPositions;
    std::vector<ClipVertex> m_clip;
    std::vector<ScreenVertex> m_screen;
    std::vector<uint8_t> m_outcode;
};

} // namespace MayaPreview

#endif
