/*
    The textures plugged into a shader's colour, made from the scene: a
    file node alone samples its picture; chains of procedural textures and
    colour utilities become a ColorNetwork the rasteriser evaluates per
    pixel. Pictures are read later, once evaluation is done.
*/
#ifndef MAYAPREVIEW_TEXTURENETWORK_H
#define MAYAPREVIEW_TEXTURENETWORK_H

#include "mayapreview/evaluate/drivenvalues.h"
#include "mayapreview/evaluate/scenelinks.h"
#include "mayapreview/raster/colornetwork.h"
#include "mayapreview/texture/texturefiles.h"

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace MayaPreview
{

// Nodes more than this many links from the shader are taken as set.
const int MaxNetworkDepth = 32;

class TextureNetworks
{
public:
    // Pictures to read go to files, one-line warnings to warnings.
    TextureNetworks(const SceneGraph &graph, const DrivenValues &driven, double angleScale,
                    std::vector<TextureFile> *files, std::vector<std::string> *warnings);

    // What colours a shader's surface colour (attribute, weighted by
    // weight; color, the shader's own colour so weighted, for channels
    // nothing feeds); null where nothing the preview draws feeds it.
    std::shared_ptr<const SurfaceTexture> colorTexture(int shaderNode, const char *attribute, double weight,
                                                       const Color &color);

private:
    struct Building;
    int build(int node, int depth, Building *b);
    std::shared_ptr<const SurfaceTexture> channelTexture(int shaderNode, const char *attribute, double weight,
                                                         const Color &color);
    bool sourceOf(const SceneLink *link, int depth, Building *b, bool single, NetworkInput *in);
    NetworkInput colorInput(int node, const char *compound, const char *const components[3], const float *fallback,
                            int depth, Building *b);
    NetworkInput floatInput(int node, const char *attribute, float fallback, int depth, Building *b);
    std::shared_ptr<SurfaceTexture> fileTextureOf(int node, double weight);
    UVPlacement placementOf(int node) const;
    std::vector<uint32_t> elementIndicesOf(int node, const std::string &name, size_t limit) const;
    void warn(const std::string &line);

    const SceneGraph &m_graph;
    const DrivenValues &m_driven;
    double m_angleScale;
    std::vector<TextureFile> *m_files;
    std::vector<std::string> *m_warnings;
    // Whether the scene manages colour (colorManagementGlobals enabled):
    // its sRGB pictures are then decoded to linear before shading.
    bool m_managed = false;
    std::map<std::pair<int, double>, std::shared_ptr<SurfaceTexture>> m_textures;
    std::map<std::pair<int, double>, std::shared_ptr<SurfaceTexture>> m_fileTextures;
    std::map<std::pair<int, double>, std::shared_ptr<SurfaceTexture>> m_channelTextures;
    std::vector<std::string> m_warned;
};

// The picture a file node reads at a frame: "<f>" in its name, or with
// useFrameExtension the last run of digits in the file name (its width
// the padding), replaced by frameExtension plus frameOffset.
std::string framedTexturePath(const std::string &path, const SceneNode &file, double frame);

// One line naming the shaders whose normal camera (bump) and the shading
// groups whose displacement is connected, which the preview does not
// draw; empty when there are none.
std::string undrawnReliefNote(const SceneGraph &graph);

} // namespace MayaPreview

#endif
