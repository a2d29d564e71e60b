#include "mayascene.h"

#include "previewmath.h"

#include <cmath>

namespace MayaPreview
{

namespace
{

std::vector<std::string> splitPath(const std::string &path, bool *absolute)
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

} // namespace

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
    const std::vector<std::string> parts = splitPath(nameOrPath, &absolute);
    if (parts.empty())
        return -1;
    const auto it = m_byName.find(parts.back());
    if (it == m_byName.end())
        return -1;
    if (parts.size() == 1 && !absolute)
        return it->second.front();
    for (int candidate : it->second) {
        if (pathMatches(candidate, parts, absolute))
            return candidate;
    }
    return -1;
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
