#include "mayapreview/evaluate/renderlayers.h"

#include "mayapreview/evaluate/rendersetup.h"
#include "mayapreview/scene/nodevalues.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>

namespace MayaPreview
{

namespace
{

// The index of "name[k]..." for an attribute of that name; false otherwise.
bool indexOf(const std::string &attribute, const char *name, unsigned *index, std::string *rest)
{
    const size_t n = std::strlen(name);
    if (attribute.compare(0, n, name) != 0 || attribute.size() <= n || attribute[n] != '[')
        return false;
    char *end = nullptr;
    const unsigned long k = std::strtoul(attribute.c_str() + n + 1, &end, 10);
    if (!end || *end != ']' || k > 1u << 20)
        return false;
    *index = unsigned(k);
    *rest = end + 1;
    return true;
}

} // namespace

RenderLayers::RenderLayers(const SceneGraph &graph)
    : m_graph(graph)
{
    const MayaScene &scene = graph.scene;
    // Layers by id: the render layer manager's .rlmi[k] feeds layer k's .rlid.
    std::map<unsigned, int> byId;
    int master = -1;
    std::vector<int> layers;
    for (size_t i = 0; i < scene.nodes.size(); ++i) {
        if (scene.nodes[i].type == "renderLayer")
            layers.push_back(int(i));
    }
    if (layers.empty())
        return;
    unsigned unnumbered = 1u << 24;
    for (int layer : layers) {
        const SceneLink *id = graph.into(layer, "rlid");
        unsigned k = 0;
        std::string rest;
        if (id && indexOf(id->connection->sourceAttribute, "rlmi", &k, &rest))
            byId.emplace(k, layer);
        else
            byId.emplace(unnumbered++, layer);
        if (scene.nodes[size_t(layer)].name == "defaultRenderLayer")
            master = layer;
    }
    if (master < 0)
        master = byId.begin()->second;
    // Several renderable layers each render into a folder of their own,
    // named after the layer ("masterLayer" for the master layer): the one
    // drawn is the layer whose folder sorts first, as the plug-in takes
    // the first folder's picture.
    // A render setup layer's pictures go to a folder named after it, not
    // after the legacy layer ("rs_" and its name) it stands over.
    const std::unordered_map<int, int> setups = renderSetupLayers(graph);
    const auto setupOf = [&](int layer) {
        const auto it = setups.find(layer);
        return it == setups.end() ? -1 : it->second;
    };
    const auto folderOf = [&](int layer) {
        if (layer == master)
            return std::string("masterLayer");
        const int setup = setupOf(layer);
        return scene.nodes[size_t(setup >= 0 ? setup : layer)].name;
    };
    for (const auto &entry : byId) {
        const int layer = entry.second;
        if (scalar(scene.nodes[size_t(layer)], "rndr", 1.0) == 0.0)
            continue;
        if (m_drawn < 0 || folderOf(layer) < folderOf(m_drawn))
            m_drawn = layer;
    }
    if (m_drawn < 0) {
        m_drawn = master;
        m_warning = "no render layer is renderable; the master layer is drawn";
    }
    const int setup = m_drawn != master ? setupOf(m_drawn) : -1;
    if (setup >= 0) {
        RenderSetupContent content = renderSetupContent(graph, setup);
        m_filters = true;
        m_members = std::move(content.members);
        readOverrides(master);
        m_overrides.insert(m_overrides.end(), content.overrides.begin(), content.overrides.end());
        if (m_warning.empty())
            m_warning = content.warning;
        return;
    }
    m_filters = m_drawn != master && scalar(scene.nodes[size_t(m_drawn)], "g", 0.0) == 0.0;
    if (m_filters) {
        for (size_t li : graph.incoming[size_t(m_drawn)]) {
            const SceneLink &link = graph.links[li];
            const std::string &to = link.connection->destinationAttribute;
            if (to == "dsm" || to.compare(0, 4, "dsm[") == 0)
                m_members.insert(link.source);
        }
    }
    readOverrides(master);
    if (m_drawn != master)
        readOverrides(m_drawn);
}

void RenderLayers::readOverrides(int layer)
{
    // .adj[k].plg is connected from the plug the layer overrides;
    // .adj[k].val holds its value in that layer.
    const SceneNode &n = m_graph.scene.nodes[size_t(layer)];
    for (size_t li : m_graph.incoming[size_t(layer)]) {
        const SceneLink &link = m_graph.links[li];
        unsigned k = 0;
        std::string rest;
        if (!indexOf(link.connection->destinationAttribute, "adj", &k, &rest) || rest != ".plg")
            continue;
        const AttributeValue *value = n.attribute("adj[" + std::to_string(k) + "].val");
        if (!value || value->numbers.empty())
            continue;
        m_overrides.push_back({link.source, link.connection->sourceAttribute, *value});
    }
}

} // namespace MayaPreview
