#include "mayapreview/raster/rasterizer.h"

#include "mayapreview/math/previewbudget.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace MayaPreview
{

namespace
{

// Screen coordinates are whole numbers of 1/256 pixel, which makes the edge tests exact. The first
// sample of pixel (3, 5) sits at x = 3 * 256 + 96 = 864 and y = 5 * 256 + 32 = 1312.
const int SubpixelBits = 8;
const int SubpixelScale = 1 << SubpixelBits;

// Triangles are clipped only against the near and far planes and a band
// this many times wider than the picture, which keeps fixed-point screen
// coordinates small while sparing most triangles the clipper.
const float GuardBand = 4.0f;

// A rotated grid: no two samples share a row or a column, which smooths
// near-horizontal and near-vertical edges best for four samples.
const int SampleX[4] = {96, 224, 32, 160};
const int SampleY[4] = {32, 96, 160, 224};

// One bit per plane, so codes combine: a bit set in all three corners means the triangle lies
// wholly beyond that plane, and no bit in any corner means it needs no clipping. The four sides
// are those of the guard band, not the picture's edges.
enum Outcode : uint8_t {
    Left = 1,
    Right = 2,
    Bottom = 4,
    Top = 8,
    Near = 16,
    Far = 32,
    Invalid = 64,
};

uint8_t outcodeOf(float x, float y, float z, float w)
{
    // Tested first because comparisons with NaN are false, so a NaN coordinate would otherwise
    // pass as inside.
    if (!(std::isfinite(x) && std::isfinite(y) && std::isfinite(z) && std::isfinite(w)))
        return Invalid;
    uint8_t code = 0;
    // A negative w sets a bit whatever x is: with w = -1 and x = 0, g is -4 and both Left and
    // Right are set. Points behind the eye therefore cannot get code 0.
    const float g = GuardBand * w;
    if (x < -g)
        code |= Left;
    if (x > g)
        code |= Right;
    if (y < -g)
        code |= Bottom;
    if (y > g)
        code |= Top;
    if (z < -w)
        code |= Near;
    if (z > w)
        code |= Far;
    return code;
}

// A colour channel as a plane over the fixed-point screen coordinates.
struct ColorPlane {
    // The slopes are per 1/256 pixel and kept in double, as they are small and get multiplied by
    // large coordinates.
    double c = 0.0, dx = 0.0, dy = 0.0;
    float stepX = 0.0f; // one pixel to the right

    float at(int64_t x, int64_t y) const { return float(c + dx * double(x) + dy * double(y)); }
};

// The a and b values are the edge coefficients from drawTriangle: corner i gains ai * invArea of
// weight per unit of x and bi * invArea per unit of y. For corners (0,0), (256,0), (0,256) with
// values 0, 100, 0, a1 is 256 and the area 65536, so dx is 0.390625 and stepX is 100. c makes the
// plane pass through v0 at its own corner.
ColorPlane colorPlane(float v0, float v1, float v2, int64_t a0, int64_t a1, int64_t a2, int64_t b0, int64_t b1,
                      int64_t b2, int64_t x0, int64_t y0, double invArea)
{
    ColorPlane p;
    p.dx = (double(a0) * v0 + double(a1) * v1 + double(a2) * v2) * invArea;
    p.dy = (double(b0) * v0 + double(b1) * v1 + double(b2) * v2) * invArea;
    p.c = v0 - p.dx * double(x0) - p.dy * double(y0);
    p.stepX = float(p.dx * SubpixelScale);
    return p;
}

// Channels in 0..255; pixel centres just outside a triangle's corners can
// extrapolate a little beyond its colours.
inline uint32_t packColor(float r, float g, float b)
{
    // Adding 0.5 before the cut to an integer rounds to nearest. The top byte is set even for
    // black, which lets resolveInto tell a black sample from an untouched one, which is 0.
    const auto channel = [](float v) { return uint32_t(std::clamp(v, 0.0f, 255.0f) + 0.5f); };
    return 0xff000000u | (channel(r) << 16) | (channel(g) << 8) | channel(b);
}

inline float channelOf(float v)
{
    // Written so that NaN fails the first comparison and gives 0. Rounding is left to packColor,
    // after the colours are blended.
    return v > 0.0f ? (v < 1.0f ? v * 255.0f : 255.0f) : 0.0f;
}

// The light arriving plus the shading's ambient light, which shines
// alike on every point.
inline void shadeColor(const Shading &shading, const float *light, float *rgb)
{
    rgb[0] = channelOf(float(shading.color.r) * (light[0] + float(shading.ambient.r)) + float(shading.emission.r));
    rgb[1] = channelOf(float(shading.color.g) * (light[1] + float(shading.ambient.g)) + float(shading.emission.g));
    rgb[2] = channelOf(float(shading.color.b) * (light[2] + float(shading.ambient.b)) + float(shading.emission.b));
}

// As shadeColor, a highlight's colour added.
inline void shadeColor(const Shading &shading, const float *light, const float *highlight, float *rgb)
{
    rgb[0] = channelOf(float(shading.color.r) * (light[0] + float(shading.ambient.r)) + highlight[0]
                       + float(shading.emission.r));
    rgb[1] = channelOf(float(shading.color.g) * (light[1] + float(shading.ambient.g)) + highlight[1]
                       + float(shading.emission.g));
    rgb[2] = channelOf(float(shading.color.b) * (light[2] + float(shading.ambient.b)) + highlight[2]
                       + float(shading.emission.b));
}

// Samples hold premultiplied colour: opaque ones alpha 255, those a
// transparent surface was drawn over, alone, less. Of what was behind,
// each channel keeps its share t; alpha keeps the channels' mean share.
inline uint32_t blendSample(uint32_t color, uint32_t behind, const float *t)
{
    const auto channel = [](uint32_t c, int shift) { return float((c >> shift) & 0xff); };
    const float ta = (t[0] + t[1] + t[2]) * (1.0f / 3.0f);
    const auto mix = [](float front, float back, float share) {
        return uint32_t(std::clamp(front * (1.0f - share) + back * share, 0.0f, 255.0f) + 0.5f);
    };
    return (mix(255.0f, channel(behind, 24), ta) << 24) | (mix(channel(color, 16), channel(behind, 16), t[0]) << 16)
        | (mix(channel(color, 8), channel(behind, 8), t[1]) << 8) | mix(channel(color, 0), channel(behind, 0), t[2]);
}

inline bool isShiny(const Shading &shading)
{
    const Highlight &h = shading.highlight;
    return h.model != Highlight::None && (h.color.r > 0.0 || h.color.g > 0.0 || h.color.b > 0.0);
}

// The highlight's colour from its share of the lights.
inline void tintHighlight(const Highlight &h, float *rgb)
{
    rgb[0] *= float(h.color.r);
    rgb[1] *= float(h.color.g);
    rgb[2] *= float(h.color.b);
}

inline bool allOpaque(const uint32_t *samples)
{
    for (int s = 0; s < 4; ++s) {
        if (samples[s] && (samples[s] >> 24) != 0xff)
            return false;
    }
    return true;
}

// A pixel of premultiplied samples, some not opaque, as a straight colour
// over its coverage.
inline uint32_t resolveBlended(const uint32_t *samples)
{
    uint32_t a = 0, r = 0, g = 0, b = 0;
    for (int s = 0; s < 4; ++s) {
        a += samples[s] >> 24;
        r += (samples[s] >> 16) & 0xff;
        g += (samples[s] >> 8) & 0xff;
        b += samples[s] & 0xff;
    }
    if (a == 0)
        return 0;
    const auto straight = [a](uint32_t c) { return std::min<uint32_t>(255, (c * 255 + a / 2) / a); };
    return (((a + 2) / 4) << 24) | (straight(r) << 16) | (straight(g) << 8) | straight(b);
}

// Twice the signed area of a, b and p, positive when p is left of the way from a to b with y up:
// (0,0), (256,0), (0,256) gives 65536. The products need 64 bits, since coordinates can span
// several picture widths in 1/256 pixels.
inline int64_t edgeAt(int64_t ax, int64_t ay, int64_t bx, int64_t by, int64_t px, int64_t py)
{
    return (bx - ax) * (py - ay) - (by - ay) * (px - ax);
}

// Edges on the left or top of a triangle own the samples exactly on them,
// so that a sample on an edge two triangles share is drawn once.
inline int64_t fillBias(int64_t ax, int64_t ay, int64_t bx, int64_t by)
{
    // Edge values are whole numbers, so -1 turns an exact 0 negative and leaves larger values
    // passing. Neighbouring triangles run along their shared edge in opposite directions, so one
    // of them gets 0 and the other -1.
    const int64_t dx = bx - ax, dy = by - ay;
    return (dy < 0 || (dy == 0 && dx > 0)) ? 0 : -1;
}

// Whether an edge function stays within 32 bits over a box of samples:
// being linear, it takes its extremes at the box's corners.
inline bool edgeFits32(int64_t a, int64_t b, int64_t c, int64_t x0, int64_t y0, int64_t x1, int64_t y1)
{
    const int64_t limit = int64_t(1) << 30;
    for (const int64_t x : {x0, x1}) {
        for (const int64_t y : {y0, y1}) {
            const int64_t e = a * x + b * y + c;
            if (e >= limit || e <= -limit)
                return false;
        }
    }
    return true;
}

} // namespace

Rasterizer::Rasterizer(int width, int height)
    : Rasterizer(width, height, height)
{
}

Rasterizer::Rasterizer(int width, int height, int bandRows)
    : m_width(std::max(1, width))
    , m_height(std::max(1, height))
    , m_maxBandRows(std::clamp(bandRows, 1, m_height))
    , m_bandRows(m_maxBandRows)
    , m_rowPixelBudget(Budget::rasterPixels(m_width, m_height) / uint64_t(m_height))
    , m_depth(size_t(m_width) * size_t(m_maxBandRows) * SamplesPerPixel)
    , m_color(size_t(m_width) * size_t(m_maxBandRows) * SamplesPerPixel)
    , m_rowPixels(size_t(m_maxBandRows), 0)
    , m_rowDrawn(size_t(m_maxBandRows), RowSpan{0, m_width - 1}) // as allocated: anything
{
    // The samples are emptied when drawing starts, on the thread that
    // draws: a band of tens of megabytes emptied here would be emptied on
    // the thread setting up all the others.
    m_bandLow = m_height - m_bandRows;
}

void Rasterizer::setBand(int firstRow)
{
    // Rows are counted from the top, rasterised from the bottom: the band
    // must end at row 0 rather than reach below it.
    const int first = std::clamp(firstRow, 0, m_height - 1);
    m_bandRows = std::min(m_maxBandRows, m_height - first);
    m_bandLow = m_height - first - m_bandRows;
    for (int row = 0; row < m_bandRows; ++row) {
        RowSpan &drawn = m_rowDrawn[size_t(row)];
        if (drawn.low > drawn.high)
            continue;
        const size_t first = (size_t(row) * size_t(m_width) + size_t(drawn.low)) * SamplesPerPixel;
        const size_t samples = size_t(drawn.high - drawn.low + 1) * SamplesPerPixel;
        std::fill_n(m_depth.begin() + std::ptrdiff_t(first), samples, std::numeric_limits<float>::infinity());
        std::fill_n(m_color.begin() + std::ptrdiff_t(first), samples, 0u);
        drawn = RowSpan{m_width, -1};
    }
    std::fill(m_rowPixels.begin(), m_rowPixels.end(), 0);
    m_bandStarted = true;
}

void Rasterizer::startBand()
{
    if (!m_bandStarted)
        setBand(m_height - m_bandLow - m_bandRows);
}

bool Rasterizer::outsideBand(const ScreenVertex &a, const ScreenVertex &b, const ScreenVertex &c) const
{
    return outsideBand(std::min({a.y, b.y, c.y}), std::max({a.y, b.y, c.y}));
}

bool Rasterizer::outsideBand(int32_t lowest, int32_t highest) const
{
    // Samples sit at least 32/256 pixel inside their row, so a triangle
    // entirely beyond the band's edge rows cannot reach a sample of it.
    const int64_t low = int64_t(m_bandLow) << SubpixelBits;
    const int64_t high = int64_t(m_bandLow + m_bandRows) << SubpixelBits;
    return highest < low || lowest >= high;
}

void Rasterizer::setCamera(const CameraView &camera)
{
    m_view = camera.world.inverted();
    m_orthographic = camera.orthographic;
    const double aspect = double(m_width) / double(m_height);
    double filmWidth, filmHeight;
    if (camera.orthographic) {
        filmWidth = camera.orthographicWidth;
        const double filmAspect = camera.horizontalAperture / camera.verticalAperture;
        filmHeight = filmWidth / (std::isfinite(filmAspect) && filmAspect > 0.0 ? filmAspect : 1.5);
    } else {
        const double fl = camera.focalLength > 0.0 ? camera.focalLength : 35.0;
        filmWidth = camera.horizontalAperture * 25.4 / fl;
        filmHeight = camera.verticalAperture * 25.4 / fl;
    }
    if (!(filmWidth > 0.0) || !std::isfinite(filmWidth))
        filmWidth = 1.0;
    if (!(filmHeight > 0.0) || !std::isfinite(filmHeight))
        filmHeight = filmWidth / 1.5;
    const double filmAspect = filmWidth / filmHeight;
    bool fitHorizontally = true;
    switch (camera.filmFit) {
    case FilmFit::Horizontal: fitHorizontally = true; break;
    case FilmFit::Vertical: fitHorizontally = false; break;
    case FilmFit::Fill: fitHorizontally = filmAspect <= aspect; break;
    case FilmFit::Overscan: fitHorizontally = filmAspect > aspect; break;
    }
    double halfWidth, halfHeight;
    if (fitHorizontally) {
        halfWidth = filmWidth * 0.5;
        halfHeight = halfWidth / aspect;
    } else {
        halfHeight = filmHeight * 0.5;
        halfWidth = halfHeight * aspect;
    }
    m_lighting.setup({}, m_view);
    m_setLighting.clear();
    m_scaleX = float(1.0 / halfWidth);
    m_scaleY = float(1.0 / halfHeight);

    double n = camera.nearClip, f = camera.farClip;
    if (!(n > 0.0) || !std::isfinite(n))
        n = 0.1;
    if (!(f > n) || !std::isfinite(f))
        f = n * 1e5;
    if (camera.orthographic) {
        m_depthA = float(-2.0 / (f - n));
        m_depthB = float(-(f + n) / (f - n));
    } else {
        m_depthA = float(-(f + n) / (f - n));
        m_depthB = float(-2.0 * f * n / (f - n));
    }
}

void Rasterizer::setLights(const std::vector<SceneLight> &lights, const std::vector<std::vector<uint32_t>> &sets)
{
    m_lighting.setup(lights, m_view);
    m_setLighting.assign(sets.size(), Lighting());
    std::vector<SceneLight> chosen;
    for (size_t k = 0; k < sets.size(); ++k) {
        chosen.clear();
        for (uint32_t i : sets[k]) {
            if (i < lights.size())
                chosen.push_back(lights[i]);
        }
        m_setLighting[k].setup(chosen, m_view, false);
    }
}

inline Rasterizer::ClipVertex Rasterizer::clipOf(const float *view) const
{
    const float x = view[0], y = view[1], z = view[2];
    return ClipVertex{x * m_scaleX, y * m_scaleY, m_depthA * z + m_depthB, m_orthographic ? 1.0f : -z};
}

inline Rasterizer::ScreenVertex Rasterizer::toScreen(const ClipVertex &v) const
{
    // w must be positive; draw calls this only for outcode 0 and drawClipped checks w itself. The
    // guard band keeps x between -1.5 and 2.5 picture widths, which fits int32_t: in a picture 640
    // wide, x = 0 becomes 320 * 256 = 81920.
    const float inv = 1.0f / v.w;
    ScreenVertex s;
    s.x = int32_t(std::lround((v.x * inv * 0.5f + 0.5f) * float(m_width) * SubpixelScale));
    s.y = int32_t(std::lround((v.y * inv * 0.5f + 0.5f) * float(m_height) * SubpixelScale));
    s.z = v.z * inv;
    return s;
}

// Only the sign counts, so n need not have unit length. A surface seen exactly edge-on counts as
// front.
inline bool Rasterizer::isFrontFacing(const float *p, const float *n) const
{
    // The eye sits at the view-space origin, or looks along -Z from
    // infinitely far for orthographic views.
    return (m_orthographic ? n[2] : -(n[0] * p[0] + n[1] * p[1] + n[2] * p[2])) >= 0.0f;
}

inline void Rasterizer::flatColor(const float *pa, const float *pb, const float *pc, const Shading &shading, float *rgb,
                           bool *front) const
{
    float light[3];
    if (!isShiny(shading)) {
        flatLight(pa, pb, pc, light, front);
        shadeColor(shading, light, rgb);
        return;
    }
    float highlight[3];
    flatLight(pa, pb, pc, light, front, &shading.highlight, highlight);
    shadeColor(shading, light, highlight, rgb);
}

inline void Rasterizer::vertexHighlight(const Vertices &v, uint32_t i, bool front, const Highlight &h,
                                        float *rgb) const
{
    const float *n = &v.viewNormals[size_t(i) * 3];
    const float side[3] = {front ? n[0] : -n[0], front ? n[1] : -n[1], front ? n[2] : -n[2]};
    lightingOf(m_itemLightSet).highlight(&v.viewPositions[size_t(i) * 3], side, h, m_orthographic, rgb);
    tintHighlight(h, rgb);
}

inline void Rasterizer::flatLight(const float *pa, const float *pb, const float *pc, float *light, bool *front,
                                  const Highlight *h, float *highlight) const
{
    const float ux = pb[0] - pa[0], uy = pb[1] - pa[1], uz = pb[2] - pa[2];
    const float vx = pc[0] - pa[0], vy = pc[1] - pa[1], vz = pc[2] - pa[2];
    float n[3] = {uy * vz - uz * vy, uz * vx - ux * vz, ux * vy - uy * vx};
    *front = isFrontFacing(pa, n);
    const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (len > 0.0f) {
        const float inv = 1.0f / len;
        n[0] *= inv;
        n[1] *= inv;
        n[2] *= inv;
    }
    // A highlight depends on where the eye sees the face from.
    float centre[3] = {pa[0], pa[1], pa[2]};
    const Lighting &lighting = lightingOf(m_itemLightSet);
    if (lighting.dependsOnPosition() || h) {
        centre[0] = (pa[0] + pb[0] + pc[0]) * (1.0f / 3.0f);
        centre[1] = (pa[1] + pb[1] + pc[1]) * (1.0f / 3.0f);
        centre[2] = (pa[2] + pb[2] + pc[2]) * (1.0f / 3.0f);
    }
    // The side the camera sees, lit as a front.
    if (!*front) {
        n[0] = -n[0];
        n[1] = -n[1];
        n[2] = -n[2];
    }
    lighting.shadeFront(centre, n, light);
    if (h) {
        lighting.highlight(centre, n, *h, m_orthographic, highlight);
        tintHighlight(*h, highlight);
    }
}

namespace
{

// An item's transform to view space as floats, rows of the affine part.
void viewMatrixOf(const Mat4 &m, float mf[4][3])
{
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 3; ++c)
            mf[r][c] = float(m.m[r][c]);
    }
}

