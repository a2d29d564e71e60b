/*
    A depth-buffered triangle rasteriser with four samples per pixel,
    shading each face as a lambert surface lit by one light from the camera.
*/
#ifndef MAYAPREVIEW_RASTERIZER_H
#define MAYAPREVIEW_RASTERIZER_H

#include "drawlist.h"
#include "image.h"
#include "previewmath.h"

#include <cstdint>
#include <vector>

namespace MayaPreview
{

class Rasterizer
{
public:
    static const int SamplesPerPixel = 4;

    Rasterizer(int width, int height);

    void setCamera(const CameraView &camera);
    void draw(const DrawItem &item);
    Image resolve() const;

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

    int m_width;
    int m_height;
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
