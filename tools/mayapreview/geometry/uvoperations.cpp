// Steps that give faces UVs or edit them: the planar, cylindrical,
// spherical and automatic projections, cutting, sewing, deleting, merging
// and moving UVs, flipping and normalising them, and UV tweaks.
//
// Numbering, as Maya numbers a mesh's vertices after a deletion: UVs that
// no face uses any more are dropped and those after them move down; UVs a
// step makes are appended after the ones kept: by a projection in the
// order of the face corners that first use them, by a cut in the order
// its own comment gives (checked on a 2x2 plane cut along its inner edges
// and tweaked through .uvtk by UV index). The projections' and merges'
// orders are not checked against a Maya file.
//
// Every step works on the UV set its .uvs names, else the mesh's current
// one; a projection into a set the mesh lacks creates it, with no UVs on
// faces it does not project.
#include "mayapreview/geometry/operationfamilies.h"

#include "mayapreview/geometry/components.h"
#include "mayapreview/geometry/meshedit.h"
#include "mayapreview/scene/nodevalues.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace MayaPreview
{

namespace
{

// Beyond this a UV count cannot be Maya's (its UV indices are 32-bit signed).
const size_t MaxUVs = size_t(INT32_MAX) / 4;
// UV pairs polyMergeUV compares at most.
const uint64_t MaxMergePairs = uint64_t(1) << 26;

struct UV {
    double u = 0.0, v = 0.0;
};

UV uvOf(const UVSet &set, int32_t i) { return {set.uvs[size_t(i) * 2], set.uvs[size_t(i) * 2 + 1]}; }

int32_t addUV(UVSet *set, const UV &uv)
{
    set->uvs.push_back(std::isfinite(uv.u) ? float(uv.u) : 0.0f);
    set->uvs.push_back(std::isfinite(uv.v) ? float(uv.v) : 0.0f);
    return int32_t(set->uvs.size() / 2 - 1);
}

// The set a step names in .uvs, else the current one; with create, a named
// set the mesh lacks is added (without UVs). Null with the reason when
// there is none.
UVSet *targetSet(const OperationInput &in, PolyMesh *mesh, bool create, std::string *why)
{
    const AttributeValue *named = in.node.attribute("uvs");
    if (named && named->isText && !named->text.empty()) {
        for (UVSet &set : mesh->uvSets) {
            if (set.name == named->text)
                return &set;
        }
        if (!create) {
            *why = "the mesh has no UV set of the name .uvs gives";
            return nullptr;
        }
        UVSet set;
        set.name = named->text;
        mesh->uvSets.push_back(std::move(set));
        return &mesh->uvSets.back();
    }
    if (mesh->uvSets.empty()) {
        if (!create) {
            *why = "the mesh has no UVs";
            return nullptr;
        }
        mesh->uvSets.push_back(UVSet{"map1", {}, {}});
        mesh->currentUVSet = 0;
    }
    const size_t current = size_t(std::max(0, mesh->currentUVSet));
    return &mesh->uvSets[current < mesh->uvSets.size() ? current : 0];
}

// Gives every corner an entry (-1) where the set has none yet.
void ensureCorners(UVSet *set, const PolyMesh &mesh)
{
    if (set->cornerUVs.size() != mesh.cornerCount())
        set->cornerUVs.assign(mesh.cornerCount(), -1);
}

// The first input copied for a step that edits the UVs of the set it
// names (or the current one), every corner given an entry in that set;
// null with the reason where there is no input or no set.
std::shared_ptr<PolyMesh> meshForUVEdit(const OperationInput &in, UVSet **set, std::string *why)
{
    const PolyMesh *input = firstMesh(in, why);
    if (!input)
        return nullptr;
    auto mesh = std::make_shared<PolyMesh>(*input);
    *set = targetSet(in, mesh.get(), false, why);
    if (!*set)
        return nullptr;
    ensureCorners(*set, *mesh);
    return mesh;
}


// Drops the UVs no corner uses, keeping the others in order.
void dropUnusedUVs(UVSet *set)
{
    const size_t count = set->uvs.size() / 2;
    std::vector<int32_t> newIndex(count, -1);
    for (int32_t uv : set->cornerUVs) {
        if (uv >= 0 && size_t(uv) < count)
            newIndex[size_t(uv)] = 0;
    }
    int32_t next = 0;
    std::vector<float> kept;
    kept.reserve(set->uvs.size());
    for (size_t i = 0; i < count; ++i) {
        if (newIndex[i] < 0)
            continue;
        newIndex[i] = next++;
        kept.push_back(set->uvs[i * 2]);
        kept.push_back(set->uvs[i * 2 + 1]);
    }
    set->uvs.swap(kept);
    for (int32_t &uv : set->cornerUVs)
        uv = (uv >= 0 && size_t(uv) < count) ? newIndex[size_t(uv)] : -1;
}

// Room for one new UV per corner in every set, and a new set.
uint64_t sizeOfUVStep(const OperationInput &in)
{
    if (in.inputs.empty() || !in.inputs.front().mesh)
        return 0;
    const PolyMesh &m = *in.inputs.front().mesh;
    return 2 * m.bytes() + uint64_t(m.cornerCount()) * 3 * (2 * sizeof(float) + sizeof(int32_t)) + 256;
}

// The faces a step names: .ics faces, the faces of its UVs, vertices and
// edges too; every face when the list is unset.
std::vector<uint32_t> facesOf(const OperationInput &in, const PolyMesh &mesh)
{
    return selectionOf(in, mesh).faces;
}

// ---------------------------------------------------------------------
// Projections. Maya projects in world space (the mesh's matrix when the
// step was made, .mp), through the projection's frame: centred on .pc and
// turned by .ro (X, then Y, then Z). A point's place in that frame gives
// (s, t) about 0 for the frame's centre; the piece of the map .is wide
// about .ic lands there:
//   (u, v) = ic + is * (s, t), turned by .ra about ic (a positive angle
//   turns the map counterclockwise on the model, so the UVs turn the
//   other way).
// Planar: (s, t) = (x / width, y / height) across the frame's XY plane
// (.ps, or .pw and .ph where set; 1 by 1 unless set).
// Cylindrical: round the frame's Y axis, angle 0 along +Z, growing towards
// +X: s = angle / sweep (.ps's first number, in degrees, or .phs; 180
// degrees unless set), t = y / height (.ps's second, or .ph; 1 unless set).
// Spherical: the same angle round Y, and the latitude above the XZ plane:
// t = latitude / vertical sweep (.ps's second number, or .pvs; 90
// degrees unless set).
// A planar projection from a camera (.per with .cam) is drawn as the
// orthographic one its centre, rotation and scale describe, which Maya
// fits to the same faces.
// Round projections put the seam behind (-Z); with .sc on (the default)
// a face across it has the corners beyond it moved a whole turn, so the
// face is mapped whole rather than across the map.
// The projected faces' old UVs are dropped; corners on one vertex share a
// new UV unless the seam correction moved one of them.
// ---------------------------------------------------------------------

enum class Projection { Planar, Cylindrical, Spherical };

struct ProjectionFrame {
    Projection kind = Projection::Planar;
    Mat4 toFrame;                // world to the frame
    Mat4 meshToWorld;
    double width = 1.0, height = 1.0;        // planar
    double sweep = Pi, verticalSweep = Pi / 2; // radians, round projections
    UV imageCentre{0.5, 0.5}, imageScale{1.0, 1.0};
    double imageAngle = 0.0;
    bool seamCorrect = true;
};

UV pairOf(const SceneNode &node, const char *key, const char *first, const char *second, UV fallback)
{
    if (const AttributeValue *a = node.attribute(key)) {
        if (!a->isText && a->numbers.size() >= 2 && std::isfinite(a->numbers[0]) && std::isfinite(a->numbers[1]))
            fallback = {a->numbers[0], a->numbers[1]};
    }
    return {scalar(node, first, fallback.u), scalar(node, second, fallback.v)};
}

// Where a projection works: in world space with .ws on (as Maya writes
// every projection), through the mesh's matrix when the step was made
// (.ix, else the mesh's .mp); in the mesh's own space otherwise.
Mat4 worldOf(const OperationInput &in)
{
    Mat4 m;
    if (scalar(in.node, "ws", 0.0) == 0.0)
        return m;
    if (!matrixValue(in.node, "ix", &m) && in.hasMeshMatrix)
        m = in.meshMatrix;
    return m;
}

bool projectionFrameOf(const OperationInput &in, Projection kind, ProjectionFrame *f, std::string *why)
{
    const SceneNode &n = in.node;
    f->kind = kind;
    const Vec3 centre = triple(n, "pc", {});
    const Vec3 rotate = triple(n, "ro", {}) * in.angleScale;
    bool invertible = true;
    f->toFrame = (eulerRotation(rotate, 0) * Mat4::translation(centre)).inverted(&invertible);
    f->meshToWorld = worldOf(in);
    f->imageCentre = pairOf(n, "ic", "icx", "icy", {0.5, 0.5});
    f->imageScale = pairOf(n, "is", "isu", "isv", {1.0, 1.0});
    f->imageAngle = scalar(n, "ra", 0.0) * in.angleScale;
    f->seamCorrect = scalar(n, "sc", 1.0) != 0.0;
    if (kind == Projection::Planar) {
        const UV scale = pairOf(n, "ps", "psu", "psv", {1.0, 1.0});
        f->width = scalar(n, "pw", scale.u);
        f->height = scalar(n, "ph", scale.v);
    } else {
        // Files keep the sweep and the height (or the vertical sweep) as
        // .ps, plain numbers: the sweeps in degrees whatever the file's
        // angle unit ("180 1.89" for a default sweep round a cylinder of
        // height 1.89). .phs and .pvs, where set, are angles.
        const AttributeValue *ps = n.attribute("ps");
        const bool hasScale = ps && !ps->isText && ps->numbers.size() >= 2 && std::isfinite(ps->numbers[0])
            && std::isfinite(ps->numbers[1]);
        const double degree = Pi / 180.0;
        f->sweep = hasScale ? ps->numbers[0] * degree : Pi;
        f->sweep = scalar(n, "phs", f->sweep / in.angleScale) * in.angleScale;
        if (kind == Projection::Cylindrical) {
            f->height = scalar(n, "ph", hasScale ? ps->numbers[1] : 1.0);
        } else {
            f->verticalSweep = hasScale ? ps->numbers[1] * degree : Pi / 2;
            f->verticalSweep = scalar(n, "pvs", f->verticalSweep / in.angleScale) * in.angleScale;
        }
    }
    const double extent[4] = {f->width, f->height, f->sweep, f->verticalSweep};
    for (double e : extent) {
        if (!std::isfinite(e) || std::fabs(e) < 1e-12) {
            *why = "a projection of no width, height or sweep";
            return false;
        }
    }
    if (!invertible) {
        *why = "the projection's frame cannot be inverted";
        return false;
    }
    return true;
}

// (s, t) of a point in the frame, before the image's centre and scale.
UV projectPoint(const ProjectionFrame &f, const Vec3 &objectPoint)
{
    const Vec3 p = f.toFrame.mapPoint(f.meshToWorld.mapPoint(objectPoint));
    switch (f.kind) {
    case Projection::Planar:
        return {p.x / f.width, p.y / f.height};
    case Projection::Cylindrical:
        return {std::atan2(p.x, p.z) / f.sweep, p.y / f.height};
    case Projection::Spherical:
        return {std::atan2(p.x, p.z) / f.sweep, std::atan2(p.y, std::hypot(p.x, p.z)) / f.verticalSweep};
    }
    return {};
}

UV placeOnImage(const ProjectionFrame &f, UV st)
{
    const double u = f.imageScale.u * st.u, v = f.imageScale.v * st.v;
    const double c = std::cos(-f.imageAngle), s = std::sin(-f.imageAngle);
    return {f.imageCentre.u + u * c - v * s, f.imageCentre.v + u * s + v * c};
}

// The (s, t) of each corner of a face; round projections move the corners
// beyond the seam a turn over (returned through turned).
void projectFace(const PolyMesh &m, size_t face, const ProjectionFrame &f, std::vector<UV> *st,
                 std::vector<char> *turned)
{
    st->clear();
    turned->clear();
    for (uint32_t k = m.faceBegin(face); k < m.faceEnd(face); ++k) {
        st->push_back(projectPoint(f, m.point(m.faceVertices[k])));
        turned->push_back(0);
    }
    if (f.kind == Projection::Planar || !f.seamCorrect)
        return;
    // A whole turn in s; a face spanning more than half of it crosses the
    // seam: its corners on the negative side go round once more.
    const double turn = std::fabs(2 * Pi / f.sweep);
    double lo = INFINITY, hi = -INFINITY;
    for (const UV &p : *st) {
        lo = std::min(lo, p.u);
        hi = std::max(hi, p.u);
    }
    if (!(hi - lo > turn / 2))
        return;
    for (size_t i = 0; i < st->size(); ++i) {
        if ((*st)[i].u < 0.0) {
            (*st)[i].u += turn;
            (*turned)[i] = 1;
        }
    }
}

bool projectFaces(const OperationInput &in, Projection kind, ShapeValue *out, std::string *why)
{
    const PolyMesh *input = firstMesh(in, why);
    if (!input)
        return false;
    ProjectionFrame frame;
    if (!projectionFrameOf(in, kind, &frame, why))
        return false;
    auto mesh = std::make_shared<PolyMesh>(*input);
    const std::vector<uint32_t> faces = facesOf(in, *mesh);
    UVSet *set = targetSet(in, mesh.get(), true, why);
    if (!set)
        return false;
    ensureCorners(set, *mesh);
    for (uint32_t f : faces) {
        for (uint32_t k = mesh->faceBegin(f); k < mesh->faceEnd(f); ++k)
            set->cornerUVs[k] = -1;
    }
    dropUnusedUVs(set);
    if (set->uvs.size() / 2 + mesh->cornerCount() > MaxUVs) {
        *why = "too many UVs";
        return false;
    }
    // One new UV per vertex, a second where the seam turned a corner.
    std::unordered_map<uint64_t, int32_t> uvOfVertex;
    std::vector<UV> st;
    std::vector<char> turned;
    for (uint32_t f : faces) {
        projectFace(*mesh, f, frame, &st, &turned);
        for (uint32_t k = mesh->faceBegin(f), i = 0; k < mesh->faceEnd(f); ++k, ++i) {
            const uint64_t key = uint64_t(mesh->faceVertices[k]) << 1 | uint64_t(turned[i]);
            const auto found = uvOfVertex.find(key);
            if (found != uvOfVertex.end()) {
                set->cornerUVs[k] = found->second;
                continue;
            }
            const int32_t uv = addUV(set, placeOnImage(frame, st[i]));
            uvOfVertex.emplace(key, uv);
            set->cornerUVs[k] = uv;
        }
    }
    out->mesh = mesh;
    return true;
}

bool applyPlanarProjection(const OperationInput &in, ShapeValue *out, std::string *why)
{
    return projectFaces(in, Projection::Planar, out, why);
}

bool applyCylindricalProjection(const OperationInput &in, ShapeValue *out, std::string *why)
{
    return projectFaces(in, Projection::Cylindrical, out, why);
}

bool applySphericalProjection(const OperationInput &in, ShapeValue *out, std::string *why)
{
    return projectFaces(in, Projection::Spherical, out, why);
}

// polyProjection and polyProj, one node for every kind: its type (.t)
// 1 planar (the default), 2 spherical, 3 cylindrical, with the same
// attributes.
bool applyProjection(const OperationInput &in, ShapeValue *out, std::string *why)
{
    const int type = int(scalar(in.node, "t", scalar(in.node, "pt", 1.0)));
    const Projection kind = type == 2 ? Projection::Spherical : type == 3 ? Projection::Cylindrical
                                                                          : Projection::Planar;
    return projectFaces(in, kind, out, why);
}

// ---------------------------------------------------------------------
// polyAutoProj: each face goes to the plane of its frame (.t .r .s
// translate, rotate and scale the frame, or .pm where it is stored) its
// normal faces most, of six (±X ±Y ±Z; the other plane counts .p allows
// are drawn as six); the faces of one plane that share an edge make a
// shell, projected flat onto that plane. Maya then lays the shells out in
// 0..1; here, an approximation of its layout: the shells, largest first,
// in rows of a square of side one, all scaled alike and apart by the
// spacing .ps percent of the square (0.2 unless set).
// ---------------------------------------------------------------------

struct Shell {
    std::vector<uint32_t> faces;
    int axis = 0;   // 0..5: +X -X +Y -Y +Z -Z
    double minU = INFINITY, minV = INFINITY, maxU = -INFINITY, maxV = -INFINITY;
};

UV onPlane(int axis, const Vec3 &p)
{
    switch (axis) {
    case 0: return {-p.z, p.y};
    case 1: return {p.z, p.y};
    case 2: return {p.x, -p.z};
    case 3: return {p.x, p.z};
    case 4: return {p.x, p.y};
    default: return {-p.x, p.y};
    }
}

bool applyAutoProjection(const OperationInput &in, ShapeValue *out, std::string *why)
{
    const PolyMesh *input = firstMesh(in, why);
    if (!input)
        return false;
    auto mesh = std::make_shared<PolyMesh>(*input);
    PolyMesh &m = *mesh;
    Mat4 frame;
    if (!matrixValue(in.node, "pm", &frame)) {
        // Files write the rotation as .ro (its parts .rx .ry .rz); .r is read too.
        static const char *const rotateParts[3] = {"rx", "ry", "rz"};
        const Vec3 rotate = triple(in.node, "ro", triple(in.node, "r", {}, rotateParts), rotateParts);
        frame = Mat4::scaling(triple(in.node, "s", {1, 1, 1})) * eulerRotation(rotate * in.angleScale, 0)
            * Mat4::translation(triple(in.node, "t", {}));
    }
    bool invertible = true;
    const Mat4 toFrame = worldOf(in) * frame.inverted(&invertible);
    if (!invertible) {
        *why = "the projection's frame cannot be inverted";
        return false;
    }
    const std::vector<uint32_t> faces = facesOf(in, m);
    UVSet *set = targetSet(in, mesh.get(), true, why);
    if (!set)
        return false;
    ensureCorners(set, m);
    for (uint32_t f : faces) {
        for (uint32_t k = m.faceBegin(f); k < m.faceEnd(f); ++k)
            set->cornerUVs[k] = -1;
    }
    dropUnusedUVs(set);
    if (set->uvs.size() / 2 + m.cornerCount() > MaxUVs) {
        *why = "too many UVs";
        return false;
    }
    // The plane of each face.
    std::vector<int8_t> axisOf(m.faceCount(), -1);
    for (uint32_t f : faces) {
        const Vec3 n = toFrame.mapVector(m.faceNormal(f));
        const double c[3] = {n.x, n.y, n.z};
        int best = 4;
        double bestValue = -1.0;
        for (int a = 0; a < 3; ++a) {
            if (std::isfinite(c[a]) && std::fabs(c[a]) > bestValue) {
                bestValue = std::fabs(c[a]);
                best = a * 2 + (c[a] < 0 ? 1 : 0);
            }
        }
        axisOf[f] = int8_t(best);
    }
    // Shells: faces of one plane joined across their shared edges.
    const EdgeFaces around = edgeFaces(m);
    std::vector<uint32_t> parent(m.faceCount());
    for (size_t f = 0; f < parent.size(); ++f)
        parent[f] = uint32_t(f);
    for (uint32_t f : faces) {
        for (uint32_t k = m.faceBegin(f); k < m.faceEnd(f); ++k) {
            const uint32_t e = m.faceEdges[k];
            for (uint32_t a = around.offsets[e]; a < around.offsets[e + 1]; ++a) {
                const uint32_t g = around.faces[a];
                if (g != f && axisOf[g] == axisOf[f])
                    joinSets(parent, f, g);
            }
        }
    }
    std::vector<Shell> shells;
    std::unordered_map<uint32_t, size_t> shellOfRoot;
    for (uint32_t f : faces) {
        const auto found = shellOfRoot.emplace(findRoot(parent, f), shells.size());
        if (found.second) {
            shells.emplace_back();
            shells.back().axis = axisOf[f];
        }
        shells[found.first->second].faces.push_back(f);
    }
    // Each shell flat on its plane, its UVs shared on shared vertices.
    struct Corner {
        uint32_t corner;
        UV at;
    };
    std::vector<std::vector<Corner>> placed(shells.size());
    for (size_t s = 0; s < shells.size(); ++s) {
        Shell &shell = shells[s];
        for (uint32_t f : shell.faces) {
            for (uint32_t k = m.faceBegin(f); k < m.faceEnd(f); ++k) {
                UV p = onPlane(shell.axis, toFrame.mapPoint(m.point(m.faceVertices[k])));
                if (!std::isfinite(p.u) || !std::isfinite(p.v))
                    p = {};
                shell.minU = std::min(shell.minU, p.u);
                shell.maxU = std::max(shell.maxU, p.u);
                shell.minV = std::min(shell.minV, p.v);
                shell.maxV = std::max(shell.maxV, p.v);
                placed[s].push_back({k, p});
            }
        }
    }
    // Rows of shells, largest first, then scaled into the square.
    std::vector<size_t> order(shells.size());
    for (size_t s = 0; s < order.size(); ++s)
        order[s] = s;
    auto sizeOf = [&](size_t s) { return std::max(shells[s].maxU - shells[s].minU, shells[s].maxV - shells[s].minV); };
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return sizeOf(a) > sizeOf(b); });
    double total = 0.0;
    for (size_t s : order)
        total += (shells[s].maxU - shells[s].minU) * (shells[s].maxV - shells[s].minV);
    const double spacing = std::clamp(scalar(in.node, "ps", 0.2), 0.0, 50.0) / 100.0;
    const double rowWidth = std::max(std::sqrt(std::max(total, 0.0)) * 1.2, order.empty() ? 1.0 : sizeOf(order.front()));
    std::vector<UV> offset(shells.size());
    double x = 0.0, y = 0.0, rowHeight = 0.0, extent = 0.0;
    const double gap = spacing * std::max(rowWidth, 1e-12);
    for (size_t s : order) {
        const double w = shells[s].maxU - shells[s].minU, h = shells[s].maxV - shells[s].minV;
        if (x > 0.0 && x + w > rowWidth) {
            x = 0.0;
            y += rowHeight + gap;
            rowHeight = 0.0;
        }
        offset[s] = {x - shells[s].minU, y - shells[s].minV};
        x += w + gap;
        rowHeight = std::max(rowHeight, h);
        extent = std::max({extent, x - gap, y + rowHeight});
    }
    const double scale = extent > 1e-12 && std::isfinite(extent) ? 1.0 / extent : 1.0;
    for (size_t s = 0; s < shells.size(); ++s) {
        std::unordered_map<uint32_t, int32_t> uvOfVertex;
        for (const Corner &c : placed[s]) {
            const uint32_t v = m.faceVertices[c.corner];
            const auto found = uvOfVertex.find(v);
            if (found != uvOfVertex.end()) {
                set->cornerUVs[c.corner] = found->second;
                continue;
            }
            const int32_t uv = addUV(set, {(c.at.u + offset[s].u) * scale, (c.at.v + offset[s].v) * scale});
            uvOfVertex.emplace(v, uv);
            set->cornerUVs[c.corner] = uv;
        }
    }
    out->mesh = mesh;
    return true;
}

