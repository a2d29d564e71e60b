#include "mayapreview/evaluate/drivenvalues.h"

#include "mayapreview/evaluate/animcurves.h"

#include <cmath>

namespace MayaPreview
{

namespace
{

// Longer chains of connections than this are taken to be cycles.
const int MaxChain = 64;

bool isPlainAttribute(const std::string &attribute)
{
    return !attribute.empty() && attribute.find('.') == std::string::npos;
}

} // namespace

DrivenValues::DrivenValues(const SceneGraph &graph, double frame)
    : m_graph(graph)
    , m_frame(frame)
{
    for (const SceneLink &link : graph.links) {
        const std::string &attribute = link.connection->destinationAttribute;
        if (!isPlainAttribute(attribute))
            continue;
        // Geometry, shading and message links are followed elsewhere; only
        // values stand in for attributes here.
        AttributeValue value;
        if (!plugValue(link.source, link.connection->sourceAttribute, 0, &value))
            continue;
        copyOf(link.destination).attributes[attribute] = std::move(value);
    }
}

SceneNode &DrivenValues::copyOf(int index)
{
    auto &copy = m_driven[index];
    if (!copy) {
        const SceneNode &own = m_graph.scene.nodes[size_t(index)];
        copy = std::make_unique<SceneNode>();
        copy->type = own.type;
        copy->name = own.name;
        copy->parents = own.parents;
        copy->attributes = own.attributes;
    }
    return *copy;
}

void DrivenValues::override(int node, const std::string &attribute, const AttributeValue &value)
{
    if (node < 0 || size_t(node) >= m_graph.scene.nodes.size())
        return;
    SceneNode &copy = copyOf(node);
    copy.attributes[attribute] = value;
    // A triple's single components (.tx) would stand over the whole (.t).
    for (const char c : {'x', 'y', 'z'})
        copy.attributes.erase(attribute + c);
}

const SceneNode &DrivenValues::node(int index) const
{
    const auto it = m_driven.find(index);
    return it == m_driven.end() ? m_graph.scene.nodes[size_t(index)] : *it->second;
}

bool DrivenValues::plugValue(int node, const std::string &attribute, int depth, AttributeValue *value) const
{
    if (depth > MaxChain || node < 0)
        return false;
    const SceneNode &n = m_graph.scene.nodes[size_t(node)];
    if (isAnimCurve(n.type) && attribute == "o") {
        // The shared prefix "animCurve" has nine letters, so the character at index 9 tells time
        // curves (animCurveTL) from driven ones (animCurveUL).
        double input = m_frame;
        // Driven keys take their input from another attribute.
        if (n.type[9] == 'U') {
            const SceneLink *in = m_graph.into(node, "i");
            AttributeValue driver;
            if (!in || !plugValue(in->source, in->connection->sourceAttribute, depth + 1, &driver)
                || driver.numbers.empty())
                return false;
            input = driver.numbers.front();
        }
        double v = 0.0;
        if (!evaluateAnimCurve(n, input, m_graph.scene.framesPerSecond, &v))
            return false;
        value->numbers.assign(1, v);
        return true;
    }
    if (n.type == "unitConversion" && attribute == "o") {
        const SceneLink *in = m_graph.into(node, "i");
        if (!in || !plugValue(in->source, in->connection->sourceAttribute, depth + 1, value))
            return false;
        const AttributeValue *cf = n.attribute("cf");
        const double factor = cf && !cf->numbers.empty() ? cf->numbers.front() : 1.0;
        // Every number is scaled in place on the way back down the chain: 90 arriving with a
        // factor of 0.5 leaves as 45.
        for (double &d : value->numbers)
            d *= factor;
        return true;
    }
    if (!isPlainAttribute(attribute))
        return false;
    // A link into the attribute wins over the stored number. If that link yields nothing, the
    // result is false and the stored number is not tried.
    if (const SceneLink *in = m_graph.into(node, attribute))
        return plugValue(in->source, in->connection->sourceAttribute, depth + 1, value);
    const AttributeValue *own = n.attribute(attribute);
    if (!own || own->isText || own->numbers.empty())
        return false;
    for (double d : own->numbers) {
        if (!std::isfinite(d))
            return false;
    }
    *value = *own;
    return true;
}

double renderedFrame(const MayaScene &scene)
{
    const int globals = scene.findNode("defaultRenderGlobals");
    if (globals < 0)
        return 1.0;
    const AttributeValue *fs = scene.nodes[size_t(globals)].attribute("fs");
    if (!fs || fs->isText || fs->numbers.empty() || !std::isfinite(fs->numbers.front()))
        return 1.0;
    return fs->numbers.front();
}

} // namespace MayaPreview
