#include "mayapreview/evaluate/lightlinks.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <tuple>
#include <unordered_set>

namespace MayaPreview
{

namespace
{

// Sets holding sets holding sets: a damaged file can nest them in a loop
// or without end, so a path's containers stop at this many.
const size_t MaxContainers = 1024;

bool startsWith(const std::string &s, const char *prefix)
{
    return s.compare(0, std::strlen(prefix), prefix) == 0;
}

// "lnk[4].llnk" (or "link[4].light"): the compound, its index and the
// child; false for other plugs.
bool linkerPlug(const std::string &plug, std::string *compound, uint64_t *index, std::string *child)
{
    const size_t open = plug.find('[');
    const size_t close = plug.find("].", open == std::string::npos ? 0 : open);
    if (open == std::string::npos || close == std::string::npos || close == open + 1 || close - open > 11)
        return false;
    uint64_t value = 0;
    for (size_t i = open + 1; i < close; ++i) {
        if (plug[i] < '0' || plug[i] > '9')
            return false;
        value = value * 10 + uint64_t(plug[i] - '0');
    }
    *compound = plug.substr(0, open);
    *index = value;
    *child = plug.substr(close + 2);
    return true;
}

} // namespace

LightLinks::LightLinks(const SceneGraph &graph)
    : m_graph(graph)
{
    const MayaScene &scene = graph.scene;
    m_defaultLightSet = scene.findNode("defaultLightSet");
    for (const SceneNode &n : scene.nodes) {
        if (n.type == "lightLinker") {
            m_active = true;
            break;
        }
    }
    // Members of sets: shapes and transforms by their instObjGroups (a
    // shape's .iog.og[k] for some of its faces: it counts as a member),
    // sets by their message into dnSetMembers.
    for (const SceneLink &l : graph.links) {
        const Connection &c = *l.connection;
        const bool dagMember = startsWith(c.destinationAttribute, "dsm") && startsWith(c.sourceAttribute, "iog");
        const bool setMember = startsWith(c.destinationAttribute, "dnsm");
        if (dagMember || setMember) {
            std::vector<int> &sets = m_setsOf[l.source];
            if (std::find(sets.begin(), sets.end(), l.destination) == sets.end())
                sets.push_back(l.destination);
        }
    }
    readConnections();
    readRelationships();
}

void LightLinks::readConnections()
{
    // Light and object of each entry, by linker and index; -1 while unset.
    std::map<std::tuple<int, bool, uint64_t>, std::pair<int, int>> entries;
    const MayaScene &scene = m_graph.scene;
    for (const SceneLink &l : m_graph.links) {
        if (scene.nodes[size_t(l.destination)].type != "lightLinker")
            continue;
        std::string compound, child;
        uint64_t index = 0;
        if (!linkerPlug(l.connection->destinationAttribute, &compound, &index, &child))
            continue;
        const bool link = compound == "lnk" || compound == "link";
        const bool ignore = compound == "ign" || compound == "ignore";
        if (!link && !ignore)
            continue;
        const bool isLight = link ? (child == "llnk" || child == "light") : (child == "lllk" || child == "lightIgnored");
        const bool isObject = child == "olnk" || child == (link ? "object" : "objectIgnored");
        if (!isLight && !isObject)
            continue;
        auto it = entries.emplace(std::make_tuple(l.destination, ignore, index), std::make_pair(-1, -1)).first;
        (isLight ? it->second.first : it->second.second) = l.source;
    }
    for (const auto &e : entries) {
        if (e.second.first >= 0 && e.second.second >= 0)
            addEntry(e.second.second, e.second.first, std::get<1>(e.first));
    }
}

// relationship "link" ":lightLinker1" OBJECT LIGHT, as Maya writes the
// links since 2012: the object (a shape, a transform, a shading group or
// a set) first, the light (or a set of lights) second. "ignore" breaks the
// link of the same pair.
void LightLinks::readRelationships()
{
    const MayaScene &scene = m_graph.scene;
    for (const Relationship &r : scene.relationships) {
        const bool link = r.kind == "link", ignore = r.kind == "ignore";
        if ((!link && !ignore) || r.members.size() < 2)
            continue;
        const int linker = scene.findNode(r.node);
        if (linker < 0 || scene.nodes[size_t(linker)].type != "lightLinker")
            continue;
        const int object = scene.findNode(r.members[0]), light = scene.findNode(r.members[1]);
        if (object >= 0 && light >= 0)
            addEntry(object, light, ignore);
    }
}

void LightLinks::addEntry(int object, int light, bool ignore)
{
    m_active = true;
    const uint32_t entry = m_entries++;
    (ignore ? m_ignoresByObject : m_linksByObject)[object].push_back(entry);
    (ignore ? m_ignoresByLight : m_linksByLight)[light].push_back(entry);
}

std::vector<int> LightLinks::containers(const std::vector<int> &path) const
{
    std::unordered_set<int> seen;
    std::vector<int> found;
    for (int node : path) {
        if (seen.insert(node).second)
            found.push_back(node);
    }
    std::vector<int> pending = found;
    while (!pending.empty() && found.size() < MaxContainers) {
        const int node = pending.back();
        pending.pop_back();
        const auto sets = m_setsOf.find(node);
        if (sets == m_setsOf.end())
            continue;
        for (size_t i = 0; i < sets->second.size() && found.size() < MaxContainers; ++i) {
            const int set = sets->second[i];
            if (seen.insert(set).second) {
                found.push_back(set);
                pending.push_back(set);
            }
        }
    }
    return found;
}

// A light or an object is named in links by its shape, by any transform
// above the shape on the path drawn, or by a set holding any of these
// (shading groups are sets of the objects they shade).
const LightLinks::Keys *LightLinks::keysOf(const std::vector<int> &path, bool lightSide) const
{
    const auto &links = lightSide ? m_linksByLight : m_linksByObject;
    const auto &ignores = lightSide ? m_ignoresByLight : m_ignoresByObject;
    // Only the containers links name count: objects in the same sets share
    // their keys, worked out once however many entries name the sets.
    std::vector<int> named;
    for (int node : containers(path)) {
        if (node == m_defaultLightSet || links.count(node) || ignores.count(node))
            named.push_back(node);
    }
    std::sort(named.begin(), named.end());
    auto &cache = lightSide ? m_lightKeyCache : m_objectKeyCache;
    const auto cached = cache.find(named);
    if (cached != cache.end())
        return &cached->second;
    Keys keys;
    keys.byDefault = !m_active;
    for (int node : named) {
        if (node == m_defaultLightSet)
            keys.byDefault = true;
        if (const auto it = links.find(node); it != links.end())
            keys.links.insert(keys.links.end(), it->second.begin(), it->second.end());
        if (const auto it = ignores.find(node); it != ignores.end())
            keys.ignores.insert(keys.ignores.end(), it->second.begin(), it->second.end());
    }
    for (std::vector<uint32_t> *list : {&keys.links, &keys.ignores}) {
        std::sort(list->begin(), list->end());
        list->erase(std::unique(list->begin(), list->end()), list->end());
    }
    return &cache.emplace(std::move(named), std::move(keys)).first->second;
}

const LightLinks::Keys *LightLinks::lightKeys(const std::vector<int> &path) const
{
    return keysOf(path, true);
}

const LightLinks::Keys *LightLinks::objectKeys(const std::vector<int> &path) const
{
    return keysOf(path, false);
}

void LightLinks::setLights(std::vector<const Keys *> lights)
{
    m_lights = std::move(lights);
    m_lightsOfLink.clear();
    m_lightsOfIgnore.clear();
    for (size_t i = 0; i < m_lights.size(); ++i) {
        for (uint32_t e : m_lights[i]->links)
            m_lightsOfLink[e].push_back(uint32_t(i));
        for (uint32_t e : m_lights[i]->ignores)
            m_lightsOfIgnore[e].push_back(uint32_t(i));
    }
}

std::vector<uint32_t> LightLinks::lightsOf(const Keys &object, uint64_t *work) const
{
    // A light in defaultLightSet (its Illuminates by Default on) lights
    // every object; Maya links that set to every shading group it makes,
    // which comes to the same. Other lights light only what they are
    // linked to.
    std::vector<char> lit(m_lights.size(), 0);
    for (size_t i = 0; i < m_lights.size(); ++i)
        lit[i] = m_lights[i]->byDefault;
    *work += m_lights.size() + object.links.size() + object.ignores.size();
    for (uint32_t e : object.links) {
        if (const auto it = m_lightsOfLink.find(e); it != m_lightsOfLink.end()) {
            *work += it->second.size();
            for (uint32_t i : it->second)
                lit[i] = 1;
        }
    }
    // A broken link wins: Maya writes an ignore when a link of a light
    // that lights everything by default is broken, and removes it when the
    // link is made again.
    for (uint32_t e : object.ignores) {
        if (const auto it = m_lightsOfIgnore.find(e); it != m_lightsOfIgnore.end()) {
            *work += it->second.size();
            for (uint32_t i : it->second)
                lit[i] = 0;
        }
    }
    std::vector<uint32_t> lights;
    for (size_t i = 0; i < lit.size(); ++i) {
        if (lit[i])
            lights.push_back(uint32_t(i));
    }
    return lights;
}

} // namespace MayaPreview