// ---------------------------------------------------------------------
// Cutting and sewing. Corners of one vertex are joined where they hold
// the same UV and their faces share an edge at that vertex that is not
// cut; each group of joined corners is one UV.
// Which group keeps a split UV's index, and the order of the copies:
// the cut edges are walked from the last to the first, each edge's second
// vertex before its first; a vertex met for the first time is split
// there. Round a vertex its faces are walked across the edge each leaves
// it by, from the face whose arriving edge is on the border (inside, from
// its first corner); the first group met keeps the UV and the others get
// copies, appended from the last group met back. (A 2x2 plane cut along
// its inner edges and tweaked by UV index lands each face in one UDIM
// tile only under this order: copies 9 to 15 are vertex 7 of face 2,
// vertex 4 of faces 1, 3 and 2, vertex 5 of face 3, 3 of face 0, 1 of
// face 1.)
// ---------------------------------------------------------------------

uint32_t previousCorner(const PolyMesh &m, uint32_t face, uint32_t k)
{
    return k == m.faceBegin(face) ? m.faceEnd(face) - 1 : k - 1;
}

// Of the faces along an edge (EdgeFaces' entries), the entry of the one
// across edge e from face f, or UINT32_MAX where e has no other face (or
// more than one: not a surface there).
uint32_t entryAcross(const EdgeFaces &around, uint32_t e, uint32_t f)
{
    if (around.offsets[e + 1] - around.offsets[e] != 2)
        return UINT32_MAX;
    const uint32_t a = around.offsets[e];
    return around.faces[a] == f ? a + 1 : a;
}

