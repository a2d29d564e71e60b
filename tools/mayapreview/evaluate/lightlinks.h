/*
    Which lights light which objects, as a scene's light linkers say:
    the links (.lnk[i].llnk with .lnk[i].olnk, or relationship "link"
    statements) and the broken ones (.ign[i].lllk with .ign[i].olnk, or
    relationship "ignore"). Shadow links are not read: nothing casts
    shadows here.
*/
#ifndef MAYAPREVIEW_LIGHTLINKS_H
#define MAYAPREVIEW_LIGHTLINKS_H

#include "mayapreview/evaluate/scenelinks.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace MayaPreview
{

class LightLinks
{
public:
    explicit LightLinks(const SceneGraph &graph);

    // The link entries a light or an object takes part in, from its DAG
    // path (top first, the shape last).
    struct Keys {
        std::vector<uint32_t> links;
        std::vector<uint32_t> ignores;
        bool byDefault = true; // lights: in defaultLightSet
        bool operator<(const Keys &o) const
        {
            return links != o.links ? links < o.links : ignores < o.ignores;
        }
    };

    // False for scenes without a light linker: every light then lights
    // everything.
    bool active() const { return m_active; }
    Keys lightKeys(const std::vector<int> &path) const;
    Keys objectKeys(const std::vector<int> &path) const;
    static bool lights(const Keys &light, const Keys &object);

private:
    void readConnections();
    void readRelationships();
    void addEntry(int object, int light, bool ignore);
    // The nodes of a path and every set holding any of them, however
    // deeply nested.
    std::vector<int> containers(const std::vector<int> &path) const;
    Keys keysOf(const std::vector<int> &path, bool lightSide) const;

    const SceneGraph &m_graph;
    bool m_active = false;
    int m_defaultLightSet = -1;
    // The sets each node is a member of.
    std::unordered_map<int, std::vector<int>> m_setsOf;
    // Entry numbers by the object and by the light they name, links and
    // ignores apart.
    std::unordered_map<int, std::vector<uint32_t>> m_linksByObject, m_linksByLight;
    std::unordered_map<int, std::vector<uint32_t>> m_ignoresByObject, m_ignoresByLight;
    uint32_t m_entries = 0;
};

} // namespace MayaPreview

#endif