bool isSmooth(const Geometry &g)
{
    return g.normals.size() == g.positions.size();
}

// Per-face shading indices, when the item has them for every triangle.
const std::vector<uint16_t> *triangleShadingOf(const DrawItem &item)
{
    const std::vector<uint16_t> *index = item.triangleShading.get();
    return index && index->size() >= item.geometry->triangles.size() / 3 ? index : nullptr;
}

// Whether any of an item's shadings has a highlight.
bool anyShiny(const DrawItem &item)
{
    if (isShiny(wholeShading(item)))
        return true;
    return std::any_of(item.faceShadings.begin(), item.faceShadings.end(), [](const Shading &s) { return isShiny(s); });
}

bool hasUVs(const Geometry &g)
{
    return !g.uvs.empty() && g.uvs.size() / 2 == g.positions.size() / 3;
}

// Whether smooth vertices may take their colours straight away: one
// shading for the whole item, and no texture to colour it per pixel.
bool colorsVertices(const DrawItem &item)
{
    return isSmooth(*item.geometry) && !triangleShadingOf(item)
        && !(item.texture && item.texture->hasPicture() && hasUVs(*item.geometry));
}

// The colours of an item's vertices that its surface colour takes; null
// where it takes none.
const float *vertexTints(const DrawItem &item)
{
    const Geometry &g = *item.geometry;
    return item.vertexColored && !triangleShadingOf(item) && g.colors.size() == g.positions.size() ? g.colors.data()
                                                                                                   : nullptr;
}

} // namespace