// The corner on vertex v of an entry's face, found from the corner that
// starts the entry's edge (v is one of the edge's ends): constant time
// however many corners the face has.
uint32_t cornerOfEntry(const PolyMesh &m, const EdgeFaces &around, uint32_t a, uint32_t v)
{
    const uint32_t k = around.corners[a], g = around.faces[a];
    if (m.faceVertices[k] == v)
        return k;
    const uint32_t next = k + 1 < m.faceEnd(g) ? k + 1 : m.faceBegin(g);
    return m.faceVertices[next] == v ? next : UINT32_MAX;
}

// The corners on each vertex, in corner order.
struct VertexCorners {
    std::vector<uint32_t> offsets;
    std::vector<uint32_t> corners;
};

VertexCorners vertexCorners(const PolyMesh &m)
{
    VertexCorners vc;
    vc.offsets.assign(m.vertexCount() + 1, 0);
    for (uint32_t v : m.faceVertices)
        ++vc.offsets[v + 1];
    for (size_t v = 0; v < m.vertexCount(); ++v)
        vc.offsets[v + 1] += vc.offsets[v];
    vc.corners.resize(m.cornerCount());
    std::vector<uint32_t> next(vc.offsets.begin(), vc.offsets.end() - 1);
    for (size_t k = 0; k < m.cornerCount(); ++k)
        vc.corners[next[m.faceVertices[k]]++] = uint32_t(k);
    return vc;
}

