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

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>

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

// Painted weights per vertex, .it[k].bw[v] for the whole deformer and
// .it[k].itg[t].tw[v] per target; 1 where unset.
class VertexWeights
{
public:
    VertexWeights(const SceneNode &node, const std::string &name, size_t vertexCount)
    {
        for (const auto &value : arrayValues(node, name)) {
            const std::vector<double> &n = value.second->numbers;
            for (size_t i = 0; i < n.size() && uint64_t(value.first) + i < vertexCount; ++i) {
                if (m_weights.empty())
                    m_weights.assign(vertexCount, 1.0);
                if (std::isfinite(n[i]))
                    m_weights[size_t(value.first) + i] = n[i];
            }
        }
    }
    double operator[](size_t v) const { return v < m_weights.size() ? m_weights[v] : 1.0; }

private:
    std::vector<double> m_weights; // empty: all 1
};

const ShapeValue *connectedTarget(const OperationInput &in, const std::string &attribute)
{
    for (const auto &target : in.targets) {
        if (target.first == attribute)
            return &target.second;
    }
    return nullptr;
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
        vertices = selectComponents(components, *mesh).vertices;
    for (size_t i = 0; i < count; ++i) {
        const uint64_t v = components.empty() ? i : (i < vertices.size() ? vertices[i] : UINT64_MAX);
        if (v == UINT64_MAX)
            break;
        addOffset(mesh, v, Vec3{n[1 + i * 4], n[2 + i * 4], n[3 + i * 4]} * weights.at(size_t(v)));
    }
}

// blendShape: the input plus each target group's offsets times its weight
// .w[t] and the painted weights, all times the envelope. Of a group's items, the full-weight one,
// .iti[6000] (item index = 5000 + 1000 * weight), is the target; in-between
// targets are not blended. A connected target mesh (.igt) stands for the
// offsets Maya would work out from it; else the offsets stored with the
// node (.ipt, .ict) are used.
bool applyBlendShape(const OperationInput &in, ShapeValue *out, std::string *why)
{
    const PolyMesh *input = deformedMesh(in, why);
    if (!input)
        return false;
    const double envelope = envelopeOf(in);
    auto mesh = std::make_shared<PolyMesh>(*input);
    const std::string k = std::to_string(in.outputIndex);
    const VertexWeights deformerWeights(in.node, "it[" + k + "].bw", input->vertexCount());
    for (const auto &entry : blendWeights(in.node)) {
        const double weight = entry.second * envelope;
        if (weight == 0.0)
            continue;
        const std::string group = "it[" + k + "].itg[" + std::to_string(entry.first) + "]";
        const VertexWeights targetWeights(in.node, group + ".tw", input->vertexCount());
        const TargetWeights weights{weight, deformerWeights, targetWeights};
        const std::string item = group + ".iti[6000]";
        if (const ShapeValue *target = connectedTarget(in, item + ".igt")) {
            if (!target->mesh) {
                *why = "a target is not a mesh";
                return false;
            }
            if (!addLiveTarget(*input, *target->mesh, weights, mesh.get(), why))
                return false;
            continue;
        }
        addStoredTarget(in, item, weights, mesh.get());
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
