#include "mayapreview/evaluate/skippedcontent.h"

#include <cstring>

namespace MayaPreview
{

namespace
{

struct Kind {
    const char *singular;
    const char *plural;
    const char *why; // data the file does not hold, or null
    size_t count;
};

} // namespace

std::string nothingToDrawWarning(const MayaScene &scene)
{
    enum { Usd, Reference, Cache, Nurbs, Curve, Joint, Subdiv, Particles, Count };
    Kind kinds[Count] = {
        {"USD proxy shape", "USD proxy shapes", "USD stages are not read", 0},
        {"file reference", "file references", "not loaded", 0},
        {"cache or stand-in", "caches or stand-ins", "files on disk are not read", 0},
        {"NURBS surface", "NURBS surfaces", nullptr, 0},
        {"curve", "curves", nullptr, 0},
        {"joint", "joints", nullptr, 0},
        {"subdivision surface", "subdivision surfaces", "not tessellated", 0},
        {"particle system", "particle systems", nullptr, 0},
    };
    for (const SceneNode &n : scene.nodes) {
        const std::string &t = n.type;
        if (t == "mayaUsdProxyShape" || t == "pxrUsdProxyShape" || t == "mayaUsdProxyShapeBase"
            || t == "pxrUsdReferenceAssembly" || t == "ALProxyShape")
            ++kinds[Usd].count;
        else if (t == "reference" && n.name != "sharedReferenceNode")
            ++kinds[Reference].count;
        else if (t == "gpuCache" || t == "aiStandIn" || t == "RedshiftProxyMesh" || t == "VRayProxy")
            ++kinds[Cache].count;
        else if (t == "nurbsSurface")
            ++kinds[Nurbs].count;
        else if (t == "nurbsCurve" || t == "bezierCurve")
            ++kinds[Curve].count;
        else if (t == "joint")
            ++kinds[Joint].count;
        else if (t == "subdiv")
            ++kinds[Subdiv].count;
        else if (t == "particle" || t == "nParticle")
            ++kinds[Particles].count;
    }
    std::string line = "nothing to draw: the scene holds no polygon geometry the preview can draw";
    const char *separator = "; skipped ";
    for (const Kind &k : kinds) {
        if (!k.count)
            continue;
        line += separator;
        separator = ", ";
        line += std::to_string(k.count) + ' ' + (k.count == 1 ? k.singular : k.plural);
        if (k.why)
            line += std::string(" (") + k.why + ')';
    }
    return line;
}

} // namespace MayaPreview
