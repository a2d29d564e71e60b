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
#include <map>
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
    };

    // False for scenes without a light linker: every light then lights
    // everything.
    bool active() const { return m_active; }
    // Paths in the same linked sets share one Keys, which lives as long as
    // this.
    const Keys *lightKeys(const std::vector<int> &path) const;
    const Keys *objectKeys(const std::vector<int> &path) const;
    // What an object no link names has.
    const Keys *noKeys() const { return &m_noKeys; }
    // The scene's lights, in the order lightsOf numbers them.
    void setLights(std::vector<const Keys *> lights);
    // The lights that light an object of the given keys, in order; *work
    // grows by the steps it took.
    std::vector<uint32_t> lightsOf(const Keys &object, uint64_t *work) const;

private:
    void readConnections();
    void readRelationships();
    void addEntry(int object, int light, bool ignore);
    // The nodes of a path and every set holding any of them, however
    // deeply nested.
    std::vector<int> containers(const std::vector<int> &path) const;
    const Keys *keysOf(const std::vector<int> &path, bool lightSide) const;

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
    // Keys by the containers of a path that links name.
    mutable std::map<std::vector<int>, Keys> m_lightKeyCache, m_objectKeyCache;
    Keys m_noKeys;
    std::vector<const Keys *> m_lights;
    // The lights each entry names.
    std::unordered_map<uint32_t, std::vector<uint32_t>> m_lightsOfLink, m_lightsOfIgnore;
};

} // namespace MayaPreview

#endif
