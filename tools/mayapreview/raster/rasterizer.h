/*
    A depth-buffered triangle rasteriser with four samples per pixel,
    shading lambert surfaces lit by the scene's lights (Maya's default light
    from the camera when it has none): smooth surfaces per vertex with the
    colours blended across each triangle, flat ones per face. Textured
    surfaces blend the light the same way and take their colour from the
    texture at every pixel.
*/
#ifndef MAYAPREVIEW_RASTERIZER_H
#define MAYAPREVIEW_RASTERIZER_H

#include "mayapreview/raster/drawlist.h"
#include "mayapreview/raster/image.h"
#include "mayapreview/raster/lighting.h"
#include "mayapreview/raster/surfacetexture.h"
#include "mayapreview/raster/uninitialized.h"
#include "mayapreview/math/previewmath.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace MayaPreview
{

class Rasterizer
{
public:
    static const int SamplesPerPixel = 4;
    // Memory a band's samples take per pixel: a depth and a colour each.
    static const size_t SampleBytesPerPixel = SamplesPerPixel * (sizeof(float) + sizeof(uint32_t));

    Rasterizer(int width, int height);
    // Holds samples for bandRows rows at a time; the projection is still
    // that of the whole width x height picture.
    Rasterizer(int width, int height, int bandRows);

    void setCamera(const CameraView &camera);
    // Starts drawing picture rows [firstRow, firstRow + bandRows), counted
    // from the top, with empty samples (until called, the top band); the last band of a picture whose
    // height is not a multiple of bandRows holds only the rows left.
    void setBand(int firstRow);
    // Pixels of triangle spans each picture row may take, counted over the
    // triangles' bounding boxes in the order they are drawn; a triangle
    // that would take a row over is left out of that row. Kept per row, the
    // cut falls in the same place however the picture splits into bands.
    // Until set, the row's share of Budget::rasterPixels().
    void setRowPixelBudget(uint64_t pixels) { m_rowPixelBudget = pixels; }
    // After setCamera; until called, Maya's default light. Items of
    // lightSet k > 0 take only lights sets[k - 1] (indices into lights),
    // none when that is empty.
    void setLights(const std::vector<SceneLight> &lights, const std::vector<std::vector<uint32_t>> &sets = {});
    void draw(const DrawItem &item);

    struct ClipVertex {
        float x, y, z, w;
    };
    struct ScreenVertex {
        int32_t x, y; // 1/256 pixel, y up
        float z;
    };
    struct RowSpan {
        int32_t low, high;
    };
    // Where an item's vertices land and the light they take: the same for
    // every band, so worked out once per item and shared by all of them.
    struct Vertices {
        UninitializedVector<float> viewPositions;
        UninitializedVector<ScreenVertex> screen;
        UninitializedVector<uint8_t> outcode;
        // Per vertex of smooth items, three each: the light arriving on
        // either side, or straight away the colours (0..255) when the whole
        // item has one shading.
        UninitializedVector<float> lightFront;
        UninitializedVector<float> lightBack;
        // View-space unit normals of smooth items with a highlight that is
        // not worked into the colours straight away; empty otherwise.
        UninitializedVector<float> viewNormals;
        // For each run of TrianglesPerRun triangles, the rows (1/256 pixel,
        // y up) its triangles on screen reach, so that a band passes over
        // the runs beyond it at once rather than triangle by triangle.
        UninitializedVector<RowSpan> runs;
    };
    static constexpr size_t TrianglesPerRun = 256;
    // Sizes *vertices for item: the one step of drawing that allocates.
    void sizeVertices(const DrawItem &item, Vertices *vertices) const;
    // Works out item's vertices [begin, end) into *vertices, sized for it.
    // Changes nothing else, so that disjoint ranges can be worked out on
    // several threads at once, by any rasteriser with the same camera and
    // lights.
    void transformVertices(const DrawItem &item, size_t begin, size_t end, Vertices *vertices) const;
    // Works out the rows of item's triangle runs [begin, end), once its
    // vertices are worked out; like transformVertices, on any thread.
    void spanTriangles(const DrawItem &item, size_t begin, size_t end, Vertices *vertices) const;
    // Draws item's triangles into the band from its worked-out vertices.
    void drawTriangles(const DrawItem &item, const Vertices &vertices);
    Image resolve() const;
    // Writes the band's rows into a picture of the full size.
    void resolveInto(Image *image) const;

    // Rows of the band being drawn.
    int bandRows() const { return m_bandRows; }
    bool overBudget() const { return m_overBudget; }

    int width() const { return m_width; }
    int height() const { return m_height; }
    uint64_t trianglesDrawn() const { return m_trianglesDrawn; }

private:
    // The colours of a triangle's corners, three channels in 0..255 each:
    // rgb where the camera sees the side the winding faces, back otherwise.
    struct CornerColors {
        const float *rgb[3];
        const float *back[3];
        bool flat; // all three the same
    };

    // A textured triangle's corners: their UVs and clip-space w, which
    // make the UVs perspective-correct across it. Its CornerColors hold the
    // light arriving at the corners (1 = full), which the texture's colour
    // takes at every pixel, plus emission.
    struct CornerTexture {
        const SurfaceTexture *texture;
        float emission[3];
        float u[3], v[3], w[3];
        float highlight[3][3]; // the highlight's colour at each corner
        float ambient[3];      // light added to the corners' everywhere
    };

    // A triangle's edge functions and the pixels of the band its samples
    // can be in.
    struct Edges;
    // Sets *edges up for corners turned counter-clockwise on screen; false
    // when no pixel of the band can hold a sample of it.
    bool edgesOf(const ScreenVertex &a, const ScreenVertex &b, const ScreenVertex &c, Edges *edges) const;
    // Whether a triangle on screen surely takes no sample of the band,
    // told cheaply for those that reach a few pixels at most.
    bool missesSamples(const ScreenVertex &a, const ScreenVertex &b, const ScreenVertex &c);
    void drawTriangle(const ScreenVertex &a, const ScreenVertex &b, const ScreenVertex &c, const CornerColors &colors,
                      const CornerTexture *texture = nullptr);
    void drawClipped(const ClipVertex *v, const CornerColors &colors, const CornerTexture *texture = nullptr);
    // A triangle whose shading has a texture, its corners a, b and c.
    void drawTextured(const Geometry &g, const Vertices &v, uint32_t a, uint32_t b, uint32_t c, uint8_t outcodes,
                      const Shading &shading, bool smooth);
    ScreenVertex toScreen(const ClipVertex &v) const;
    // Where a view-space point lands before the divide by w: worked out
    // again where needed rather than kept for every vertex.
    ClipVertex clipOf(const float *viewPosition) const;
    // The colour of a face lit with its own normal; *front tells whether the
    // camera sees the side its winding faces.
    bool isFrontFacing(const float *viewPoint, const float *faceNormal) const;
    void flatColor(const float *pa, const float *pb, const float *pc, const Shading &shading, float *rgb,
                   bool *front) const;
    // The light a face takes from its own normal on the side the camera
    // sees, and the highlight h makes there (highlight may be null).
    void flatLight(const float *pa, const float *pb, const float *pc, float *light, bool *front,
                   const Highlight *h = nullptr, float *highlight = nullptr) const;
    // The highlight's colour at vertex i of a smooth item, on the side the
    // camera sees (front: the side its normal points to).
    void vertexHighlight(const Vertices &v, uint32_t i, bool front, const Highlight &h, float *rgb) const;
    bool chargeRow(int row, uint64_t pixels);
    // Empties the samples of the band set last, unless setBand did.
    void startBand();
    bool outsideBand(const ScreenVertex &a, const ScreenVertex &b, const ScreenVertex &c) const;
    bool outsideBand(int32_t low, int32_t high) const;

    int m_width;
    int m_height;
    int m_maxBandRows; // rows the sample buffers hold
    int m_bandRows;
    int m_bandLow = 0; // lowest rasterised row of the band, y up
    uint64_t m_rowPixelBudget;
    bool m_overBudget = false;
    bool m_bandStarted = false; // samples emptied for the band
    bool m_orthographic = false;
    float m_scaleX = 1.0f, m_scaleY = 1.0f;
    float m_depthA = -1.0f, m_depthB = 0.0f;
    Mat4 m_view;
    Lighting m_lighting;
    std::vector<Lighting> m_setLighting;
    const Lighting &lightingOf(uint32_t lightSet) const
    {
        return lightSet == 0 || lightSet > m_setLighting.size() ? m_lighting : m_setLighting[lightSet - 1];
    }
    // The light set of the item drawTriangles draws.
    uint32_t m_itemLightSet = 0;
    // Sized for the largest band, filled for each band as it starts.
    UninitializedVector<float> m_depth;
    UninitializedVector<uint32_t> m_color;
    // Pixels each row of the band has taken.
    std::vector<uint64_t> m_rowPixels;
    // For each row of the sample buffers, the pixels that may hold samples
    // drawn since it was last emptied (low > high: none); what lies beyond
    // is empty, so emptying the next band and resolving pass over it.
    std::vector<RowSpan> m_rowDrawn;
    uint64_t m_trianglesDrawn = 0;

    // The transparency of the triangle being drawn, per channel; null
    // while it is opaque. A transparent triangle blends with the samples
    // it is in front of and leaves their depth alone.
    const float *m_transparency = nullptr;

    // draw()'s vertices, kept to avoid reallocating per item.
    Vertices m_vertices;
};

} // namespace MayaPreview

#endif
