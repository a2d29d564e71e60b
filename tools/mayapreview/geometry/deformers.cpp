// Deformers. Those whose whole effect the file holds are evaluated: a
// tweak's offsets and a blendShape's targets. The rest (skinCluster,
// cluster, lattice and the like) need joints, handles or lattices posed at
// the frame, and are drawn at their bind pose: a skinned mesh at rest is
// the mesh it was bound to.
//
// A deformer deforms each of its geometries on its own: output .og[k] is
// input .ip[k].ig moved by the data kept under index k (.vl[k], .it[k]).
#include "mayapreview/geometry/operationfamilies.h"

#include "mayapreview/geometry/components.h"
#include "mayapreview/scene/nodevalues.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>
#include <utility>

namespace MayaPreview
{

namespace
{

// The geometry output .og[k] deforms: .ip[k].ig, else the first input.
const ShapeValue *deformedInput(const OperationInput &in)
{
    for (size_t i = 0; i < in.inputs.size() && i < in.inputIndices.size(); ++i) {
        if (in.inputIndices[i] == in.outputIndex)
            return &in.inputs[i];
    }
    return in.inputs.empty() ? nullptr : &in.inputs.front();
}

const PolyMesh *deformedMesh(const OperationInput &in, std::string *why)
{
    const ShapeValue *input = deformedInput(in);
    if (!input || !input->mesh) {
        *why = input && !input->empty() ? "only meshes are deformed" : "no input mesh";
        return nullptr;
    }
    return input->mesh.get();
}

// A deformer drawn at its bind pose: the geometry it deforms, unchanged.
bool passDeformedInput(const OperationInput &in, ShapeValue *out, std::string *why)
{
    const ShapeValue *input = deformedInput(in);
    if (!input || input->empty()) {
        *why = "no input geometry";
        return false;
    }
    *out = *input;
    return true;
}

uint64_t sizeOfDeformedMesh(const OperationInput &in)
{
    const ShapeValue *input = deformedInput(in);
    return input && input->mesh ? input->mesh->bytes() : 0;
}

// The envelope scales every offset; Maya's default is 1.
double envelopeOf(const OperationInput &in)
{
    return scalar(in.node, "en", 1.0);
}

void addOffset(PolyMesh *mesh, uint64_t v, const Vec3 &offset)
{
    if (v < mesh->vertexCount() && std::isfinite(offset.x) && std::isfinite(offset.y) && std::isfinite(offset.z))
        mesh->setPoint(size_t(v), mesh->point(size_t(v)) + offset);
}

// Offsets of a multi attribute, three numbers per vertex from the index
// each value starts at ("vl[0].vt[0:7]" holds vertices 0 to 7).
void addArrayOffsets(const OperationInput &in, const std::string &name, double scale, PolyMesh *mesh)
{
    for (const auto &value : arrayValues(in.node, name)) {
        const std::vector<double> &n = value.second->numbers;
        for (size_t i = 0; i + 2 < n.size(); i += 3) {
            const uint64_t v = uint64_t(value.first) + i / 3;
            if (v >= mesh->vertexCount())
                break;
            addOffset(mesh, v, Vec3{n[i], n[i + 1], n[i + 2]} * scale);
        }
    }
}

// tweak: the offsets Maya moves vertices by while a deformer sits on the
// mesh, in object space: .vl[k].vt[i] (float offsets, what meshes write)
// and .pl[k].cp[i] (double offsets), both relative to the input.
bool applyTweak(const OperationInput &in, ShapeValue *out, std::string *why)
{
    const PolyMesh *input = deformedMesh(in, why);
    if (!input)
        return false;
    if (scalar(in.node, "rtw", 1.0) == 0.0) {
        *why = "absolute tweaks are not evaluated";
        return false;
    }
    const double envelope = envelopeOf(in);
    auto mesh = std::make_shared<PolyMesh>(*input);
    const std::string k = std::to_string(in.outputIndex);
    addArrayOffsets(in, "vl[" + k + "].vt", envelope, mesh.get());
    addArrayOffsets(in, "pl[" + k + "].cp", envelope, mesh.get());
    out->mesh = mesh;
    return true;
}

// The weight of each target group, .w[t]; a value set over a range holds
// the weights of consecutive groups.
std::map<uint32_t, double> blendWeights(const SceneNode &node)
{
    std::map<uint32_t, double> weights;
    const uint32_t MaxTargets = 1u << 16;
    for (const auto &value : arrayValues(node, "w")) {
        const std::vector<double> &n = value.second->numbers;
        for (size_t i = 0; i < n.size() && uint64_t(value.first) + i < MaxTargets; ++i) {
            if (std::isfinite(n[i]))
                weights[uint32_t(value.first + i)] = n[i];
        }
    }
    return weights;
}

// Values of a multi attribute by the index each starts at, sorted: what
// arrayValues gives.
using ValueRuns = std::vector<std::pair<uint32_t, const AttributeValue *>>;

// Painted weights per vertex, .it[k].bw[v] for the whole deformer and
// .it[k].itg[t].tw[v] per target; 1 where unset. Kept as the values the
// file sets, so that many targets over a large mesh cost no more than
// those values.
class VertexWeights
{
public:
    VertexWeights() = default;
    // Where runs overlap, the one starting later wins.
    explicit VertexWeights(const ValueRuns &runs)
    {
        for (const auto &run : runs) {
            const std::vector<double> &n = run.second->numbers;
            for (size_t i = 0; i < n.size() && uint64_t(run.first) + i <= UINT32_MAX; ++i) {
                if (std::isfinite(n[i]))
                    m_weights.emplace_back(uint32_t(run.first + i), n[i]);
            }
        }
        std::stable_sort(m_weights.begin(), m_weights.end(),
                         [](const auto &a, const auto &b) { return a.first < b.first; });
    }
    double operator[](size_t v) const
    {
        const auto it = std::upper_bound(m_weights.begin(), m_weights.end(), v,
                                         [](size_t index, const auto &w) { return index < w.first; });
        return it != m_weights.begin() && std::prev(it)->first == v ? std::prev(it)->second : 1.0;
    }

private:
    std::vector<std::pair<uint32_t, double>> m_weights; // by vertex
};

// The painted weights of every target of geometry k, .it[k].itg[t].tw,
// gathered in one pass over the node's values.
std::map<uint32_t, VertexWeights> targetWeightsOf(const SceneNode &node, const std::string &k)
{
    const std::string prefix = "it[" + k + "].itg[";
    std::map<uint32_t, ValueRuns> runs;
    for (const auto &entry : node.attributes) {
        const std::string &key = entry.first;
        if (key.compare(0, prefix.size(), prefix) != 0)
            continue;
        char *end = nullptr;
        const unsigned long long group = std::strtoull(key.c_str() + prefix.size(), &end, 10);
        if (!end || std::strncmp(end, "].tw[", 5) != 0 || group > UINT32_MAX)
            continue;
        char *close = nullptr;
        const unsigned long long first = std::strtoull(end + 5, &close, 10);
        if (!close || std::strcmp(close, "]") != 0 || first > UINT32_MAX)
            continue;
        runs[uint32_t(group)].emplace_back(uint32_t(first), &entry.second);
    }
    std::map<uint32_t, VertexWeights> out;
    for (auto &r : runs) {
        std::sort(r.second.begin(), r.second.end(),
                  [](const auto &a, const auto &b) { return a.first < b.first; });
        out.emplace(r.first, VertexWeights(r.second));
    }
    return out;
}

// How much of a target each vertex takes: the group's weight times the
// painted weights of the deformer and of the target.
struct TargetWeights {
    double weight;
    const VertexWeights &deformer;
    const VertexWeights &target;
    double at(size_t v) const { return weight * deformer[v] * target[v]; }
};

// A connected target mesh: its offset from the input at every vertex.
bool addLiveTarget(const PolyMesh &base, const PolyMesh &target, const TargetWeights &weights, PolyMesh *mesh,
                   std::string *why)
{
    if (target.vertexCount() != base.vertexCount()) {
        *why = "a target mesh has " + std::to_string(target.vertexCount()) + " vertices, the input "
            + std::to_string(base.vertexCount());
        return false;
    }
    for (size_t v = 0; v < base.vertexCount(); ++v)
        addOffset(mesh, v, (target.point(v) - base.point(v)) * weights.at(v));
    return true;
}

// The first `most` vertices a component list names, in ascending order,
// once each, below vertexCount: the work is that of the list and of the
// points it is for, not of the mesh, however many targets there are.
std::vector<uint32_t> listedVertices(const std::string &text, size_t vertexCount, size_t most)
{
    std::vector<std::pair<uint32_t, uint32_t>> ranges;
    for (const ComponentRange &r : parseComponentList(text)) {
        if (r.kind == ComponentKind::Vertex && r.first < vertexCount && r.first <= r.last)
            ranges.emplace_back(r.first, uint32_t(std::min<uint64_t>(r.last, vertexCount - 1)));
    }
    std::sort(ranges.begin(), ranges.end());
    std::vector<uint32_t> out;
    uint64_t next = 0; // the lowest vertex not yet taken
    for (const auto &range : ranges) {
        for (uint64_t v = std::max<uint64_t>(range.first, next); v <= range.second && out.size() < most; ++v)
            out.push_back(uint32_t(v));
        next = std::max<uint64_t>(next, uint64_t(range.second) + 1);
        if (out.size() >= most)
            break;
    }
    return out;
}

// A target kept in the file: .ipt holds the offsets (a pointArray: its
// count, then x y z w of each point) of the vertices .ict names, in
// ascending vertex order; without .ict, of vertices 0, 1, 2 ...
void addStoredTarget(const OperationInput &in, const std::string &item, const TargetWeights &weights, PolyMesh *mesh)
{
    const AttributeValue *points = in.node.attribute(item + ".ipt");
    if (!points || points->numbers.empty())
        return;
    const std::vector<double> &n = points->numbers;
    const double declared = n.front();
    const size_t count = std::isfinite(declared) && declared > 0.0
        ? size_t(std::min<double>(declared, double((n.size() - 1) / 4)))
        : 0;
    const std::string &components = componentText(in.node, item + ".ict");
    std::vector<uint32_t> vertices;
    if (!components.empty())
        vertices = listedVertices(components, mesh->vertexCount(), count);
    for (size_t i = 0; i < count; ++i) {
        const uint64_t v = components.empty() ? i : (i < vertices.size() ? vertices[i] : UINT64_MAX);
        if (v == UINT64_MAX)
            break;
        addOffset(mesh, v, Vec3{n[1 + i * 4], n[2 + i * 4], n[3 + i * 4]} * weights.at(size_t(v)));
    }
}

// The items of each target group of geometry k, by item index, as the
// node stores them (.ipt) or has them connected (.igt): one pass over its
// values and connections.
std::map<uint32_t, std::set<uint32_t>> targetItemsOf(const OperationInput &in, const std::string &k)
{
    const std::string prefix = "it[" + k + "].itg[";
    std::map<uint32_t, std::set<uint32_t>> items;
    const auto note = [&](const std::string &key, const char *leaf) {
        if (key.compare(0, prefix.size(), prefix) != 0)
            return;
        char *end = nullptr;
        const unsigned long long group = std::strtoull(key.c_str() + prefix.size(), &end, 10);
        if (!end || std::strncmp(end, "].iti[", 6) != 0 || group > UINT32_MAX)
            return;
        char *close = nullptr;
        const unsigned long long item = std::strtoull(end + 6, &close, 10);
        if (!close || close[0] != ']' || close[1] != '.' || std::strcmp(close + 2, leaf) != 0 || item > UINT32_MAX)
            return;
        items[uint32_t(group)].insert(uint32_t(item));
    };
    for (const auto &entry : in.node.attributes)
        note(entry.first, "ipt");
    for (const auto &target : in.targets)
        note(target.first, "igt");
    return items;
}

// The weight an item stands for: item index = 5000 + 1000 * weight.
double itemWeight(uint32_t item)
{
    return (double(item) - 5000.0) / 1000.0;
}

// How much of each item a group's weight takes. Items lie on a line from
// the input (weight 0) through each in-between to the full target (6000,
// weight 1); a weight between two takes of both in proportion, one beyond
// the last takes the last in proportion to its own weight.
std::vector<std::pair<uint32_t, double>> itemShares(const std::set<uint32_t> &items, double w)
{
    std::vector<std::pair<double, uint32_t>> side; // (weight, item) on w's side of 0, nearest 0 first
    for (uint32_t item : items) {
        const double iw = itemWeight(item);
        if ((w > 0.0 && iw > 0.0) || (w < 0.0 && iw < 0.0))
            side.emplace_back(std::abs(iw), item);
    }
    // Negative weights with no item below 0 scale the nearest item above.
    if (side.empty()) {
        for (uint32_t item : items) {
            const double iw = itemWeight(item);
            if (iw != 0.0 && (side.empty() || std::abs(iw) < std::abs(side.front().first)))
                side.assign(1, {iw, item});
        }
        if (side.empty())
            return {};
        return {{side.front().second, w / side.front().first}};
    }
    std::sort(side.begin(), side.end());
    const double a = std::abs(w);
    double below = 0.0;
    for (size_t i = 0; i < side.size(); ++i) {
        const double at = side[i].first;
        if (a <= at) {
            const double f = (a - below) / (at - below);
            std::vector<std::pair<uint32_t, double>> shares{{side[i].second, f}};
            if (i > 0)
                shares.emplace_back(side[i - 1].second, 1.0 - f);
            return shares;
        }
        below = at;
    }
    return {{side.back().second, a / side.back().first}};
}

// blendShape: the input plus each target group's offsets times its weight
// .w[t] and the painted weights, all times the envelope. A group's items
// (.iti[n]) are its full target (6000) and in-between ones, blended by
// itemShares. A connected target mesh (.igt) stands for the offsets Maya
// would work out from it; else the offsets stored with the node (.ipt,
// .ict) are used.
bool applyBlendShape(const OperationInput &in, ShapeValue *out, std::string *why)
{
    const PolyMesh *input = deformedMesh(in, why);
    if (!input)
        return false;
    const double envelope = envelopeOf(in);
    auto mesh = std::make_shared<PolyMesh>(*input);
    const std::string k = std::to_string(in.outputIndex);
    const VertexWeights deformerWeights(arrayValues(in.node, "it[" + k + "].bw"));
    const std::map<uint32_t, VertexWeights> painted = targetWeightsOf(in.node, k);
    const std::map<uint32_t, std::set<uint32_t>> items = targetItemsOf(in, k);
    const VertexWeights unpainted;
    std::unordered_map<std::string, const ShapeValue *> connected;
    for (const auto &target : in.targets)
        connected.emplace(target.first, &target.second);
    for (const auto &entry : blendWeights(in.node)) {
        const auto groupItems = items.find(entry.first);
        if (entry.second == 0.0 || envelope == 0.0 || groupItems == items.end())
            continue;
        const auto targetWeights = painted.find(entry.first);
        const VertexWeights &targetPainted = targetWeights == painted.end() ? unpainted : targetWeights->second;
        for (const auto &share : itemShares(groupItems->second, entry.second)) {
            const TargetWeights weights{share.second * envelope, deformerWeights, targetPainted};
            const std::string item = "it[" + k + "].itg[" + std::to_string(entry.first) + "].iti["
                + std::to_string(share.first) + "]";
            const auto live = connected.find(item + ".igt");
            if (live == connected.end()) {
                addStoredTarget(in, item, weights, mesh.get());
                continue;
            }
            if (!live->second->mesh) {
                *why = "a target is not a mesh";
                return false;
            }
            if (!addLiveTarget(*input, *live->second->mesh, weights, mesh.get(), why))
                return false;
        }
    }
    out->mesh = mesh;
    return true;
}

} // namespace

void addDeformerOperations(std::vector<Operation> &table)
{
    table.push_back({"tweak", "ip[].ig", "", applyTweak, sizeOfDeformedMesh});
    Operation blendShape{"blendShape", "ip[].ig", "", applyBlendShape, sizeOfDeformedMesh};
    blendShape.targetPlug = "igt";
    table.push_back(blendShape);
    for (const char *type : {"skinCluster", "cluster", "ffd", "wire", "nonLinear", "sculpt", "wrap", "softMod",
                             "deltaMush", "jiggle", "shrinkWrap", "proximityWrap", "textureDeformer", "morph",
                             "tension", "solidify", "jointCluster", "wrinkle"})
        table.push_back({type, "ip[].ig", "", passDeformedInput, sizeOfDeformedMesh, OperationKind::AtRest});
}

} // namespace MayaPreview
