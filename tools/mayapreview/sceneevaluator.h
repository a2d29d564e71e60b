/*
    Turns a read scene into what the rasteriser draws: world-space
    placements of geometry with a colour each, the camera and the picture
    size.
*/
#ifndef MAYAPREVIEW_SCENEEVALUATOR_H
#define MAYAPREVIEW_SCENEEVALUATOR_H

#include "mayascene.h"
#include "polyprimitives.h"
#include "previewmath.h"
#include "scenelights.h"

#include <memory>
#include <string>
#include <vector>

namespace MayaPreview
{

struct Color {
    double r = 0.5;
    double g = 0.5;
    double b = 0.5;
};

// A surface's colour under light and the light it gives off itself.
struct Shading {
    Color color;
    Color emission{0.0, 0.0, 0.0};
};

struct DrawItem {
    std::shared_ptr<const Geometry> geometry;
    Mat4 world;
    Color color;
    Color emission{0.0, 0.0, 0.0};
    // Faces in several shading groups: triangle i takes
    // faceShadings[(*triangleShading)[i]]; without them every triangle takes
    // color and emission.
    std::vector<Shading> faceShadings;
    std::shared_ptr<const std::vector<uint16_t>> triangleShading;
};

enum class FilmFit { Fill = 0, Horizontal = 1, Vertical = 2, Overscan = 3 };

struct CameraView {
    bool orthographic = false;
    double focalLength = 35.0;          // millimetres
    double horizontalAperture = 1.41732; // inches
    double verticalAperture = 0.94488;
    FilmFit filmFit = FilmFit::Horizontal;
    double orthographicWidth = 10.0;
    double nearClip = 0.1;
    double farClip = 10000.0;
    Mat4 world;                         // camera to world; the camera looks down -Z
    bool framesScene = false;           // no camera in the scene: frame the geometry
    std::string name;
};

struct EvaluatedScene {
    std::vector<DrawItem> items;
    std::vector<SceneLight> lights; // none: Maya's default light
    CameraView camera;
    int width = 960;
    int height = 540;
    std::vector<std::string> warnings;
};

// cameraName empty: the scene's renderable camera. Returns false with a
// reason when the named camera does not exist.
bool evaluateScene(const MayaScene &scene, const std::string &cameraName, EvaluatedScene *out,
                   std::string *error);

// The transform a node's own attributes describe, composed the way Maya
// composes them.
Mat4 localTransform(const SceneNode &node, double angleScale);

// A camera placed along Maya's default view direction so that the given
// world-space box fills the picture.
CameraView framingCamera(const Vec3 &boxMin, const Vec3 &boxMax, double aspect);

} // namespace MayaPreview

#endif
