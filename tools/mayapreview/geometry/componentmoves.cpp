// Steps that move components without changing what the mesh holds:
// polyMoveVertex, polyMoveEdge, polyMoveFace and polyAverageVertex. The
// numbering stays as it was.
#include "mayapreview/geometry/operationfamilies.h"

#include "mayapreview/geometry/components.h"
#include "mayapreview/scene/nodevalues.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace MayaPreview
{

namespace
{

enum class MovedKind { Vertices, Edges, Faces };

// The vertices a step moves: those of the selected components of its kind
// (.ics; every one when unset).
std::vector<char> movedVertices(const PolyMesh &m, const ComponentSelection &s, MovedKind kind)
{
    std::vector<char> moved(m.vertexCount(), 0);
    if (kind == MovedKind::Vertices) {
        for (uint32_t v : s.vertices)
            moved[v] = 1;
    } else if (kind == MovedKind::Edges) {
        for (uint32_t e : s.edges) {
            moved[m.edges[size_t(e) * 2]] = 1;
            moved[m.edges[size_t(e) * 2 + 1]] = 1;
        }
    } else {
        for (uint32_t f : s.faces) {
            for (uint32_t k = m.faceBegin(f); k < m.faceEnd(f); ++k)
                moved[m.faceVertices[k]] = 1;
        }
    }
    return moved;
}

bool finite(const Vec3 &v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

bool storable(const Vec3 &v)
{
    const double most = std::numeric_limits<float>::max();
    return std::abs(v.x) <= most && std::abs(v.y) <= most && std::abs(v.z) <= most;
}

// The move a polyMove step makes, in the space of its pivot: scale, then
// rotation (X, Y, Z in turn), about .pvt, then translation.
Mat4 moveMatrix(const OperationInput &in)
{
    const Vec3 t = triple(in.node, "t", {0, 0, 0});
    const Vec3 r = triple(in.node, "r", {0, 0, 0}) * in.angleScale;
    const Vec3 s = triple(in.node, "s", {1, 1, 1});
    static const char *const pivotParts[3] = {"pvx", "pvy", "pvz"};
    const Vec3 pivot = triple(in.node, "pvt", {0, 0, 0}, pivotParts);
    if (!finite(t) || !finite(r) || !finite(s) || !finite(pivot))
        return Mat4();
    return Mat4::translation(pivot * -1.0) * Mat4::scaling(s) * Mat4::rotationX(r.x) * Mat4::rotationY(r.y)
        * Mat4::rotationZ(r.z) * Mat4::translation(pivot + t);
}

// The direction local translation Z moves each vertex along: for faces
// the mean normal of the selected faces, the same for all; for vertices
// and edges each vertex's own normal, the mean of its faces'.
std::vector<Vec3> localNormals(const PolyMesh &m, const ComponentSelection &s, const std::vector<char> &moved,
                               MovedKind kind)
{
    std::vector<Vec3> out(m.vertexCount());
    if (kind == MovedKind::Faces) {
        Vec3 sum;
        for (uint32_t f : s.faces)
            sum = sum + m.faceNormal(f);
        std::fill(out.begin(), out.end(), length(sum) > 0.0 ? normalized(sum) : Vec3{0, 0, 0});
        return out;
    }
    for (size_t f = 0; f < m.faceCount(); ++f) {
        const Vec3 n = m.faceNormal(f);
        const double l = length(n);
        if (!(l > 0.0))
            continue;
        for (uint32_t k = m.faceBegin(f); k < m.faceEnd(f); ++k) {
            if (moved[m.faceVertices[k]])
                out[m.faceVertices[k]] = out[m.faceVertices[k]] + n * (1.0 / l);
        }
    }
    for (Vec3 &n : out)
        n = length(n) > 0.0 ? normalized(n) : Vec3{0, 0, 0};
    return out;
}

bool applyMove(const OperationInput &in, ShapeValue *out, std::string *why, MovedKind kind)
{
    if (in.inputs.empty() || !in.inputs.front().mesh) {
        *why = "no input mesh";
        return false;
    }
    const PolyMesh &input = *in.inputs.front().mesh;
    const std::string &text = componentText(in.node, "ics");
    const ComponentSelection selected = selectComponents(text.empty() ? "vtx[*] e[*] f[*]" : text, input);
    const std::vector<char> moved = movedVertices(input, selected, kind);
    // .ws: the move is in world space, through the mesh's matrix.
    Mat4 world;
    if (!matrixValue(in.node, "mp", &world) && in.hasMeshMatrix)
        world = in.meshMatrix;
    const bool worldSpace = scalar(in.node, "ws", 0.0) != 0.0;
    Mat4 move = moveMatrix(in);
    if (worldSpace)
        move = world * move * world.inverted();
    const double along = scalar(in.node, "ltz", 0.0);
    const std::vector<Vec3> normals =
        std::isfinite(along) && along != 0.0 ? localNormals(input, selected, moved, kind) : std::vector<Vec3>();
    auto mesh = std::make_shared<PolyMesh>(input);
    for (size_t v = 0; v < mesh->vertexCount(); ++v) {
        if (!moved[v])
            continue;
        const Vec3 p = move.mapPoint(mesh->point(v)) + (normals.empty() ? Vec3{0, 0, 0} : normals[v] * along);
        // A vertex moved past what a float holds stays where it was.
        if (storable(p))
            mesh->setPoint(v, p);
    }
    out->mesh = mesh;
    return true;
}

bool applyPolyMoveVertex(const OperationInput &in, ShapeValue *out, std::string *why)
{
    return applyMove(in, out, why, MovedKind::Vertices);
}

bool applyPolyMoveEdge(const OperationInput &in, ShapeValue *out, std::string *why)
{
    return applyMove(in, out, why, MovedKind::Edges);
}

bool applyPolyMoveFace(const OperationInput &in, ShapeValue *out, std::string *why)
{
    return applyMove(in, out, why, MovedKind::Faces);
}

// polyAverageVertex: .i times (10 unless set, at most 1000), each
// selected vertex moves to the mean of its neighbours along edges, all
// at once from the positions of the pass before.
bool applyPolyAverageVertex(const OperationInput &in, ShapeValue *out, std::string *why)
{
    if (in.inputs.empty() || !in.inputs.front().mesh) {
        *why = "no input mesh";
        return false;
    }
    const PolyMesh &input = *in.inputs.front().mesh;
    const std::string &text = componentText(in.node, "ics");
    const ComponentSelection selected = selectComponents(text.empty() ? "vtx[*]" : text, input);
    const std::vector<char> moved = movedVertices(input, selected, MovedKind::Vertices);
    const int passes = int(std::clamp(scalar(in.node, "i", 10.0), 0.0, 1000.0));
    if (uint64_t(passes) * input.edgeCount() > (uint64_t(1) << 30)) {
        *why = "too many passes for the mesh";
        return false;
    }
    auto mesh = std::make_shared<PolyMesh>(input);
    std::vector<Vec3> sum(mesh->vertexCount());
    std::vector<uint32_t> count(mesh->vertexCount());
    for (int pass = 0; pass < passes; ++pass) {
        std::fill(sum.begin(), sum.end(), Vec3{0, 0, 0});
        std::fill(count.begin(), count.end(), 0u);
        for (size_t e = 0; e < mesh->edgeCount(); ++e) {
            const uint32_t a = mesh->edges[e * 2], b = mesh->edges[e * 2 + 1];
            sum[a] = sum[a] + mesh->point(b);
            sum[b] = sum[b] + mesh->point(a);
            ++count[a];
            ++count[b];
        }
        for (size_t v = 0; v < mesh->vertexCount(); ++v) {
            if (moved[v] && count[v])
                mesh->setPoint(v, sum[v] * (1.0 / count[v]));
        }
    }
    out->mesh = mesh;
    return true;
}

} // namespace

void addComponentMoveOperations(std::vector<Operation> &table)
{
    table.push_back({"polyMoveVertex", "ip", "", applyPolyMoveVertex, sizeOfFirstInput});
    table.push_back({"polyMoveEdge", "ip", "", applyPolyMoveEdge, sizeOfFirstInput});
    table.push_back({"polyMoveFace", "ip", "", applyPolyMoveFace, sizeOfFirstInput});
    table.push_back({"polyAverageVertex", "ip", "", applyPolyAverageVertex, sizeOfFirstInput});
}

} // namespace MayaPreview
