/*
    Legacy render layers: which layer is drawn, which objects belong to it
    and the attribute overrides it stores.

    Maya's batch renderer renders every renderable layer; where there are
    several, each into a folder named after the layer ("masterLayer" for
    defaultRenderLayer). The one drawn here is the only renderable layer,
    or of several the one whose folder name sorts first (byte by byte), the
    picture the plug-in takes. The master layer draws every object; any
    other layer only its members (objects connected to its .dsm, and what
    lies below them; for a render setup layer what its collections select,
    see rendersetup.h).
*/
#ifndef MAYAPREVIEW_RENDERLAYERS_H
#define MAYAPREVIEW_RENDERLAYERS_H

#include "mayapreview/evaluate/scenelinks.h"

#include <string>
#include <unordered_set>
#include <vector>

namespace MayaPreview
{

struct AttributeOverride {
    int node = -1;
    std::string attribute;
    AttributeValue value;
};

class RenderLayers
{
public:
    explicit RenderLayers(const SceneGraph &graph);

    // The layer drawn; -1 when the scene has no render layer nodes.
    int drawn() const { return m_drawn; }
    // Whether membership decides what is drawn (a layer other than master).
    bool filters() const { return m_filters; }
    bool isMember(int node) const { return m_members.count(node) > 0; }
    // The values the drawn layer gives attributes: the master layer's own
    // values first, restoring what the layer current when the file was
    // saved changed, then the drawn layer's overrides.
    const std::vector<AttributeOverride> &overrides() const { return m_overrides; }
    // A warning for the run, or empty.
    const std::string &warning() const { return m_warning; }

private:
    void readOverrides(int layer);

    const SceneGraph &m_graph;
    int m_drawn = -1;
    bool m_filters = false;
    std::unordered_set<int> m_members;
    std::vector<AttributeOverride> m_overrides;
    std::string m_warning;
};

} // namespace MayaPreview

#endif
