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

bool MayaScene::pathMatches(int node, const std::vector<std::string> &parts) const
{
    // Any parent of the right name continues the path: a relative path
    // may go through any of an instance's parents.
    int current = node;
    for (size_t i = parts.size(); i-- > 0;) {
        if (nodes[size_t(current)].name != parts[i])
            return false;
        if (i == 0)
            return true;
        bool found = false;
        for (int p : nodes[size_t(current)].parents) {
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
    if (absolute)
        return findFromRoot(parts);
    const auto it = m_byName.find(parts.back());
    if (it == m_byName.end())
        return -1;
    if (parts.size() == 1)
        return it->second.front();
    // A relative path may start at any depth, so one of its ends has to be
    // tried at every node of its name: the end with fewer of them.
    const auto top = m_byName.find(parts.front());
    if (top == m_byName.end())
        return -1;
    if (top->second.size() < it->second.size())
        return findFromTop(parts);
    for (int candidate : it->second) {
        if (pathMatches(candidate, parts))
            return candidate;
    }
    return -1;
}

int MayaScene::childNamed(int parent, const std::string &name) const
{
    const auto it = m_childByName.find(childKey(parent, name));
    return it == m_childByName.end() ? -1 : it->second;
}

int MayaScene::findFromRoot(const std::vector<std::string> &parts) const
{
    int node = -1;
    for (const std::string &name : parts) {
        node = childNamed(node, name);
        if (node < 0)
            return -1;
    }
    return node;
}

// Down from every node named as the path's top; the match is the first
// node in file order, as from the bottom.
int MayaScene::findFromTop(const std::vector<std::string> &parts) const
{
    int best = -1;
    for (int node : m_byName.find(parts.front())->second) {
        for (size_t i = 1; i < parts.size() && node >= 0; ++i)
            node = childNamed(node, parts[i]);
        if (node >= 0 && (best < 0 || node < best))
            best = node;
    }
    return best;
}

void MayaScene::indexChild(int parent, int child)
{
    m_childByName.emplace(childKey(parent, nodes[size_t(child)].name), child);
}

void MayaScene::unindexChild(int parent, int child)
{
    const auto it = m_childByName.find(childKey(parent, nodes[size_t(child)].name));
    if (it != m_childByName.end() && it->second == child)
        m_childByName.erase(it);
}

void MayaScene::addParent(int node, int parent)
{
    std::vector<int> &parents = nodes[size_t(node)].parents;
    if (std::find(parents.begin(), parents.end(), parent) != parents.end())
        return;
    if (parents.empty())
        unindexChild(-1, node);
    parents.push_back(parent);
    indexChild(parent, node);
}

void MayaScene::clearParents(int node)
{
    std::vector<int> &parents = nodes[size_t(node)].parents;
    if (parents.empty())
        return;
    for (int p : parents)
        unindexChild(p, node);
    parents.clear();
    indexChild(-1, node);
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
    indexChild(parent >= 0 ? parent : -1, index);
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
