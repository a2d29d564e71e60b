/*
 * Works out the colour a network of texture nodes gives at one UV. evaluate() runs the nodes in
 * array order and writes each result into the caller's value array, and a node reads only results
 * with a lower index, so nodes have to be listed after what feeds them. Pattern nodes place the UV
 * first and average over the pixel's footprint, then share one colour balance; the arithmetic
 * nodes work on their inputs alone. colorAt() does the whole run on a stack array and weights the
 * output channel by channel. Results that are not finite become 0 after each node, so they cannot
 * spread to later ones.
 */
#include "mayapreview/raster/colornetwork.h"

#include "mayapreview/math/numericcast.h"

#include <algorithm>
#include <cmath>

namespace MayaPreview
{

namespace
{

const float Pi = 3.14159265358979f;

inline float finiteOr(float v, float fallback)
{
    return std::isfinite(v) ? v : fallback;
}

inline float luminanceOf(const float *c)
{
    return 0.3f * c[0] + 0.59f * c[1] + 0.11f * c[2];
}

// An input's channel k: the node feeding it, or its constant.
float valueOf(const NetworkInput &in, int k, const NetworkValue *values, size_t before)
{
    const int node = in.node[k];
    // A link counts only when it points to an earlier node. One to the node itself or to a later
    // one, such as node 5 reading node 7, falls back to the constant, so a cycle cannot loop and
    // no unfilled value is read.
    if (node >= 0 && size_t(node) < before)
        return values[node].channel(in.channel[k]);
    return in.constant[k];
}

// Each channel is looked up by itself, so red may come from one node while green and blue are
// constants.
void colorOf(const NetworkInput &in, const NetworkValue *values, size_t before, float *c)
{
    for (int k = 0; k < 3; ++k)
        c[k] = valueOf(in, k, values, before);
}

// Where a texture node samples its pattern: the placed UV, each
// coordinate within its repeat where mirroring flips it; false where the
// placement leaves the texture (its default colour shows).
bool texturePosition(const UVPlacement &p, float u, float v, double *s, double *t)
{
    if (!placedUV(p, u, v, s, t))
        return false;
    double within = 0.0;
    // A coordinate that wraps without mirroring is left unreduced, because the patterns take its
    // fractional part themselves. Only a mirrored one is replaced by its place within the repeat.
    if (!p.wrapU || p.mirrorU) {
        if (!withinRepeat(*s, p.wrapU, p.mirrorU, &within))
            return false;
        *s = p.mirrorU ? within : *s;
    }
    if (!p.wrapV || p.mirrorV) {
        if (!withinRepeat(*t, p.wrapV, p.mirrorV, &within))
            return false;
        *t = p.mirrorV ? within : *t;
    }
    return true;
}

// The mean over [x - w/2, x + w/2] of a pattern repeating every unit, from
// its integral over [0, x]: what a pixel w wide sees of it.
template<typename Integral>
double boxFiltered(double x, double w, const Integral &integral, double pointValue)
{
    // For a tiny width the difference of two nearly equal integrals, divided by that width, would
    // be mostly rounding error. The negated test also sends a NaN width here.
    if (!(w > 1e-6))
        return pointValue;
    // Over so many repeats the mean is that of one whole unit, which is the integral up to 1: 0.5
    // for the checker, the line's width for the grid.
    if (w > 1e6)
        return integral(1.0);
    // For the checker with x = 0.5 and w = 0.5 this is (0.25 - 0) / 0.5 = 0.5: half of the pixel
    // lies on the upper half.
    return (integral(x + w * 0.5) - integral(x - w * 0.5)) / w;
}

// 1 on the upper half of each unit, 0 on the lower: the checker along one
// coordinate.
double checkerHalf(double x, double w)
{
    // Every whole unit adds 0.5 and the rest counts only past its middle: 1.75 gives 0.5 + 0.25 =
    // 0.75. Using floor keeps this right below zero, where -0.25 gives -0.5 + 0.25 = -0.25.
    const auto integral = [](double a) {
        const double whole = std::floor(a);
        return whole * 0.5 + std::max(0.0, a - whole - 0.5);
    };
    return boxFiltered(x, w, integral, x - std::floor(x) >= 0.5 ? 1.0 : 0.0);
}

// 1 within width / 2 of a whole number, 0 between: a grid line along one
// coordinate.
double gridLine(double x, double width, double w)
{
    width = std::clamp(width, 0.0, 1.0);
    // Shifting by half the width makes the line start at a whole number instead of straddling it,
    // so one comparison and one integral serve. With width 0.2, x = 0.95 becomes 1.05, whose
    // fraction 0.05 is on the line; x = 0.15 becomes 0.25, which is off it.
    const double shifted = x + width * 0.5;
    const auto integral = [width](double a) {
        const double whole = std::floor(a);
        return whole * width + std::min(a - whole, width);
    };
    return boxFiltered(shifted, w, integral, shifted - std::floor(shifted) < width ? 1.0 : 0.0);
}

// How a ramp blends from one entry (f = 0) to the next (f = 1).
double rampBlend(int interpolation, double f)
{
    // The result is the weight of the next entry. At f = 0.5, exponential up gives 0.25,
    // exponential down 0.75, and smooth and linear both 0.5; values not listed blend linearly.
    switch (interpolation) {
    case 0: // none
        return 0.0;
    case 2: // exponential up
        return f * f;
    case 3: // exponential down
        return 1.0 - (1.0 - f) * (1.0 - f);
    case 4: // smooth
    case 5: // bump and spike, drawn smooth
    case 6:
        return f * f * (3.0 - 2.0 * f);
    default: // linear
        return f;
    }
}

// The value of sorted entries at position, each entry's colour given by
// colourOf; interpolation < 0 takes each entry's own.
template<typename Colour>
void rampAt(const std::vector<RampEntry> &entries, double position, int interpolation, const Colour &colourOf,
            float *out)
{
    // Without entries the position itself comes out as a grey, so a remapping curve with no
    // entries leaves its channel as it was.
    if (entries.empty()) {
        out[0] = out[1] = out[2] = float(position);
        return;
    }
    // Beyond this test the position is greater than the first entry's, so with sorted entries
    // lower_bound cannot return the beginning and the subtraction of 1 below cannot wrap round.
    if (!std::isfinite(position) || position <= entries.front().position) {
        colourOf(entries.front(), out);
        return;
    }
    // The last entry before position: entries are sorted and may be many.
    const auto after = std::lower_bound(entries.begin(), entries.end(), position,
                                        [](const RampEntry &e, double p) { return e.position < p; });
    const size_t i = size_t(after - entries.begin()) - 1;
    const RampEntry &a = entries[i];
    if (i + 1 >= entries.size()) {
        colourOf(a, out);
        return;
    }
    const RampEntry &b = entries[i + 1];
    const double span = double(b.position) - double(a.position);
    // With entries at 0.2 and 0.6, position 0.3 gives f = 0.25, which smooth turns into a weight
    // of about 0.156. Entries sharing a position make a hard step: at that position the first of
    // them shows, just past it the blend starts from the last.
    const double f = span > 1e-9 ? std::clamp((position - a.position) / span, 0.0, 1.0) : 1.0;
    // The blend between two entries is governed by the earlier one when each entry uses its own.
    const double w = rampBlend(interpolation < 0 ? a.interpolation : interpolation, f);
    float ca[3], cb[3];
    colourOf(a, ca);
    colourOf(b, cb);
    for (int k = 0; k < 3; ++k)
        out[k] = float(ca[k] + (cb[k] - ca[k]) * w);
}

void entryValue(const RampEntry &e, float *c)
{
    std::copy(e.value, e.value + 3, c);
}

// Ken Perlin's permutation, twice over so that no index wraps.
const uint8_t Permutation[256] = {
    151, 160, 137, 91,  90,  15,  131, 13,  201, 95,  96,  53,  194, 233, 7,   225, 140, 36,  103, 30,  69,  142,
    8,   99,  37,  240, 21,  10,  23,  190, 6,   148, 247, 120, 234, 75,  0,   26,  197, 62,  94,  252, 219, 203,
    117, 35,  11,  32,  57,  177, 33,  88,  237, 149, 56,  87,  174, 20,  125, 136, 171, 168, 68,  175, 74,  165,
    71,  134, 139, 48,  27,  166, 77,  146, 158, 231, 83,  111, 229, 122, 60,  211, 133, 230, 220, 105, 92,  41,
    55,  46,  245, 40,  244, 102, 143, 54,  65,  25,  63,  161, 1,   216, 80,  73,  209, 76,  132, 187, 208, 89,
    18,  169, 200, 196, 135, 130, 116, 188, 159, 86,  164, 100, 109, 198, 173, 186, 3,   64,  52,  217, 226, 250,
    124, 123, 5,   202, 38,  147, 118, 126, 255, 82,  85,  212, 207, 206, 59,  227, 47,  16,  58,  17,  182, 189,
    28,  42,  223, 183, 170, 213, 119, 248, 152, 2,   44,  154, 163, 70,  221, 153, 101, 155, 167, 43,  172, 9,
    129, 22,  39,  253, 19,  98,  108, 110, 79,  113, 224, 232, 178, 185, 112, 104, 218, 246, 97,  228, 251, 34,
    242, 193, 238, 210, 144, 12,  191, 179, 162, 241, 81,  51,  145, 235, 249, 14,  239, 107, 49,  192, 214, 31,
    181, 199, 106, 157, 184, 84,  204, 176, 115, 121, 50,  45,  127, 4,   150, 254, 138, 236, 205, 93,  222, 114,
    67,  29,  24,  72,  243, 141, 128, 195, 78,  66,  215, 61,  156, 180};

inline int perm(int i)
{
    // The mask wraps the index, so callers may pass sums beyond 255, such as a hash plus a
    // coordinate plus 1; 256 reads entry 0 again.
    return Permutation[i & 255];
}

// Runs from 0 to 1 with zero slope and curvature at both ends, so neighbouring noise cells join
// without visible creases.
inline float fade(float t)
{
    return t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f);
}

// The dot product of the offset with one of twelve directions along the edges of a cube, chosen by
// the low four bits without multiplying. Hash 0 gives x + y and hash 1 gives -x + y; four of the
// sixteen values repeat a direction, as 12 does that of 0.
inline float gradient(int hash, float x, float y, float z)
{
    const int h = hash & 15;
    const float u = h < 8 ? x : y;
    const float v = h < 4 ? y : (h == 12 || h == 14 ? x : z);
    return ((h & 1) ? -u : u) + ((h & 2) ? -v : v);
}

inline float lerp(float t, float a, float b)
{
    return a + t * (b - a);
}

void balanced(const ColorBalance &b, float *c, float *alpha)
{
    // Luminance is taken before the colour is changed, so that inverting, gain and offset reach
    // alpha once, through its own settings.
    const float luminance = luminanceOf(c);
    float a = b.alphaIsLuminance ? luminance : *alpha;
    for (int k = 0; k < 3; ++k) {
        // Inverting comes before gain and offset, and nothing is clamped: 0.25 inverted, with gain
        // 2 and offset 0.1, gives 0.75 * 2 + 0.1 = 1.6.
        const float v = b.invert ? 1.0f - c[k] : c[k];
        c[k] = v * b.gain[k] + b.offset[k];
    }
    if (b.invert)
        a = 1.0f - a;
    *alpha = a * b.alphaGain + b.alphaOffset;
}

// The default colour goes out as it stands, without gain, offset or inversion, and its luminance
// serves as alpha.
void setDefault(const ColorBalance &b, NetworkValue *out)
{
    std::copy(b.defaultColor, b.defaultColor + 3, out->c);
    out->c[3] = luminanceOf(b.defaultColor);
}

// What an index means depends on the node's kind. A list that is too short, or a value that is not
// finite, gives the fallback, so callers need no checks of their own.
float setting(const NetworkNode &n, size_t i, float fallback)
{
    return i < n.settings.size() && std::isfinite(n.settings[i]) ? n.settings[i] : fallback;
}

// An enumerated setting: one of lowest..highest, else fallback.
int choice(const NetworkNode &n, size_t i, int lowest, int highest, int fallback)
{
    return intInRange(setting(n, i, float(fallback)), lowest, highest, fallback);
}

// The two-coloured textures: a colour between a (weight 0) and b (weight
// 1), their contrast pulling both towards their mean.
void contrasted(const float *a, const float *b, float contrast, double weight, NetworkValue *out)
{
    for (int k = 0; k < 3; ++k) {
        const float mean = (a[k] + b[k]) * 0.5f;
        // Contrast 1 keeps both colours and 0 makes both the mean; 0.2 and 0.8 at contrast 0.5
        // become 0.35 and 0.65.
        const float ca = mean + (a[k] - mean) * contrast, cb = mean + (b[k] - mean) * contrast;
        out->c[k] = float(ca + (cb - ca) * weight);
    }
    // Alpha follows the pattern rather than the colours: at contrast 1 it is 1 on the first colour
    // and 0 on the second, and lower contrast draws both towards 0.5.
    out->c[3] = float(0.5 + ((1.0 - weight) - 0.5) * contrast);
}

void noiseValue(const NetworkNode &n, double s, double t, double footprint, NetworkValue *out)
{
    const float threshold = setting(n, 0, 0.0f), amplitude = setting(n, 1, 1.0f);
    const float ratio = setting(n, 2, 0.707f), frequencyRatio = std::clamp(setting(n, 3, 2.0f), 1.0f, 16.0f);
    const int depth = choice(n, 4, 1, 12, 3);
    float frequency = std::clamp(setting(n, 5, 8.0f), 0.0f, 1e6f);
    const float time = setting(n, 6, 0.0f);
    const bool inflection = setting(n, 7, 0.0f) != 0.0f;
    const int type = choice(n, 8, 0, 4, 1);
    double sum = 0.0, norm = 0.0, amp = 1.0;
    for (int octave = 0; octave < depth; ++octave) {
        // Octaves finer than a pixel fade to their mean instead of
        // flickering from pixel to pixel.
        const double cells = footprint * frequency;
        // An octave counts fully while a pixel covers up to a quarter of a cell and vanishes at
        // half a cell. With footprint 0.02, frequencies 8, 16 and 32 cover 0.16, 0.32 and 0.64
        // cells and keep 1, 0.72 and 0.
        const double keep = std::clamp((0.5 - cells) / 0.25, 0.0, 1.0);
        if (keep > 0.0) {
            // The remainder is taken in double before narrowing to float, so far positions keep
            // their fraction. 4096 is a multiple of the noise's period of 256, so the pattern does
            // not change.
            float v = gradientNoise(float(std::fmod(s * frequency, 4096.0)), float(std::fmod(t * frequency, 4096.0)),
                                    time);
            // Billow and inflection fold the noise into creases, about
            // the same mean (|noise| averages 0.2).
            if (inflection || type == 1)
                v = (std::fabs(v) - 0.2f) * 2.0f;
            sum += amp * v * keep;
        }
        // The norm grows for faded octaves too. Were they left out, the remaining octaves would
        // gain strength with distance instead of the sum settling to the mean.
        norm += amp;
        amp *= ratio;
        frequency *= frequencyRatio;
    }
    // Gradient noise keeps mostly within -0.7..0.7: amplitude 1 spans
    // about the whole range about the mean, 0.5.
    const double value = std::clamp(0.5 + amplitude * (norm > 0.0 ? sum / norm : 0.0) + threshold, 0.0, 1.0);
    out->c[0] = out->c[1] = out->c[2] = out->c[3] = float(value);
}

void rampValue(const NetworkNode &n, double s, double t, const NetworkValue *values, size_t index, NetworkValue *out)
{
    // An entry's colour as set, or from the texture linked to it.
    const auto entryColour = [&](const RampEntry &e, float *c) {
        // A link outside the node's inputs leaves the entry its own colour.
        if (e.input >= 0 && size_t(e.input) < n.inputs.size())
            colorOf(n.inputs[size_t(e.input)], values, index, c);
        else
            entryValue(e, c);
    };
    const int type = choice(n, 0, 0, 8, 0), interpolation = choice(n, 1, 0, 6, 1);
    const float uWave = setting(n, 2, 0.0f), vWave = setting(n, 3, 0.0f);
    const float noise = setting(n, 4, 0.0f), noiseFreq = setting(n, 5, 0.5f);
    // Both waves read these unshifted fractions, so shifting u does not alter the shift of v. The
    // shifted values may leave 0..1; rampAt then holds the first or last entry.
    const double fs = s - std::floor(s), ft = t - std::floor(t);
    double u = fs, v = ft;
    // The waves and noise shift where the ramp is read.
    if (uWave != 0.0f)
        u += uWave * std::sin(2.0 * Pi * ft);
    if (vWave != 0.0f)
        v += vWave * std::sin(2.0 * Pi * fs);
    if (noise != 0.0f)
        v += noise * gradientNoise(float(fs * noiseFreq * 16.0), float(ft * noiseFreq * 16.0), 0.5f);
    float a[3], b[3];
    double position = v;
    switch (type) {
    case 1: position = u; break;
    case 2: position = (u + v) * 0.5; break;
    // The angle about the centre, brought from -0.5..0.5 to 0..1: straight right of the centre
    // gives 0.5, straight up 0.75.
    case 3: position = std::atan2(v - 0.5, u - 0.5) / (2.0 * Pi) + 0.5; break;
    // Distance from the centre, 1 at the middle of an edge and about 1.41 in a corner, where
    // positions beyond the last entry keep its colour.
    case 4: position = std::sqrt((u - 0.5) * (u - 0.5) + (v - 0.5) * (v - 0.5)) * 2.0; break;
    case 5: position = std::max(std::fabs(u - 0.5), std::fabs(v - 0.5)) * 2.0; break;
    case 6: // UV: the U and V ramps multiplied
    case 8: // tartan: the U and V ramps averaged
        rampAt(n.entries, u, interpolation, entryColour, a);
        rampAt(n.entries, v, interpolation, entryColour, b);
        for (int k = 0; k < 3; ++k)
            out->c[k] = type == 6 ? a[k] * b[k] : (a[k] + b[k]) * 0.5f;
        out->c[3] = 1.0f;
        return;
    case 7: { // four corner: the first four entries at the corners
        float corner[4][3];
        for (size_t i = 0; i < 4; ++i) {
            // With fewer than four entries the last one fills the remaining corners; with none, a
            // default entry does.
            const RampEntry &e = n.entries.empty() ? RampEntry() : n.entries[std::min(i, n.entries.size() - 1)];
            entryColour(e, corner[i]);
        }
        // Waves and noise can push u and v outside the square; clamping keeps the blend from
        // running past the corner colours.
        const double cu = std::clamp(u, 0.0, 1.0), cv = std::clamp(v, 0.0, 1.0);
        for (int k = 0; k < 3; ++k) {
            // Entries 0 and 1 are the lower left and right corners, 2 and 3 the upper ones: blend
            // along u on both edges, then between them along v.
            const double bottom = corner[0][k] + (corner[1][k] - corner[0][k]) * cu;
            const double top = corner[2][k] + (corner[3][k] - corner[2][k]) * cu;
            out->c[k] = float(bottom + (top - bottom) * cv);
        }
        out->c[3] = 1.0f;
        return;
    }
    default: break;
    }
    rampAt(n.entries, position, interpolation, entryColour, out->c);
    out->c[3] = 1.0f;
}

// layeredTexture's blend of a layer (colour f, alpha fa) over what the
// layers below made (c, alpha a).
void blendLayer(int mode, const float *f, float fa, float *c, float *a)
{
    fa = std::clamp(fa, 0.0f, 1.0f);
    // Saturate and desaturate push the background from or towards its
    // grey, each channel by the foreground's.
    const float grey = luminanceOf(c);
    // The layer's alpha scales how much a mode changes the background: over with fg 1, bg 0.2 and
    // fa 0.25 gives 0.25 + 0.15 = 0.4. Mode 0 ignores alpha and replaces the colour.
    for (int k = 0; k < 3; ++k) {
        const float bg = c[k], fg = f[k];
        switch (mode) {
        case 0: c[k] = fg; break;                              // none
        case 2: c[k] = bg * fa; break;                         // in
        case 3: c[k] = bg * (1.0f - fa); break;                // out
        case 4: c[k] = bg + fg * fa; break;                    // add
        case 5: c[k] = bg - fg * fa; break;                    // subtract
        case 6: c[k] = bg * (fg * fa + 1.0f - fa); break;      // multiply
        case 7: c[k] = bg + (std::fabs(fg - bg) - bg) * fa; break; // difference
        case 8: c[k] = bg + (std::max(fg, bg) - bg) * fa; break;   // lighten
        case 9: c[k] = bg + (std::min(fg, bg) - bg) * fa; break;   // darken
        case 10: c[k] = grey + (bg - grey) * (1.0f + fg * fa); break; // saturate
        case 11: c[k] = grey + (bg - grey) * (1.0f - fg * fa); break; // desaturate
        case 12: c[k] = bg * (2.0f * fg * fa + 1.0f - fa); break; // illuminate
        default: c[k] = fg * fa + bg * (1.0f - fa); break;     // over
        }
    }
    // Mode 0 takes the layer's alpha, in and out scale the alpha below, and the others add
    // coverage: 0.5 over 0.5 gives 0.75.
    if (mode == 0)
        *a = fa;
    else if (mode == 2)
        *a *= fa;
    else if (mode == 3)
        *a *= 1.0f - fa;
    else
        *a = fa + *a * (1.0f - fa);
}

// Expects out to hold opaque black already: the arithmetic nodes write only the three colour
// channels and so keep alpha 1. Since out is the node's own slot in values, inputs are limited to
// slots below index. A missing input reads as black, or as the fallback given for a scalar.
void evaluateNode(const NetworkNode &n, size_t index, float u, float v, float footprint, const NetworkValue *values,
                  NetworkValue *out)
{
    const auto input = [&](size_t i, float *c) {
        if (i < n.inputs.size())
            colorOf(n.inputs[i], values, index, c);
        else
            c[0] = c[1] = c[2] = 0.0f;
    };
    const auto scalarInput = [&](size_t i, float fallback) {
        return i < n.inputs.size() ? valueOf(n.inputs[i], 0, values, index) : fallback;
    };
    double s = 0.0, t = 0.0;
    switch (n.kind) {
    case NetworkNode::File:
        if (!n.file || !n.file->pictureAt(u, v, footprint, out->c)) {
            setDefault(n.balance, out);
            return;
        }
        // The colour stays as pictureAt gave it, and only alpha is worked out here. Alpha not
        // taken from luminance is 1, which inverting turns into 0 before gain and offset.
        out->c[3] = n.balance.alphaIsLuminance ? luminanceOf(out->c) : 1.0f;
        if (n.balance.invert && !n.balance.alphaIsLuminance)
            out->c[3] = 0.0f;
        out->c[3] = out->c[3] * n.balance.alphaGain + n.balance.alphaOffset;
        return;
    case NetworkNode::Checker:
    case NetworkNode::Grid:
    case NetworkNode::Ramp:
    case NetworkNode::Noise: {
        if (!texturePosition(n.placement, u, v, &s, &t)) {
            setDefault(n.balance, out);
            return;
        }
        const double w = placedFootprint(n.placement, footprint);
        if (n.kind == NetworkNode::Checker) {
            float a[3], b[3];
            input(0, a);
            input(1, b);
            const double hs = checkerHalf(s, w), ht = checkerHalf(t, w);
            // Colour 2 where one coordinate is in the upper half of its
            // square and the other is not.
            contrasted(a, b, scalarInput(2, 1.0f), hs + ht - 2.0 * hs * ht, out);
        } else if (n.kind == NetworkNode::Grid) {
            float line[3], filler[3];
            input(0, line);
            input(1, filler);
            // Filler shows only where neither coordinate is on a line, hence the product of the
            // two shares off the line.
            const double fill = (1.0 - gridLine(s, scalarInput(3, 0.1f), w)) * (1.0 - gridLine(t, scalarInput(4, 0.1f), w));
            contrasted(line, filler, scalarInput(2, 1.0f), fill, out);
        } else if (n.kind == NetworkNode::Ramp) {
            rampValue(n, s, t, values, index, out);
        } else {
            noiseValue(n, s, t, w, out);
        }
        balanced(n.balance, out->c, &out->c[3]);
        return;
    }
    case NetworkNode::Layered: {
        float c[3] = {0.0f, 0.0f, 0.0f}, a = 0.0f;
        // Inputs come in pairs, colour then alpha, with one mode for each pair; whatever lacks its
        // partner or its mode is not drawn.
        const size_t layers = std::min(n.inputs.size() / 2, n.modes.size());
        // Layer 0 is the top one, so blending runs from the last layer up to it, starting over
        // transparent black.
        for (size_t i = layers; i-- > 0;) {
            float f[3];
            input(i * 2, f);
            blendLayer(n.modes[i], f, scalarInput(i * 2 + 1, 1.0f), c, &a);
        }
        std::copy(c, c + 3, out->c);
        out->c[3] = n.balance.alphaIsLuminance ? std::clamp(luminanceOf(c), 0.0f, 1.0f) : a;
        return;
    }
    case NetworkNode::RemapColor: {
        float c[3];
        input(0, c);
        const float inMin = scalarInput(1, 0.0f), inMax = scalarInput(2, 1.0f);
        const float outMin = scalarInput(3, 0.0f), outMax = scalarInput(4, 1.0f);
        for (int k = 0; k < 3; ++k) {
            const float span = inMax - inMin;
            // An input range of no width reads the curve at 0. A reversed range works as well:
            // from 1 to 0, the value 0.25 gives -0.75 / -1 = 0.75.
            const double x = std::clamp(span != 0.0f ? (c[k] - inMin) / span : 0.0f, 0.0f, 1.0f);
            float y[3] = {0.0f, 0.0f, 0.0f};
            // Each colour channel has its own curve, of which only the first component is used; -1
            // lets every entry choose its interpolation.
            rampAt(n.curves[k], x, -1, entryValue, y);
            out->c[k] = outMin + y[0] * (outMax - outMin);
        }
        return;
    }
    case NetworkNode::BlendColors: {
        float a[3], b[3];
        input(0, a);
        input(1, b);
        const float blender = scalarInput(2, 0.5f);
        // Blender 1 shows the first input and 0 the second; it is not clamped, so values outside
        // 0..1 extrapolate.
        for (int k = 0; k < 3; ++k)
            out->c[k] = a[k] * blender + b[k] * (1.0f - blender);
        return;
    }
    case NetworkNode::MultiplyDivide: {
        float a[3], b[3];
        input(0, a);
        input(1, b);
        // Operation 0 passes the first input through. Division by zero gives 0, as does a power
        // without a finite result, such as a negative base with a fractional exponent.
        const int operation = choice(n, 0, 0, 3, 1);
        for (int k = 0; k < 3; ++k) {
            float r = a[k];
            if (operation == 1)
                r = a[k] * b[k];
            else if (operation == 2)
                r = b[k] != 0.0f ? a[k] / b[k] : 0.0f;
            else if (operation == 3)
                r = std::pow(a[k], b[k]);
            out->c[k] = finiteOr(r, 0.0f);
        }
        return;
    }
    case NetworkNode::Reverse:
        input(0, out->c);
        for (int k = 0; k < 3; ++k)
            out->c[k] = 1.0f - out->c[k];
        return;
    case NetworkNode::GammaCorrect: {
        float c[3], g[3];
        input(0, c);
        input(1, g);
        for (int k = 0; k < 3; ++k)
            out->c[k] = g[k] > 1e-6f && c[k] > 0.0f ? finiteOr(std::pow(c[k], 1.0f / g[k]), 0.0f) : 0.0f;
        return;
    }
    case NetworkNode::Clamp: {
        float lo[3], hi[3], c[3];
        input(0, lo);
        input(1, hi);
        input(2, c);
        for (int k = 0; k < 3; ++k)
            out->c[k] = std::min(std::max(c[k], lo[k]), hi[k]);
        return;
    }
    case NetworkNode::Luminance: {
        float c[3];
        input(0, c);
        out->c[0] = out->c[1] = out->c[2] = luminanceOf(c);
        return;
    }
    case NetworkNode::PlusMinusAverage: {
        // For inputs 0.9, 0.2 and 0.1, operation 0 gives the first, 0.9; 1 the sum, 1.2; 2 the
        // first less the others, 0.6; and 3 the mean, 0.4.
        const int operation = choice(n, 0, 0, 3, 1);
        float sum[3] = {0.0f, 0.0f, 0.0f};
        for (size_t i = 0; i < n.inputs.size(); ++i) {
            float c[3];
            input(i, c);
            for (int k = 0; k < 3; ++k) {
                if (operation == 0 || (operation == 2 && i == 0))
                    sum[k] = i == 0 ? c[k] : sum[k];
                else
                    sum[k] += operation == 2 ? -c[k] : c[k];
            }
        }
        for (int k = 0; k < 3; ++k)
            out->c[k] = operation == 3 && !n.inputs.empty() ? sum[k] / float(n.inputs.size()) : sum[k];
        return;
    }
    }
}

} // namespace

