/*
 * Builds a scene's node graph, finds nodes in it by name or DAG path, and turns flat lists of
 * numbers into checked NURBS data. Nodes are known by their position in one vector, and two maps
 * hold those positions: one by name, one by parent and name. Adding a node or changing its parents
 * updates the maps in the same call, and lookups rely on that. NURBS numbers pass through a
 * bounds-checked reader, then through the same check that is offered for data built elsewhere.
 */
#include "mayapreview/scene/mayascene.h"

#include "mayapreview/math/previewmath.h"

#include <algorithm>
#include <cmath>

namespace MayaPreview
{

namespace
{

// The parent's number holds no bar, so the first bar ends it and two different pairs cannot share
// a key: "a" under node 12 is "12|a", at the root "-1|a".
std::string childKey(int parent, const std::string &name)
{
    return std::to_string(parent) + '|' + name;
}

} // namespace

namespace
{

// The order of the checks matters: a valid degree and enough control vertices mean at least two
// knots once the sizes agree, so front() and back() below have something to read.
const char *knotProblem(const std::vector<double> &knots, uint32_t count, int degree)
{
    if (degree < 1 || degree > MaxNurbsDegree)
        return "degree out of range";
    if (count < uint32_t(degree) + 1)
        return "fewer control vertices than the degree needs";
    // A cubic with 4 control vertices needs 4 + 3 - 1 = 6 knots.
    if (knots.size() != size_t(count) + size_t(degree) - 1)
        return "knot count does not match the control vertices";
    for (size_t i = 0; i < knots.size(); ++i) {
        // Equal neighbours pass, since knots may repeat.
        if (!std::isfinite(knots[i]) || (i > 0 && knots[i] < knots[i - 1]))
            return "knots not ascending";
    }
    // Knots that are all equal pass the ascending test but leave nothing to evaluate over.
    if (!(knots.back() > knots.front()))
        return "knots span no parameter range";
    return nullptr;
}

} // namespace

const char *nurbsDataProblem(const NurbsData &d)
{
    if (const char *problem = knotProblem(d.knotsU, d.countU, d.degreeU))
        return problem;
    if (d.surface) {
        if (const char *problem = knotProblem(d.knotsV, d.countV, d.degreeV))
            return problem;
    } else if (d.countV != 1 || !d.knotsV.empty()) {
        return "a curve with a second direction";
    }
    // A curve's countV is 1 by now, so one formula serves both kinds.
    if (d.cvs.size() != uint64_t(d.countU) * d.countV * 4)
        return "control vertex count does not match the knots";
    for (size_t i = 0; i < d.cvs.size(); ++i) {
        // Every fourth number is the weight, which has to be above zero.
        if (!std::isfinite(d.cvs[i]) || (i % 4 == 3 && !(d.cvs[i] > 0.0)))
            return "control vertices not finite";
    }
    return nullptr;
}

namespace
{

// Reads numbers in turn, each checked against what is left.
struct NumberReader {
    const std::vector<double> &numbers;
    size_t at = 0;
    // Takes one number and moves past it even when it is refused, so a false return ends the
    // reading. The range is tested before the cast, in a form that NaN fails too.
    bool integer(int64_t lowest, int64_t highest, int64_t *out)
    {
        if (at >= numbers.size())
            return false;
        const double v = numbers[at++];
        if (!(v >= double(lowest) && v <= double(highest)) || v != std::floor(v))
            return false;
        *out = int64_t(v);
        return true;
    }
    size_t left() const { return numbers.size() - at; }
    bool knots(std::vector<double> *out)
    {
        int64_t count = 0;
        // The limit given to integer() still counts the count itself, hence the second test: with
        // "2 0.5" left, 2 passes the first, but only one number remains after it.
        if (!integer(0, int64_t(left()), &count) || uint64_t(count) > left())
            return false;
        out->assign(numbers.begin() + ptrdiff_t(at), numbers.begin() + ptrdiff_t(at + size_t(count)));
        at += size_t(count);
        return true;
    }
};

} // namespace

// Reads header, knots and control vertices strictly in the order of the text form. A curve's span
// count is only checked for range; the sizes come from the knot and vertex counts.
std::unique_ptr<NurbsData> nurbsDataFromNumbers(const std::vector<double> &numbers, bool surface, const char **why)
{
    auto d = std::make_unique<NurbsData>();
    d->surface = surface;
    NumberReader r{numbers};
    int64_t degreeU = 0, degreeV = 0, formU = 0, formV = 0, rational = 0, spans = 0, dimension = 3;
    bool header = r.integer(1, MaxNurbsDegree, &degreeU);
    if (surface)
        header = header && r.integer(1, MaxNurbsDegree, &degreeV) && r.integer(0, 2, &formU) && r.integer(0, 2, &formV)
            && r.integer(0, 1, &rational);
    else
        header = header && r.integer(0, INT32_MAX, &spans) && r.integer(0, 2, &formU) && r.integer(0, 1, &rational)
            && r.integer(2, 3, &dimension);
    if (!header) {
        *why = "degree, form or dimension out of range";
        return nullptr;
    }
    d->degreeU = int(degreeU);
    d->degreeV = surface ? int(degreeV) : 1;
    d->formU = int(formU);
    d->formV = int(formV);
    d->rational = rational != 0;
    int64_t count = 0;
    if (!r.knots(&d->knotsU) || (surface && !r.knots(&d->knotsV)) || !r.integer(0, int64_t(r.left()), &count)) {
        *why = "knot or control vertex count beyond the data";
        return nullptr;
    }
    // A rational curve in two dimensions has 3 numbers per vertex, a rational surface 4.
    const size_t perCV = size_t(surface ? 3 : dimension) + (d->rational ? 1 : 0);
    // Requires an exact fit, so leftover numbers are refused and the indexing in the copy loop
    // stays inside the list.
    if (uint64_t(count) * perCV != r.left()) {
        *why = "control vertex count does not match the data";
        return nullptr;
    }
    if (surface) {
        // Maya's knots number CVs + degree - 1 in each direction.
        const int64_t u = int64_t(d->knotsU.size()) - d->degreeU + 1, v = int64_t(d->knotsV.size()) - d->degreeV + 1;
        // For degree 3 by 1 with 6 and 2 knots, u is 4 and v is 2, so the count must be 8.
        if (u <= 0 || v <= 0 || u * v != count) {
            *why = "knot counts do not match the control vertices";
            return nullptr;
        }
        d->countU = uint32_t(u);
        d->countV = uint32_t(v);
    } else {
        d->countU = uint32_t(count);
        d->countV = 1;
    }
    d->cvs.resize(size_t(count) * 4);
    for (size_t i = 0; i < size_t(count); ++i) {
        const double *cv = &numbers[r.at + i * perCV];
        d->cvs[i * 4] = cv[0];
        d->cvs[i * 4 + 1] = cv[1];
        // The dimension decides, not perCV alone: in a rational curve of two dimensions the third
        // number is the weight, not z.
        d->cvs[i * 4 + 2] = perCV > 2 && (surface || dimension == 3) ? cv[2] : 0.0;
        d->cvs[i * 4 + 3] = d->rational ? cv[perCV - 1] : 1.0;
    }
    if (const char *problem = nurbsDataProblem(*d)) {
        *why = problem;
        return nullptr;
    }
    return d;
}

// Empty names are dropped, so "|a||b|" gives a and b, and "|" gives no names though it is
// absolute.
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
    // addNode appends to each name's list, so the front is the lowest index.
    if (parts.size() == 1)
        return it->second.front();
    // A relative path may start at any depth, so one of its ends has to be
    // tried at every node of its name: the end with fewer of them.
    const auto top = m_byName.find(parts.front());
    if (top == m_byName.end())
        return -1;
    // With 2 nodes named "grp" and 1000 named "shape", "grp|shape" is tried from the 2. A tie goes
    // from the bottom.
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
        // Stopping here matters because -1 also means the root: going on, "|x|b" without an x
        // would find a "b" at the root.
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
    // Dereferenced unchecked: findNode has already made sure the top name exists.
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
    // emplace leaves an existing entry alone, so the first of two siblings with one name keeps the
    // key.
    m_childByName.emplace(childKey(parent, nodes[size_t(child)].name), child);
}

void MayaScene::unindexChild(int parent, int child)
{
    const auto it = m_childByName.find(childKey(parent, nodes[size_t(child)].name));
    // A later sibling of the same name has no entry of its own and must not remove the first
    // one's.
    if (it != m_childByName.end() && it->second == child)
        m_childByName.erase(it);
}

void MayaScene::addParent(int node, int parent)
{
    std::vector<int> &parents = nodes[size_t(node)].parents;
    if (std::find(parents.begin(), parents.end(), parent) != parents.end())
        return;
    // A node without parents is indexed under the root; its first parent takes it out of there, so
    // this has to run before the push.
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
    // The old keys are built from the parent list, so they go before it is cleared.
    for (int p : parents)
        unindexChild(p, node);
    parents.clear();
    indexChild(-1, node);
}

// Returns the node's index, which both maps store, so nodes must not be reordered or removed.
// Growing the vector can move its elements: don't hold a SceneNode reference across this call.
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
    // indexChild reads the name from the vector, so the node has to be in it first.
    indexChild(parent >= 0 ? parent : -1, index);
    return index;
}

// Multiply a file's angle by this: 5400 arc minutes times Pi / 10800 is Pi / 2.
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
