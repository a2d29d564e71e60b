// libFuzzer target: every input is a whole Maya ASCII text as the preview
// renderer reads it from its scene file.

#include "mayapreview/ascii/mayaasciiparser.h"
#include "mayapreview/references.h"
#include "mayapreview/scene/mayascene.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace MayaPreview;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const char *text = reinterpret_cast<const char *>(data);
    detectSceneFormat(text, size);

    MayaScene scene;
    std::string error;
    const bool parsed = parseMayaAscii(text, size, &scene, &error);
    // A refusal always says why, in one line.
    if (!parsed && (error.empty() || error.find('\n') != std::string::npos))
        std::abort();
    // Reference nodes' edits are read as data the scene takes on.
    ReferenceLoader references(std::string(), 1);
    references.applyEdits(&scene);
    for (const SceneNode &node : scene.nodes) {
        for (const int parent : node.parents) {
            if (parent < 0 || size_t(parent) >= scene.nodes.size())
                std::abort();
        }
    }
    return 0;
}
