/*
 * Projects triangles to fixed-point screen coordinates, fills four-sample depth and colour buffers
 * covering one band of picture rows, and averages the samples into pixels. setCamera has to run
 * before draw, which transforms an item's vertices once, sorts its triangles by outcode and passes
 * them to drawTriangle, by way of drawClipped where they cross a plane. A picture taller than the
 * band takes several rounds of setBand, draw and resolveInto. setBand empties the samples but
 * leaves the pixel budget and the triangle count running from band to band.
 */
#include "rasterizer.h"

#include "previewbudget.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace MayaPreview
{

namespace
{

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

// One bit per clip plane: ANDing three codes finds a plane that all corners are beyond, and ORing
// them tells whether any corner needs the clipper.
enum Outcode : uint8_t {
    Left = 1,
    Right = 2,
    Bottom = 4,
    Top = 8,
    Near = 16,
    Far = 32,
    Invalid = 64,
};

// The tests match the planes in drawClipped. A point behind the eye has a negative w and fails
// both sides: x = 0, w = -1 gives g = -4, so 0 < 4 sets Left and 0 > -4 sets Right.
uint8_t outcodeOf(float x, float y, float z, float w)
{
    // NaN fails every comparison below and would come out as code 0, inside, so it is caught
    // first.
    if (!(std::isfinite(x) && std::isfinite(y) && std::isfinite(z) && std::isfinite(w)))
        return Invalid;
    uint8_t code = 0;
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

// Twice the signed area of a, b, p, positive when p lies left of a to b with y up: (0,0), (256,0),
// (0,256) gives 65536. Products of two 1/256-pixel distances can outgrow 32 bits, hence the 64-bit
// arguments.
inline int64_t edgeAt(int64_t ax, int64_t ay, int64_t bx, int64_t by, int64_t px, int64_t py)
{
    return (bx - ax) * (py - ay) - (by - ay) * (px - ax);
}

// Edges on the left or top of a triangle own the samples exactly on them,
// so that a sample on an edge two triangles share is drawn once.
inline int64_t fillBias(int64_t ax, int64_t ay, int64_t bx, int64_t by)
{
    // Edge values are integers, so a bias of -1 turns the test E >= 0 into E > 0. Triangles of
    // equal winding run along a shared edge in opposite directions, so exactly one of them gets 0.
    const int64_t dx = bx - ax, dy = by - ay;
    return (dy < 0 || (dy == 0 && dx > 0)) ? 0 : -1;
}

} // namespace

Rasterizer::Rasterizer(int width, int height)
    : Rasterizer(width, height, height)
{
}

// The buffers are sized from the clamped members, which are declared, and so initialised, ahead of
// them. Infinite depth lets the first finite sample win, and colour 0 marks a sample as uncovered.
Rasterizer::Rasterizer(int width, int height, int bandRows)
    : m_width(std::max(1, width))
    , m_height(std::max(1, height))
    , m_bandRows(std::clamp(bandRows, 1, m_height))
    , m_pixelBudget(Budget::MaxRasterPixels)
    , m_depth(size_t(m_width) * size_t(m_bandRows) * SamplesPerPixel, std::numeric_limits<float>::infinity())
    , m_color(size_t(m_width) * size_t(m_bandRows) * SamplesPerPixel, 0u)
{
    // Until setBand is called the band is the top of the picture: height 100 with 30 rows starts
    // at row 70 counted from the bottom.
    m_bandLow = m_height - m_bandRows;
}

void Rasterizer::setBand(int firstRow)
{
    // Turns a row counted from the top into the band's lowest row counted from the bottom: height
    // 100, 30 rows and firstRow 30 give 40, so rows 40 to 69 are rasterised.
    m_bandLow = m_height - std::clamp(firstRow, 0, m_height - 1) - m_bandRows;
    std::fill(m_depth.begin(), m_depth.end(), std::numeric_limits<float>::infinity());
    std::fill(m_color.begin(), m_color.end(), 0u);
}

bool Rasterizer::outsideBand(const ScreenVertex &a, const ScreenVertex &b, const ScreenVertex &c) const
{
    // Samples sit at least 32/256 pixel inside their row, so a triangle
    // entirely beyond the band's edge rows cannot reach a sample of it.
    const int64_t low = int64_t(m_bandLow) << SubpixelBits;
    const int64_t high = int64_t(m_bandLow + m_bandRows) << SubpixelBits;
    return std::max({a.y, b.y, c.y}) < low || std::min({a.y, b.y, c.y}) >= high;
}

void Rasterizer::setCamera(const CameraView &camera)
{
    // View space has the camera at the origin looking down -z, which is why draw uses -z as the
    // distance.
    m_view = camera.world.inverted();
    m_orthographic = camera.orthographic;
    const double aspect = double(m_width) / double(m_height);
    double filmWidth, filmHeight;
    if (camera.orthographic) {
        filmWidth = camera.orthographicWidth;
        const double filmAspect = camera.horizontalAperture / camera.verticalAperture;
        filmHeight = filmWidth / (std::isfinite(filmAspect) && filmAspect > 0.0 ? filmAspect : 1.5);
    } else {
        // Apertures are in inches and the focal length in millimetres, so this is the film's size
        // at distance 1: 1.417 * 25.4 / 35 is about 1.028.
        const double fl = camera.focalLength > 0.0 ? camera.focalLength : 35.0;
        filmWidth = camera.horizontalAperture * 25.4 / fl;
        filmHeight = camera.verticalAperture * 25.4 / fl;
    }
    // Written as !(x > 0) so that NaN takes the fallback too.
    if (!(filmWidth > 0.0) || !std::isfinite(filmWidth))
        filmWidth = 1.0;
    if (!(filmHeight > 0.0) || !std::isfinite(filmHeight))
        filmHeight = filmWidth / 1.5;
    const double filmAspect = filmWidth / filmHeight;
    bool fitHorizontally = true;
    switch (camera.filmFit) {
    case FilmFit::Horizontal: fitHorizontally = true; break;
    case FilmFit::Vertical: fitHorizontally = false; break;
    // For film of aspect 1.5 in a picture of 1.78, Fill fits the width and crops the film's top
    // and bottom, while Overscan fits the height and shows extra at the sides.
    case FilmFit::Fill: fitHorizontally = filmAspect <= aspect; break;
    case FilmFit::Overscan: fitHorizontally = filmAspect > aspect; break;
    }
    double halfWidth, halfHeight;
    if (fitHorizontally) {
        halfWidth = filmWidth * 0.5;
        // The second extent follows the picture's aspect, not the film's, so shapes are not
        // stretched.
        halfHeight = halfWidth / aspect;
    } else {
        halfHeight = filmHeight * 0.5;
        halfWidth = halfHeight * aspect;
    }
    m_scaleX = float(1.0 / halfWidth);
    m_scaleY = float(1.0 / halfHeight);

    double n = camera.nearClip, f = camera.farClip;
    if (!(n > 0.0) || !std::isfinite(n))
        n = 0.1;
    if (!(f > n) || !std::isfinite(f))
        f = n * 1e5;
    // Both forms put the near plane at -1 and the far plane at 1 after the divide by w. For n = 1,
    // f = 3 the perspective pair is A = -2, B = -3: z = -1 gives -1 / 1 and z = -3 gives 3 / 3.
    if (camera.orthographic) {
        m_depthA = float(-2.0 / (f - n));
        m_depthB = float(-(f + n) / (f - n));
    } else {
        m_depthA = float(-(f + n) / (f - n));
        m_depthB = float(-2.0 * f * n / (f - n));
    }
}

// The corners are in view space, so the normal's z part alone tells how squarely the face meets
// the light. A zero-area face has no normal and comes out black.
uint32_t Rasterizer::faceColor(const float *a, const float *b, const float *c, const Color &color) const
{
    const float ux = b[0] - a[0], uy = b[1] - a[1], uz = b[2] - a[2];
    const float vx = c[0] - a[0], vy = c[1] - a[1], vz = c[2] - a[2];
    const float nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
    const float len = std::sqrt(nx * nx + ny * ny + nz * nz);
    // The light shines along the view direction; surfaces are two-sided as
    // Maya renders them by default.
    const float lit = len > 0.0f ? std::fabs(nz) / len : 0.0f;
    const auto channel = [lit](double v) {
        // An infinite colour on an edge-on face is nan, which clamp passes on.
        const double c = v * lit >= 0.0 ? std::min(v * lit, 1.0) : 0.0;
        return uint32_t(c * 255.0 + 0.5);
    };
    // Alpha is set even for black, since resolveInto reads a colour of 0 as an uncovered sample.
    return 0xff000000u | (channel(color.r) << 16) | (channel(color.g) << 8) | channel(color.b);
}

// Needs w above 0. Maps -1..1 to the picture's size in 1/256 pixels: x / w = 0.5 at width 100
// gives 0.75 * 100 * 256 = 19200. The guard band limits the result to between -1.5 and 2.5 picture
// sizes.
Rasterizer::ScreenVertex Rasterizer::toScreen(const ClipVertex &v) const
{
    const float inv = 1.0f / v.w;
    ScreenVertex s;
    s.x = int32_t(std::lround((v.x * inv * 0.5f + 0.5f) * float(m_width) * SubpixelScale));
    s.y = int32_t(std::lround((v.y * inv * 0.5f + 0.5f) * float(m_height) * SubpixelScale));
    s.z = v.z * inv;
    return s;
}

void Rasterizer::draw(const DrawItem &item)
{
    const Geometry &g = *item.geometry;
    const size_t vertexCount = g.positions.size() / 3;
    // Points are row vectors, so the item's world matrix applies first and the camera's inverse
    // second.
    const Mat4 m = item.world * m_view;
    float mf[4][3];
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 3; ++c)
            mf[r][c] = float(m.m[r][c]);
    }
    // resize keeps values of earlier items, so m_screen[i] is meaningful only where m_outcode[i]
    // is 0.
    m_viewPositions.resize(vertexCount * 3);
    m_clip.resize(vertexCount);
    m_screen.resize(vertexCount);
    m_outcode.resize(vertexCount);
    const float *p = g.positions.data();
    for (size_t i = 0; i < vertexCount; ++i, p += 3) {
        const float x = p[0] * mf[0][0] + p[1] * mf[1][0] + p[2] * mf[2][0] + mf[3][0];
        const float y = p[0] * mf[0][1] + p[1] * mf[1][1] + p[2] * mf[2][1] + mf[3][1];
        const float z = p[0] * mf[0][2] + p[1] * mf[1][2] + p[2] * mf[2][2] + mf[3][2];
        m_viewPositions[i * 3] = x;
        m_viewPositions[i * 3 + 1] = y;
        m_viewPositions[i * 3 + 2] = z;
        ClipVertex c{x * m_scaleX, y * m_scaleY, m_depthA * z + m_depthB, m_orthographic ? 1.0f : -z};
        m_clip[i] = c;
        m_outcode[i] = outcodeOf(c.x, c.y, c.z, c.w);
        if (m_outcode[i] == 0)
            m_screen[i] = toScreen(c);
    }

    const uint32_t *t = g.triangles.data();
    const size_t triangleCount = g.triangles.size() / 3;
    for (size_t i = 0; i < triangleCount; ++i, t += 3) {
        const uint32_t a = t[0], b = t[1], c = t[2];
        if (a >= vertexCount || b >= vertexCount || c >= vertexCount)
            continue;
        const uint8_t all = m_outcode[a] | m_outcode[b] | m_outcode[c];
        // Corners that are not finite cannot be clipped, so one of them drops the triangle.
        if ((m_outcode[a] & m_outcode[b] & m_outcode[c]) || (all & Invalid))
            continue;
        // Each band sees every triangle; those beyond it are dropped before
        // they are shaded.
        if (all == 0 && outsideBand(m_screen[a], m_screen[b], m_screen[c]))
            continue;
        // Shaded from the whole triangle, so all pieces the clipper makes share one colour.
        const uint32_t color = faceColor(&m_viewPositions[a * 3], &m_viewPositions[b * 3], &m_viewPositions[c * 3],
                                         item.color);
        if (all == 0) {
            drawTriangle(m_screen[a], m_screen[b], m_screen[c], color);
        } else {
            const ClipVertex v[3] = {m_clip[a], m_clip[b], m_clip[c]};
            drawClipped(v, color);
        }
    }
}

