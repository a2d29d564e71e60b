/*
    A scene's connections resolved to node indices, as the evaluation
    steps share them.
*/
#ifndef MAYAPREVIEW_SCENELINKS_H
#define MAYAPREVIEW_SCENELINKS_H

#include "mayapreview/scene/mayascene.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace MayaPreview
{

struct SceneLink {
    int source = -1;
    int destination = -1;
    const Connection *connection = nullptr;
};

class SceneGraph
{
public:
    SceneGraph(const MayaScene &scene, const std::vector<SceneLink> &links,
               const std::vector<std::vector<size_t>> &incoming)
        : scene(scene)
        , links(links)
        , incoming(incoming)
    {
        m_into.reserve(links.size());
        for (size_t i = 0; i < links.size(); ++i)
            m_into.emplace(keyOf(links[i].destination, links[i].connection->destinationAttribute), i);
    }

    // The link feeding node.attribute (short names, indices kept); null when
    // the attribute is not connected.
    const SceneLink *into(int node, const std::string &attribute) const
    {
        const auto it = m_into.find(keyOf(node, attribute));
        return it == m_into.end() ? nullptr : &links[it->second];
    }

    const MayaScene &scene;
    const std::vector<SceneLink> &links;
    const std::vector<std::vector<size_t>> &incoming; // link indices per destination node

private:
    static std::string keyOf(int node, const std::string &attribute)
    {
        return std::to_string(node) + ':' + attribute;
    }

    std::unordered_map<std::string, size_t> m_into;
};

} // namespace MayaPreview

#endif