// The corners round vertex v in the walk described above; seen is a flag
// per corner of the mesh, left clear again.
std::vector<uint32_t> walkRound(const PolyMesh &m, const EdgeFaces &around, const std::vector<uint32_t> &faceOf,
                                const VertexCorners &vc, uint32_t v, std::vector<char> &seen)
{
    const uint32_t begin = vc.offsets[v], end = vc.offsets[v + 1];
    if (begin == end)
        return {};
    uint32_t start = vc.corners[begin];
    for (uint32_t i = begin; i < end; ++i) {
        const uint32_t k = vc.corners[i];
        const uint32_t arriving = m.faceEdges[previousCorner(m, faceOf[k], k)];
        if (entryAcross(around, arriving, faceOf[k]) == UINT32_MAX) {
            start = k;
            break;
        }
    }
    std::vector<uint32_t> walk;
    for (uint32_t k = start; k != UINT32_MAX && !seen[k];) {
        seen[k] = 1;
        walk.push_back(k);
        const uint32_t a = entryAcross(around, m.faceEdges[k], faceOf[k]);
        k = a == UINT32_MAX ? UINT32_MAX : cornerOfEntry(m, around, a, v);
    }
    // Corners the walk cannot reach (faces meeting only at the vertex).
    for (uint32_t i = begin; i < end; ++i) {
        if (!seen[vc.corners[i]])
            walk.push_back(vc.corners[i]);
    }
    for (uint32_t k : walk)
        seen[k] = 0;
    return walk;
}