bool Rasterizer::chargePixels(uint64_t pixels)
{
    // A refused triangle costs nothing and smaller ones can still follow: with 100 left, a box of
    // 120 sets the flag, and a later box of 60 leaves 40.
    if (pixels > m_pixelBudget) {
        m_overBudget = true;
        return false;
    }
    m_pixelBudget -= pixels;
    return true;
}

void Rasterizer::drawClipped(const ClipVertex *triangle, uint32_t color)
{
    // Sutherland-Hodgman in clip space against the planes the triangle
    // crosses; each plane is d(v) >= 0.
    ClipVertex buffers[2][12];
    // A convex polygon gains at most one corner per plane, so the 3 corners grow to at most 9 of
    // the 12 places.
    int count = 3;
    std::copy(triangle, triangle + 3, buffers[0]);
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
    for (int plane = 0; plane < 6 && count >= 3; ++plane) {
        const ClipVertex *in = buffers[current];
        ClipVertex *out = buffers[1 - current];
        int n = 0;
        for (int i = 0; i < count; ++i) {
            const ClipVertex &s = in[i];
            const ClipVertex &e = in[(i + 1) % count];
            const float ds = distance(s, plane), de = distance(e, plane);
            if (ds >= 0.0f)
                out[n++] = s;
            if ((ds >= 0.0f) != (de >= 0.0f)) {
                // The signs differ, so ds - de is not 0; ds = 3 and de = -1 give t = 0.75. Leaving
                // from a corner exactly on the plane gives t = 0 and repeats that corner, which
                // only adds a zero-area triangle that drawTriangle drops.
                const float t = ds / (ds - de);
                out[n++] = ClipVertex{s.x + (e.x - s.x) * t, s.y + (e.y - s.y) * t, s.z + (e.z - s.z) * t,
                                      s.w + (e.w - s.w) * t};
            }
        }
        count = n;
        current = 1 - current;
    }
    if (count < 3)
        return;
    ScreenVertex screen[12];
    for (int i = 0; i < count; ++i) {
        // toScreen divides by w, so a single corner without a positive w drops the whole polygon.
        if (!(buffers[current][i].w > 0.0f))
            return;
        screen[i] = toScreen(buffers[current][i]);
    }
    // A fan around corner 0: five corners make three triangles. Corners were rounded once, above,
    // so neighbours in the fan share identical edges.
    for (int i = 1; i + 1 < count; ++i)
        drawTriangle(screen[0], screen[i], screen[i + 1], color);
}

