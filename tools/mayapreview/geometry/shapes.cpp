#include "mayapreview/geometry/shapes.h"

#include "mayapreview/geometry/inlinemesh.h"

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

} // namespace MayaPreview