float gradientNoise(float x, float y, float z)
{
    // The noise repeats every 256 units: far coordinates are brought
    // back where their lattice indices stay in range.
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z))
        return 0.0f;
    x = std::fmod(x, 256.0f);
    y = std::fmod(y, 256.0f);
    z = std::fmod(z, 256.0f);
    const float fx = std::floor(x), fy = std::floor(y), fz = std::floor(z);
    // The mask brings negative cells into range too: x = -0.25 has floor -1, so it lies in cell
    // 255 at offset 0.75.
    const int X = int(fx) & 255, Y = int(fy) & 255, Z = int(fz) & 255;
    x -= fx;
    y -= fy;
    z -= fz;
    const float u = fade(x), v = fade(y), w = fade(z);
    // Chained lookups hash the cell's corners: A and B stand for X and X + 1, the second letter
    // for Y or Y + 1, and adding 1 in the final lookup moves to Z + 1.
    const int A = perm(X) + Y, AA = perm(A) + Z, AB = perm(A + 1) + Z;
    const int B = perm(X + 1) + Y, BA = perm(B) + Z, BB = perm(B + 1) + Z;
    // Each corner's gradient is taken with the offset from that corner, hence the x - 1 and its
    // like, and the eight are blended along x, then y, then z. On lattice points the result is 0.
    return lerp(w,
                lerp(v, lerp(u, gradient(perm(AA), x, y, z), gradient(perm(BA), x - 1, y, z)),
                     lerp(u, gradient(perm(AB), x, y - 1, z), gradient(perm(BB), x - 1, y - 1, z))),
                lerp(v, lerp(u, gradient(perm(AA + 1), x, y, z - 1), gradient(perm(BA + 1), x - 1, y, z - 1)),
                     lerp(u, gradient(perm(AB + 1), x, y - 1, z - 1), gradient(perm(BB + 1), x - 1, y - 1, z - 1))));
}

// The caller's array needs room for the node count or MaxNetworkNodes, whichever is smaller; nodes
// past that limit are not evaluated.
void ColorNetwork::evaluate(float u, float v, float footprint, NetworkValue *values) const
{
    const size_t count = std::min(nodes.size(), MaxNetworkNodes);
    for (size_t i = 0; i < count; ++i) {
        NetworkValue &out = values[i];
        out.c[0] = out.c[1] = out.c[2] = 0.0f;
        out.c[3] = 1.0f;
        evaluateNode(nodes[i], i, u, v, footprint, values, &out);
        for (float &c : out.c)
            c = finiteOr(c, 0.0f);
    }
}

void ColorNetwork::colorAt(float u, float v, float footprint, float *rgb) const
{
    NetworkValue values[MaxNetworkNodes];
    evaluate(u, v, footprint, values);
    // The same count as in evaluate(), which leaves the rest of the array unfilled; an output
    // linked beyond it takes its constant.
    const size_t count = std::min(nodes.size(), MaxNetworkNodes);
    for (int k = 0; k < 3; ++k)
        rgb[k] = finiteOr(valueOf(output, k, values, count) * weight[k], 0.0f);
}

} // namespace MayaPreview
