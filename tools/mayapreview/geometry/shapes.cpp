#include "mayapreview/geometry/shapes.h"

#include "mayapreview/geometry/inlinemesh.h"
#include "mayapreview/geometry/smoothmesh.h"
#include "mayapreview/scene/nodevalues.h"

#include <algorithm>

namespace MayaPreview
{

const char *shapeInputPlug(const std::string &type)
{
    if (type == "mesh")
        return "i";
    if (type == "nurbsCurve" || type == "nurbsSurface")
        return "cr";
    return nullptr;
}

uint64_t shapeDataBytes(const SceneNode &shape)
{
    return shape.type == "mesh" && shape.mesh ? inlineMeshBytes(*shape.mesh) : 0;
}

ShapeValue shapeValue(const SceneNode &shape, const ShapeValue *input)
{
    ShapeValue out;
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
        out.mesh = std::make_shared<PolyMesh>(polyMeshFromInline(*shape.mesh));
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
    for (int l = std::min(level, MaxSmoothLevels); l > 0; --l) {
        if (smoothedMeshBytes(mesh, l) <= maxBytes)
            return l;
    }
    return 0;
}

bool smoothPreview(const SceneNode &shape, const PolyMesh &mesh, int level, PolyMesh *out, std::string *why)
{
    SmoothOptions o;
    o.levels = level;
    o.keepHardEdges = scalar(shape, "khe", 0.0) != 0.0;
    o.smoothUVs = scalar(shape, "suv", 1.0) != 0.0;
    return smoothMesh(mesh, o, out, why);
}

} // namespace MayaPreview
