/*
 * Turns the Maya nodes that feed a shader's colour into textures. colorTexture is the way in: a
 * plain file node becomes a picture texture, a colour fed channel by channel goes through
 * channelTexture, and other supported nodes become a ColorNetwork that sourceOf and build fill by
 * recursing upstream. Links come from the scene graph and values from DrivenValues; an input whose
 * link cannot be followed keeps the value set on its node. Finished textures are cached with their
 * weight, and the picture files they need are added to the caller's list. Separate functions work
 * out a sequence's path and the note on relief.
 */
#include "mayapreview/evaluate/texturenetwork.h"

#include "mayapreview/evaluate/materials.h"
#include "mayapreview/math/numericcast.h"
#include "mayapreview/scene/nodevalues.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <functional>
#include <unordered_set>

namespace MayaPreview
{

namespace
{

// Entries of a ramp or curve read at most.
const size_t MaxRampEntries = 256;
// Layers and plusMinusAverage inputs read at most.
const size_t MaxListedInputs = 32;
// Octaves of noise a network evaluates per pixel at most, all its noise
// nodes together: each is a gradient noise lookup.
const int MaxNetworkOctaves = 24;

// Ties a node type to its network kind and to the names its colour leaves by. Empty suffixes mark
// an output of a single value.
struct KindName {
    const char *type;
    NetworkNode::Kind kind;
    const char *output; // the colour output's short name
    const char *suffixes; // its channels' suffixes
};

// output is matched as a prefix and the rest against suffixes: reverse's "o" with "xyz" takes "o",
// "ox", "oy" and "oz".
const KindName Kinds[] = {
    {"file", NetworkNode::File, "oc", "rgb"},
    {"checker", NetworkNode::Checker, "oc", "rgb"},
    {"ramp", NetworkNode::Ramp, "oc", "rgb"},
    {"grid", NetworkNode::Grid, "oc", "rgb"},
    {"noise", NetworkNode::Noise, "oc", "rgb"},
    {"layeredTexture", NetworkNode::Layered, "oc", "rgb"},
    {"remapColor", NetworkNode::RemapColor, "oc", "rgb"},
    {"blendColors", NetworkNode::BlendColors, "op", "rgb"},
    {"multiplyDivide", NetworkNode::MultiplyDivide, "o", "xyz"},
    {"reverse", NetworkNode::Reverse, "o", "xyz"},
    {"gammaCorrect", NetworkNode::GammaCorrect, "ov", "xyz"},
    {"clamp", NetworkNode::Clamp, "op", "rgb"},
    {"luminance", NetworkNode::Luminance, "ov", ""},
    {"plusMinusAverage", NetworkNode::PlusMinusAverage, "o3", "xyz"},
};

// Null means the type has no network kind, which callers treat as a link they cannot follow.
const KindName *kindOf(const std::string &type)
{
    for (const KindName &k : Kinds) {
        if (type == k.type)
            return &k;
    }
    return nullptr;
}

// compare stops at the end of s, so a string shorter than the prefix just differs.
bool startsWith(const std::string &s, const char *prefix)
{
    return s.compare(0, std::strlen(prefix), prefix) == 0;
}

// A colour attribute with its components over it; fallback where unset.
void readColor(const SceneNode &node, const std::string &compound, const char *const components[3],
               const float *fallback, float *c)
{
    const Vec3 v = triple(node, compound, Vec3{fallback[0], fallback[1], fallback[2]}, components);
    c[0] = float(v.x);
    c[1] = float(v.y);
    c[2] = float(v.z);
}

// The indices of a multi attribute's elements set in the file ("cel[3].ep"
// or "cel[3]" for name "cel"), lowest first, at most limit of them.
std::vector<uint32_t> elementIndices(const SceneNode &node, const std::string &name, size_t limit)
{
    std::vector<uint32_t> out;
    for (const auto &entry : node.attributes) {
        const std::string &key = entry.first;
        // The shortest key that fits is the name, a bracket, one digit and a bracket, hence the 3.
        // Testing for the bracket right after the name keeps "c" from matching "cs[0]".
        if (key.size() < name.size() + 3 || key.compare(0, name.size(), name) != 0 || key[name.size()] != '[')
            continue;
        char *end = nullptr;
        // The number must end at the closing bracket: "cel[3].ep" gives 3, while a range such as
        // "cel[0:1]" stops at the colon and is left to the compact reading in curveEntries. The
        // bound also keeps the cast to 32 bits exact.
        const unsigned long long index = std::strtoull(key.c_str() + name.size() + 1, &end, 10);
        if (!end || *end != ']' || index > 1000000)
            continue;
        out.push_back(uint32_t(index));
    }
    std::sort(out.begin(), out.end());
    // An element has a key for each child set, so its index can turn up several times. Cutting to
    // limit after the sort keeps the lowest ones.
    out.erase(std::unique(out.begin(), out.end()), out.end());
    if (out.size() > limit)
        out.resize(limit);
    return out;
}

// element("cel", 3, "ep") gives "cel[3].ep".
std::string element(const std::string &name, uint32_t index, const char *child)
{
    return name + '[' + std::to_string(index) + "]." + child;
}

// The entries of a curve (remapColor's "r": children rp, rfv, ri) or, with
// colour set, of a ramp's colour entry list; each entry either set child
// by child or, compactly, as position, value and interpolation together
// ("r[0:1]" 0 0 1 1 1 1). linkedInput gives the node input an element's
// colour is linked through, or -1.
std::vector<RampEntry> curveEntries(const SceneNode &node, const std::string &name, const char *position,
                                    const char *value, const char *interp, bool colour,
                                    const std::vector<uint32_t> &elements,
                                    const std::function<int(uint32_t)> &linkedInput)
{
    std::vector<RampEntry> entries;
    for (const auto &compact : arrayValues(node, name)) {
        const AttributeValue *v = compact.second;
        if (v->isText)
            continue;
        // A ramp entry is a position and a colour; a curve entry a
        // position, a value and an interpolation.
        const size_t per = colour ? 4 : 3;
        // Numbers left over at the end that do not fill an entry are dropped: nine numbers at four
        // each give two entries.
        for (size_t i = 0; i + per <= v->numbers.size() && entries.size() < MaxRampEntries; i += per) {
            RampEntry e;
            e.position = float(v->numbers[i]);
            // A curve's one value goes into all three channels: 0.5 0.8 1 gives position 0.5,
            // value 0.8 0.8 0.8 and interpolation 1.
            for (int k = 0; k < 3; ++k)
                e.value[k] = float(v->numbers[i + 1 + (colour ? size_t(k) : 0)]);
            e.interpolation = colour ? 1 : intInRange(v->numbers[i + 2], 0, 6, 1);
            entries.push_back(e);
        }
    }
    for (uint32_t index : elements) {
        const std::string p = element(name, index, position);
        const int input = linkedInput(index);
        // An element needs a position set or a linked colour to make an entry; a colour value
        // alone is not enough.
        if (!node.attribute(p) && input < 0)
            continue;
        RampEntry e;
        // The input index stays with its entry through the sort below. Callers pass at most
        // MaxRampEntries elements, so it fits 16 bits.
        e.input = int16_t(input);
        e.position = float(scalar(node, p, 0.0));
        if (colour) {
            const std::string compound = element(name, index, value);
            const std::string r = compound + "r", g = compound + "g", b = compound + "b";
            // These pointers borrow from r, g and b, which must outlive the call to readColor.
            const char *const components[3] = {r.c_str(), g.c_str(), b.c_str()};
            const float black[3] = {0.0f, 0.0f, 0.0f};
            readColor(node, compound, components, black, e.value);
        } else {
            e.value[0] = e.value[1] = e.value[2] = float(scalar(node, element(name, index, value), 0.0));
        }
        e.interpolation = intInRange(scalar(node, element(name, index, interp), 1.0), 0, 6, 1);
        if (entries.size() < MaxRampEntries)
            entries.push_back(e);
    }
    // This has to come before the sort: a NaN position compares false with every other, which
    // breaks the ordering the sort relies on.
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [](const RampEntry &e) {
                                     return !std::isfinite(e.position) || !std::isfinite(e.value[0])
                                         || !std::isfinite(e.value[1]) || !std::isfinite(e.value[2]);
                                 }),
                  entries.end());
    // Stable, so entries at one position keep the order they were read in, compact ones ahead of
    // those set child by child.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const RampEntry &a, const RampEntry &b) { return a.position < b.position; });
    return entries;
}