void Rasterizer::draw(const DrawItem &item)
{
    sizeVertices(item, &m_vertices);
    transformVertices(item, 0, item.geometry->positions.size() / 3, &m_vertices);
    spanTriangles(item, 0, m_vertices.runs.size(), &m_vertices);
    drawTriangles(item, m_vertices);
}

void Rasterizer::sizeVertices(const DrawItem &item, Vertices *v) const
{
    const Geometry &g = *item.geometry;
    const size_t vertexCount = g.positions.size() / 3;
    v->viewPositions.resize(vertexCount * 3);
    v->screen.resize(vertexCount);
    v->outcode.resize(vertexCount);
    const size_t lit = isSmooth(g) ? vertexCount * 3 : 0;
    v->lightFront.resize(lit);
    v->lightBack.resize(lit);
    // The colours of a single shading take its highlight straight away.
    v->viewNormals.resize(lit > 0 && !colorsVertices(item) && anyShiny(item) ? lit : 0);
    v->runs.resize((g.triangles.size() / 3 + TrianglesPerRun - 1) / TrianglesPerRun);
}

void Rasterizer::spanTriangles(const DrawItem &item, size_t begin, size_t end, Vertices *v) const
{
    const Geometry &g = *item.geometry;
    const size_t vertexCount = std::min(g.positions.size() / 3, v->outcode.size());
    const size_t triangleCount = g.triangles.size() / 3;
    const uint8_t *outcode = v->outcode.data();
    const ScreenVertex *screen = v->screen.data();
    end = std::min(end, v->runs.size());
    for (size_t run = begin; run < end; ++run) {
        // The triangles drawTriangles takes on screen; those it clips may
        // reach any row, those it drops none.
        int32_t low = std::numeric_limits<int32_t>::max(), high = std::numeric_limits<int32_t>::min();
        const size_t last = std::min(triangleCount, (run + 1) * TrianglesPerRun);
        for (size_t i = run * TrianglesPerRun; i < last; ++i) {
            const uint32_t *t = &g.triangles[i * 3];
            const uint32_t a = t[0], b = t[1], c = t[2];
            if (a >= vertexCount || b >= vertexCount || c >= vertexCount)
                continue;
            const uint8_t all = outcode[a] | outcode[b] | outcode[c];
            if ((outcode[a] & outcode[b] & outcode[c]) || (all & Invalid))
                continue;
            if (all != 0) {
                low = std::numeric_limits<int32_t>::min();
                high = std::numeric_limits<int32_t>::max();
                break;
            }
            low = std::min({low, screen[a].y, screen[b].y, screen[c].y});
            high = std::max({high, screen[a].y, screen[b].y, screen[c].y});
        }
        v->runs[run] = RowSpan{low, high};
    }
}

