/*
    Reading a node's numbers the way every evaluation step wants them: a
    missing, textual or non-finite value falls back to the node's default.
*/
#ifndef MAYAPREVIEW_NODEVALUES_H
#define MAYAPREVIEW_NODEVALUES_H

#include "mayapreview/scene/mayascene.h"

#include <cmath>
#include <string>

namespace MayaPreview
{

inline double scalar(const SceneNode &node, const std::string &key, double fallback)
{
    const AttributeValue *v = node.attribute(key);
    if (!v || v->isText || v->numbers.empty() || !std::isfinite(v->numbers.front()))
        return fallback;
    return v->numbers.front();
}

} // namespace MayaPreview

#endif