// Where nothing is set, a gain of 1 and an offset of 0 leave the colour and alpha as they are.
ColorBalance balanceOf(const SceneNode &node)
{
    ColorBalance b;
    static const char *const gain[3] = {"cgr", "cgg", "cgb"};
    static const char *const offset[3] = {"cor", "cog", "cob"};
    static const char *const fallbackColor[3] = {"dcr", "dcg", "dcb"};
    const float one[3] = {1.0f, 1.0f, 1.0f}, zero[3] = {0.0f, 0.0f, 0.0f}, grey[3] = {0.5f, 0.5f, 0.5f};
    readColor(node, "cg", gain, one, b.gain);
    readColor(node, "co", offset, zero, b.offset);
    readColor(node, "dc", fallbackColor, grey, b.defaultColor);
    b.alphaGain = float(scalar(node, "ag", 1.0));
    b.alphaOffset = float(scalar(node, "ao", 0.0));
    b.invert = scalar(node, "i", 0.0) != 0.0;
    b.alphaIsLuminance = scalar(node, "ail", 0.0) != 0.0;
    return b;
}

// Works byte by byte, so an offset found in the result also holds in the original, which
// framedTexturePath relies on. The cast is needed because tolower is undefined for the negative
// values that bytes above 127 take where char is signed.
std::string lowered(std::string s)
{
    for (char &c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// How a file's picture is encoded in a colour-managed scene: its colour
// space as set, or Maya's default rules (sRGB, but Raw for OpenEXR, HDR
// and .tx files). sRGB spaces are decoded by the sRGB curve, "gamma 1.8"
// and "gamma 2.2" ones by that power; linear and Raw ones stay as they are.
void decodingOf(const SceneNode &file, const std::string &path, SurfaceTexture *texture)
{
    const AttributeValue *cs = file.attribute("cs");
    if (cs && cs->isText && !cs->text.empty()) {
        const std::string space = lowered(cs->text);
        // Tested first, because one name can hold several of these words: "scene-linear
        // Rec.709-sRGB" contains "srgb" and still has to stay undecoded.
        if (space.find("linear") != std::string::npos || space.find("raw") != std::string::npos)
            return;
        if (space.find("gamma 1.8") != std::string::npos)
            texture->decodeGamma = 1.8f;
        else if (space.find("gamma 2.2") != std::string::npos)
            texture->decodeGamma = 2.2f;
        else
            texture->decodeSRGB = space.find("srgb") != std::string::npos;
        // A colour space that is set decides alone, even when none of the words matched; the
        // extension counts only where it is unset.
        return;
    }
    const std::string name = lowered(path);
    // The last dot may sit in a folder's name: "maps.v2/wood" gives "v2/wood", which matches none
    // of the three extensions and so counts as sRGB.
    const size_t dot = name.rfind('.');
    const std::string extension = dot == std::string::npos ? std::string() : name.substr(dot + 1);
    texture->decodeSRGB = extension != "exr" && extension != "hdr" && extension != "tx";
}

} // namespace

// The state of one network while build recurses. It lives for a single colorTexture or
// channelTexture call, and network points at the object that call owns.
struct TextureNetworks::Building {
    ColorNetwork *network = nullptr;
    // Scene node to its index in the network, so that a node feeding several inputs is stored
    // once.
    std::unordered_map<int, int> built;
    // The nodes between the shader and the one being built; meeting one of them again is a cycle.
    std::unordered_set<int> onPath;
    std::string shader;
    // Set when the node limit is met. From then on build refuses new nodes but still hands out
    // those already built.
    bool full = false;
    // Noise octaves left to share. It can fall below zero, since each noise node gets one octave
    // even when none are left.
    int octaves = MaxNetworkOctaves;
};

TextureNetworks::TextureNetworks(const SceneGraph &graph, const DrivenValues &driven, double angleScale,
                                 std::vector<TextureFile> *files, std::vector<std::string> *warnings)
    : m_graph(graph)
    , m_driven(driven)
    , m_angleScale(angleScale)
    , m_files(files)
    , m_warnings(warnings)
{
    // Scenes name Maya's one colorManagementGlobals node without creating
    // it ("select -ne :defaultColorMgtGlobals"); enabled unless set off.
    for (size_t i = 0; i < graph.scene.nodes.size(); ++i) {
        const SceneNode &n = graph.scene.nodes[i];
        if (n.type == "colorManagementGlobals" || (n.type.empty() && n.name == "defaultColorMgtGlobals")) {
            // The type came from the scene's own node; the setting is read from the driven one.
            const SceneNode &globals = driven.node(int(i));
            // The inner call is the fallback of the outer: "cme" wins, then "cmEnabled", then 1.
            m_managed = scalar(globals, "cme", scalar(globals, "cmEnabled", 1.0)) != 0.0;
        }
    }
}

// Merges the indices that hold values with those that are only linked. The first are already cut
// to limit before the links are added, which loses nothing: an index cut there has limit lower
// ones ahead of it and would not survive the final cut either.
std::vector<uint32_t> TextureNetworks::elementIndicesOf(int node, const std::string &name, size_t limit) const
{
    // Elements only connected hold no values in the file.
    std::vector<uint32_t> indices = elementIndices(m_driven.node(node), name, limit);
    for (size_t li : m_graph.incoming[size_t(node)]) {
        const std::string &to = m_graph.links[li].connection->destinationAttribute;
        if (to.size() > name.size() + 2 && to.compare(0, name.size(), name) == 0 && to[name.size()] == '[') {
            char *end = nullptr;
            const unsigned long long index = std::strtoull(to.c_str() + name.size() + 1, &end, 10);
            if (end && *end == ']' && index <= 1000000)
                indices.push_back(uint32_t(index));
        }
    }
    std::sort(indices.begin(), indices.end());
    indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
    if (indices.size() > limit)
        indices.resize(limit);
    return indices;
}

// A line goes out once for the life of this object, so attributes of one shader that run into the
// same cycle report it once. m_warned holds the lines given here, while m_warnings belongs to the
// caller.
void TextureNetworks::warn(const std::string &line)
{
    if (std::find(m_warned.begin(), m_warned.end(), line) != m_warned.end())
        return;
    m_warned.push_back(line);
    m_warnings->push_back(line);
}

UVPlacement TextureNetworks::placementOf(int node) const
{
    const SceneLink *uv = m_graph.into(node, "uv");
    // A uv link from any other type of node counts as no placement.
    const bool placed = uv && m_graph.scene.nodes[size_t(uv->source)].type == "place2dTexture";
    // Without a place2dTexture the texture's own copies of the placement
    // stand (rotateUV named "ro" there); the frame stays the surface's.
    const SceneNode &p = m_driven.node(placed ? uv->source : node);
    UVPlacement out;
    pairValue(p, "re", "reu", "rev", 1.0, 1.0, &out.repeatU, &out.repeatV);
    pairValue(p, "of", "ofu", "ofv", 0.0, 0.0, &out.offsetU, &out.offsetV);
    // The two rotations are the only angles here, so they alone are multiplied by m_angleScale.
    out.rotate = scalar(p, placed ? "r" : "ro", 0.0) * m_angleScale;
    out.wrapU = scalar(p, "wu", 1.0) != 0.0;
    out.wrapV = scalar(p, "wv", 1.0) != 0.0;
    out.mirrorU = scalar(p, "mu", 0.0) != 0.0;
    out.mirrorV = scalar(p, "mv", 0.0) != 0.0;
    // Read from a place2dTexture alone, because the same short names mean other things on a
    // texture: build reads a checker's "c" as one of its inputs and a ramp's "n" as one of its
    // settings.
    if (placed) {
        pairValue(p, "c", "cu", "cv", 1.0, 1.0, &out.coverageU, &out.coverageV);
        pairValue(p, "tf", "tfu", "tfv", 0.0, 0.0, &out.frameU, &out.frameV);
        out.rotateFrame = scalar(p, "rf", 0.0) * m_angleScale;
        out.stagger = scalar(p, "s", 0.0) != 0.0;
        pairValue(p, "n", "nu", "nv", 0.0, 0.0, &out.noiseU, &out.noiseV);
    }
    return out;
}

// One texture for each file node and weight, so shaders that use a picture at the same weight
// share it, and m_files lists it once for that pair.
std::shared_ptr<SurfaceTexture> TextureNetworks::fileTextureOf(int node, double weight)
{
    const auto key = std::make_pair(node, weight);
    const auto cached = m_fileTextures.find(key);
    if (cached != m_fileTextures.end())
        return cached->second;
    const SceneNode &file = m_driven.node(node);
    const SceneLink *uv = m_graph.into(node, "uv");
    const SceneNode *placement = uv && m_graph.scene.nodes[size_t(uv->source)].type == "place2dTexture"
        ? &m_driven.node(uv->source)
        : nullptr;
    auto texture = std::make_shared<SurfaceTexture>(fileTexture(file, placement, m_angleScale, weight));
    texture->placement = placementOf(node);
    // Exposure in stops, as Maya's file node applies it to the picture.
    texture->exposure = float(std::exp2(std::clamp(scalar(file, "exp", 0.0), -64.0, 64.0)));
    texture->invert = scalar(file, "i", 0.0) != 0.0;
    const AttributeValue *path = file.attribute("ftn");
    const std::string name = framedTexturePath(path && path->isText ? path->text : std::string(), file,
                                               m_driven.frame());
    // Each file node follows the scene's setting through its own .cme.
    if (m_managed && scalar(file, "cme", 1.0) != 0.0)
        decodingOf(file, name, texture.get());
    // uvTilingMode 3: UDIM (Mari) tiles.
    const bool udim = scalar(file, "uvt", 0.0) == 3.0;
    // The name listed already has its frame number in it, and the texture is the same one that is
    // returned and cached.
    m_files->push_back(TextureFile{name, file.name, texture, udim});
    m_fileTextures.emplace(key, texture);
    return texture;
}

// Null means no texture was made: nothing is linked, or what is linked cannot be followed. A link
// into the whole colour is preferred, and links into its channels are looked at only when there is
// none. color is needed just for those, to fill the channels left unlinked.
std::shared_ptr<const SurfaceTexture> TextureNetworks::colorTexture(int shaderNode, const char *attribute,
                                                                    double weight, const Color &color)
{
    const SceneLink *link = m_graph.into(shaderNode, attribute);
    if (!link)
        return channelTexture(shaderNode, attribute, weight, color);
    const SceneNode &source = m_graph.scene.nodes[size_t(link->source)];
    const KindName *kind = kindOf(source.type);
    // An early way out on the output's prefix; sourceOf checks the rest of the name.
    if (!kind || !startsWith(link->connection->sourceAttribute, kind->output))
        return nullptr;
    // A file node alone samples its picture straight; where the picture is
    // missing, the surface keeps its own colour.
    if (kind->kind == NetworkNode::File && link->connection->sourceAttribute == "oc")
        return fileTextureOf(link->source, weight);
    // Keyed by the source node, not the shader, so shaders linked to one node at the same weight
    // share its network.
    const auto key = std::make_pair(link->source, weight);
    const auto cached = m_textures.find(key);
    if (cached != m_textures.end())
        return cached->second;
    auto network = std::make_shared<ColorNetwork>();
    Building b;
    b.network = network.get();
    b.shader = m_graph.scene.nodes[size_t(shaderNode)].name;
    NetworkInput output;
    // A failure is not cached, so another shader linked to this node tries again and its warnings
    // carry its own name.
    if (!sourceOf(link, 0, &b, false, &output))
        return nullptr;
    network->output = output;
    for (float &w : network->weight)
        w = float(weight);
    auto texture = std::make_shared<SurfaceTexture>();
    texture->network = network;
    m_textures.emplace(key, texture);
    return texture;
}

std::shared_ptr<const SurfaceTexture> TextureNetworks::channelTexture(int shaderNode, const char *attribute,
                                                                      double weight, const Color &color)
{
    // The colour fed channel by channel ("mat.cr"); channels left alone
    // keep the shader's own.
    const std::string a(attribute);
    const SceneLink *links[3] = {m_graph.into(shaderNode, a + "r"), m_graph.into(shaderNode, a + "g"),
                                 m_graph.into(shaderNode, a + "b")};
    if (!links[0] && !links[1] && !links[2])
        return nullptr;
    // Keyed by the shader, not a source, because up to three sources and the shader's own colour
    // go into this network.
    const auto key = std::make_pair(shaderNode, weight);
    const auto cached = m_channelTextures.find(key);
    if (cached != m_channelTextures.end())
        return cached->second;
    auto network = std::make_shared<ColorNetwork>();
    Building b;
    b.network = network.get();
    b.shader = m_graph.scene.nodes[size_t(shaderNode)].name;
    NetworkInput output;
    const double own[3] = {color.r, color.g, color.b};
    bool linked = false;
    for (int k = 0; k < 3; ++k) {
        // color arrives with the weight already in it and the network carries the weight as well,
        // so it is divided out here: 0.4 at weight 0.8 is stored as 0.5, which the weight brings
        // back to 0.4. A weight of zero would divide by zero and stores 0 instead.
        output.constant[k] = weight != 0.0 ? float(own[k] / weight) : 0.0f;
        NetworkInput channel;
        // The three channels share b, so a node feeding two of them is built once. A link that
        // cannot be followed leaves its channel at the constant above.
        if (links[k] && sourceOf(links[k], 0, &b, true, &channel)) {
            output.node[k] = channel.node[0];
            output.channel[k] = channel.channel[0];
            linked = true;
        }
    }
    // With no channel followed the network would hold nothing but the shader's own colour, so none
    // is made.
    if (!linked)
        return nullptr;
    network->output = output;
    for (float &w : network->weight)
        w = float(weight);
    auto texture = std::make_shared<SurfaceTexture>();
    texture->network = network;
    m_channelTextures.emplace(key, texture);
    return texture;
}

// Resolves a link to a network node and to the channel of it that each of the three input channels
// reads. With single set, one channel serves all three: a checker's "oc" gives 0, 1, 2, or 0, 0, 0
// when single. On false, in is left untouched, so callers can keep the constants they put there.
bool TextureNetworks::sourceOf(const SceneLink *link, int depth, Building *b, bool single, NetworkInput *in)
{
    const SceneNode &source = m_graph.scene.nodes[size_t(link->source)];
    const KindName *kind = kindOf(source.type);
    if (!kind)
        return false;
    const std::string &attribute = link->connection->sourceAttribute;
    int channels[3] = {0, 1, 2};
    // Leans on the order of NetworkNode::Kind: for the kinds up to Layered, "oa" is an alpha,
    // numbered as channel 3.
    if (attribute == "oa" && kind->kind <= NetworkNode::Layered) {
        channels[0] = channels[1] = channels[2] = 3;
    } else if (startsWith(attribute, kind->output)) {
        const std::string suffix = attribute.substr(std::strlen(kind->output));
        if (!suffix.empty()) {
            // The letter's place in suffixes is its channel: "ocg" leaves "g", which stands at 1
            // in "rgb". The prefix match also lets longer names through to here, and a rest of
            // more than one letter is turned down.
            const char *at = suffix.size() == 1 ? std::strchr(kind->suffixes, suffix[0]) : nullptr;
            if (!at || !*kind->suffixes)
                return false;
            channels[0] = channels[1] = channels[2] = int(at - kind->suffixes);
        } else if (!*kind->suffixes || single) {
            // A single value from a colour takes its first channel.
            channels[1] = channels[2] = channels[0];
        }
    } else {
        return false;
    }
    // The output's name is settled before this call, so a link that is refused for its name adds
    // no nodes to the network.
    const int index = build(link->source, depth + 1, b);
    if (index < 0)
        return false;
    for (int k = 0; k < 3; ++k) {
        in->node[k] = int16_t(index);
        in->channel[k] = uint8_t(channels[k]);
    }
    return true;
}

// An input takes the link into the whole colour first, then links into single channels, then the
// values set on the node, then the fallback. The constants are read before any link is tried and
// stay in the result beside it.
NetworkInput TextureNetworks::colorInput(int node, const char *compound, const char *const components[3],
                                         const float *fallback, int depth, Building *b)
{
    NetworkInput in;
    readColor(m_driven.node(node), compound, components, fallback, in.constant);
    if (const SceneLink *link = m_graph.into(node, compound)) {
        NetworkInput linked = in;
        if (sourceOf(link, depth, b, false, &linked))
            return linked;
    }
    // Channels fed one by one.
    for (int k = 0; k < 3; ++k) {
        // Also reached when a link into the whole colour could not be followed. Channels without a
        // usable link keep their constants, so one input can mix links and set values.
        const SceneLink *link = m_graph.into(node, components[k]);
        NetworkInput linked;
        if (link && sourceOf(link, depth, b, true, &linked)) {
            in.node[k] = linked.node[0];
            in.channel[k] = linked.channel[0];
        }
    }
    return in;
}

// The value is held three times over, so a single number has the same form as a colour. A colour
// linked here gives its first channel.
NetworkInput TextureNetworks::floatInput(int node, const char *attribute, float fallback, int depth, Building *b)
{
    NetworkInput in;
    const float value = float(scalar(m_driven.node(node), attribute, fallback));
    in.setConstant(value, value, value);
    if (const SceneLink *link = m_graph.into(node, attribute)) {
        NetworkInput linked = in;
        if (sourceOf(link, depth, b, true, &linked))
            return linked;
    }
    return in;
}

// Builds what feeds the node, then appends the node itself and returns its index, so a node's
// inputs sit at lower indices than the node. -1 means a cycle, an unsupported type or a limit met,
// and the caller then falls back to set values. depth counts the links from the shader down to
// here.
int TextureNetworks::build(int node, int depth, Building *b)
{
    // Looked up before the limits are tested, so a shared node can still be linked once the
    // network is full.
    const auto done = b->built.find(node);
    if (done != b->built.end())
        return done->second;
    const SceneNode &scene = m_graph.scene.nodes[size_t(node)];
    // A node shared by two branches is no cycle: it has left onPath by the time the second branch
    // asks for it.
    if (b->onPath.count(node)) {
        warn("texture network of " + b->shader + ": a cycle through " + scene.name
             + "; its inputs are taken as set");
        return -1;
    }
    // Tested before any input is visited, which bounds the recursion however long the chain of
    // links is.
    if (depth > MaxNetworkDepth || b->full) {
        warn("texture network of " + b->shader + ": more than " + std::to_string(MaxNetworkNodes)
             + " nodes or " + std::to_string(MaxNetworkDepth) + " links deep; the rest is taken as set");
        return -1;
    }
    const KindName *kind = kindOf(scene.type);
    if (!kind)
        return -1;
    // Marked before the inputs are built and unmarked after the switch. A return added in between
    // would leave the mark behind and make a later visit look like a cycle.
    b->onPath.insert(node);
    const SceneNode &values = m_driven.node(node);
    NetworkNode n;
    n.kind = kind->kind;
    static const char *const rgb[][3] = {{"c1r", "c1g", "c1b"}, {"c2r", "c2g", "c2b"}, {"lcr", "lcg", "lcb"},
                                         {"fcr", "fcg", "fcb"}};
    static const char *const xyz[][3] = {{"i1x", "i1y", "i1z"}, {"i2x", "i2y", "i2z"}, {"ix", "iy", "iz"},
                                         {"vx", "vy", "vz"},    {"gx", "gy", "gz"}};
    const float white[3] = {1.0f, 1.0f, 1.0f}, black[3] = {0.0f, 0.0f, 0.0f}, half[3] = {0.5f, 0.5f, 0.5f};
    const float red[3] = {1.0f, 0.0f, 0.0f}, blue[3] = {0.0f, 0.0f, 1.0f};
    // Leans on the enum's order again: the kinds up to Noise get a placement and a colour balance.
    if (n.kind <= NetworkNode::Noise) {
        n.placement = placementOf(node);
        n.balance = balanceOf(values);
    }
    // Inputs and settings carry no names and are told apart by their position alone, so the order
    // of the pushes in each case is fixed. For a checker it is first colour, second colour,
    // contrast.
    switch (n.kind) {
    case NetworkNode::File:
        // Weight 1, because the network has a weight of its own; a picture weighted here would be
        // scaled twice.
        n.file = fileTextureOf(node, 1.0);
        break;
    case NetworkNode::Checker:
        n.inputs.push_back(colorInput(node, "c1", rgb[0], white, depth, b));
        n.inputs.push_back(colorInput(node, "c2", rgb[1], black, depth, b));
        n.inputs.push_back(floatInput(node, "c", 1.0f, depth, b));
        break;
    case NetworkNode::Grid:
        n.inputs.push_back(colorInput(node, "lc", rgb[2], white, depth, b));
        n.inputs.push_back(colorInput(node, "fc", rgb[3], black, depth, b));
        n.inputs.push_back(floatInput(node, "c", 1.0f, depth, b));
        n.inputs.push_back(floatInput(node, "uw", 0.1f, depth, b));
        n.inputs.push_back(floatInput(node, "vw", 0.1f, depth, b));
        break;
    case NetworkNode::Ramp: {
        // Keys and defaults run side by side, and a value's place here is its place in settings.
        const char *const keys[] = {"t", "in", "uw", "vw", "n", "nf"};
        const float defaults[] = {0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.5f};
        for (size_t i = 0; i < 6; ++i)
            n.settings.push_back(float(scalar(values, keys[i], defaults[i])));
        // Called by curveEntries for each element it reads. A linked colour is appended to
        // n.inputs and its index returned; an unlinked one adds nothing and gives -1. The inputs
        // therefore stand in element order while the entries end up sorted by position, and
        // RampEntry::input joins the two.
        const auto linkedColour = [&](uint32_t index) {
            const std::string c = element("cel", index, "ec"), r = c + "r", g = c + "g", bl = c + "b";
            const char *const components[3] = {r.c_str(), g.c_str(), bl.c_str()};
            if (!m_graph.into(node, c) && !m_graph.into(node, r) && !m_graph.into(node, g) && !m_graph.into(node, bl))
                return -1;
            n.inputs.push_back(colorInput(node, c.c_str(), components, black, depth, b));
            return int(n.inputs.size()) - 1;
        };
        // Uses elementIndicesOf so that an element whose colour is only linked, with nothing set
        // in the file, still makes an entry.
        n.entries = curveEntries(values, "cel", "ep", "ec", "in", true, elementIndicesOf(node, "cel", MaxRampEntries), linkedColour);
        if (n.entries.empty()) {
            // A new ramp's entries: red, green, blue from bottom to top.
            const float colors[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
            // Placed at 0, 0.5 and 1, already in ascending order, as these entries do not go
            // through the sort in curveEntries.
            for (int i = 0; i < 3; ++i) {
                RampEntry e;
                e.position = float(i) * 0.5f;
                std::copy(colors[i], colors[i] + 3, e.value);
                n.entries.push_back(e);
            }
        }
        break;
    }
    case NetworkNode::Noise: {
        // "dm" stands at position 4, the one setting adjusted below.
        const char *const keys[] = {"th", "a", "ra", "fr", "dm", "fq", "ti", "in", "nty"};
        const float defaults[] = {0.0f, 1.0f, 0.707f, 2.0f, 3.0f, 8.0f, 0.0f, 0.0f, 1.0f};
        for (size_t i = 0; i < 9; ++i)
            n.settings.push_back(float(scalar(values, keys[i], defaults[i])));
        // depthMax: the octaves left of the network's share, one at least.
        const int depth = intInRange(std::clamp(double(n.settings[4]), 1.0, double(std::max(b->octaves, 1))), 1, 12, 3);
        // Written back so that the octaves evaluated are those subtracted from the share.
        n.settings[4] = float(depth);
        // First built, first served: three noises asking for 10 octaves each get 10, 10 and 4 of
        // the 24, and a fourth still gets 1, which takes the count to -1.
        b->octaves -= depth;
        break;
    }
    case NetworkNode::Layered:
        n.balance.alphaIsLuminance = scalar(values, "ail", 0.0) != 0.0;
        for (uint32_t i : elementIndicesOf(node, "cs", MaxListedInputs)) {
            const std::string prefix = "cs[" + std::to_string(i) + "].";
            // A layer switched off is passed over before its inputs are built, so it uses up no
            // nodes.
            if (scalar(values, prefix + "iv", 1.0) == 0.0)
                continue;
            const std::string c = prefix + "c", r = prefix + "cr", g = prefix + "cg", bl = prefix + "cb";
            const char *const components[3] = {r.c_str(), g.c_str(), bl.c_str()};
            // Each layer kept adds two inputs and one mode: the n-th, from 0, has its colour at
            // inputs[2n], its alpha at inputs[2n + 1] and its blend mode at modes[n]. Leaving out
            // any of the three pushes would shift the layers after it.
            n.inputs.push_back(colorInput(node, c.c_str(), components, black, depth, b));
            n.inputs.push_back(floatInput(node, (prefix + "a").c_str(), 1.0f, depth, b));
            n.modes.push_back(intInRange(scalar(values, prefix + "bm", 1.0), 0, 12, 1));
        }
        break;
    case NetworkNode::RemapColor: {
        static const char *const color[3] = {"cr", "cg", "cb"};
        n.inputs.push_back(colorInput(node, "cl", color, half, depth, b));
        n.inputs.push_back(floatInput(node, "imn", 0.0f, depth, b));
        n.inputs.push_back(floatInput(node, "imx", 1.0f, depth, b));
        n.inputs.push_back(floatInput(node, "omn", 0.0f, depth, b));
        n.inputs.push_back(floatInput(node, "omx", 1.0f, depth, b));
        // One row for each output channel: the curve's name, then its position, value and
        // interpolation children.
        const char *const curves[3][4] = {{"r", "rp", "rfv", "ri"}, {"g", "gp", "gfv", "gi"}, {"b", "bp", "bfv", "bi"}};
        for (int k = 0; k < 3; ++k) {
            // Links into curve points are not followed: the indices come from set values alone and
            // the callback answers -1. A curve with nothing set stays empty here, whereas a ramp
            // is given default entries.
            n.curves[k] = curveEntries(values, curves[k][0], curves[k][1], curves[k][2], curves[k][3], false,
                                       elementIndices(values, curves[k][0], MaxRampEntries),
                                       [](uint32_t) { return -1; });
            // The curves' interpolations: none, linear, smooth, spline
            // (drawn smooth), as the ramp's are numbered.
            for (RampEntry &e : n.curves[k])
                e.interpolation = e.interpolation >= 2 ? 4 : e.interpolation;
        }
        break;
    }
    case NetworkNode::BlendColors:
        n.inputs.push_back(colorInput(node, "c1", rgb[0], red, depth, b));
        n.inputs.push_back(colorInput(node, "c2", rgb[1], blue, depth, b));
        n.inputs.push_back(floatInput(node, "b", 0.5f, depth, b));
        break;
    case NetworkNode::MultiplyDivide:
        n.inputs.push_back(colorInput(node, "i1", xyz[0], black, depth, b));
        n.inputs.push_back(colorInput(node, "i2", xyz[1], white, depth, b));
        // Operation 1, the default, is multiply.
        n.settings.push_back(float(scalar(values, "op", 1.0)));
        break;
    case NetworkNode::Reverse:
        n.inputs.push_back(colorInput(node, "i", xyz[2], black, depth, b));
        break;
    case NetworkNode::GammaCorrect:
        n.inputs.push_back(colorInput(node, "v", xyz[3], black, depth, b));
        // A gamma of 1 leaves a value as it is, so white is the fallback that changes nothing.
        n.inputs.push_back(colorInput(node, "g", xyz[4], white, depth, b));
        break;
    case NetworkNode::Clamp: {
        static const char *const lo[3] = {"mnr", "mng", "mnb"}, *const hi[3] = {"mxr", "mxg", "mxb"},
                                 *const ip[3] = {"ipr", "ipg", "ipb"};
        n.inputs.push_back(colorInput(node, "mn", lo, black, depth, b));
        n.inputs.push_back(colorInput(node, "mx", hi, black, depth, b));
        // The colour to be clamped comes last, after both of its bounds.
        n.inputs.push_back(colorInput(node, "ip", ip, black, depth, b));
        break;
    }
    case NetworkNode::Luminance: {
        static const char *const v[3] = {"vr", "vg", "vb"};
        // Its row in Kinds has no suffixes, so sourceOf lets readers take channel 0 for all three.
        n.inputs.push_back(colorInput(node, "v", v, black, depth, b));
        break;
    }
    case NetworkNode::PlusMinusAverage:
        n.settings.push_back(float(scalar(values, "op", 1.0)));
        // Only the three-part inputs are read, in step with "o3" being the one output listed in
        // Kinds.
        for (uint32_t i : elementIndicesOf(node, "i3", MaxListedInputs)) {
            const std::string c = "i3[" + std::to_string(i) + "]";
            const std::string x = c + ".i3x", y = c + ".i3y", z = c + ".i3z";
            const char *const components[3] = {x.c_str(), y.c_str(), z.c_str()};
            n.inputs.push_back(colorInput(node, c.c_str(), components, black, depth, b));
        }
        break;
    }
    b->onPath.erase(node);
    // Tested here and not on entry, because the inputs built in the meantime may have taken the
    // last places. The node is then dropped, and full stops further ones at the top of build.
    if (b->network->nodes.size() >= MaxNetworkNodes) {
        b->full = true;
        // Word for word the line given at the depth test, so warn drops it when both limits are
        // met under one shader.
        warn("texture network of " + b->shader + ": more than " + std::to_string(MaxNetworkNodes)
             + " nodes or " + std::to_string(MaxNetworkDepth) + " links deep; the rest is taken as set");
        return -1;
    }
    const int index = int(b->network->nodes.size());
    b->network->nodes.push_back(std::move(n));
    // Only a node that was stored is remembered; one that gave -1 is tried afresh when another
    // link leads to it.
    b->built.emplace(node, index);
    return index;
}

// Puts the frame number into a texture path, either at each "<f>" token, in either case, or, with
// "ufe" set, over the last run of digits in the file name: "wood.0001.png" at frame 12 becomes
// "wood.0012.png". With neither, the path comes back as it is.
std::string framedTexturePath(const std::string &path, const SceneNode &file, double frame)
{
    const bool sequence = scalar(file, "ufe", 0.0) != 0.0;
    const std::string lower = lowered(path);
    const size_t token = lower.find("<f>");
    if (!sequence && token == std::string::npos)
        return path;
    // frameExtension is usually driven by the time; unset, the frame drawn.
    const double at = scalar(file, "fe", frame) + scalar(file, "fo", 0.0);
    // llround has no defined result for NaN or for values beyond long long, hence the test and the
    // clamp. Halves round away from zero, so 12.5 gives 13.
    const long long number = std::isfinite(at) ? (long long)std::llround(std::clamp(at, -1e9, 1e9)) : 0;
    if (token != std::string::npos) {
        std::string out;
        size_t from = 0;
        // Every token is replaced, without padding: "a<f>_<F>.png" at frame 7 gives "a7_7.png".
        // The 3 below is the token's length.
        for (size_t at = token; at != std::string::npos; at = lower.find("<f>", from)) {
            out += path.substr(from, at - from) + std::to_string(number);
            from = at + 3;
        }
        return out + path.substr(from);
    }
    const size_t slash = path.find_last_of("/\\");
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = path.rfind('.');
    // A dot ahead of the file name belongs to a folder, and the search for digits then starts at
    // the end of the path.
    size_t end = dot == std::string::npos || dot < nameStart ? path.size() : dot;
    // Steps back over text between the digits and the extension, so "run12_col.png" still finds
    // 12. Stopping at nameStart keeps digits in folder names from being replaced.
    while (end > nameStart && !std::isdigit(static_cast<unsigned char>(path[end - 1])))
        --end;
    size_t begin = end;
    while (begin > nameStart && std::isdigit(static_cast<unsigned char>(path[begin - 1])))
        --begin;
    // No digits in the name to replace: it stays a single picture even with the sequence switched
    // on.
    if (begin == end)
        return path;
    // The sign is kept out of the padding: frame -3 over "0001" gives "-0003". A number longer
    // than the run is written in full, so 12345 over "0001" gives 12345.
    std::string digits = std::to_string(number < 0 ? -number : number);
    if (digits.size() < end - begin)
        digits.insert(0, end - begin - digits.size(), '0');
    return path.substr(0, begin) + (number < 0 ? "-" : "") + digits + path.substr(end);
}

// Counts the shaders and shading groups that have relief linked into them; an empty string means
// there are none and nothing needs saying.
std::string undrawnReliefNote(const SceneGraph &graph)
{
    size_t bumps = 0, displaced = 0;
    std::unordered_set<int> counted;
    for (const SceneLink &l : graph.links) {
        const std::string &to = l.connection->destinationAttribute;
        const std::string &type = graph.scene.nodes[size_t(l.destination)].type;
        // The type is tested too, because "n" is a different attribute elsewhere, such as the
        // noise of a place2dTexture.
        if (to == "n" && (isLambertFamily(type) || type == "standardSurface" || type == "aiStandardSurface"
                          || type == "openPBRSurface" || type == "usdPreviewSurface")) {
            // Counts nodes, not links: a second such link into the same node is not inserted
            // again.
            if (counted.insert(l.destination).second)
                ++bumps;
        } else if (to == "ds" && type == "shadingEngine") {
            if (counted.insert(l.destination).second)
                ++displaced;
        }
    }
    if (!bumps && !displaced)
        return std::string();
    // Two shaders and one group give "bump and displacement are not drawn: 2 shaders with a normal
    // camera input, 1 shading group with displacement".
    std::string line = "bump and displacement are not drawn:";
    if (bumps)
        line += ' ' + std::to_string(bumps) + (bumps == 1 ? " shader" : " shaders") + " with a normal camera input";
    if (bumps && displaced)
        line += ',';
    if (displaced)
        line += ' ' + std::to_string(displaced) + (displaced == 1 ? " shading group" : " shading groups")
            + " with displacement";
    return line;
}

} // namespace MayaPreview
