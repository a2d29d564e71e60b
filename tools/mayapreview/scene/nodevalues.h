/*
    Reading a node's numbers the way every evaluation step wants them: a
    missing, textual or non-finite value falls back to the node's default.
*/
#ifndef MAYAPREVIEW_NODEVALUES_H
#define MAYAPREVIEW_NODEVALUES_H

#include "mayapreview/math/previewmath.h"
#include "mayapreview/scene/mayascene.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace MayaPreview
{

inline double scalar(const SceneNode &node, const std::string &key, double fallback)
{
    const AttributeValue *v = node.attribute(key);
    if (!v || v->isText || v->numbers.empty() || !std::isfinite(v->numbers.front()))
        return fallback;
    return v->numbers.front();
}

// A triple such as .t, with its single components (.tx ...) applied over it.
inline Vec3 triple(const SceneNode &node, const std::string &key, const Vec3 &fallback,
                   const char *const components[3])
{
    Vec3 v = fallback;
    if (const AttributeValue *a = node.attribute(key)) {
        if (!a->isText && a->numbers.size() >= 3 && std::isfinite(a->numbers[0]) && std::isfinite(a->numbers[1])
            && std::isfinite(a->numbers[2]))
            v = {a->numbers[0], a->numbers[1], a->numbers[2]};
    }
    v.x = scalar(node, components[0], v.x);
    v.y = scalar(node, components[1], v.y);
    v.z = scalar(node, components[2], v.z);
    return v;
}

// The same for triples whose components are the key followed by x, y, z.
inline Vec3 triple(const SceneNode &node, const char *key, const Vec3 &fallback)
{
    const std::string k(key);
    const std::string x = k + "x", y = k + "y", z = k + "z";
    const char *const components[3] = {x.c_str(), y.c_str(), z.c_str()};
    return triple(node, k, fallback, components);
}

// A two-number attribute such as place2dTexture's .re, with its single
// components (.reu, .rev) applied over it.
inline void pairValue(const SceneNode &node, const char *key, const char *first, const char *second,
                      double fallbackU, double fallbackV, double *u, double *v)
{
    *u = fallbackU;
    *v = fallbackV;
    const AttributeValue *value = node.attribute(key);
    if (value && !value->isText && value->numbers.size() >= 2) {
        if (std::isfinite(value->numbers[0]))
            *u = value->numbers[0];
        if (std::isfinite(value->numbers[1]))
            *v = value->numbers[1];
    }
    *u = scalar(node, first, *u);
    *v = scalar(node, second, *v);
}

// A matrix attribute set in the file (16 numbers, row by row); false when
// it is not, or not wholly finite.
inline bool matrixValue(const SceneNode &node, const std::string &key, Mat4 *out)
{
    const AttributeValue *v = node.attribute(key);
    if (!v || v->isText || v->numbers.size() < 16)
        return false;
    Mat4 m;
    for (int i = 0; i < 16; ++i) {
        if (!std::isfinite(v->numbers[size_t(i)]))
            return false;
        m.m[i / 4][i % 4] = v->numbers[size_t(i)];
    }
    *out = m;
    return true;
}

// A component list attribute's items joined by spaces; empty when unset.
inline const std::string &componentText(const SceneNode &node, const std::string &key)
{
    static const std::string none;
    const AttributeValue *v = node.attribute(key);
    return v && v->isText ? v->text : none;
}

// The values of a multi attribute ("tk[0]", "tk[12]", ... for name "tk")
// by the index each value starts at, lowest first. A value set over a
// range ("tk[0:7]") holds the numbers of all its elements in order.
inline std::vector<std::pair<uint32_t, const AttributeValue *>> arrayValues(const SceneNode &node,
                                                                           const std::string &name)
{
    std::vector<std::pair<uint32_t, const AttributeValue *>> out;
    for (const auto &entry : node.attributes) {
        const std::string &key = entry.first;
        if (key.size() < name.size() + 3 || key.compare(0, name.size(), name) != 0 || key[name.size()] != '['
            || key.back() != ']')
            continue;
        char *end = nullptr;
        const unsigned long long index = std::strtoull(key.c_str() + name.size() + 1, &end, 10);
        if (!end || *end != ']' || end + 1 != key.c_str() + key.size() || index > UINT32_MAX)
            continue;
        out.emplace_back(uint32_t(index), &entry.second);
    }
    std::sort(out.begin(), out.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    return out;
}

} // namespace MayaPreview

#endif
