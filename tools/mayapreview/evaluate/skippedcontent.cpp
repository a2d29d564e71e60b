/*
 * Builds the one warning line for a picture with nothing in it. A first pass over the scene's
 * nodes tallies the kinds of content by node type, a second counts the meshes, and the text is
 * then put together from the mesh count followed by the kinds that were found, in table order. The
 * scene is only read, and nothing is kept between calls.
 */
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
    // The enumerators index kinds, so their order has to match the rows below.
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
    // A node adds to one kind at most; a reference node named sharedReferenceNode is left out of
    // the tally.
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
    // Meshes that are there but drew nothing (hidden, empty, left out by
    // the budget or by history that could not be worked out) are said to
    // be there: the lines before say why.
    size_t meshes = 0;
    for (const SceneNode &n : scene.nodes) {
        const AttributeValue *io = n.attribute("io");
        // "io" marks an intermediate object, a mesh that feeds other nodes and is not meant to be
        // seen. Unset, empty or zero, the mesh counts.
        if (n.type == "mesh" && !(io && !io->numbers.empty() && io->numbers.front() != 0.0))
            ++meshes;
    }
    std::string line = meshes == 0 ? "nothing to draw: the scene holds no polygon geometry the preview can draw"
                                   : "nothing to draw: none of the scene's " + std::to_string(meshes)
            + (meshes == 1 ? " mesh" : " meshes") + " gives geometry the preview can draw";
    // The first kind found opens the list and later ones follow a comma: two curves and a joint
    // give "; skipped 2 curves, 1 joint".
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
