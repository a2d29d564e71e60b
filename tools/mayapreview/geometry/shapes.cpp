/*
 * Turns a shape node into the geometry it puts out, and sets how that geometry is smoothed for
 * rendering. shapeValue is the centre: without history it builds from the node's stored data, and
 * with history it lays the node's tweaks over the incoming result. Incoming geometry is shared and
 * const, so tweaks go on a copy, and an untweaked input is passed on as it is. For smoothing,
 * renderSmoothLevel reads the wanted level, smoothLevelWithin lowers it to fit a byte budget, and
 * smoothPreview refines the mesh.
 */
#include "mayapreview/geometry/shapes.h"

#include "mayapreview/geometry/inlinemesh.h"
#include "mayapreview/geometry/smoothmesh.h"
#include "mayapreview/scene/nodevalues.h"

#include <algorithm>

namespace MayaPreview
{

namespace
{

bool isNurbsShape(const std::string &type)
{
    return type == "nurbsCurve" || type == "nurbsSurface";
}

// A periodic curve's last degree CVs are its first again; Maya keeps the
// tweaks of the first ones only.
void wrapPeriodic(NurbsCurve *c)
{
    // With fewer than twice degree CVs the first and last runs would overlap. At degree 3 with 8
    // CVs, CVs 5, 6 and 7 take the values of 0, 1 and 2.
    if (c->form != NurbsForm::Periodic || c->cvs.size() < 2 * size_t(c->degree))
        return;
    const size_t n = c->cvs.size(), d = size_t(c->degree);
    for (size_t k = 0; k < d; ++k)
        c->cvs[n - d + k] = c->cvs[k];
}

// Lets tweaked compile for surfaces too; their CVs are left as the tweaks put them.
void wrapPeriodic(NurbsSurface *)
{
}

// A curve's or surface's tweaks (.cp, the CVs' moves from where history
// put them while .tw is on), in the order of the CVs.
template<typename Shape>
std::shared_ptr<const Shape> tweaked(const SceneNode &shape, const std::shared_ptr<const Shape> &in)
{
    if (!in || scalar(shape, "tw", 0.0) == 0.0)
        return in;
    const auto tweaks = arrayValues(shape, "cp");
    if (tweaks.empty())
        return in;
    auto out = std::make_shared<Shape>(*in);
    for (const auto &entry : tweaks) {
        const std::vector<double> &numbers = entry.second->numbers;
        // One entry can hold a run of moves: index 4 with six numbers moves CVs 4 and 5. An
        // incomplete last triple is ignored, and a run stops at the last CV.
        for (size_t k = 0; k + 2 < numbers.size(); k += 3) {
            const uint64_t cv = uint64_t(entry.first) + k / 3;
            if (cv >= out->cvs.size())
                break;
            out->cvs[size_t(cv)] = out->cvs[size_t(cv)] + Vec3{numbers[k], numbers[k + 1], numbers[k + 2]};
        }
    }
    // Must follow all the tweaks, so that the repeated CVs copy the moved positions.
    wrapPeriodic(out.get());
    return out;
}

ShapeValue storedNurbs(const SceneNode &shape)
{
    ShapeValue out;
    if (!shape.nurbs)
        return out;
    if (shape.type == "nurbsCurve" && !shape.nurbs->surface)
        out.curve = std::make_shared<NurbsCurve>(curveFromData(*shape.nurbs));
    else if (shape.type == "nurbsSurface" && shape.nurbs->surface)
        out.surface = std::make_shared<NurbsSurface>(surfaceFromData(*shape.nurbs));
    return out;
}

} // namespace

const char *shapeInputPlug(const std::string &type)
{
    if (type == "mesh")
        return "i";
    if (isNurbsShape(type))
        return "cr";
    return nullptr;
}

uint64_t shapeDataBytes(const SceneNode &shape)
{
    if (shape.type == "mesh" && shape.mesh)
        return inlineMeshBytes(*shape.mesh);
    if (isNurbsShape(shape.type) && shape.nurbs)
        return (shape.nurbs->cvs.size() + shape.nurbs->knotsU.size() + shape.nurbs->knotsV.size()) * sizeof(double)
            + 256;
    return 0;
}

ShapeValue shapeValue(const SceneNode &shape, const ShapeValue *input, int threads)
{
    ShapeValue out;
    if (isNurbsShape(shape.type)) {
        if (!input)
            return storedNurbs(shape);
        // Keeps whatever else the input carries; a null curve or surface stays null through
        // tweaked.
        out = *input;
        out.curve = tweaked(shape, input->curve);
        out.surface = tweaked(shape, input->surface);
        return out;
    }
    if (shape.type != "mesh")
        return input ? *input : out;
    if (input) {
        if (!input->mesh || !shape.mesh || shape.mesh->tweaks.empty())
            return *input;
        auto mesh = std::make_shared<PolyMesh>(*input->mesh);
        applyTweaks(shape.mesh->tweaks, mesh.get());
        out.mesh = mesh;
        return out;
    }
    if (shape.mesh && !shape.mesh->points.empty())
        out.mesh = std::make_shared<PolyMesh>(polyMeshFromInline(*shape.mesh, threads));
    return out;
}

int renderSmoothLevel(const SceneNode &shape)
{
    if (shape.type != "mesh" || scalar(shape, "dsm", 0.0) == 0.0)
        return 0;
    const double level = scalar(shape, scalar(shape, "uspr", 1.0) != 0.0 ? "lev" : "rsl", 2.0);
    return int(std::clamp(level, 0.0, double(MaxSmoothLevels)));
}

int smoothLevelWithin(const PolyMesh &mesh, int level, uint64_t maxBytes)
{
    // Goes down from the top, so the first level that fits is the highest.
    for (int l = std::min(level, MaxSmoothLevels); l > 0; --l) {
        if (smoothedMeshBytes(mesh, l) <= maxBytes)
            return l;
    }
    return 0;
}

bool smoothPreview(const SceneNode &shape, const PolyMesh &mesh, int level, PolyMesh *out, std::string *why)
{
    // Options not set here keep SmoothOptions' defaults, among them full Catmull-Clark continuity
    // and sharp corners.
    SmoothOptions o;
    o.levels = level;
    o.keepHardEdges = scalar(shape, "khe", 0.0) != 0.0;
    o.smoothUVs = scalar(shape, "suv", 1.0) != 0.0;
    return smoothMesh(mesh, o, out, why);
}

} // namespace MayaPreview
