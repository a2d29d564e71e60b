#include "mayapreview/geometry/operationfamilies.h"

namespace MayaPreview
{

// Deformers at their bind pose leave their input as it is: a skinned mesh
// at rest is the mesh it was bound to.
void addDeformerOperations(std::vector<Operation> &table)
{
    for (const char *type : {"tweak", "skinCluster", "blendShape", "cluster", "ffd", "wire", "nonLinear", "sculpt",
                             "wrap", "softMod", "deltaMush", "jiggle", "shrinkWrap", "proximityWrap",
                             "textureDeformer", "morph", "tension", "solidify", "jointCluster", "wrinkle"})
        table.push_back({type, "ip[].ig", "", passFirstInput, sizeOfFirstInput, OperationKind::AtRest});
}

} // namespace MayaPreview
