// libFuzzer target: every input is a whole Maya binary scene as the preview
// renderer reads it from its scene file, then evaluated as it would be drawn.

#include "mayapreview/binary/mayabinaryreader.h"
#include "mayapreview/scene/mayascene.h"
#include "mayapreview/evaluate/sceneevaluator.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace MayaPreview;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    MayaScene scene;
    std::string error;
    const bool parsed = parseMayaBinary(reinterpret_cast<const char *>(data), size, &scene, &error);
    // A refusal always says why, in one line.
    if (!parsed && (error.empty() || error.find('\n') != std::string::npos))
        std::abort();
    if (!parsed)
        return 0;
    for (const SceneNode &node : scene.nodes) {
        for (const int parent : node.parents) {
            if (parent < 0 || size_t(parent) >= scene.nodes.size())
                std::abort();
        }
        // Memory stays proportional to the input: no count is trusted.
        if (node.mesh
            && (node.mesh->points.size() > size || node.mesh->tweaks.size() > size
                || node.mesh->edges.size() > size || node.mesh->faceEdges.size() > size))
            std::abort();
    }
    EvaluatedScene evaluated;
    evaluateScene(scene, std::string(), &evaluated, &error);
    return 0;
}