void Rasterizer::transformVertices(const DrawItem &item, size_t begin, size_t end, Vertices *v) const
{
    const Geometry &g = *item.geometry;
    const Mat4 m = item.world * m_view;
    float mf[4][3];
    viewMatrixOf(m, mf);
    const bool smooth = isSmooth(g);
    float nf[3][3] = {};
    if (smooth) {
        // Normals go through the inverse transpose, which keeps them
        // perpendicular under non-uniform scaling.
        const Mat4 inverse = m.inverted();
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c)
                nf[r][c] = float(inverse.m[c][r]);
        }
    }
    const Shading whole = wholeShading(item);
    const Lighting &lighting = lightingOf(item.lightSet);
    const float *tints = vertexTints(item);
    const bool vertexColored = colorsVertices(item);
    const bool bakedHighlight = vertexColored && isShiny(whole);
    const bool keepNormals = v->viewNormals.size() == g.positions.size() && smooth;
    end = std::min(end, g.positions.size() / 3);
    const float *p = g.positions.data() + begin * 3;
    for (size_t i = begin; i < end; ++i, p += 3) {
        const float x = p[0] * mf[0][0] + p[1] * mf[1][0] + p[2] * mf[2][0] + mf[3][0];
        const float y = p[0] * mf[0][1] + p[1] * mf[1][1] + p[2] * mf[2][1] + mf[3][1];
        const float z = p[0] * mf[0][2] + p[1] * mf[1][2] + p[2] * mf[2][2] + mf[3][2];
        float *view = &v->viewPositions[i * 3];
        view[0] = x;
        view[1] = y;
        view[2] = z;
        if (smooth) {
            const float *n = &g.normals[i * 3];
            float d[3] = {n[0] * nf[0][0] + n[1] * nf[1][0] + n[2] * nf[2][0],
                          n[0] * nf[0][1] + n[1] * nf[1][1] + n[2] * nf[2][1],
                          n[0] * nf[0][2] + n[1] * nf[1][2] + n[2] * nf[2][2]};
            const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            if (len > 0.0f) {
                const float inv = 1.0f / len;
                d[0] *= inv;
                d[1] *= inv;
                d[2] *= inv;
            }
            float *front = &v->lightFront[i * 3], *back = &v->lightBack[i * 3];
            lighting.shade(view, d, front, back);
            // The vertex's colour times the light it takes is the light its
            // colour takes.
            for (size_t k = 0; tints && k < 3; ++k) {
                front[k] *= tints[i * 3 + k];
                back[k] *= tints[i * 3 + k];
            }
            if (keepNormals) {
                v->viewNormals[i * 3] = d[0];
                v->viewNormals[i * 3 + 1] = d[1];
                v->viewNormals[i * 3 + 2] = d[2];
            }
            if (bakedHighlight) {
                float shine[3];
                lighting.highlight(view, d, whole.highlight, m_orthographic, shine);
                tintHighlight(whole.highlight, shine);
                shadeColor(whole, front, shine, front);
                const float away[3] = {-d[0], -d[1], -d[2]};
                lighting.highlight(view, away, whole.highlight, m_orthographic, shine);
                tintHighlight(whole.highlight, shine);
                shadeColor(whole, back, shine, back);
            } else if (vertexColored) {
                shadeColor(whole, front, front);
                shadeColor(whole, back, back);
            }
        }
        const ClipVertex c = clipOf(view);
        v->outcode[i] = outcodeOf(c.x, c.y, c.z, c.w);
        if (v->outcode[i] == 0)
            v->screen[i] = toScreen(c);
    }
}

void Rasterizer::drawTriangles(const DrawItem &item, const Vertices &v)
{
    startBand();
    m_itemLightSet = item.lightSet;
    const Geometry &g = *item.geometry;
    const size_t vertexCount = std::min(g.positions.size() / 3, v.outcode.size());
    const bool smooth = isSmooth(g) && v.lightFront.size() == vertexCount * 3;
    const size_t triangleCount = g.triangles.size() / 3;
    const std::vector<uint16_t> *shadingIndex = triangleShadingOf(item);
    const Shading whole = wholeShading(item);
    const bool vertexColored = smooth && colorsVertices(item);
    const bool uvs = hasUVs(g);
    const bool normalsKept = smooth && v.viewNormals.size() == vertexCount * 3;
    const ScreenVertex *screen = v.screen.data();
    const uint8_t *outcode = v.outcode.data();
    const float *lightFront = v.lightFront.data(), *lightBack = v.lightBack.data();
    const float *tints = vertexTints(item);

    // A mirroring transform turns each triangle's winding around: walked
    // the other way round, the outside Maya shows stays the front.
    const int second = item.world.mirrors() ? 2 : 1, third = 3 - second;
    const uint32_t *t = g.triangles.data();
    float corners[3][3];
    float transparency[3];
    for (size_t i = 0; i < triangleCount; ++i, t += 3) {
        if (i % TrianglesPerRun == 0 && i / TrianglesPerRun < v.runs.size()) {
            const RowSpan &run = v.runs[i / TrianglesPerRun];
            if (run.low > run.high || outsideBand(run.low, run.high)) {
                const size_t skipped = std::min(TrianglesPerRun, triangleCount - i) - 1;
                i += skipped;
                t += skipped * 3;
                continue;
            }
        }
        const uint32_t a = t[0], b = t[second], c = t[third];
        if (a >= vertexCount || b >= vertexCount || c >= vertexCount)
            continue;
        const uint8_t all = outcode[a] | outcode[b] | outcode[c];
        if ((outcode[a] & outcode[b] & outcode[c]) || (all & Invalid))
            continue;
        // Each band sees every triangle; those beyond it are dropped before
        // they are shaded.
        if (all == 0 && outsideBand(screen[a], screen[b], screen[c]))
            continue;
        const Shading *shading = &whole;
        if (shadingIndex && (*shadingIndex)[i] < item.faceShadings.size())
            shading = &item.faceShadings[(*shadingIndex)[i]];
        m_transparency = nullptr;
        if (isTransparent(*shading)) {
            transparency[0] = std::clamp(float(shading->transparency.r), 0.0f, 1.0f);
            transparency[1] = std::clamp(float(shading->transparency.g), 0.0f, 1.0f);
            transparency[2] = std::clamp(float(shading->transparency.b), 0.0f, 1.0f);
            m_transparency = transparency;
        }
        const float *pa = &v.viewPositions[a * 3], *pb = &v.viewPositions[b * 3], *pc = &v.viewPositions[c * 3];
        CornerColors colors;
        if (uvs && shading->texture && shading->texture->hasPicture()) {
            drawTextured(g, v, a, b, c, all, *shading, smooth);
            continue;
        }
        if (!smooth && tints) {
            // The face's light, each corner's colour.
            bool front = true;
            float light[3], shine[3] = {0.0f, 0.0f, 0.0f};
            flatLight(pa, pb, pc, light, &front, isShiny(*shading) ? &shading->highlight : nullptr, shine);
            const uint32_t corner[3] = {a, b, c};
            for (int k = 0; k < 3; ++k) {
                const float *t = tints + size_t(corner[k]) * 3;
                const float lit[3] = {light[0] * t[0], light[1] * t[1], light[2] * t[2]};
                shadeColor(*shading, lit, shine, corners[k]);
            }
            colors = CornerColors{{corners[0], corners[1], corners[2]}, {corners[0], corners[1], corners[2]}, false};
        } else if (!smooth) {
            bool front = true;
            flatColor(pa, pb, pc, *shading, corners[0], &front);
            colors = CornerColors{{corners[0], corners[0], corners[0]}, {corners[0], corners[0], corners[0]}, true};
        } else {
            // Which side the camera sees: drawTriangle tells from the sign
            // of the screen area where the corners are on screen, the face
            // normal does otherwise.
            bool front = true;
            if (all == 0 && vertexColored) {
                const float *f = lightFront, *k = lightBack;
                colors = CornerColors{{f + size_t(a) * 3, f + size_t(b) * 3, f + size_t(c) * 3},
                                      {k + size_t(a) * 3, k + size_t(b) * 3, k + size_t(c) * 3}, false};
                drawTriangle(screen[a], screen[b], screen[c], colors);
                continue;
            }
            if (all == 0) {
                const ScreenVertex &sa = screen[a], &sb = screen[b], &sc = screen[c];
                front = edgeAt(sa.x, sa.y, sb.x, sb.y, sc.x, sc.y) >= 0;
            } else {
                const float n[3] = {(pb[1] - pa[1]) * (pc[2] - pa[2]) - (pb[2] - pa[2]) * (pc[1] - pa[1]),
                                    (pb[2] - pa[2]) * (pc[0] - pa[0]) - (pb[0] - pa[0]) * (pc[2] - pa[2]),
                                    (pb[0] - pa[0]) * (pc[1] - pa[1]) - (pb[1] - pa[1]) * (pc[0] - pa[0])};
                front = isFrontFacing(pa, n);
            }
            const float *side = front ? lightFront : lightBack;
            if (vertexColored) {
                const float *const corner[3] = {side + size_t(a) * 3, side + size_t(b) * 3, side + size_t(c) * 3};
                colors = CornerColors{{corner[0], corner[1], corner[2]}, {corner[0], corner[1], corner[2]}, false};
            } else if (normalsKept && isShiny(*shading)) {
                const uint32_t corner[3] = {a, b, c};
                for (int k = 0; k < 3; ++k) {
                    float shine[3];
                    vertexHighlight(v, corner[k], front, shading->highlight, shine);
                    shadeColor(*shading, side + size_t(corner[k]) * 3, shine, corners[k]);
                }
                colors =
                    CornerColors{{corners[0], corners[1], corners[2]}, {corners[0], corners[1], corners[2]}, false};
            } else {
                shadeColor(*shading, side + size_t(a) * 3, corners[0]);
                shadeColor(*shading, side + size_t(b) * 3, corners[1]);
                shadeColor(*shading, side + size_t(c) * 3, corners[2]);
                colors =
                    CornerColors{{corners[0], corners[1], corners[2]}, {corners[0], corners[1], corners[2]}, false};
            }
        }
        if (all == 0) {
            drawTriangle(screen[a], screen[b], screen[c], colors);
        } else {
            const ClipVertex v[3] = {clipOf(pa), clipOf(pb), clipOf(pc)};
            drawClipped(v, colors);
        }
    }
    m_transparency = nullptr;
}