void Rasterizer::drawTriangle(const ScreenVertex &v0, const ScreenVertex &v1In, const ScreenVertex &v2In,
                              uint32_t color)
{
    const ScreenVertex *v1 = &v1In, *v2 = &v2In;
    int64_t area = edgeAt(v0.x, v0.y, v1->x, v1->y, v2->x, v2->y);
    if (area == 0)
        return;
    // Swapping two corners makes either winding counter-clockwise, so both sides of a face are
    // drawn and inside means no edge value is negative.
    if (area < 0) {
        std::swap(v1, v2);
        area = -area;
    }
    const int64_t x0 = v0.x, y0 = v0.y, x1 = v1->x, y1 = v1->y, x2 = v2->x, y2 = v2->y;

    // Pixels whose samples can fall inside; a sample of pixel i sits at
    // i*256 + offset with offsets in [32, 224].
    const int64_t minX = std::min({x0, x1, x2}), maxX = std::max({x0, x1, x2});
    const int64_t minY = std::min({y0, y1, y2}), maxY = std::max({y0, y1, y2});
    // Rounds up to the first pixel whose last sample reaches minX: minX = 300 gives 331 >> 8 = 1,
    // as pixel 0 ends at 224. The shift must round down for negative values too.
    const int px0 = int(std::max<int64_t>(0, (minX - 224 + SubpixelScale - 1) >> SubpixelBits));
    const int px1 = int(std::min<int64_t>(m_width - 1, (maxX - 32) >> SubpixelBits));
    const int py0 = int(std::max<int64_t>(m_bandLow, (minY - 224 + SubpixelScale - 1) >> SubpixelBits));
    const int py1 = int(std::min<int64_t>(m_bandLow + m_bandRows - 1, (maxY - 32) >> SubpixelBits));
    if (px0 > px1 || py0 > py1)
        return;
    // The charge is the bounding box within the band, whether or not its samples are covered.
    if (!chargePixels(uint64_t(px1 - px0 + 1) * uint64_t(py1 - py0 + 1)))
        return;
    ++m_trianglesDrawn;

    // Edge functions E(p) = A*px + B*py + C, positive inside.
    const int64_t a0 = -(y2 - y1), b0 = x2 - x1; // edge v1 -> v2, opposite v0
    const int64_t a1 = -(y0 - y2), b1 = x0 - x2; // edge v2 -> v0
    const int64_t a2 = -(y1 - y0), b2 = x1 - x0; // edge v0 -> v1
    // The constant makes the function 0 along its own edge before the bias is added.
    const int64_t c0 = -(a0 * x1 + b0 * y1) + fillBias(x1, y1, x2, y2);
    const int64_t c1 = -(a1 * x2 + b1 * y2) + fillBias(x2, y2, x0, y0);
    const int64_t c2 = -(a2 * x0 + b2 * y0) + fillBias(x0, y0, x1, y1);

    // Depth as a plane over the same fixed-point coordinates.
    const double invArea = 1.0 / double(area);
    // An edge value divided by the area is the weight of the opposite corner, so these sums are
    // the depth's slope per 1/256 pixel. z / w is linear across the screen, so a plane holds under
    // perspective as well.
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

    for (int py = py0; py <= py1; ++py) {
        const int64_t ox = int64_t(px0) << SubpixelBits, oy = int64_t(py) << SubpixelBits;
        int64_t e0 = a0 * ox + b0 * oy + c0;
        int64_t e1 = a1 * ox + b1 * oy + c1;
        int64_t e2 = a2 * ox + b2 * oy + c2;
        // Depth restarts from the plane on each row, so float error from the repeated steps builds
        // up along one row only.
        float z = float(zc + dzdx * double(ox) + dzdy * double(oy));
        size_t index = (size_t(py - m_bandLow) * size_t(m_width) + size_t(px0)) * SamplesPerPixel;
        for (int px = px0; px <= px1; ++px) {
            for (int s = 0; s < 4; ++s) {
                const int64_t w0 = e0 + sampleOffset[0][s];
                const int64_t w1 = e1 + sampleOffset[1][s];
                const int64_t w2 = e2 + sampleOffset[2][s];
                // The OR has its sign bit set as soon as one of the three is negative, which
                // replaces three tests.
                if ((w0 | w1 | w2) < 0)
                    continue;
                const float depth = z + sampleDepth[s];
                // At equal depth the earlier triangle stays, so the order of draws decides between
                // coplanar faces.
                if (depth < m_depth[index + size_t(s)]) {
                    m_depth[index + size_t(s)] = depth;
                    m_color[index + size_t(s)] = color;
                }
            }
            e0 += stepX0;
            e1 += stepX1;
            e2 += stepX2;
            z += depthStepX;
            index += SamplesPerPixel;
        }
    }
}

