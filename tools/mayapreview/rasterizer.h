/*
    A depth-buffered triangle rasteriser with four samples per pixel,
    shading lambert surfaces lit by the scene's lights (Maya's default light
    from the camera when it has none): smooth surfaces per vertex with the
    colours blended across each triangle, flat ones per face.
*/
#ifndef MAYAPREVIEW_RASTERIZER_H
#define MAYAPREVIEW_RASTERIZER_H

#include "lighting.h"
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

    void setCamera(const CameraView &camera);
    // After setCamera; until called, Maya's default light.
    void setLights(const std::vector<SceneLight> &lights);
    void draw(const DrawItem &item);
    Image resolve() const;

    int width() const { return m_width; }
    int height() const { return m_height; }
    uint64_t trianglesDrawn() const { return m_trianglesDrawn; }

private:
    struct ClipVertex {
        float x, y, z, w;
        float r = 0.0f, g = 0.0f, b = 0.0f; // 0..255
    };
    struct ScreenVertex {
        int32_t x, y; // 1/256 pixel, y up
        float z;
        float r = 0.0f, g = 0.0f, b = 0.0f; // 0..255
    };

    void drawTriangle(const ScreenVertex &a, const ScreenVertex &b, const ScreenVertex &c);
    void drawClipped(const ClipVertex *v);
    ScreenVertex toScreen(const ClipVertex &v) const;
    // The colours of a triangle's corners: a == UINT32_MAX lights the face
    // with its own normal, otherwise a, b, c index the lit vertices.
    void litColors(const float *pa, const float *pb, const float *pc, uint32_t a, uint32_t b, uint32_t c,
                   const Shading &shading, float colors[3][3]) const;

    int m_width;
    int m_height;
    bool m_orthographic = false;
    float m_scaleX = 1.0f, m_scaleY = 1.0f;
    float m_depthA = -1.0f, m_depthB = 0.0f;
    Mat4 m_view;
    Lighting m_lighting;
    std::vector<float> m_depth;
    std::vector<uint32_t> m_color;
    uint64_t m_trianglesDrawn = 0;

    // Scratch for one item's vertices, kept to avoid reallocating per item.
    std::vector<float> m_viewPositions;
    std::vector<ClipVertex> m_clip;
    std::vector<ScreenVertex> m_screen;
    std::vector<uint8_t> m_outcode;
    std::vector<float> m_lightFront; // per vertex of smooth items, three each
    std::vector<float> m_lightBack;
};

} // namespace MayaPreview

#endif