void Rasterizer::drawTextured(const Geometry &g, const Vertices &v, uint32_t a, uint32_t b, uint32_t c,
                              uint8_t outcodes, const Shading &shading, bool smooth)
{
    // Most triangles of a dense mesh reach no sample: done with before
    // their UVs and light are gathered.
    if (outcodes == 0 && missesSamples(v.screen[a], v.screen[b], v.screen[c]))
        return;
    const float *pa = &v.viewPositions[a * 3], *pb = &v.viewPositions[b * 3], *pc = &v.viewPositions[c * 3];
    CornerTexture texture{shading.texture.get(),
                          {float(shading.emission.r), float(shading.emission.g), float(shading.emission.b)},
                          {g.uvs[size_t(a) * 2], g.uvs[size_t(b) * 2], g.uvs[size_t(c) * 2]},
                          {g.uvs[size_t(a) * 2 + 1], g.uvs[size_t(b) * 2 + 1], g.uvs[size_t(c) * 2 + 1]},
                          {clipOf(pa).w, clipOf(pb).w, clipOf(pc).w},
                          {},
                          {float(shading.ambient.r), float(shading.ambient.g), float(shading.ambient.b)}};
    const bool shiny = isShiny(shading);
    float light[3];
    CornerColors colors;
    if (!smooth) {
        bool front = true;
        float shine[3] = {0.0f, 0.0f, 0.0f};
        flatLight(pa, pb, pc, light, &front, shiny ? &shading.highlight : nullptr, shine);
        for (int k = 0; k < 3; ++k)
            std::copy(shine, shine + 3, texture.highlight[k]);
        colors = CornerColors{{light, light, light}, {light, light, light}, true};
    } else {
        // The side the camera sees, told as for untextured triangles: from
        // the screen area where the corners are on screen.
        bool front;
        if (outcodes == 0) {
            const ScreenVertex &sa = v.screen[a], &sb = v.screen[b], &sc = v.screen[c];
            front = edgeAt(sa.x, sa.y, sb.x, sb.y, sc.x, sc.y) >= 0;
        } else {
            const float n[3] = {(pb[1] - pa[1]) * (pc[2] - pa[2]) - (pb[2] - pa[2]) * (pc[1] - pa[1]),
                                (pb[2] - pa[2]) * (pc[0] - pa[0]) - (pb[0] - pa[0]) * (pc[2] - pa[2]),
                                (pb[0] - pa[0]) * (pc[1] - pa[1]) - (pb[1] - pa[1]) * (pc[0] - pa[0])};
            front = isFrontFacing(pa, n);
        }
        const float *side = front ? v.lightFront.data() : v.lightBack.data();
        const uint32_t corner[3] = {a, b, c};
        if (shiny && v.viewNormals.size() == v.lightFront.size()) {
            for (int k = 0; k < 3; ++k)
                vertexHighlight(v, corner[k], front, shading.highlight, texture.highlight[k]);
        }
        const float *const lit[3] = {side + size_t(a) * 3, side + size_t(b) * 3, side + size_t(c) * 3};
        colors = CornerColors{{lit[0], lit[1], lit[2]}, {lit[0], lit[1], lit[2]}, false};
    }
    if (outcodes == 0) {
        drawTriangle(v.screen[a], v.screen[b], v.screen[c], colors, &texture);
    } else {
        const ClipVertex corners[3] = {clipOf(pa), clipOf(pb), clipOf(pc)};
        drawClipped(corners, colors, &texture);
    }
}

bool Rasterizer::chargeRow(int row, uint64_t pixels)
{
    uint64_t &taken = m_rowPixels[size_t(row - m_bandLow)];
    if (taken + pixels > m_rowPixelBudget) {
        m_overBudget = true;
        return false;
    }
    taken += pixels;
    return true;
}

void Rasterizer::drawClipped(const ClipVertex *triangle, const CornerColors &colors, const CornerTexture *texture)
{
    // Sutherland-Hodgman in clip space against the planes the triangle
    // crosses; each plane is d(v) >= 0. Colours ride along as extra
    // coordinates. Corners far beyond the view (a ground plane seen up
    // close) put the cuts a long way down each edge, so they are worked out
    // in double precision.
    struct ClipVertex {
        double x, y, z, w, r, g, b, u, v, hr, hg, hb;
    };
    ClipVertex buffers[2][12];
    int count = 3;
    for (int k = 0; k < 3; ++k) {
        const float *c = colors.rgb[k];
        const float *h = texture ? texture->highlight[k] : nullptr;
        buffers[0][k] = ClipVertex{triangle[k].x, triangle[k].y, triangle[k].z, triangle[k].w, c[0], c[1], c[2],
                                   texture ? texture->u[k] : 0.0f, texture ? texture->v[k] : 0.0f,
                                   h ? h[0] : 0.0f, h ? h[1] : 0.0f, h ? h[2] : 0.0f};
    }
    int current = 0;
    const auto distance = [](const ClipVertex &v, int plane) {
        switch (plane) {
        case 0: return v.x + GuardBand * v.w;
        case 1: return GuardBand * v.w - v.x;
        case 2: return v.y + GuardBand * v.w;
        case 3: return GuardBand * v.w - v.y;
        case 4: return v.z + v.w;
        default: return v.w - v.z;
        }
    };
    // An edge is cut from the same end whichever way round a triangle walks
    // it, so that the triangles either side of it, clipped plane by plane
    // in the same order, cut it at exactly the same points and meet along
    // it without a crack.
    const auto cut = [&distance](const ClipVertex &s, const ClipVertex &e, int plane) {
        const bool fromEnd = std::tie(e.x, e.y, e.z, e.w) < std::tie(s.x, s.y, s.z, s.w);
        const ClipVertex &a = fromEnd ? e : s, &b = fromEnd ? s : e;
        const double da = distance(a, plane), db = distance(b, plane);
        const double t = da / (da - db);
        return ClipVertex{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t,
                          a.w + (b.w - a.w) * t, a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t,
                          a.b + (b.b - a.b) * t, a.u + (b.u - a.u) * t, a.v + (b.v - a.v) * t,
                          a.hr + (b.hr - a.hr) * t, a.hg + (b.hg - a.hg) * t, a.hb + (b.hb - a.hb) * t};
    };
    for (int plane = 0; plane < 6 && count >= 3; ++plane) {
        const ClipVertex *in = buffers[current];
        ClipVertex *out = buffers[1 - current];
        int n = 0;
        for (int i = 0; i < count; ++i) {
            const ClipVertex &s = in[i];
            const ClipVertex &e = in[(i + 1) % count];
            const double ds = distance(s, plane), de = distance(e, plane);
            if (ds >= 0.0)
                out[n++] = s;
            if ((ds >= 0.0) != (de >= 0.0))
                out[n++] = cut(s, e, plane);
        }
        count = n;
        current = 1 - current;
    }
    if (count < 3)
        return;
    ScreenVertex screen[12];
    for (int i = 0; i < count; ++i) {
        const ClipVertex &v = buffers[current][i];
        if (!(v.w > 0.0))
            return;
        // Corners the planes left alone convert back exactly, and so land
        // where an unclipped neighbour puts them.
        screen[i] = toScreen(Rasterizer::ClipVertex{float(v.x), float(v.y), float(v.z), float(v.w)});
    }
    float rgb[12][3];
    for (int i = 0; i < count; ++i) {
        rgb[i][0] = float(buffers[current][i].r);
        rgb[i][1] = float(buffers[current][i].g);
        rgb[i][2] = float(buffers[current][i].b);
    }
    for (int i = 1; i + 1 < count; ++i) {
        const CornerColors fan{{rgb[0], rgb[i], rgb[i + 1]}, {rgb[0], rgb[i], rgb[i + 1]}, colors.flat};
        if (!texture) {
            drawTriangle(screen[0], screen[i], screen[i + 1], fan);
            continue;
        }
        // Attributes interpolated in clip space are still linear there, so
        // the cut corners take their UVs and w as the corners do.
        CornerTexture part = *texture;
        const int corner[3] = {0, i, i + 1};
        for (int k = 0; k < 3; ++k) {
            const ClipVertex &cv = buffers[current][corner[k]];
            part.u[k] = float(cv.u);
            part.v[k] = float(cv.v);
            part.w[k] = float(cv.w);
            part.highlight[k][0] = float(cv.hr);
            part.highlight[k][1] = float(cv.hg);
            part.highlight[k][2] = float(cv.hb);
        }
        drawTriangle(screen[0], screen[i], screen[i + 1], fan, &part);
    }
}