// Splits the UVs of the cut edges' vertices that the uncut edges no
// longer join.
void splitUVsAlong(const PolyMesh &m, UVSet *set, const std::vector<uint32_t> &cutEdges)
{
    const std::vector<char> cut = maskOf(cutEdges, m.edgeCount());
    const EdgeFaces around = edgeFaces(m);
    const std::vector<uint32_t> faceOf = cornerFaces(m);
    const VertexCorners vc = vertexCorners(m);
    std::vector<uint32_t> parent(m.cornerCount());
    for (size_t k = 0; k < parent.size(); ++k)
        parent[k] = uint32_t(k);
    for (size_t k = 0; k < m.cornerCount(); ++k) {
        const uint32_t f = faceOf[k];
        const uint32_t v = m.faceVertices[k];
        const int32_t uv = set->cornerUVs[k];
        if (uv < 0)
            continue;
        // The corner's two edges: the one leaving it and the one arriving.
        for (uint32_t e : {m.faceEdges[k], m.faceEdges[previousCorner(m, f, uint32_t(k))]}) {
            if (cut[e])
                continue;
            for (uint32_t a = around.offsets[e]; a < around.offsets[e + 1]; ++a) {
                if (around.faces[a] == f)
                    continue;
                const uint32_t other = cornerOfEntry(m, around, a, v);
                if (other != UINT32_MAX && set->cornerUVs[other] == uv)
                    joinSets(parent, uint32_t(k), other);
            }
        }
    }
    std::vector<char> visited(m.vertexCount(), 0), seen(m.cornerCount(), 0);
    for (auto e = cutEdges.rbegin(); e != cutEdges.rend(); ++e) {
        for (uint32_t v : {m.edges[size_t(*e) * 2 + 1], m.edges[size_t(*e) * 2]}) {
            if (visited[v])
                continue;
            visited[v] = 1;
            // Groups round the vertex in walk order; the first of each UV keeps it.
            std::unordered_map<uint32_t, size_t> groupOfRoot;
            std::vector<int32_t> uvOfGroup;
            for (uint32_t k : walkRound(m, around, faceOf, vc, v, seen)) {
                if (set->cornerUVs[k] >= 0 && groupOfRoot.emplace(findRoot(parent, k), uvOfGroup.size()).second)
                    uvOfGroup.push_back(set->cornerUVs[k]);
            }
            std::unordered_map<int32_t, size_t> firstGroupOf;
            for (size_t g = 0; g < uvOfGroup.size(); ++g)
                firstGroupOf.emplace(uvOfGroup[g], g);
            std::vector<int32_t> newUV(uvOfGroup.size(), -1);
            for (size_t g = uvOfGroup.size(); g-- > 0;)
                newUV[g] = firstGroupOf[uvOfGroup[g]] == g ? uvOfGroup[g] : addUV(set, uvOf(*set, uvOfGroup[g]));
            for (uint32_t i = vc.offsets[v]; i < vc.offsets[v + 1]; ++i) {
                const uint32_t k = vc.corners[i];
                if (set->cornerUVs[k] >= 0)
                    set->cornerUVs[k] = newUV[groupOfRoot[findRoot(parent, k)]];
            }
        }
    }
}