Image Rasterizer::resolve() const
{
    Image image;
    image.width = m_width;
    image.height = m_height;
    image.pixels.resize(size_t(m_width) * size_t(m_height));
    resolveInto(&image);
    return image;
}

// The picture must already hold m_width * m_height pixels. Rows outside the band are left as they
// are, so successive bands can fill one picture.
void Rasterizer::resolveInto(Image *image) const
{
    for (int y = m_bandLow; y < m_bandLow + m_bandRows; ++y) {
        // Rasterised with y up; the picture's first row is the top one.
        uint32_t *row = image->pixels.data() + size_t(m_height - 1 - y) * size_t(m_width);
        const uint32_t *samples = m_color.data() + size_t(y - m_bandLow) * size_t(m_width) * SamplesPerPixel;
        for (int x = 0; x < m_width; ++x, samples += SamplesPerPixel) {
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
            // Colour is averaged over the covered samples only, and coverage goes into alpha: two
            // red samples of four give red 255 and alpha (510 + 2) / 4 = 128, or 0x80ff0000.
            const uint32_t half = covered / 2;
            const uint32_t alpha = (covered * 255 + SamplesPerPixel / 2) / SamplesPerPixel;
            row[x] = (alpha << 24) | (((r + half) / covered) << 16) | (((g + half) / covered) << 8)
                | ((b + half) / covered);
        }
    }
}

} // namespace MayaPreview
