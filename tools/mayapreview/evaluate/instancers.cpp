/*
 * Turns a particle shape's saved arrays into what each instance needs: a matrix, a visibility flag
 * and the index of the object it draws. The static functions go first, finding the particle shape
 * and the list of objects. The constructor then reads the channel mapping and resolves each
 * channel to an array, and the per-instance queries read those arrays with a default for anything
 * absent. The arrays are pointed to, not copied, so the scene must stay alive and unchanged while
 * an InstancerPoints is in use.
 */
#include "mayapreview/evaluate/instancers.h"

#include "mayapreview/math/numericcast.h"
#include "mayapreview/scene/nodevalues.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <utility>

namespace MayaPreview
{

namespace
{

bool startsWith(const std::string &s, const char *prefix)
{
    return s.compare(0, std::strlen(prefix), prefix) == 0;
}

// The attribute a channel reads, from "channel attribute channel attribute ...".
std::string mappedAttribute(const std::string &mapping, const char *channel)
{
    // Words are taken in pairs and the first match wins; a last word without a partner is dropped.
    // In "position worldPosition objectIndex instPP", objectIndex gives instPP.
    std::istringstream words(mapping);
    std::string key, value;
    while (words >> key >> value) {
        if (key == channel)
            return value;
    }
    return std::string();
}

// The built-in per-particle attributes by the long names mappings use,
// stored under their short names.
std::string storedName(const std::string &attribute)
{
    static const std::pair<const char *, const char *> builtIn[] = {
        {"position", "pos"}, {"worldPosition", "pos"}, {"velocity", "vel"}, {"worldVelocity", "vel"},
        {"acceleration", "acc"}, {"particleId", "id"}, {"mass", "mas"}, {"age", "ag"}, {"birthTime", "bt"},
    };
    for (const auto &entry : builtIn) {
        if (attribute == entry.first)
            return entry.second;
    }
    return attribute;
}

} // namespace

// particle indexes the scene's nodes directly, so the caller must turn away the -1 that
// inputShape() can return.
InstancerPoints::InstancerPoints(const SceneGraph &graph, int instancerIndex, const SceneNode &instancer,
                                 int particle, const Mat4 &particleWorld)
    : m_particle(graph.scene.nodes[size_t(particle)])
    , m_particleWorld(particleWorld)
{
    // .inp is fed from .idt[k].ipd; .idt[k].iam maps that element's channels.
    std::string element = "idt[0]";
    // A source of "idt[2].ipd" selects "idt[2]", whose mapping is then read from "idt[2].iam";
    // other sources leave element 0.
    if (const SceneLink *link = graph.into(instancerIndex, "inp")) {
        const std::string &from = link->connection->sourceAttribute;
        const size_t dot = from.find('.');
        if (startsWith(from, "idt[") && dot != std::string::npos)
            element = from.substr(0, dot);
    }
    if (const AttributeValue *mapping = m_particle.attribute(element + ".iam"); mapping && mapping->isText)
        m_mapping = mapping->text;
    const std::string position = mappedAttribute(m_mapping, "position");
    // Must be decided from the mapped name, since storedName() turns both position and
    // worldPosition into "pos" and the difference is lost.
    m_worldPosition = position.empty() || position == "worldPosition";
    m_position = channel(position.empty() ? std::string("worldPosition") : position, 3);
    m_rotation = channel(mappedAttribute(m_mapping, "rotation"), 3);
    m_scale = channel(mappedAttribute(m_mapping, "scale"), 3);
    m_shear = channel(mappedAttribute(m_mapping, "shear"), 3);
    m_objectIndex = channel(mappedAttribute(m_mapping, "objectIndex"), 1);
    m_visibility = channel(mappedAttribute(m_mapping, "visibility"), 1);
    // The position channel alone sets the number of instances; without it there are none, whatever
    // the other channels hold.
    if (m_position)
        m_count = size_t(m_position->front());
    // Maya's instancer takes its angles in degrees unless .rau says radians.
    m_rotationScale = scalar(instancer, "rau", 0.0) != 0.0 ? 1.0 : Pi / 180.0;
    m_rotationOrder = intInRange(scalar(instancer, "ro", 0.0), 0, 5, 0);
}

int InstancerPoints::inputShape(const SceneGraph &graph, int instancer, std::string *why)
{
    const SceneLink *link = graph.into(instancer, "inp");
    if (!link)
        return -1;
    const SceneNode &source = graph.scene.nodes[size_t(link->source)];
    if (source.type == "particle" || source.type == "nParticle")
        return link->source;
    if (why)
        *why = "instancer \"" + graph.scene.nodes[size_t(instancer)].name + "\": its points come from "
            + (source.type.empty() ? std::string("an unknown node") : "a " + source.type)
            + ", which Maya works out and the file does not hold; not drawn";
    return -1;
}

std::vector<int> InstancerPoints::objects(const SceneGraph &graph, int instancer)
{
    // Sorting by k closes gaps: with only inh[0] and inh[3] connected, the second is object 1 in
    // the result.
    std::vector<std::pair<unsigned long, int>> indexed;
    for (size_t li : graph.incoming[size_t(instancer)]) {
        const SceneLink &link = graph.links[li];
        const std::string &to = link.connection->destinationAttribute;
        if (!startsWith(to, "inh[") || link.source == instancer)
            continue;
        char *end = nullptr;
        const unsigned long k = std::strtoul(to.c_str() + 4, &end, 10);
        if (end && *end == ']' && end[1] == '\0')
            indexed.emplace_back(k, link.source);
    }
    std::sort(indexed.begin(), indexed.end());
    std::vector<int> out;
    out.reserve(indexed.size());
    for (const auto &entry : indexed)
        out.push_back(entry.second);
    return out;
}

// A per-particle array: the value a cache or script set, else the saved
// initial state. Its first number is the count, which must agree with the
// numbers after it.
const std::vector<double> *InstancerPoints::channel(const std::string &name, size_t width) const
{
    if (name.empty())
        return nullptr;
    const std::string key = storedName(name);
    // An array that fails the checks below doesn't end the search: the saved NAME0 is still tried
    // after an unusable NAME.
    for (const std::string &candidate : {key, key + '0'}) {
        const AttributeValue *v = m_particle.attribute(candidate);
        if (!v || v->isText || v->numbers.empty())
            continue;
        const double count = v->numbers.front();
        // Written as a negation so that NaN is refused too. With width 3, seven stored numbers
        // allow a count of up to 2; surplus numbers are accepted.
        if (!(count >= 0) || count > double(v->numbers.size() - 1) / double(width))
            continue;
        return &v->numbers;
    }
    return nullptr;
}

Vec3 InstancerPoints::vectorAt(const std::vector<double> *values, size_t i, const Vec3 &fallback)
{
    if (!values || i >= size_t(values->front()))
        return fallback;
    // Element i starts after the count, so i = 2 reads numbers 7 to 9. The count check in
    // channel() keeps this inside the array. A channel shorter than the position array gives the
    // fallback for the remaining instances.
    const double *p = values->data() + 1 + 3 * i;
    if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2]))
        return fallback;
    return {p[0], p[1], p[2]};
}

