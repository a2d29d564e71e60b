#include "mayapreview/evaluate/shadinggroups.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace MayaPreview
{

namespace
{

// Bounds the recursion in pathCount and the upward walk in instanceOfPath, since parent links may
// form a cycle.
const int MaxDepth = 512;
// Fits an int with room to spare; sums run in long long and are capped here, so instance numbers
// cannot overflow.
const int MaxCount = 1 << 30;

bool startsWith(const std::string &s, const char *prefix)
{
    return s.compare(0, std::strlen(prefix), prefix) == 0;
}

// "iog", "iog[2]", "iog[2].og[5]", "iog.og[5]": the instance and object
// group numbers, -1 where the plug names none.
bool parseMemberPlug(const std::string &plug, int *instance, int *objectGroup)
{
    *instance = -1;
    *objectGroup = -1;
    if (!startsWith(plug, "iog"))
        return false;
    size_t at = 3;
    if (at < plug.size() && plug[at] == '[') {
        char *end = nullptr;
        const long k = std::strtol(plug.c_str() + at + 1, &end, 10);
        // An overflowing number is rejected too, as strtol returns the largest long for it.
        if (!end || *end != ']' || k < 0 || k > MaxCount)
            return false;
        *instance = int(k);
        at = size_t(end - plug.c_str()) + 1;
    }
    if (at == plug.size())
        return true;
    if (plug.compare(at, 4, ".og[") != 0)
        return false;
    char *end = nullptr;
    const long j = std::strtol(plug.c_str() + at + 4, &end, 10);
    // The object group must end the plug: "iog[2].og[5].x" is refused.
    if (!end || *end != ']' || j < 0 || j > MaxCount || end[1] != '\0')
        return false;
    *objectGroup = int(j);
    return true;
}

} // namespace

InstanceNumbers::InstanceNumbers(const MayaScene &scene)
    : m_scene(scene)
{
}

int InstanceNumbers::pathCount(int node)
{
    return pathCount(node, 0);
}

// A node without parents has one path, any other the sum of its parents' counts. A shape under two
// transforms, one with a single path and one with two, has three.
int InstanceNumbers::pathCount(int node, int depth)
{
    const auto cached = m_counts.find(node);
    if (cached != m_counts.end())
        return cached->second;
    const std::vector<int> &parents = m_scene.nodes[size_t(node)].parents;
    if (parents.empty() || depth > MaxDepth)
        return 1;
    // Must be stored before the loop, so that a recursion returning to this node finds a value and
    // stops.
    m_counts[node] = 1; // a cycle counts once
    long long total = 0;
    for (int p : parents) {
        if (p >= 0 && size_t(p) < m_scene.nodes.size() && p != node)
            total = std::min<long long>(MaxCount, total + pathCount(p, depth + 1));
    }
    const int count = int(std::max<long long>(1, total));
    m_counts[node] = count;
    return count;
}

// Instances are numbered parent by parent. If the first parent has 2 paths, instance 2 of the
// second parent gives the child 2 + 2 = 4.
int InstanceNumbers::childInstance(int node, size_t parentIndex, int parentInstance)
{
    // The paths through the parents before this one, summed once per node:
    // a node instanced under many parents is walked once per parent.
    auto offsets = m_offsets.find(node);
    if (offsets == m_offsets.end()) {
        const std::vector<int> &parents = m_scene.nodes[size_t(node)].parents;
        std::vector<int> sums;
        sums.reserve(parents.size());
        long long offset = 0;
        for (int p : parents) {
            sums.push_back(int(offset));
            offset = std::min<long long>(MaxCount, offset + pathCount(p));
        }
        offsets = m_offsets.emplace(node, std::move(sums)).first;
    }
    const long long offset = parentIndex < offsets->second.size() ? offsets->second[parentIndex] : 0;
    return int(std::min<long long>(MaxCount, offset + parentInstance));
}

int InstanceNumbers::instanceOfPath(int node, const std::string &path)
{
    bool absolute = false;
    const std::vector<std::string> parts = splitDagPath(path, &absolute);
    if (parts.size() < 2 || parts.size() > size_t(MaxDepth))
        return 0;
    // An absolute path names each of its nodes, however many share their
    // names (the parents of an instance may all be called alike); a
    // relative one is followed upwards by name.
    std::vector<int> named;
    if (absolute) {
        int current = -1;
        for (const std::string &name : parts) {
            current = m_scene.childNamed(current, name);
            if (current < 0)
                break;
            named.push_back(current);
        }
        if (named.size() != parts.size() || named.back() != node)
            named.clear();
    }
    std::vector<std::pair<int, size_t>> steps; // node, index of the parent taken
    int current = node;
    for (size_t i = parts.size() - 1; i > 0; --i) {
        const std::vector<int> &parents = m_scene.nodes[size_t(current)].parents;
        size_t found = parents.size();
        for (size_t k = 0; k < parents.size(); ++k) {
            const int p = parents[k];
            if (named.empty() ? m_scene.nodes[size_t(p)].name == parts[i - 1] : p == named[i - 1]) {
                found = k;
                break;
            }
        }
        if (found == parents.size())
            break;
        steps.emplace_back(current, found);
        current = parents[found];
    }
    int instance = 0;
    for (size_t i = steps.size(); i-- > 0;)
        instance = childInstance(steps[i].first, steps[i].second, instance);
    return instance;
}

ShadingGroups::ShadingGroups(const SceneGraph &graph, InstanceNumbers *instances)
    : m_graph(graph)
{
    const MayaScene &scene = graph.scene;
    for (const SceneLink &l : graph.links) {
        const Connection &c = *l.connection;
        const SceneNode &destination = scene.nodes[size_t(l.destination)];
        if (startsWith(c.destinationAttribute, "gi") && destination.type == "groupParts"
            && startsWith(c.sourceAttribute, "id")) {
            // The first groupParts linked to a groupId is kept; emplace ignores later ones.
            m_groupPartsOfGroupId.emplace(l.source, l.destination);
            continue;
        }
        if (!startsWith(c.destinationAttribute, "dsm"))
            continue;
        if (destination.type != "shadingEngine" && destination.name != "initialShadingGroup")
            continue;
        Membership m;
        if (!parseMemberPlug(c.sourceAttribute, &m.instance, &m.objectGroup))
            continue;
        m.group = l.destination;
        // With no number in the plug, a path in the source name picks the instance. Without either
        // it stays -1, which the lookups take as matching every instance.
        if (m.instance < 0 && c.sourceNode.find('|') != std::string::npos)
            m.instance = instances->instanceOfPath(l.source, c.sourceNode);
        m_members[l.source].push_back(m);
    }
}

// An exact instance match wins over an unnumbered membership, whatever their order. With -1 in
// group 7 and 1 in group 9, instance 1 gets 9 and instance 0 gets 7. Returns -1 if nothing
// matches.
int ShadingGroups::wholeObject(int node, int instance) const
{
    const auto it = m_members.find(node);
    if (it == m_members.end())
        return -1;
    int any = -1;
    for (const Membership &m : it->second) {
        if (m.objectGroup >= 0)
            continue;
        if (m.instance == instance)
            return m.group;
        if (m.instance < 0 && any < 0)
            any = m.group;
    }
    return any;
}

std::vector<FaceGroup> ShadingGroups::perFace(int node, int instance) const
{
    std::vector<FaceGroup> out;
    const auto it = m_members.find(node);
    if (it == m_members.end())
        return out;
    for (const Membership &m : it->second) {
        if (m.objectGroup < 0 || (m.instance >= 0 && m.instance != instance))
            continue;
        FaceGroup g;
        g.group = m.group;
        bool found = false;
        g.faces = faceList(node, m.instance < 0 ? 0 : m.instance, m.objectGroup, &found);
        // No list at all means the whole shape; a list that was found but holds no valid range
        // leaves faces empty and allFaces false.
        g.allFaces = !found;
        out.push_back(std::move(g));
    }
    return out;
}

std::vector<std::pair<uint32_t, uint32_t>> ShadingGroups::faceList(int node, int instance, int objectGroup,
                                                                    bool *found) const
{
    // "iog.og[j]" names the first instance as "iog[0].og[j]" does.
    const std::string group = ".og[" + std::to_string(objectGroup) + "]";
    std::vector<std::string> plugs{"iog[" + std::to_string(instance) + "]" + group};
    if (instance == 0)
        plugs.push_back("iog" + group);
    const SceneNode &shape = m_graph.scene.nodes[size_t(node)];
    *found = false;
    const AttributeValue *list = nullptr;
    for (const std::string &plug : plugs) {
        // The shape's own list takes precedence over groupParts; a value that isn't text counts as
        // absent.
        list = shape.attribute(plug + ".gcl");
        if (list && list->isText)
            break;
        // The face list also sits on the groupParts node fed by the same
        // groupId as the object group.
        list = nullptr;
        if (const SceneLink *id = m_graph.into(node, plug + ".gid")) {
            const auto parts = m_groupPartsOfGroupId.find(id->source);
            if (parts != m_groupPartsOfGroupId.end())
                list = m_graph.scene.nodes[size_t(parts->second)].attribute("ic");
        }
        if (list && list->isText)
            break;
    }
    if (!list || !list->isText)
        return {};
    *found = true;
    return parseFaceComponents(list->text);
}

// Ranges include both ends: "f[3] f[5:9]" gives (3,3) and (5,9). Malformed or reversed entries are
// dropped, and overlaps are kept as written.
std::vector<std::pair<uint32_t, uint32_t>> parseFaceComponents(const std::string &text)
{
    std::vector<std::pair<uint32_t, uint32_t>> out;
    size_t at = 0;
    while ((at = text.find("f[", at)) != std::string::npos) {
        if (at > 0 && text[at - 1] != ' ' && text[at - 1] != '.') {
            at += 2;
            continue; // "vtxFace[...]" and the like
        }
        // Steps past the bracket before parsing, so each continue below resumes the search further
        // on.
        at += 2;
        // "f[*]" becomes the full index range, as the face count isn't known here.
        if (text.compare(at, 2, "*]") == 0) {
            out.emplace_back(0u, UINT32_MAX);
            continue;
        }
        char *end = nullptr;
        const long long first = std::strtoll(text.c_str() + at, &end, 10);
        if (!end || first < 0 || first > UINT32_MAX)
            continue;
        long long last = first;
        if (*end == ':') {
            last = std::strtoll(end + 1, &end, 10);
            if (!end || last < first || last > UINT32_MAX)
                continue;
        }
        if (*end == ']')
            out.emplace_back(uint32_t(first), uint32_t(last));
    }
    return out;
}

} // namespace MayaPreview
