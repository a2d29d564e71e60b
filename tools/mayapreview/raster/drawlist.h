/*
    What the rasteriser draws: world-space triangles with a colour each and
    the camera that looks at them. Nothing here knows where they came from.
*/
#ifndef MAYAPREVIEW_DRAWLIST_H
#define MAYAPREVIEW_DRAWLIST_H

#include "mayapreview/math/previewmath.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace MayaPreview
{

// Positions (three floats per vertex) and triangles (three indices each).
struct Geometry {
    std::vector<float> positions;
    std::vector<uint32_t> triangles;
    // Three per vertex where the surface is shaded smooth; empty: every
    // triangle is lit with its own face normal.
    std::vector<float> normals;
    // The polygon each triangle belongs to, numbered as Maya numbers the
    // faces, so that per-face shading group lists apply.
    std::vector<uint32_t> triangleFaces;
    // Two per vertex (u, v) where the surface has UVs to texture it by;
    // empty when it has none.
    std::vector<float> uvs;
    // Three per vertex (RGB) where a colour set colours the surface; empty
    // when none does.
    std::vector<float> colors;
};

struct Color {
    double r = 0.5;
    double g = 0.5;
    double b = 0.5;
};

struct SurfaceTexture;

// A shiny surface's highlight: Phong's (exponent: the cosine power),
// Blinn's (exponent: the eccentricity, 0..1) or a power of the cosine
// between normal and half vector (exponent: the power), times its specular
// colour.
struct Highlight {
    enum Model { None, Phong, Blinn, HalfwayPower };
    Model model = None;
    float exponent = 20.0f;
    Color color{0.0, 0.0, 0.0};
};

// A surface's colour under light and the light it gives off itself; a
// texture, where set, colours it by its UVs instead of color.
// Ambient: light every point takes whatever the lights do, in units of
// the light color is weighted by. Transparency: per channel, the share of
// what is behind that shows through (0: opaque).
struct Shading {
    Color color;
    Color emission{0.0, 0.0, 0.0};
    std::shared_ptr<const SurfaceTexture> texture;
    Highlight highlight;
    Color ambient{0.0, 0.0, 0.0};
    Color transparency{0.0, 0.0, 0.0};
    // At least 0 where the surface's colour is color times the colours of
    // the vertices, a tag of what gives them for the evaluator; -1 where
    // color stands alone.
    int32_t vertexColors = -1;
};

struct DrawItem {
    std::shared_ptr<const Geometry> geometry;
    Mat4 world;
    Color color;
    Color emission{0.0, 0.0, 0.0};
    std::shared_ptr<const SurfaceTexture> texture;
    Highlight highlight;
    Color ambient{0.0, 0.0, 0.0};
    Color transparency{0.0, 0.0, 0.0};
    // Faces in several shading groups: triangle i takes
    // faceShadings[(*triangleShading)[i]]; without them every triangle takes
    // color, emission, texture and highlight.
    std::vector<Shading> faceShadings;
    std::shared_ptr<const std::vector<uint16_t>> triangleShading;
    // color is a weight the geometry's vertex colours multiply, where it
    // has them and the item has one shading.
    bool vertexColored = false;
    // The lights that light it: 0 every light, k the rasteriser's light
    // set k (Rasterizer::setLights).
    uint32_t lightSet = 0;
};

// The shading every triangle of an item takes unless it has its own.
inline Shading wholeShading(const DrawItem &item)
{
    return Shading{item.color, item.emission, item.texture, item.highlight, item.ambient, item.transparency};
}

inline void setWholeShading(DrawItem *item, const Shading &s)
{
    item->color = s.color;
    item->emission = s.emission;
    item->texture = s.texture;
    item->highlight = s.highlight;
    item->ambient = s.ambient;
    item->transparency = s.transparency;
}

inline bool isTransparent(const Shading &s)
{
    return s.transparency.r > 0.0 || s.transparency.g > 0.0 || s.transparency.b > 0.0;
}

enum class FilmFit { Fill = 0, Horizontal = 1, Vertical = 2, Overscan = 3 };

struct CameraView {
    bool orthographic = false;
    double focalLength = 35.0;          // millimetres
    double horizontalAperture = 1.41732; // inches
    double verticalAperture = 0.94488;
    FilmFit filmFit = FilmFit::Horizontal;
    double orthographicWidth = 10.0;
    double nearClip = 0.1;
    double farClip = 10000.0;
    Mat4 world;                         // camera to world; the camera looks down -Z
    bool framesScene = false;           // no camera in the scene: frame the geometry
    std::string name;
};

} // namespace MayaPreview

#endif