// polyMapCut: the edges of .ics become borders of the map.
bool applyMapCut(const OperationInput &in, ShapeValue *out, std::string *why)
{
    UVSet *set = nullptr;
    const std::shared_ptr<PolyMesh> mesh = meshForUVEdit(in, &set, why);
    if (!mesh)
        return false;
    if (set->uvs.size() / 2 + mesh->cornerCount() > MaxUVs) {
        *why = "too many UVs";
        return false;
    }
    splitUVsAlong(*mesh, set, selectComponents(componentText(in.node, "ics"), *mesh).edges);
    out->mesh = mesh;
    return true;
}

// Joins UVs into one: each set of joined UVs takes its lowest index, at
// the mean of its members' places.
void mergeUVGroups(UVSet *set, std::vector<uint32_t> &parent)
{
    const size_t count = set->uvs.size() / 2;
    std::vector<double> sumU(count, 0.0), sumV(count, 0.0), members(count, 0.0);
    for (size_t i = 0; i < count; ++i) {
        const uint32_t r = findRoot(parent, uint32_t(i));
        sumU[r] += set->uvs[i * 2];
        sumV[r] += set->uvs[i * 2 + 1];
        members[r] += 1.0;
    }
    for (size_t i = 0; i < count; ++i) {
        if (members[i] > 1.0) {
            set->uvs[i * 2] = float(sumU[i] / members[i]);
            set->uvs[i * 2 + 1] = float(sumV[i] / members[i]);
        }
    }
    for (int32_t &uv : set->cornerUVs) {
        if (uv >= 0 && size_t(uv) < count)
            uv = int32_t(findRoot(parent, uint32_t(uv)));
    }
    dropUnusedUVs(set);
}

std::vector<uint32_t> identitySets(size_t count)
{
    std::vector<uint32_t> parent(count);
    for (size_t i = 0; i < count; ++i)
        parent[i] = uint32_t(i);
    return parent;
}

// polyMapSew: along each edge of .ics, the UVs its two faces hold at each
// of its ends become one, midway between (the edges must be map borders;
// others are left as they are).
bool applyMapSew(const OperationInput &in, ShapeValue *out, std::string *why)
{
    UVSet *set = nullptr;
    const std::shared_ptr<PolyMesh> mesh = meshForUVEdit(in, &set, why);
    if (!mesh)
        return false;
    const PolyMesh &m = *mesh;
    const EdgeFaces around = edgeFaces(m);
    std::vector<uint32_t> parent = identitySets(set->uvs.size() / 2);
    for (uint32_t e : selectComponents(componentText(in.node, "ics"), m).edges) {
        if (around.offsets[e + 1] - around.offsets[e] != 2)
            continue;
        for (uint32_t v : {m.edges[size_t(e) * 2], m.edges[size_t(e) * 2 + 1]}) {
            const uint32_t a = cornerOfEntry(m, around, around.offsets[e], v);
            const uint32_t b = cornerOfEntry(m, around, around.offsets[e] + 1, v);
            if (a == UINT32_MAX || b == UINT32_MAX)
                continue;
            const int32_t ua = set->cornerUVs[a], ub = set->cornerUVs[b];
            if (ua >= 0 && ub >= 0 && ua != ub)
                joinSets(parent, uint32_t(ua), uint32_t(ub));
        }
    }
    mergeUVGroups(set, parent);
    out->mesh = mesh;
    return true;
}

// The UVs a step names: .ics UVs (map[...]), and the UVs of its faces,
// vertices (every corner on them) and vertex-faces; all when unset.
std::vector<char> selectedUVs(const OperationInput &in, const PolyMesh &m, const UVSet &set)
{
    const size_t count = set.uvs.size() / 2;
    std::vector<char> mask(count, 0);
    const std::string &text = componentText(in.node, "ics");
    if (text.empty()) {
        mask.assign(count, 1);
        return mask;
    }
    const ComponentSelection s = selectComponents(text, m);
    auto mark = [&](uint32_t corner) {
        const int32_t uv = set.cornerUVs[corner];
        if (uv >= 0 && size_t(uv) < count)
            mask[size_t(uv)] = 1;
    };
    // map[] indices counted on this set (selectComponents counts them on
    // the first), the ranges merged first so that a list repeating them
    // costs the count once.
    std::vector<std::pair<uint32_t, uint32_t>> ranges;
    for (const ComponentRange &r : parseComponentList(text)) {
        if (r.kind == ComponentKind::UV)
            ranges.emplace_back(r.first, r.last);
    }
    std::sort(ranges.begin(), ranges.end());
    uint64_t next = 0;
    for (const auto &r : ranges) {
        if (count == 0)
            break;
        const uint64_t top = std::min<uint64_t>(r.second, count - 1);
        for (uint64_t i = std::max<uint64_t>(r.first, next); i <= top; ++i)
            mask[size_t(i)] = 1;
        next = std::max<uint64_t>(next, top + 1);
    }
    for (uint32_t f : s.faces) {
        for (uint32_t k = m.faceBegin(f); k < m.faceEnd(f); ++k)
            mark(k);
    }
    if (!s.vertices.empty() || !s.vertexFaces.empty()) {
        const std::vector<char> vertices = maskOf(s.vertices, m.vertexCount());
        for (size_t k = 0; k < m.cornerCount(); ++k) {
            if (vertices[m.faceVertices[k]])
                mark(uint32_t(k));
        }
        if (!s.vertexFaces.empty()) {
            std::unordered_map<uint64_t, uint32_t> cornerOf;
            const std::vector<uint32_t> faceOf = cornerFaces(m);
            for (size_t k = 0; k < m.cornerCount(); ++k)
                cornerOf.emplace(uint64_t(m.faceVertices[k]) << 32 | faceOf[k], uint32_t(k));
            for (const auto &vf : s.vertexFaces) {
                const auto found = cornerOf.find(uint64_t(vf.first) << 32 | vf.second);
                if (found != cornerOf.end())
                    mark(found->second);
            }
        }
    }
    return mask;
}

