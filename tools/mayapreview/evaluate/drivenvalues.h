/*
    Attribute values that come through connections: keyed attributes take
    their animation curve's value at the rendered frame, attributes fed by
    another node's plain (or dynamic) attribute take that value.
*/
#ifndef MAYAPREVIEW_DRIVENVALUES_H
#define MAYAPREVIEW_DRIVENVALUES_H

#include "mayapreview/evaluate/scenelinks.h"

#include <memory>
#include <unordered_map>

namespace MayaPreview
{

class DrivenValues
{
public:
    DrivenValues(const SceneGraph &graph, double frame);

    // The node with its driven attributes in place of the values the file
    // sets; the node itself when nothing drives it.
    const SceneNode &node(int index) const;

    double frame() const { return m_frame; }

    // Gives an attribute a value of its own, over what the file sets and
    // what drives it (a render layer's override).
    void override(int node, const std::string &attribute, const AttributeValue &value);

private:
    SceneNode &copyOf(int node);
    bool plugValue(int node, const std::string &attribute, int depth, AttributeValue *value) const;

    const SceneGraph &m_graph;
    double m_frame;
    std::unordered_map<int, std::unique_ptr<SceneNode>> m_driven;
};

// The frame Maya's batch renderer draws: the render globals' start frame.
double renderedFrame(const MayaScene &scene);

} // namespace MayaPreview

#endif
