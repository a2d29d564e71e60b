/*
    Turns a read scene into what the rasteriser draws: world-space
    placements of geometry with a colour each, the camera and the picture
    size.
*/
#ifndef MAYAPREVIEW_SCENEEVALUATOR_H
#define MAYAPREVIEW_SCENEEVALUATOR_H

#include "mayapreview/raster/drawlist.h"
#include "mayapreview/scene/mayascene.h"
#include "mayapreview/math/previewmath.h"
#include "mayapreview/math/previewbudget.h"
#include "mayapreview/raster/scenelights.h"
#include "mayapreview/texture/texturefiles.h"

#include <memory>
#include <string>
#include <vector>

namespace MayaPreview
{

// A mesh instance as drawn, for a listing of the scene: the DAG path of
// the instance, the counts of its evaluated mesh as Maya counts them, and
// the box of its vertices in world space.
struct DescribedMesh {
    std::string path;
    uint64_t vertices = 0;
    uint64_t faces = 0;
    uint64_t triangles = 0;
    Vec3 boxMin{0, 0, 0};
    Vec3 boxMax{0, 0, 0};
};

struct EvaluatedScene {
    std::vector<DrawItem> items;
    std::vector<DescribedMesh> described; // one per item, filled only when asked for
    std::vector<SceneLight> lights; // none: Maya's default light
    // The lights of items linked to only some: item.lightSet k > 0 takes
    // lights lightSets[k - 1] (indices into lights).
    std::vector<std::vector<uint32_t>> lightSets;
    CameraView camera;
    int width = 960;
    int height = 540;
    std::vector<std::string> warnings;
    // The pictures the items' textures wait for, read before drawing.
    std::vector<TextureFile> textures;
};

// cameraName empty: the scene's renderable camera. Returns false with a
// reason when the named camera does not exist. Shapes' histories are
// evaluated and meshes triangulated on up to threads threads (0: one per core the process may use), with the same
// result for any number. With describe, out->described lists the items.
// geometryBytes bounds the geometry built and held at once.
bool evaluateScene(const MayaScene &scene, const std::string &cameraName, EvaluatedScene *out,
                   std::string *error, int threads = 1, bool describe = false,
                   uint64_t geometryBytes = Budget::MaxGeometryBytes);
// The same, for a scene not evaluated again: a mesh's own data goes into
// its triangles and is given back as each is cut, not when the scene goes.
bool evaluateSceneOnce(MayaScene *scene, const std::string &cameraName, EvaluatedScene *out, std::string *error,
                       int threads = 1, bool describe = false, uint64_t geometryBytes = Budget::MaxGeometryBytes);

// The transform a node's own attributes describe, composed the way Maya
// composes them.
Mat4 localTransform(const SceneNode &node, double angleScale);

// A camera placed along Maya's default view direction so that the given
// world-space box fills the picture.
CameraView framingCamera(const Vec3 &boxMin, const Vec3 &boxMax, double aspect);

} // namespace MayaPreview

#endif
