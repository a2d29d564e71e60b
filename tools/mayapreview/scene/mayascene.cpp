#include "mayapreview/scene/mayascene.h"

#include "mayapreview/math/previewmath.h"

#include <algorithm>
#include <cmath>

namespace MayaPreview
{

namespace
{

std::string childKey(int parent, const std::string &name)
{
    return std::to_string(parent) + '|' + name;
}

} // namespace

std::vector<std::string> splitDagPath(const std::string &path, bool *absolute)
{
    std::vector<std::string> parts;
    *absolute = !path.empty() && path[0] == '|';
    size_t start = *absolute ? 1 : 0;
    while (start <= path.size()) {
        size_t bar = path.find('|', start);
        if (bar == std::string::npos)
            bar = path.size();
        if (bar > start)
            parts.push_back(path.substr(start, bar - start));
        start = bar + 1;
    }
    return parts;
}

bool MayaScene::pathMatches(int node, const std::vector<std::string> &parts, bool absolute) const
{
    // Walks up the first parent chain, which is the one a path names; an
    // instance's other parents are reached through their own paths.
    int current = node;
    for (size_t i = parts.size(); i-- > 0;) {
        if (current < 0 || nodes[size_t(current)].name != parts[i])
            return false;
        const std::vector<int> &parents = nodes[size_t(current)].parents;
        if (i == 0) {
            return !absolute || parents.empty();
        }
        bool found = false;
        for (int p : parents) {
            if (nodes[size_t(p)].name == parts[i - 1]) {
                current = p;
                found = true;
                break;
            }
        }
        if (!found)
            return false;
    }
    return true;
}

int MayaScene::findNode(const std::string &nameOrPath) const
{
    bool absolute = false;
    const std::vector<std::string> parts = splitDagPath(nameOrPath, &absolute);
    if (parts.empty())
        return -1;
    const auto it = m_byName.find(parts.back());
    if (it == m_byName.end())
        return -1;
    if (parts.size() == 1 && !absolute)
        return it->second.front();
    // Many nodes sharing the last name ("|a1|x", "|a2|x", ...) would make
    // every lookup try them all; from the top, each step is one index look.
    const auto top = m_byName.find(parts.front());
    if (top == m_byName.end())
        return -1;
    if (top->second.size() < it->second.size())
        return findFromTop(parts, absolute);
    for (int candidate : it->second) {
        if (pathMatches(candidate, parts, absolute))
            return candidate;
    }
    return -1;
}

const std::vector<int> *MayaScene::childrenNamed(int parent, const std::string &name) const
{
    const auto it = m_childrenByName.find(childKey(parent, name));
    return it == m_childrenByName.end() ? nullptr : &it->second;
}

// The nodes matching each leading part of the path, step by step down; the
// match is the first node in file order, as from the bottom.
int MayaScene::findFromTop(const std::vector<std::string> &parts, bool absolute) const
{
    std::vector<int> matches;
    for (int n : m_byName.find(parts.front())->second) {
        if (!absolute || nodes[size_t(n)].parents.empty())
            matches.push_back(n);
    }
    std::vector<int> next;
    std::unordered_set<int> seen;
    for (size_t i = 1; i < parts.size() && !matches.empty(); ++i) {
        next.clear();
        seen.clear();
        for (int parent : matches) {
            const std::vector<int> *children = childrenNamed(parent, parts[i]);
            if (!children)
                continue;
            for (int child : *children) {
                const std::vector<int> &parents = nodes[size_t(child)].parents;
                if (std::find(parents.begin(), parents.end(), parent) != parents.end() && seen.insert(child).second)
                    next.push_back(child);
            }
        }
        matches.swap(next);
    }
    return matches.empty() ? -1 : *std::min_element(matches.begin(), matches.end());
}

void MayaScene::indexChild(int parent, int child)
{
    const uint64_t pair = (uint64_t(uint32_t(parent)) << 32) | uint32_t(child);
    if (m_indexedChildren.insert(pair).second)
        m_childrenByName[childKey(parent, nodes[size_t(child)].name)].push_back(child);
}

void MayaScene::addParent(int node, int parent)
{
    std::vector<int> &parents = nodes[size_t(node)].parents;
    if (std::find(parents.begin(), parents.end(), parent) != parents.end())
        return;
    parents.push_back(parent);
    indexChild(parent, node);
}

int MayaScene::addNode(const std::string &type, const std::string &name, int parent)
{
    SceneNode node;
    node.type = type;
    node.name = name;
    if (parent >= 0)
        node.parents.push_back(parent);
    nodes.push_back(std::move(node));
    const int index = int(nodes.size()) - 1;
    m_byName[name].push_back(index);
    if (parent >= 0)
        indexChild(parent, index);
    return index;
}

double MayaScene::radiansPerAngleUnit() const
{
    switch (angleUnit) {
    case AngleUnit::Radian:
        return 1.0;
    case AngleUnit::ArcMinute:
        return Pi / (180.0 * 60.0);
    case AngleUnit::ArcSecond:
        return Pi / (180.0 * 3600.0);
    case AngleUnit::Degree:
        break;
    }
    return Pi / 180.0;
}

} // namespace MayaPreview
