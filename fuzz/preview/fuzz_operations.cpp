// libFuzzer target: one modelling step of every kind the operation table
// holds, on a primitive whose size the input picks, with attribute values
// the input writes as Maya ASCII statements, evaluated and cut into
// triangles as a scene draws it. The first byte picks the step, the second
// the primitive's divisions; the rest is the step's setAttr statements.

#include "mayapreview/ascii/mayaasciiparser.h"
#include "mayapreview/evaluate/sceneevaluator.h"
#include "mayapreview/geometry/operation.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using namespace MayaPreview;

namespace
{

// Every plug a step may take its geometry through, and every output a
// shape may read, so that each entry finds what it looks for.
const char *const Inputs[] = {"ip", "ip[0]", "ip[1]", "ig", "ip[0].ig", "is", "ic[0]", "ic[1]", "i"};
const char *const Outputs[] = {"out", "out[0]", "out[1]", "og[0]", "op", "os", "oc", "o"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::vector<std::string> types = operationTypes();
    if (size < 2 || types.empty())
        return 0;
    const std::string &type = types[data[0] % types.size()];
    std::string text = "requires maya \"2020\";\ncurrentUnit -l centimeter -a degree -t film;\n"
                       "createNode polyCube -n \"source\";\n\tsetAttr \".sw\" "
        + std::to_string(1 + data[1] % 4) + ";\n\tsetAttr \".sh\" " + std::to_string(1 + (data[1] >> 2) % 4)
        + ";\ncreateNode " + type + " -n \"step\";\n";
    text.append(reinterpret_cast<const char *>(data + 2), size - 2);
    text += ";\n";
    for (const char *input : Inputs)
        text += "connectAttr \"source.out\" \"step." + std::string(input) + "\";\n";
    int shape = 0;
    for (const char *output : Outputs) {
        const std::string name = "s" + std::to_string(shape++);
        text += "createNode transform -n \"" + name + "\";\ncreateNode mesh -n \"" + name + "Shape\" -p \"" + name
            + "\";\nconnectAttr \"step." + output + "\" \"" + name + "Shape.i\";\n";
    }
    MayaScene scene;
    std::string error;
    if (!parseMayaAscii(text.data(), text.size(), &scene, &error))
        return 0;
    EvaluatedScene evaluated;
    if (!evaluateScene(scene, std::string(), &evaluated, &error, 1)) {
        if (error.empty() || error.find('\n') != std::string::npos)
            std::abort();
        return 0;
    }
    // Every triangle names vertices that exist and a face number.
    for (const DrawItem &item : evaluated.items) {
        const Geometry &g = *item.geometry;
        const size_t vertices = g.positions.size() / 3;
        for (uint32_t v : g.triangles) {
            if (v >= vertices)
                std::abort();
        }
        if (g.triangleFaces.size() * 3 != g.triangles.size())
            std::abort();
    }
    for (const std::string &w : evaluated.warnings) {
        if (w.empty() || w.find('\n') != std::string::npos)
            std::abort();
    }
    return 0;
}