double InstancerPoints::scalarAt(const std::vector<double> *values, size_t i, double fallback)
{
    if (!values || i >= size_t(values->front()))
        return fallback;
    const double v = (*values)[1 + i];
    return std::isfinite(v) ? v : fallback;
}

bool InstancerPoints::visible(size_t i) const
{
    return scalarAt(m_visibility, i, 1.0) != 0.0;
}

size_t InstancerPoints::objectIndex(size_t i, size_t objectCount) const
{
    if (objectCount == 0)
        return 0;
    // Indices past either end take the nearest object, as Maya does.
    const double v = std::trunc(scalarAt(m_objectIndex, i, 0.0));
    // Clamped while still a double, because casting a negative or huge value to size_t is
    // undefined. With 3 objects, 1.9 gives 1 and 7 gives 2.
    if (v <= 0)
        return 0;
    return v >= double(objectCount - 1) ? objectCount - 1 : size_t(v);
}

Mat4 InstancerPoints::matrix(size_t i) const
{
    const Vec3 zero{0, 0, 0};
    Vec3 p = vectorAt(m_position, i, zero);
    // Only the position goes through the particle shape's matrix; rotation, scale and shear are
    // used as stored.
    if (m_worldPosition)
        p = m_particleWorld.mapPoint(p);
    const Vec3 r = vectorAt(m_rotation, i, zero) * m_rotationScale;
    const Vec3 s = vectorAt(m_scale, i, {1, 1, 1});
    const Vec3 sh = vectorAt(m_shear, i, zero);
    Mat4 shear;
    shear.m[1][0] = sh.x;
    shear.m[2][0] = sh.y;
    shear.m[2][1] = sh.z;
    // The leftmost factor acts first, so the translation comes last and is neither scaled nor
    // rotated.
    return Mat4::scaling(s) * shear * eulerRotation(r, m_rotationOrder) * Mat4::translation(p);
}

} // namespace MayaPreview
