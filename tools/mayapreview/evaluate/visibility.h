/*
    Whether Maya's renderer draws a DAG node: its visibility, level of
    detail visibility, drawing override, display layer and, for shapes,
    primary visibility.
*/
#ifndef MAYAPREVIEW_VISIBILITY_H
#define MAYAPREVIEW_VISIBILITY_H

#include "mayapreview/evaluate/drivenvalues.h"

namespace MayaPreview
{

// `node` and the layer with their driven values in place; layer null when
// the node is in no display layer.
bool isRendered(const SceneNode &node, const SceneNode *layer);

// The display layer whose drawInfo feeds node's drawOverride; -1 when none.
int displayLayerOf(const SceneGraph &graph, int node);

} // namespace MayaPreview

#endif