struct Rasterizer::Edges {
    int64_t x0, y0;
    // E(p) = a*px + b*py + c, positive inside; edge k is opposite corner k.
    int64_t a[3], b[3], c[3];
    // The triangle's bounding box in pixels whose samples it may reach.
    int64_t left, right, bottom, top;
    // That box within the band and the picture.
    int px0, px1, py0, py1;

    bool fewPixels() const { return uint64_t(px1 - px0 + 1) * uint64_t(py1 - py0 + 1) <= 4; }
    // Under 32 pixels each way, the edges fit 32 bits over the box: the
    // coefficients are at most the triangle's extents and the box lies
    // within two pixels of its corners, so no edge exceeds
    // 2 * 2^13 * (2^13 + 2^9) there.
    bool small() const
    {
        const int64_t SmallExtent = int64_t(1) << 13;
        return std::max({std::abs(b[0]), std::abs(b[1]), std::abs(b[2])}) < SmallExtent
            && std::max({std::abs(a[0]), std::abs(a[1]), std::abs(a[2])}) < SmallExtent;
    }
    bool anySampleInside() const
    {
#if defined(__SSE2__)
        if (small()) {
            // The same sums as below, four samples at once.
            __m128i offset[3], step[3];
            for (int k = 0; k < 3; ++k) {
                offset[k] = _mm_setr_epi32(int(a[k] * SampleX[0] + b[k] * SampleY[0]),
                                           int(a[k] * SampleX[1] + b[k] * SampleY[1]),
                                           int(a[k] * SampleX[2] + b[k] * SampleY[2]),
                                           int(a[k] * SampleX[3] + b[k] * SampleY[3]));
                step[k] = _mm_set1_epi32(int(a[k] * SubpixelScale));
            }
            const __m128i outside = _mm_set1_epi32(-1);
            for (int py = py0; py <= py1; ++py) {
                const int64_t ox = int64_t(px0) << SubpixelBits, oy = int64_t(py) << SubpixelBits;
                __m128i w[3];
                for (int k = 0; k < 3; ++k)
                    w[k] = _mm_add_epi32(_mm_set1_epi32(int(a[k] * ox + b[k] * oy + c[k])), offset[k]);
                for (int px = px0; px <= px1; ++px) {
                    const __m128i all = _mm_or_si128(_mm_or_si128(w[0], w[1]), w[2]);
                    if (_mm_movemask_epi8(_mm_cmpgt_epi32(all, outside)) != 0)
                        return true;
                    for (int k = 0; k < 3; ++k)
                        w[k] = _mm_add_epi32(w[k], step[k]);
                }
            }
            return false;
        }
#endif
        for (int py = py0; py <= py1; ++py) {
            const int64_t ox = int64_t(px0) << SubpixelBits, oy = int64_t(py) << SubpixelBits;
            int64_t e0 = a[0] * ox + b[0] * oy + c[0], e1 = a[1] * ox + b[1] * oy + c[1],
                    e2 = a[2] * ox + b[2] * oy + c[2];
            for (int px = px0; px <= px1; ++px) {
                for (int s = 0; s < 4; ++s) {
                    const int64_t w0 = e0 + a[0] * SampleX[s] + b[0] * SampleY[s];
                    const int64_t w1 = e1 + a[1] * SampleX[s] + b[1] * SampleY[s];
                    const int64_t w2 = e2 + a[2] * SampleX[s] + b[2] * SampleY[s];
                    if ((w0 | w1 | w2) >= 0)
                        return true;
                }
                e0 += a[0] * SubpixelScale;
                e1 += a[1] * SubpixelScale;
                e2 += a[2] * SubpixelScale;
            }
        }
        return false;
    }
};

// Part of every triangle drawn: kept inline with its callers.
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline bool Rasterizer::edgesOf(const ScreenVertex &v0, const ScreenVertex &v1, const ScreenVertex &v2,
                                Edges *e) const
{
    const int64_t x0 = v0.x, y0 = v0.y, x1 = v1.x, y1 = v1.y, x2 = v2.x, y2 = v2.y;
    e->x0 = x0;
    e->y0 = y0;
    // Pixels whose samples can fall inside; a sample of pixel i sits at
    // i*256 + offset with offsets in [32, 224].
    const int64_t minX = std::min({x0, x1, x2}), maxX = std::max({x0, x1, x2});
    const int64_t minY = std::min({y0, y1, y2}), maxY = std::max({y0, y1, y2});
    e->left = (minX - 224 + SubpixelScale - 1) >> SubpixelBits;
    e->right = (maxX - 32) >> SubpixelBits;
    e->bottom = (minY - 224 + SubpixelScale - 1) >> SubpixelBits;
    e->top = (maxY - 32) >> SubpixelBits;
    e->px0 = int(std::max<int64_t>(0, e->left));
    e->px1 = int(std::min<int64_t>(m_width - 1, e->right));
    e->py0 = int(std::max<int64_t>(m_bandLow, e->bottom));
    e->py1 = int(std::min<int64_t>(m_bandLow + m_bandRows - 1, e->top));
    if (e->px0 > e->px1 || e->py0 > e->py1)
        return false;
    e->a[0] = -(y2 - y1), e->b[0] = x2 - x1; // edge v1 -> v2
    e->a[1] = -(y0 - y2), e->b[1] = x0 - x2; // edge v2 -> v0
    e->a[2] = -(y1 - y0), e->b[2] = x1 - x0; // edge v0 -> v1
    e->c[0] = -(e->a[0] * x1 + e->b[0] * y1) + fillBias(x1, y1, x2, y2);
    e->c[1] = -(e->a[1] * x2 + e->b[1] * y2) + fillBias(x2, y2, x0, y0);
    e->c[2] = -(e->a[2] * x0 + e->b[2] * y0) + fillBias(x0, y0, x1, y1);
    return true;
}

bool Rasterizer::missesSamples(const ScreenVertex &a, const ScreenVertex &b, const ScreenVertex &c)
{
    const int64_t area = edgeAt(a.x, a.y, b.x, b.y, c.x, c.y);
    Edges edges;
    if (area == 0 || !(area > 0 ? edgesOf(a, b, c, &edges) : edgesOf(a, c, b, &edges)))
        return true;
    if (!edges.fewPixels() || edges.anySampleInside())
        return false;
    // Counted as drawTriangle would have.
    ++m_trianglesDrawn;
    return true;
}

