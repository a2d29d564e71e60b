#include "mayapreview/evaluate/history.h"

#include "mayapreview/geometry/shapes.h"
#include "mayapreview/geometry/smoothmesh.h"
#include "mayapreview/math/previewbudget.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace MayaPreview
{

namespace
{

// Longer chains than this are taken to be cycles in a damaged file.
const int MaxChainDepth = 512;

// The index an output plug names: "out[2]" 2, "og[0]" 0, "o" 0.
unsigned outputIndexOf(const std::string &plug)
{
    const size_t open = plug.find('[');
    if (open == std::string::npos)
        return 0;
    const unsigned long index = std::strtoul(plug.c_str() + open + 1, nullptr, 10);
    return index > 1u << 20 ? 0 : unsigned(index);
}

// Whether a destination attribute is the pattern's plug: "ip" itself,
// "ip[k]" for "ip[]", "ip[k].ig" for "ip[].ig"; *index receives k.
bool matchesPlug(const std::string &attribute, const std::string &pattern, unsigned *index)
{
    *index = 0;
    const size_t brackets = pattern.find("[]");
    if (brackets == std::string::npos)
        return attribute == pattern;
    const std::string head = pattern.substr(0, brackets), tail = pattern.substr(brackets + 2);
    if (attribute.size() < head.size() + 3 || attribute.compare(0, head.size(), head) != 0
        || attribute[head.size()] != '[')
        return false;
    char *end = nullptr;
    const unsigned long k = std::strtoul(attribute.c_str() + head.size() + 1, &end, 10);
    if (!end || *end != ']' || k > 1u << 20)
        return false;
    *index = unsigned(k);
    return std::strcmp(end + 1, tail.c_str()) == 0;
}

// Geometry inputs of node types the table does not know, in the order
// they are tried.
const char *const PassThroughInputs[] = {"ip", "ig", "i", "inMesh", "is", "ic"};

std::vector<const SceneLink *> linksInto(const SceneGraph &graph, int node, const std::string &pattern)
{
    std::vector<std::pair<unsigned, const SceneLink *>> found;
    for (size_t li : graph.incoming[size_t(node)]) {
        const SceneLink &link = graph.links[li];
        unsigned index = 0;
        if (matchesPlug(link.connection->destinationAttribute, pattern, &index))
            found.emplace_back(index, &link);
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    std::vector<const SceneLink *> out;
    for (const auto &f : found)
        out.push_back(f.second);
    return out;
}

// Connections into any attribute ending in ".leaf", as a blendShape's
// targets come in at ".it[0].itg[k].iti[6000].igt".
std::vector<const SceneLink *> linksEndingIn(const SceneGraph &graph, int node, const char *leaf)
{
    const std::string suffix = std::string(".") + leaf;
    std::vector<const SceneLink *> out;
    for (size_t li : graph.incoming[size_t(node)]) {
        const std::string &attribute = graph.links[li].connection->destinationAttribute;
        if (attribute.size() > suffix.size()
            && attribute.compare(attribute.size() - suffix.size(), suffix.size(), suffix) == 0)
            out.push_back(&graph.links[li]);
    }
    return out;
}

std::vector<std::string> passThroughPatterns(const char *plug)
{
    return {std::string(plug), std::string(plug) + "[]", std::string(plug) + "[].ig"};
}

} // namespace

std::shared_ptr<const History::UseCounts> History::useCounts(const SceneGraph &graph)
{
    auto counts = std::make_shared<UseCounts>();
    for (const SceneLink &link : graph.links)
        ++(*counts)[{link.source, outputIndexOf(link.connection->sourceAttribute)}];
    return counts;
}

std::vector<int> History::upstreamNodes(const SceneGraph &graph, const DrivenValues &driven, int node)
{
    const SceneNode &n = driven.node(node);
    std::vector<const SceneLink *> links;
    const auto add = [&links](const std::vector<const SceneLink *> &more) {
        links.insert(links.end(), more.begin(), more.end());
    };
    if (const char *plug = shapeInputPlug(n.type)) {
        add(linksInto(graph, node, plug));
    } else if (const Operation *op = findOperation(n.type)) {
        if (*op->inputPlug)
            add(linksInto(graph, node, op->inputPlug));
        if (*op->targetPlug)
            add(linksEndingIn(graph, node, op->targetPlug));
    } else {
        for (const char *plug : PassThroughInputs) {
            for (const std::string &pattern : passThroughPatterns(plug))
                add(linksInto(graph, node, pattern));
        }
    }
    std::vector<int> nodes;
    for (const SceneLink *link : links)
        nodes.push_back(link->source);
    return nodes;
}

History::History(const SceneGraph &graph, const DrivenValues &driven, double angleScale, MatrixOf matrixOf,
                 Charge charge, Refund refund, std::shared_ptr<const UseCounts> uses)
    : m_graph(graph)
    , m_driven(driven)
    , m_angleScale(angleScale)
    , m_matrixOf(std::move(matrixOf))
    , m_charge(std::move(charge))
    , m_refund(std::move(refund))
    , m_uses(uses ? std::move(uses) : useCounts(graph))
{
}

ShapeValue History::shapeOutput(int shape)
{
    const auto known = m_shapes.find(shape);
    if (known != m_shapes.end())
        return known->second ? known->second->value : ShapeValue{};
    ResultPtr r = withSmoothPreview(shape, evaluateShape(shape, 0));
    m_shapes[shape] = r;
    return r ? r->value : ShapeValue{};
}

std::vector<std::string> History::notesFor(int shape) const
{
    std::vector<std::string> lines;
    const auto known = m_shapes.find(shape);
    if (known == m_shapes.end() || !known->second)
        return lines;
    const Result &r = *known->second;
    const std::string &name = m_graph.scene.nodes[size_t(shape)].name;
    // A binary file may hold node types it names only by an id unknown here.
    const auto typeName = [](const std::string &type) { return type.empty() ? std::string("a node of unknown type") : type; };
    for (const std::string &type : r.passed)
        lines.push_back("history not evaluated: " + typeName(type) + " on " + name + ", drawn as its input");
    for (const auto &f : r.failed)
        lines.push_back("history not evaluated: " + f.first + " on " + name + " (" + f.second + "), drawn as its input");
    for (const std::string &type : r.atRest)
        lines.push_back("history not evaluated: " + type + " on " + name + ", drawn at rest as its input");
    if (r.cut)
        lines.push_back("history of " + name + " drawn as far as the geometry budget allows");
    lines.insert(lines.end(), r.notes.begin(), r.notes.end());
    return lines;
}

bool History::drawsOwnData(int shape) const
{
    const auto known = m_shapes.find(shape);
    return known != m_shapes.end() && known->second && known->second->ownData;
}

// What a shape renders, as against what it passes on: a mesh showing its
// smooth mesh preview renders smoothed, at a lower level where its own
// level would take more than half of the geometry budget.
History::ResultPtr History::withSmoothPreview(int shape, ResultPtr result)
{
    const SceneNode &n = m_driven.node(shape);
    const int wanted = renderSmoothLevel(n);
    if (!result || wanted == 0 || !result->value.mesh)
        return result;
    const PolyMesh &cage = *result->value.mesh;
    auto smoothed = std::make_shared<Result>(*result);
    smoothed->ownData = false;
    const int level = smoothLevelWithin(cage, wanted, Budget::MaxGeometryBytes / 2);
    const std::string &name = m_graph.scene.nodes[size_t(shape)].name;
    if (level < wanted)
        smoothed->notes.push_back("smooth mesh preview of " + name + " drawn at level " + std::to_string(level)
                                  + " of " + std::to_string(wanted) + " within the geometry budget");
    const uint64_t bytes = level > 0 ? smoothedMeshBytes(cage, level) : 0;
    if (level == 0 || !m_charge(n, bytes))
        return smoothed;
    auto mesh = std::make_shared<PolyMesh>();
    std::string why;
    if (!smoothPreview(n, cage, level, mesh.get(), &why)) {
        m_refund(bytes);
        smoothed->notes.push_back("smooth mesh preview of " + name + " not drawn (" + why + ")");
        return smoothed;
    }
    smoothed->value.mesh = mesh;
    smoothed->charged += bytes;
    return smoothed;
}

History::ResultPtr History::output(int node, unsigned outputIndex, int depth)
{
    const std::pair<int, unsigned> key{node, outputIndex};
    ResultPtr result;
    const auto cached = m_cache.find(key);
    if (cached != m_cache.end()) {
        result = cached->second;
    } else {
        if (depth > MaxChainDepth || !m_evaluating.insert(node).second)
            return nullptr;
        result = evaluate(node, outputIndex, depth);
        m_evaluating.erase(node);
        m_cache[key] = result;
    }
    release(node, outputIndex);
    return result;
}

// A result read by all its connections is dropped, and its bytes given
// back: a long chain holds a step or two at a time, not all of them.
void History::release(int node, unsigned outputIndex)
{
    const std::pair<int, unsigned> key{node, outputIndex};
    const auto uses = m_uses->find(key);
    if (uses == m_uses->end() || ++m_reads[key] < uses->second)
        return;
    const auto cached = m_cache.find(key);
    if (cached == m_cache.end())
        return;
    if (cached->second)
        m_refund(cached->second->charged);
    m_cache.erase(cached);
}

History::ResultPtr History::evaluate(int node, unsigned outputIndex, int depth)
{
    const SceneNode &n = m_driven.node(node);
    if (shapeInputPlug(n.type))
        return evaluateShape(node, depth);
    if (const Operation *op = findOperation(n.type))
        return evaluateOperation(node, *op, outputIndex, depth);
    return passThrough(node, depth);
}

History::ResultPtr History::upstream(const SceneLink &link, int depth)
{
    return output(link.source, outputIndexOf(link.connection->sourceAttribute), depth + 1);
}

std::vector<const SceneLink *> History::inputLinks(int node, const std::string &pattern) const
{
    return linksInto(m_graph, node, pattern);
}

std::vector<const SceneLink *> History::targetLinks(int node, const char *leaf) const
{
    return linksEndingIn(m_graph, node, leaf);
}

History::ResultPtr History::evaluateShape(int node, int depth)
{
    const SceneNode &n = m_driven.node(node);
    const SceneNode &stored = m_graph.scene.nodes[size_t(node)];
    auto result = std::make_shared<Result>();
    const std::vector<const SceneLink *> in = inputLinks(node, shapeInputPlug(n.type));
    if (!in.empty()) {
        ResultPtr input = upstream(*in.front(), depth);
        if (!input)
            return nullptr;
        *result = *input;
        result->charged = 0;
        if (!input->value.empty())
            result->value = shapeValue(stored, &input->value);
        return result;
    }
    // Copies of a referenced file share their data: it is built and
    // charged once, and that one result kept for all of them.
    const void *data = stored.mesh ? static_cast<const void *>(stored.mesh.get())
                                   : static_cast<const void *>(stored.nurbs.get());
    const bool shared = stored.mesh ? stored.mesh.use_count() > 1 : stored.nurbs && stored.nurbs.use_count() > 1;
    if (shared) {
        const auto known = m_sharedData.find(data);
        if (known != m_sharedData.end()) {
            result->value = known->second;
            return result;
        }
    }
    if (!m_charge(n, shapeDataBytes(stored))) {
        result->cut = true;
        return result;
    }
    result->value = shapeValue(stored, nullptr, m_threads);
    if (shared)
        m_sharedData.emplace(data, result->value); // charged for as long as it is kept, to the end
    else
        result->charged = shapeDataBytes(stored);
    result->ownData = !shared && stored.mesh && result->value.mesh;
    return result;
}

History::ResultPtr History::evaluateOperation(int node, const Operation &op, unsigned outputIndex, int depth)
{
    const SceneNode &n = m_driven.node(node);
    OperationInput in(n);
    in.angleScale = m_angleScale;
    in.outputIndex = outputIndex;
    auto result = std::make_shared<Result>();
    std::vector<const SceneLink *> links;
    if (*op.inputPlug)
        links = inputLinks(node, op.inputPlug);
    std::vector<ResultPtr> inputs;
    const auto noteUpstream = [&result](const Result &r) {
        result->passed.insert(r.passed.begin(), r.passed.end());
        result->atRest.insert(r.atRest.begin(), r.atRest.end());
        result->failed.insert(r.failed.begin(), r.failed.end());
        result->cut |= r.cut;
    };
    for (const SceneLink *link : links) {
        ResultPtr r = upstream(*link, depth);
        inputs.push_back(r);
        in.inputs.push_back(r ? r->value : ShapeValue{});
        unsigned index = 0;
        matchesPlug(link->connection->destinationAttribute, std::string(op.inputPlug), &index);
        in.inputIndices.push_back(index);
        if (r)
            noteUpstream(*r);
    }
    if (*op.targetPlug) {
        for (const SceneLink *link : targetLinks(node, op.targetPlug)) {
            ResultPtr r = upstream(*link, depth);
            if (!r)
                continue;
            inputs.push_back(r);
            in.targets.emplace_back(link->connection->destinationAttribute, r->value);
            noteUpstream(*r);
        }
    }
    if (*op.matrixPlug) {
        const std::string pattern = op.matrixPlug;
        const size_t brackets = pattern.find("[]");
        for (size_t i = 0; i < std::max<size_t>(links.size(), 1); ++i) {
            std::string plug = pattern;
            if (brackets != std::string::npos) {
                unsigned index = 0;
                if (i < links.size())
                    matchesPlug(links[i]->connection->destinationAttribute, std::string(op.inputPlug), &index);
                plug = pattern.substr(0, brackets) + '[' + std::to_string(index) + ']' + pattern.substr(brackets + 2);
            }
            Mat4 m;
            if (!m_matrixOf(node, plug, &m))
                m = Mat4();
            in.inputMatrices.push_back(m);
            if (brackets == std::string::npos)
                break;
        }
    }
    in.hasMeshMatrix = m_matrixOf(node, "mp", &in.meshMatrix);
    if (op.kind == OperationKind::AtRest)
        result->atRest.insert(n.type);
    const uint64_t bytes = op.size(in);
    if (!m_charge(n, bytes)) {
        result->cut = true;
        result->value = in.inputs.empty() ? ShapeValue{} : in.inputs.front();
        return result;
    }
    std::string why;
    ShapeValue value;
    if (!op.apply(in, &value, &why)) {
        m_refund(bytes);
        result->failed.emplace(n.type, why);
        result->value = in.inputs.empty() ? ShapeValue{} : in.inputs.front();
        return result;
    }
    if (value.mesh && !value.mesh->isConsistent()) {
        m_refund(bytes);
        result->failed.emplace(n.type, "its result did not hold together");
        result->value = in.inputs.empty() ? ShapeValue{} : in.inputs.front();
        return result;
    }
    result->value = std::move(value);
    result->charged = bytes;
    return result;
}

History::ResultPtr History::passThrough(int node, int depth)
{
    const SceneNode &n = m_driven.node(node);
    for (const char *plug : PassThroughInputs) {
        for (const std::string &pattern : passThroughPatterns(plug)) {
            for (const SceneLink *link : inputLinks(node, pattern)) {
                ResultPtr r = upstream(*link, depth);
                if (!r || r->value.empty())
                    continue;
                auto result = std::make_shared<Result>(*r);
                result->charged = 0;
                result->passed.insert(n.type);
                return result;
            }
        }
    }
    return nullptr;
}

} // namespace MayaPreview