// polyMergeUV: of the UVs of .ics, those on one vertex no farther apart
// than .d (0 unless set) become one, at their mean.
bool applyMergeUV(const OperationInput &in, ShapeValue *out, std::string *why)
{
    UVSet *set = nullptr;
    const std::shared_ptr<PolyMesh> mesh = meshForUVEdit(in, &set, why);
    if (!mesh)
        return false;
    const PolyMesh &m = *mesh;
    const double distance = std::max(0.0, scalar(in.node, "d", 0.0));
    const std::vector<char> selected = selectedUVs(in, m, *set);
    std::vector<uint32_t> parent = identitySets(set->uvs.size() / 2);
    // Each vertex's UVs, pairwise: a vertex holds a UV per corner at most.
    std::unordered_map<uint32_t, std::vector<int32_t>> uvsOfVertex;
    for (size_t k = 0; k < m.cornerCount(); ++k) {
        const int32_t uv = set->cornerUVs[k];
        if (uv < 0 || !selected[size_t(uv)])
            continue;
        std::vector<int32_t> &list = uvsOfVertex[m.faceVertices[k]];
        if (std::find(list.begin(), list.end(), uv) == list.end())
            list.push_back(uv);
    }
    // Every pair of a vertex's UVs is compared: a hostile vertex with a
    // UV on each of a million corners is refused, not compared.
    uint64_t pairs = 0;
    for (const auto &entry : uvsOfVertex)
        pairs += uint64_t(entry.second.size()) * (entry.second.size() - 1) / 2;
    if (pairs > MaxMergePairs) {
        *why = "too many UVs on one vertex to merge";
        return false;
    }
    for (auto &entry : uvsOfVertex) {
        const std::vector<int32_t> &list = entry.second;
        for (size_t a = 0; a < list.size(); ++a) {
            for (size_t b = a + 1; b < list.size(); ++b) {
                const UV p = uvOf(*set, list[a]), q = uvOf(*set, list[b]);
                if (std::hypot(p.u - q.u, p.v - q.v) <= distance)
                    joinSets(parent, uint32_t(list[a]), uint32_t(list[b]));
            }
        }
    }
    mergeUVGroups(set, parent);
    out->mesh = mesh;
    return true;
}

// polyMapDel: the faces of .ics lose their UVs.
bool applyMapDel(const OperationInput &in, ShapeValue *out, std::string *why)
{
    UVSet *set = nullptr;
    const std::shared_ptr<PolyMesh> mesh = meshForUVEdit(in, &set, why);
    if (!mesh)
        return false;
    for (uint32_t f : facesOf(in, *mesh)) {
        for (uint32_t k = mesh->faceBegin(f); k < mesh->faceEnd(f); ++k)
            set->cornerUVs[k] = -1;
    }
    dropUnusedUVs(set);
    out->mesh = mesh;
    return true;
}

// ---------------------------------------------------------------------
// Moves of UVs in place: no UV is made or dropped.
// ---------------------------------------------------------------------

// The box of the selected UVs: lowest u, v then highest.
bool boxOf(const UVSet &set, const std::vector<char> &selected, double box[4])
{
    box[0] = box[1] = INFINITY;
    box[2] = box[3] = -INFINITY;
    for (size_t i = 0; i < selected.size(); ++i) {
        if (!selected[i])
            continue;
        box[0] = std::min<double>(box[0], set.uvs[i * 2]);
        box[1] = std::min<double>(box[1], set.uvs[i * 2 + 1]);
        box[2] = std::max<double>(box[2], set.uvs[i * 2]);
        box[3] = std::max<double>(box[3], set.uvs[i * 2 + 1]);
    }
    return box[0] <= box[2] && box[1] <= box[3];
}

template<typename Move>
bool moveSelectedUVs(const OperationInput &in, ShapeValue *out, std::string *why, Move &&move)
{
    UVSet *set = nullptr;
    const std::shared_ptr<PolyMesh> mesh = meshForUVEdit(in, &set, why);
    if (!mesh)
        return false;
    const std::vector<char> selected = selectedUVs(in, *mesh, *set);
    if (!move(set, selected, why))
        return false;
    for (float &c : set->uvs) {
        if (!std::isfinite(c))
            c = 0.0f;
    }
    out->mesh = mesh;
    return true;
}

// polyMoveUV: the UVs of .ics scaled (.s), turned (.ra, counterclockwise)
// about the pivot (.pvt), then moved by .t.
bool applyMoveUV(const OperationInput &in, ShapeValue *out, std::string *why)
{
    const SceneNode &n = in.node;
    const UV t = pairOf(n, "t", "tu", "tv", {});
    const UV s = pairOf(n, "s", "su", "sv", {1.0, 1.0});
    const UV pivot = pairOf(n, "pvt", "pvu", "pvv", {});
    const double angle = scalar(n, "ra", 0.0) * in.angleScale;
    const double c = std::cos(angle), sn = std::sin(angle);
    return moveSelectedUVs(in, out, why, [&](UVSet *set, const std::vector<char> &selected, std::string *) {
        for (size_t i = 0; i < selected.size(); ++i) {
            if (!selected[i])
                continue;
            const double du = (set->uvs[i * 2] - pivot.u) * s.u, dv = (set->uvs[i * 2 + 1] - pivot.v) * s.v;
            set->uvs[i * 2] = float(pivot.u + du * c - dv * sn + t.u);
            set->uvs[i * 2 + 1] = float(pivot.v + du * sn + dv * c + t.v);
        }
        return true;
    });
}

// polyFlipUV: .ft 0 mirrors u, 1 mirrors v; about .pu/.pv with .up on,
// else about the centre of the selection's box with .l on (the default),
// else about 0.5.
bool applyFlipUV(const OperationInput &in, ShapeValue *out, std::string *why)
{
    const SceneNode &n = in.node;
    const int axis = scalar(n, "ft", 0.0) != 0.0 ? 1 : 0;
    const bool usePivot = scalar(n, "up", 0.0) != 0.0, local = scalar(n, "l", 1.0) != 0.0;
    const double pivotGiven = scalar(n, axis == 0 ? "pu" : "pv", 0.5);
    return moveSelectedUVs(in, out, why, [&](UVSet *set, const std::vector<char> &selected, std::string *) {
        double box[4];
        if (!boxOf(*set, selected, box))
            return true;
        const double pivot = usePivot ? pivotGiven : local ? (box[axis] + box[axis + 2]) / 2 : 0.5;
        for (size_t i = 0; i < selected.size(); ++i) {
            if (selected[i])
                set->uvs[i * 2 + size_t(axis)] = float(2 * pivot - set->uvs[i * 2 + size_t(axis)]);
        }
        return true;
    });
}