void Rasterizer::drawTriangle(const ScreenVertex &v0, const ScreenVertex &v1In, const ScreenVertex &v2In,
                              const CornerColors &colors, const CornerTexture *textureIn)
{
    const ScreenVertex *v1 = &v1In, *v2 = &v2In;
    int64_t area = edgeAt(v0.x, v0.y, v1->x, v1->y, v2->x, v2->y);
    if (area == 0)
        return;
    const float *const *side = area > 0 ? colors.rgb : colors.back;
    const float *rgb0 = side[0], *rgb1 = side[1], *rgb2 = side[2];
    const bool turned = area < 0;
    if (turned) {
        std::swap(v1, v2);
        std::swap(rgb1, rgb2);
        area = -area;
    }
    Edges edges;
    if (!edgesOf(v0, *v1, *v2, &edges))
        return;
    ++m_trianglesDrawn;
    const int64_t x0 = edges.x0, y0 = edges.y0;
    const int64_t left = edges.left, right = edges.right, bottom = edges.bottom, top = edges.top;
    const int px0 = edges.px0, px1 = edges.px1, py0 = edges.py0, py1 = edges.py1;
    const uint64_t span = uint64_t(px1 - px0 + 1);
    const int64_t a0 = edges.a[0], b0 = edges.b[0], c0 = edges.c[0];
    const int64_t a1 = edges.a[1], b1 = edges.b[1], c1 = edges.c[1];
    const int64_t a2 = edges.a[2], b2 = edges.b[2], c2 = edges.c[2];
    // A textured triangle's planes cost more than a small triangle's
    // samples: the many smaller than a pixel of a dense mesh mostly cover
    // none, and are done with before the planes are set up.
    if (textureIn && edges.fewPixels() && !edges.anySampleInside())
        return;

    // Copied only for the triangles that reach a sample: most of a dense
    // mesh's are done with above.
    CornerTexture texture;
    if (textureIn) {
        texture = *textureIn;
        if (turned) {
            std::swap(texture.u[1], texture.u[2]);
            std::swap(texture.v[1], texture.v[2]);
            std::swap(texture.w[1], texture.w[2]);
            std::swap(texture.highlight[1], texture.highlight[2]);
        }
    }

    // Depth as a plane over the same fixed-point coordinates.
    const double invArea = 1.0 / double(area);
    const double dzdx = (double(a0) * v0.z + double(a1) * v1->z + double(a2) * v2->z) * invArea;
    const double dzdy = (double(b0) * v0.z + double(b1) * v1->z + double(b2) * v2->z) * invArea;
    const double zc = v0.z - dzdx * double(x0) - dzdy * double(y0);

    int64_t sampleOffset[3][4];
    float sampleDepth[4];
    for (int s = 0; s < 4; ++s) {
        sampleOffset[0][s] = a0 * SampleX[s] + b0 * SampleY[s];
        sampleOffset[1][s] = a1 * SampleX[s] + b1 * SampleY[s];
        sampleOffset[2][s] = a2 * SampleX[s] + b2 * SampleY[s];
        sampleDepth[s] = float(dzdx * SampleX[s] + dzdy * SampleY[s]);
    }
    const int64_t stepX0 = a0 * SubpixelScale, stepX1 = a1 * SubpixelScale, stepX2 = a2 * SubpixelScale;
    const float depthStepX = float(dzdx * SubpixelScale);

    // Colours blend across the triangle, taken once per pixel at its centre.
    // A triangle within two pixels each way takes its corners' mean: the
    // blend could not change a pixel by more than its corners differ. Told
    // from the whole triangle, not the part in the band or the picture, so
    // that its pixels are the same however the picture splits.
    // A textured triangle takes its colour at every pixel however small.
    const bool flat = !textureIn && (colors.flat || (right - left < 2 && top - bottom < 2));
    const uint32_t flatColor = colors.flat ? packColor(rgb0[0], rgb0[1], rgb0[2])
                                           : packColor((rgb0[0] + rgb1[0] + rgb2[0]) * (1.0f / 3.0f),
                                                       (rgb0[1] + rgb1[1] + rgb2[1]) * (1.0f / 3.0f),
                                                       (rgb0[2] + rgb1[2] + rgb2[2]) * (1.0f / 3.0f));
    ColorPlane red, green, blue;
    if (!flat) {
        red = colorPlane(rgb0[0], rgb1[0], rgb2[0], a0, a1, a2, b0, b1, b2, x0, y0, invArea);
        green = colorPlane(rgb0[1], rgb1[1], rgb2[1], a0, a1, a2, b0, b1, b2, x0, y0, invArea);
        blue = colorPlane(rgb0[2], rgb1[2], rgb2[2], a0, a1, a2, b0, b1, b2, x0, y0, invArea);
    }
    // UVs over w and 1 / w are linear on screen, the UVs themselves are not.
    ColorPlane uOverW, vOverW, oneOverW, shine[3];
    // Matte surfaces, most of them, have no highlight to blend: their
    // planes stay zero.
    bool shiny = false;
    for (int c = 0; c < 3 && textureIn; ++c)
        shiny = shiny || std::any_of(texture.highlight[c], texture.highlight[c] + 3, [](float h) { return h != 0.0f; });
    if (textureIn) {
        for (int k = 0; k < 3 && shiny; ++k)
            shine[k] = colorPlane(texture.highlight[0][k], texture.highlight[1][k], texture.highlight[2][k], a0, a1, a2,
                                  b0, b1, b2, x0, y0, invArea);
        const float q[3] = {1.0f / texture.w[0], 1.0f / texture.w[1], 1.0f / texture.w[2]};
        oneOverW = colorPlane(q[0], q[1], q[2], a0, a1, a2, b0, b1, b2, x0, y0, invArea);
        uOverW = colorPlane(texture.u[0] * q[0], texture.u[1] * q[1], texture.u[2] * q[2], a0, a1, a2, b0, b1, b2, x0,
                            y0, invArea);
        vOverW = colorPlane(texture.v[0] * q[0], texture.v[1] * q[1], texture.v[2] * q[2], a0, a1, a2, b0, b1, b2, x0,
                            y0, invArea);
    }
    // The UV span of a pixel, from the change of u and v one pixel across
    // and one up: d(su / q) = (dsu - u dq) / q.
    const float pixel = float(SubpixelScale);
    const float dsuX = float(uOverW.dx) * pixel, dsuY = float(uOverW.dy) * pixel;
    const float dsvX = float(vOverW.dx) * pixel, dsvY = float(vOverW.dy) * pixel;
    const float dqX = float(oneOverW.dx) * pixel, dqY = float(oneOverW.dy) * pixel;
    const auto texturedColor = [&](float r, float g, float b, float su, float sv, float q, int64_t x, int64_t y) {
        float rgb[3];
        const float u = su / q, v = sv / q;
        const float duX = (dsuX - u * dqX) / q, dvX = (dsvX - v * dqX) / q;
        const float duY = (dsuY - u * dqY) / q, dvY = (dsvY - v * dqY) / q;
        const float footprint = std::sqrt(std::max(duX * duX + dvX * dvX, duY * duY + dvY * dvY));
        texture.texture->colorAt(u, v, footprint, rgb);
        // Matte surfaces' highlight planes are zero: their emission alone.
        float e[3] = {texture.emission[0], texture.emission[1], texture.emission[2]};
        for (int k = 0; k < 3 && shiny; ++k)
            e[k] += shine[k].at(x, y);
        const float *am = texture.ambient;
        return packColor(channelOf(rgb[0] * (r + am[0]) + e[0]), channelOf(rgb[1] * (g + am[1]) + e[1]),
                         channelOf(rgb[2] * (b + am[2]) + e[2]));
    };

#if defined(__SSE2__)
    // Opaque triangles whose edge functions fit 32 bits over their box (all
    // but the largest) test a pixel's four samples at once; the same integer
    // edges and float depths as one at a time, so the same samples pass.
    const int64_t boxLeft = int64_t(px0) << SubpixelBits, boxRight = int64_t(px1 + 1) << SubpixelBits;
    const int64_t boxBottom = int64_t(py0) << SubpixelBits, boxTop = int64_t(py1 + 1) << SubpixelBits;
    const bool fourAtOnce = !m_transparency
        && (edges.small()
            || (edgeFits32(a0, b0, c0, boxLeft, boxBottom, boxRight, boxTop)
                && edgeFits32(a1, b1, c1, boxLeft, boxBottom, boxRight, boxTop)
                && edgeFits32(a2, b2, c2, boxLeft, boxBottom, boxRight, boxTop)));
    const auto lanes = [](const int64_t *v) { return _mm_setr_epi32(int(v[0]), int(v[1]), int(v[2]), int(v[3])); };
    const __m128i offset0 = lanes(sampleOffset[0]), offset1 = lanes(sampleOffset[1]), offset2 = lanes(sampleOffset[2]);
    const __m128i step0 = _mm_set1_epi32(int(stepX0)), step1 = _mm_set1_epi32(int(stepX1)),
                  step2 = _mm_set1_epi32(int(stepX2));
    const __m128 sampleDepths = _mm_loadu_ps(sampleDepth);
    const __m128i outside = _mm_set1_epi32(-1);
#endif
    float *const depthSamples = m_depth.data();
    uint32_t *const colorSamples = m_color.data();

    for (int py = py0; py <= py1; ++py) {
        if (!chargeRow(py, span))
            continue;
        RowSpan &drawn = m_rowDrawn[size_t(py - m_bandLow)];
        drawn.low = std::min(drawn.low, px0);
        drawn.high = std::max(drawn.high, px1);
        const int64_t ox = int64_t(px0) << SubpixelBits, oy = int64_t(py) << SubpixelBits;
        int64_t e0 = a0 * ox + b0 * oy + c0;
        int64_t e1 = a1 * ox + b1 * oy + c1;
        int64_t e2 = a2 * ox + b2 * oy + c2;
        float z = float(zc + dzdx * double(ox) + dzdy * double(oy));
        size_t index = (size_t(py - m_bandLow) * size_t(m_width) + size_t(px0)) * SamplesPerPixel;
#if defined(__SSE2__)
        if (fourAtOnce) {
            __m128i w0 = _mm_add_epi32(_mm_set1_epi32(int(e0)), offset0);
            __m128i w1 = _mm_add_epi32(_mm_set1_epi32(int(e1)), offset1);
            __m128i w2 = _mm_add_epi32(_mm_set1_epi32(int(e2)), offset2);
            float r = 0.0f, g = 0.0f, b = 0.0f, su = 0.0f, sv = 0.0f, q = 0.0f;
            if (!flat) {
                r = red.at(ox + SubpixelScale / 2, oy + SubpixelScale / 2);
                g = green.at(ox + SubpixelScale / 2, oy + SubpixelScale / 2);
                b = blue.at(ox + SubpixelScale / 2, oy + SubpixelScale / 2);
                su = uOverW.at(ox + SubpixelScale / 2, oy + SubpixelScale / 2);
                sv = vOverW.at(ox + SubpixelScale / 2, oy + SubpixelScale / 2);
                q = oneOverW.at(ox + SubpixelScale / 2, oy + SubpixelScale / 2);
            }
            for (int px = px0; px <= px1; ++px) {
                const __m128i inside =
                    _mm_cmpgt_epi32(_mm_or_si128(_mm_or_si128(w0, w1), w2), outside);
                const __m128 depth = _mm_add_ps(_mm_set1_ps(z), sampleDepths);
                float *const d = depthSamples + index;
                const __m128 held = _mm_loadu_ps(d);
                const __m128 pass = _mm_and_ps(_mm_castsi128_ps(inside), _mm_cmplt_ps(depth, held));
                if (_mm_movemask_ps(pass) != 0) {
                    uint32_t color = flatColor;
                    if (!flat)
                        color = textureIn ? texturedColor(r, g, b, su, sv, q,
                                                          (int64_t(px) << SubpixelBits) + SubpixelScale / 2,
                                                          oy + SubpixelScale / 2)
                                          : packColor(r, g, b);
                    _mm_storeu_ps(d, _mm_or_ps(_mm_and_ps(pass, depth), _mm_andnot_ps(pass, held)));
                    __m128i *const c = reinterpret_cast<__m128i *>(colorSamples + index);
                    const __m128i passing = _mm_castps_si128(pass);
                    _mm_storeu_si128(c, _mm_or_si128(_mm_and_si128(passing, _mm_set1_epi32(int(color))),
                                                     _mm_andnot_si128(passing, _mm_loadu_si128(c))));
                }
                w0 = _mm_add_epi32(w0, step0);
                w1 = _mm_add_epi32(w1, step1);
                w2 = _mm_add_epi32(w2, step2);
                z += depthStepX;
                if (!flat) {
                    r += red.stepX;
                    g += green.stepX;
                    b += blue.stepX;
                    su += uOverW.stepX;
                    sv += vOverW.stepX;
                    q += oneOverW.stepX;
                }
                index += SamplesPerPixel;
            }
            continue;
        }
#endif
        if (flat) {
            for (int px = px0; px <= px1; ++px) {
                for (int s = 0; s < 4; ++s) {
                    const int64_t w0 = e0 + sampleOffset[0][s];
                    const int64_t w1 = e1 + sampleOffset[1][s];
                    const int64_t w2 = e2 + sampleOffset[2][s];
                    if ((w0 | w1 | w2) < 0)
                        continue;
                    const float depth = z + sampleDepth[s];
                    if (depth < m_depth[index + size_t(s)]) {
                        if (m_transparency) {
                            m_color[index + size_t(s)] =
                                blendSample(flatColor, m_color[index + size_t(s)], m_transparency);
                            continue;
                        }
                        m_depth[index + size_t(s)] = depth;
                        m_color[index + size_t(s)] = flatColor;
                    }
                }
                e0 += stepX0;
                e1 += stepX1;
                e2 += stepX2;
                z += depthStepX;
                index += SamplesPerPixel;
            }
            continue;
        }
        float r = red.at(ox + SubpixelScale / 2, oy + SubpixelScale / 2);
        float g = green.at(ox + SubpixelScale / 2, oy + SubpixelScale / 2);
        float b = blue.at(ox + SubpixelScale / 2, oy + SubpixelScale / 2);
        float su = uOverW.at(ox + SubpixelScale / 2, oy + SubpixelScale / 2);
        float sv = vOverW.at(ox + SubpixelScale / 2, oy + SubpixelScale / 2);
        float q = oneOverW.at(ox + SubpixelScale / 2, oy + SubpixelScale / 2);
        for (int px = px0; px <= px1; ++px) {
            uint32_t color = 0;
            bool colored = false;
            for (int s = 0; s < 4; ++s) {
                const int64_t w0 = e0 + sampleOffset[0][s];
                const int64_t w1 = e1 + sampleOffset[1][s];
                const int64_t w2 = e2 + sampleOffset[2][s];
                if ((w0 | w1 | w2) < 0)
                    continue;
                const float depth = z + sampleDepth[s];
                if (depth < m_depth[index + size_t(s)]) {
                    if (!colored) {
                        color = textureIn ? texturedColor(r, g, b, su, sv, q,
                                                          (int64_t(px) << SubpixelBits) + SubpixelScale / 2,
                                                          oy + SubpixelScale / 2)
                                          : packColor(r, g, b);
                        colored = true;
                    }
                    if (m_transparency) {
                        m_color[index + size_t(s)] = blendSample(color, m_color[index + size_t(s)], m_transparency);
                        continue;
                    }
                    m_depth[index + size_t(s)] = depth;
                    m_color[index + size_t(s)] = color;
                }
            }
            e0 += stepX0;
            e1 += stepX1;
            e2 += stepX2;
            z += depthStepX;
            r += red.stepX;
            g += green.stepX;
            b += blue.stepX;
            su += uOverW.stepX;
            sv += vOverW.stepX;
            q += oneOverW.stepX;
            index += SamplesPerPixel;
        }
    }
}

