/*
    A network of textures and colour utilities evaluated per sample, as a
    material's colour plugged into a chain of Maya's shading nodes is:
    UV-space textures (file, checker, ramp, grid, noise), layeredTexture
    and the utilities (remapColor, blendColors, multiplyDivide, reverse,
    gammaCorrect, clamp, luminance, plusMinusAverage). Pictures arrive
    decoded: nothing here reads files.
*/
#ifndef MAYAPREVIEW_COLORNETWORK_H
#define MAYAPREVIEW_COLORNETWORK_H

#include "mayapreview/raster/surfacetexture.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace MayaPreview
{

// Nodes a network holds at most; its samples live on the stack.
const size_t MaxNetworkNodes = 64;

// What flows along a link: a colour and an alpha.
// Left unset until a node is evaluated: a sample's values are many.
struct NetworkValue {
    float c[4]; // r, g, b, alpha

    float channel(int k) const { return c[k & 3]; }
};

// A node's input: per channel (r, g, b; a single value takes the first),
// the earlier node feeding it and which of its channels (0..2 colour,
// 3 alpha), or where nothing feeds it, its constant.
struct NetworkInput {
    int16_t node[3] = {-1, -1, -1};
    uint8_t channel[3] = {0, 1, 2};
    float constant[3] = {0.0f, 0.0f, 0.0f};

    void setConstant(float r, float g, float b)
    {
        constant[0] = r;
        constant[1] = g;
        constant[2] = b;
    }
};

// The colour balance texture nodes end with: colour inverted, then gain
// and offset; alpha the same (or the colour's luminance); the default
// colour where the placement leaves the texture.
struct ColorBalance {
    float gain[3] = {1.0f, 1.0f, 1.0f};
    float offset[3] = {0.0f, 0.0f, 0.0f};
    float defaultColor[3] = {0.5f, 0.5f, 0.5f};
    float alphaGain = 1.0f, alphaOffset = 0.0f;
    bool invert = false;
    bool alphaIsLuminance = false;
};

// One entry of a ramp or of a remapColor curve: where it sits (0..1), its
// colour (a curve's value in the first) and how it blends into the next.
struct RampEntry {
    float position = 0.0f;
    float value[3] = {0.0f, 0.0f, 0.0f};
    int interpolation = 1;
    int16_t input = -1; // the node's input a ramp entry's colour is linked through, or -1
};

struct NetworkNode {
    enum Kind : uint8_t {
        File,             // inputs: none; picture: file
        Checker,          // color1, color2, contrast
        Ramp,             // settings: type, interpolation, uWave, vWave, noise, noiseFreq; entries
                          // (inputs: their linked colours)
        Grid,             // lineColor, fillerColor, contrast, uWidth, vWidth
        Noise,            // settings: threshold, amplitude, ratio, frequencyRatio, depthMax, frequency,
                          // time, inflection, noiseType
        Layered,          // colour and alpha per layer, top layer first; modes per layer
        RemapColor,       // color, inputMin, inputMax, outputMin, outputMax; curves red, green, blue
        BlendColors,      // color1, color2, blender
        MultiplyDivide,   // input1, input2; settings: operation
        Reverse,          // input
        GammaCorrect,     // value, gamma
        Clamp,            // min, max, input
        Luminance,        // value
        PlusMinusAverage, // input3D entries; settings: operation
    };
    Kind kind = Checker;
    UVPlacement placement;
    ColorBalance balance;
    std::vector<NetworkInput> inputs;
    std::vector<float> settings;
    std::vector<RampEntry> entries;
    std::vector<RampEntry> curves[3]; // remapColor's red, green and blue
    std::vector<int> modes;           // layeredTexture's blend mode per layer
    std::shared_ptr<const SurfaceTexture> file;
};

// Nodes in order, each fed only by nodes before it, so one pass evaluates
// them all; output says which the surface takes, times weight.
struct ColorNetwork {
    std::vector<NetworkNode> nodes;
    NetworkInput output;
    float weight[3] = {1.0f, 1.0f, 1.0f};

    // The colour at a surface UV, footprint the UV span of a pixel (the
    // textures filter what repeats finer than that).
    void colorAt(float u, float v, float footprint, float *rgb) const;
    // Every node's value at a UV, into values (nodes.size() of them).
    void evaluate(float u, float v, float footprint, NetworkValue *values) const;
};

// Perlin's improved gradient noise at a point, about -1..1; the
// evaluator's noise, for anyone checking its range.
float gradientNoise(float x, float y, float z);

} // namespace MayaPreview

#endif