// Scales the UVs of one group so that its box fills 0..1 (in u, v or
// both: .nd 0 both, 1 u, 2 v), keeping its proportions with .pa on (the
// default: the longer side fills it, the group sits at the origin).
void normalizeGroup(UVSet *set, const std::vector<size_t> &group, int direction, bool keepAspect)
{
    if (group.empty())
        return;
    double box[4] = {INFINITY, INFINITY, -INFINITY, -INFINITY};
    for (size_t i : group) {
        box[0] = std::min<double>(box[0], set->uvs[i * 2]);
        box[1] = std::min<double>(box[1], set->uvs[i * 2 + 1]);
        box[2] = std::max<double>(box[2], set->uvs[i * 2]);
        box[3] = std::max<double>(box[3], set->uvs[i * 2 + 1]);
    }
    double su = box[2] - box[0], sv = box[3] - box[1];
    if (keepAspect)
        su = sv = std::max(su, sv);
    for (size_t i : group) {
        if (direction != 2 && su > 1e-12)
            set->uvs[i * 2] = float((set->uvs[i * 2] - box[0]) / su);
        if (direction != 1 && sv > 1e-12)
            set->uvs[i * 2 + 1] = float((set->uvs[i * 2 + 1] - box[1]) / sv);
    }
}

// polyNormalizeUV: .nt 0 the selection's UVs together, 1 each face's on
// its own (a UV shared by two faces ends where the later face puts it).
bool applyNormalizeUV(const OperationInput &in, ShapeValue *out, std::string *why)
{
    const SceneNode &n = in.node;
    const bool each = scalar(n, "nt", 0.0) != 0.0;
    const bool keepAspect = scalar(n, "pa", 1.0) != 0.0;
    const int direction = std::clamp(int(scalar(n, "nd", 0.0)), 0, 2);
    const PolyMesh *input = firstMesh(in, why);
    if (!input)
        return false;
    const PolyMesh &m = *input;
    return moveSelectedUVs(in, out, why, [&](UVSet *set, const std::vector<char> &selected, std::string *) {
        if (!each) {
            std::vector<size_t> all;
            for (size_t i = 0; i < selected.size(); ++i) {
                if (selected[i])
                    all.push_back(i);
            }
            normalizeGroup(set, all, direction, keepAspect);
            return true;
        }
        std::vector<char> inFace(selected.size(), 0);
        std::vector<size_t> group;
        for (size_t f = 0; f < m.faceCount(); ++f) {
            group.clear();
            for (uint32_t k = m.faceBegin(f); k < m.faceEnd(f); ++k) {
                const int32_t uv = set->cornerUVs[k];
                if (uv >= 0 && selected[size_t(uv)] && !inFace[size_t(uv)]) {
                    inFace[size_t(uv)] = 1;
                    group.push_back(size_t(uv));
                }
            }
            normalizeGroup(set, group, direction, keepAspect);
            for (size_t uv : group)
                inFace[uv] = 0;
        }
        return true;
    });
}

// polyTweakUV: .uvtk[i] moves UV i by (u, v); a range holds the moves of
// its UVs in order.
bool applyTweakUV(const OperationInput &in, ShapeValue *out, std::string *why)
{
    const PolyMesh *input = firstMesh(in, why);
    if (!input)
        return false;
    auto mesh = std::make_shared<PolyMesh>(*input);
    UVSet *set = targetSet(in, mesh.get(), false, why);
    if (!set)
        return false;
    const size_t count = set->uvs.size() / 2;
    for (const auto &value : arrayValues(in.node, "uvtk")) {
        const std::vector<double> &d = value.second->numbers;
        for (size_t i = 0; i + 1 < d.size(); i += 2) {
            const uint64_t uv = uint64_t(value.first) + i / 2;
            if (uv >= count)
                break;
            if (std::isfinite(d[i]) && std::isfinite(d[i + 1])) {
                set->uvs[size_t(uv) * 2] = float(set->uvs[size_t(uv) * 2] + d[i]);
                set->uvs[size_t(uv) * 2 + 1] = float(set->uvs[size_t(uv) * 2 + 1] + d[i + 1]);
            }
        }
    }
    out->mesh = mesh;
    return true;
}

} // namespace

void addUVOperations(std::vector<Operation> &table)
{
    table.push_back({"polyPlanarProj", "ip", "", applyPlanarProjection, sizeOfUVStep});
    table.push_back({"polyCylProj", "ip", "", applyCylindricalProjection, sizeOfUVStep});
    table.push_back({"polySphProj", "ip", "", applySphericalProjection, sizeOfUVStep});
    table.push_back({"polyProjection", "ip", "", applyProjection, sizeOfUVStep});
    table.push_back({"polyProj", "ip", "", applyProjection, sizeOfUVStep});
    table.push_back({"polyAutoProj", "ip", "", applyAutoProjection, sizeOfUVStep});
    table.push_back({"polyMapCut", "ip", "", applyMapCut, sizeOfUVStep});
    table.push_back({"polyMapSew", "ip", "", applyMapSew, sizeOfUVStep});
    table.push_back({"polyMergeUV", "ip", "", applyMergeUV, sizeOfUVStep});
    table.push_back({"polyMapDel", "ip", "", applyMapDel, sizeOfUVStep});
    table.push_back({"polyMoveUV", "ip", "", applyMoveUV, sizeOfUVStep});
    table.push_back({"polyFlipUV", "ip", "", applyFlipUV, sizeOfUVStep});
    table.push_back({"polyNormalizeUV", "ip", "", applyNormalizeUV, sizeOfUVStep});
    table.push_back({"polyTweakUV", "ip", "", applyTweakUV, sizeOfUVStep});
}

} // namespace MayaPreview