Image Rasterizer::resolve() const
{
    Image image;
    image.width = m_width;
    image.height = m_height;
    // Rows outside the band stay transparent.
    image.pixels.assign(size_t(m_width) * size_t(m_height), 0u);
    resolveInto(&image);
    return image;
}

void Rasterizer::resolveInto(Image *image) const
{
    for (int y = m_bandLow; y < m_bandLow + m_bandRows; ++y) {
        // Rasterised with y up; the picture's first row is the top one.
        uint32_t *row = image->pixels.data() + size_t(m_height - 1 - y) * size_t(m_width);
        if (!m_bandStarted) {
            std::fill_n(row, m_width, 0u);
            continue;
        }
        // Pixels beyond those drawn have no samples.
        const RowSpan &drawn = m_rowDrawn[size_t(y - m_bandLow)];
        const int low = std::max(0, drawn.low), high = std::min(m_width - 1, drawn.high);
        if (low > high) {
            std::fill_n(row, m_width, 0u);
            continue;
        }
        std::fill_n(row, low, 0u);
        std::fill_n(row + high + 1, m_width - 1 - high, 0u);
        const uint32_t *samples =
            m_color.data() + (size_t(y - m_bandLow) * size_t(m_width) + size_t(low)) * SamplesPerPixel;
        for (int x = low; x <= high; ++x, samples += SamplesPerPixel) {
            uint32_t covered = 0, r = 0, g = 0, b = 0;
            for (int s = 0; s < SamplesPerPixel; ++s) {
                const uint32_t c = samples[s];
                if (!c)
                    continue;
                ++covered;
                r += (c >> 16) & 0xff;
                g += (c >> 8) & 0xff;
                b += c & 0xff;
            }
            if (!covered) {
                row[x] = 0;
                continue;
            }
            if (!allOpaque(samples)) {
                row[x] = resolveBlended(samples);
                continue;
            }
            const uint32_t half = covered / 2;
            const uint32_t alpha = (covered * 255 + SamplesPerPixel / 2) / SamplesPerPixel;
            row[x] = (alpha << 24) | (((r + half) / covered) << 16) | (((g + half) / covered) << 8)
                | ((b + half) / covered);
        }
    }
}

} // namespace MayaPreview
