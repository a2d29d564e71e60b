#include "mayapreview/evaluate/visibility.h"

#include <cmath>

namespace MayaPreview
{

namespace
{

bool flag(const SceneNode &node, const char *key, bool fallback)
{
    const AttributeValue *v = node.attribute(key);
    // A missing, textual, empty or non-finite value counts as unset.
    if (!v || v->isText || v->numbers.empty() || !std::isfinite(v->numbers.front()))
        return fallback;
    return v->numbers.front() != 0.0;
}

} // namespace

bool isRendered(const SceneNode &node, const SceneNode *layer)
{
    if (!flag(node, "v", true) || !flag(node, "lodv", true))
        return false;
    if (flag(node, "ove", false) && !flag(node, "ovv", true))
        return false;
    // Render stats of shapes: not seen by the camera. (A mesh's "pv" is
    // its UV pivot, no visibility at all.)
    if (!flag(node, "vis", true))
        return false;
    if (layer && !flag(*layer, "v", true))
        return false;
    return true;
}

int displayLayerOf(const SceneGraph &graph, int node)
{
    const SceneLink *link = graph.into(node, "do");
    // The layer's drawInfo must be the source; other connections name no layer.
    if (!link || link->connection->sourceAttribute != "di")
        return -1;
    return graph.scene.nodes[size_t(link->source)].type == "displayLayer" ? link->source : -1;
}

} // namespace MayaPreview
